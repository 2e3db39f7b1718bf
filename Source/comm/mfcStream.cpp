#include "mfcStream.h"

#include <climits>

namespace {
// The smallest record in an archive is its 2-byte tag.
constexpr size_t kMinRecordBytes = 2;
// The empty message of a failed output stream: a small block that holds no bytes.
constexpr size_t kPlaceholderBytes = 2;
}  // namespace

MFCstream_t::~MFCstream_t() {
  archive_.reset();
  file_.reset();
}

bool MFCstream_t::checkArchive() {
  if (archive_ && archive_->failed()) failed_ = true;
  return !failed_;
}

MFCstream_t& MFCstream_t::operator<<(int32_t value) {
  if (!usable()) return *this;
  archive_->writeInt32(value);
  checkArchive();
  return *this;
}

MFCstream_t& MFCstream_t::operator<<(uint32_t value) {
  if (!usable()) return *this;
  archive_->writeUInt32(value);
  checkArchive();
  return *this;
}

MFCstream_t& MFCstream_t::operator<<(double value) {
  if (!usable()) return *this;
  archive_->writeDouble(value);
  checkArchive();
  return *this;
}

MFCstream_t& MFCstream_t::operator<<(const std::wstring& text) {
  if (!usable()) return *this;
  archive_->writeText(text);
  checkArchive();
  return *this;
}

MFCstream_t& MFCstream_t::operator<<(const serialisable_t& record) { return *this << &record; }

MFCstream_t& MFCstream_t::operator<<(const serialisable_t* record) {
  if (!usable()) return *this;
  archive_->writeObject(record);
  checkArchive();
  return *this;
}

MFCstream_t& MFCstream_t::operator>>(int32_t& value) {
  if (!usable()) return *this;
  const int32_t read = archive_->readInt32();
  if (checkArchive()) value = read;
  return *this;
}

MFCstream_t& MFCstream_t::operator>>(uint32_t& value) {
  if (!usable()) return *this;
  const uint32_t read = archive_->readUInt32();
  if (checkArchive()) value = read;
  return *this;
}

MFCstream_t& MFCstream_t::operator>>(double& value) {
  if (!usable()) return *this;
  const double read = archive_->readDouble();
  if (checkArchive()) value = read;
  return *this;
}

MFCstream_t& MFCstream_t::operator>>(std::wstring& text) {
  if (!usable()) {
    text.clear();
    return *this;
  }
  text = readWstring(*archive_);
  checkArchive();
  return *this;
}

std::unique_ptr<serialisable_t> MFCstream_t::readObject(const serialisableClass_t* cls) {
  if (!usable()) return nullptr;
  std::unique_ptr<serialisable_t> record = archive_->readObject(cls);
  if (!checkArchive()) return nullptr;
  return record;
}

int32_t MFCstream_t::readSequenceCount() {
  if (!usable()) return 0;
  const int32_t count = archive_->readInt32();
  if (!checkArchive()) return 0;
  // The count comes from another computer: no more records than the bytes could hold.
  if (count < 0 || static_cast<size_t>(count) > archive_->remaining() / kMinRecordBytes) {
    markFailed();
    return 0;
  }
  return count;
}

void MFCstream_t::write(const void* bytes, int32_t count) {
  if (!usable()) return;
  if (count < 0) {
    markFailed();
    return;
  }
  archive_->writeBytes(bytes, static_cast<size_t>(count));
  checkArchive();
}

int32_t MFCstream_t::read(void* buffer, int32_t count) {
  if (!usable() || count <= 0) return 0;
  const size_t got = archive_->readSome(buffer, static_cast<size_t>(count));
  if (!checkArchive()) return 0;
  return static_cast<int32_t>(got);
}

outputStream_t::outputStream_t() {
  file_ = std::make_unique<memoryFile_t>();
  archive_ = std::make_unique<archive_t>(*file_, archive_t::mode_t::store);
  failed_ = false;
}

outputStream_t::outputStream_t(const std::wstring& fileName, unsigned openFlags) {
  file_ = diskFile_t::openForWriting(fileName, (openFlags & modeCreate) != 0);
  if (!file_) return;
  archive_ = std::make_unique<archive_t>(*file_, archive_t::mode_t::store);
  failed_ = false;
}

outputStream_t::~outputStream_t() {
  if (!taken_ && !failed_ && archive_) {
    archive_->close();
    checkArchive();
  }
}

void outputStream_t::takeBlock() {
  if (taken_) return;
  taken_ = true;
  auto* memory = dynamic_cast<memoryFile_t*>(file_.get());
  if (!failed_ && memory != nullptr && archive_->close()) {
    std::vector<uint8_t> block = memory->detach();
    archive_.reset();  // the archive is closed: later writes do nothing
    if (block.size() <= static_cast<size_t>(INT32_MAX)) {
      blockLength_ = static_cast<int32_t>(block.size());
      block_ = std::move(block);
      return;
    }
  }
  markFailed();
  block_.assign(kPlaceholderBytes, 0);
  blockLength_ = 0;
}

const uint8_t* outputStream_t::getData() {
  takeBlock();
  return block_.data();
}

int32_t outputStream_t::getLength() {
  takeBlock();
  return blockLength_;
}

inputStream_t::inputStream_t(const void* bytes, int32_t length) {
  if (length < 0) return;
  file_ = std::make_unique<memoryFile_t>(static_cast<const uint8_t*>(bytes),
                                         static_cast<size_t>(length));
  archive_ = std::make_unique<archive_t>(*file_, archive_t::mode_t::load);
  failed_ = false;
}

inputStream_t::inputStream_t(const std::wstring& fileName, unsigned /*openFlags*/) {
  file_ = diskFile_t::openForReading(fileName);
  if (!file_) return;
  archive_ = std::make_unique<archive_t>(*file_, archive_t::mode_t::load);
  failed_ = false;
}

inputStream_t::~inputStream_t() = default;
