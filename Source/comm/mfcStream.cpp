/*
 * Wraps an archive over a memory block or a disk file so that errors become a state instead of
 * exceptions. Typed operators and raw reads and writes pass their work to run, which skips it once
 * the stream is unusable. The constructors start from the failed state and clear it only when both
 * the file and its archive exist. An output stream over memory is written first and then asked for
 * its bytes, which closes it for good.
 */
#include "mfcStream.h"

#include <climits>

namespace {
// The smallest record in an archive is its 2-byte tag.
constexpr size_t kMinRecordBytes = 2;
// The empty message of a failed output stream: a small block that holds no bytes.
constexpr size_t kPlaceholderBytes = 2;
}  // namespace

MFCstream_t::~MFCstream_t() {
  // The archive is built on the file object, so it is released before the file.
  archive_.reset();
  file_.reset();
}

MFCstream_t& MFCstream_t::operator<<(int32_t value) {
  run([&](archive_t& archive) { archive.writeInt32(value); });
  return *this;
}

MFCstream_t& MFCstream_t::operator<<(uint32_t value) {
  run([&](archive_t& archive) { archive.writeUInt32(value); });
  return *this;
}

MFCstream_t& MFCstream_t::operator<<(double value) {
  run([&](archive_t& archive) { archive.writeDouble(value); });
  return *this;
}

MFCstream_t& MFCstream_t::operator<<(const std::wstring& text) {
  run([&](archive_t& archive) { archive.writeText(text); });
  return *this;
}

MFCstream_t& MFCstream_t::operator<<(const serialisable_t& record) { return *this << &record; }

MFCstream_t& MFCstream_t::operator<<(const serialisable_t* record) {
  run([&](archive_t& archive) { archive.writeObject(record); });
  return *this;
}

MFCstream_t& MFCstream_t::operator>>(int32_t& value) {
  // Read into a local first, so that a failed read cannot touch the caller's value.
  int32_t read = 0;
  if (run([&](archive_t& archive) { read = archive.readInt32(); })) value = read;
  return *this;
}

MFCstream_t& MFCstream_t::operator>>(uint32_t& value) {
  uint32_t read = 0;
  if (run([&](archive_t& archive) { read = archive.readUInt32(); })) value = read;
  return *this;
}

MFCstream_t& MFCstream_t::operator>>(double& value) {
  double read = 0;
  if (run([&](archive_t& archive) { read = archive.readDouble(); })) value = read;
  return *this;
}

MFCstream_t& MFCstream_t::operator>>(std::wstring& text) {
  std::wstring read;
  run([&](archive_t& archive) { read = readWstring(archive); });
  text = std::move(read);  // empty on a failed stream
  return *this;
}

// Null means either a stored null object or a failure; the caller tells them apart by the failed
// state.
std::unique_ptr<serialisable_t> MFCstream_t::readObject(const serialisableClass_t* cls) {
  std::unique_ptr<serialisable_t> record;
  if (!run([&](archive_t& archive) { record = archive.readObject(cls); })) return nullptr;
  return record;
}

int32_t MFCstream_t::readSequenceCount() {
  int32_t count = 0;
  size_t remaining = 0;
  const bool good = run([&](archive_t& archive) {
    count = archive.readInt32();
    // Taken after the count itself was read, so it covers just the bytes that can hold records.
    remaining = archive.remaining();
  });
  if (!good) return 0;
  // The count comes from another computer: no more records than the bytes could hold.
  if (count < 0 || static_cast<size_t>(count) > remaining / kMinRecordBytes) {
    markFailed();
    return 0;
  }
  return count;
}

void MFCstream_t::write(const void* bytes, int32_t count) {
  // Comes before the count test, so that a write after the block was taken changes nothing,
  // whatever its count.
  if (!usable()) return;
  // A negative count would turn into a huge size in the cast below.
  if (count < 0) {
    markFailed();
    return;
  }
  run([&](archive_t& archive) { archive.writeBytes(bytes, static_cast<size_t>(count)); });
}

int32_t MFCstream_t::read(void* buffer, int32_t count) {
  // Asking for nothing is no error: the stream keeps its state.
  if (count <= 0) return 0;
  size_t got = 0;
  if (!run([&](archive_t& archive) { got = archive.readSome(buffer, static_cast<size_t>(count)); }))
    return 0;
  return static_cast<int32_t>(got);
}

outputStream_t::outputStream_t() {
  try {
    file_ = std::make_unique<memoryFile_t>();
    archive_ = std::make_unique<archive_t>(*file_, archive_t::mode_t::store);
    // The last step, reached only when both allocations worked; until then failed_ keeps its
    // initial true.
    failed_ = false;
  } catch (const std::bad_alloc&) {
    archive_.reset();
  }
}

outputStream_t::outputStream_t(const std::wstring& fileName, unsigned openFlags) {
  try {
    file_ = diskFile_t::openForWriting(fileName, (openFlags & modeCreate) != 0);
    // No file could be opened: the stream stays failed and has no archive.
    if (!file_) return;
    archive_ = std::make_unique<archive_t>(*file_, archive_t::mode_t::store);
    failed_ = false;
  } catch (const std::bad_alloc&) {
    archive_.reset();
  }
}

outputStream_t::~outputStream_t() {
  // A disk file gets its last buffered bytes here; a failure has no one left to tell.
  if (!taken_) run([](archive_t& archive) { archive.close(); });
}

void outputStream_t::takeBlock() {
  if (taken_) return;
  // Set before the work, so that a failed attempt is not repeated and each later call gives the
  // same result.
  taken_ = true;
  auto* memory = dynamic_cast<memoryFile_t*>(file_.get());
  if (memory != nullptr && run([](archive_t& archive) { archive.close(); })) {
    // The archive is closed before the block is detached, so that the block holds the complete
    // message.
    block_ = memory->detach();
    archive_.reset();  // closed: later writes do nothing
    // The length is handed out as a 32-bit signed number; a larger block becomes the empty
    // message.
    if (block_.size() <= static_cast<size_t>(INT32_MAX)) {
      blockLength_ = static_cast<int32_t>(block_.size());
      return;
    }
  }
  markFailed();
  block_.clear();
  blockLength_ = 0;
}

// The pointer goes into the stream's own block, so it is valid only while the stream lives.
const uint8_t* outputStream_t::getData() {
  // The empty message still has a block to point at.
  static const uint8_t placeholder[kPlaceholderBytes] = {};
  takeBlock();
  return block_.empty() ? placeholder : block_.data();
}

int32_t outputStream_t::getLength() {
  takeBlock();
  return blockLength_;
}

inputStream_t::inputStream_t(const void* bytes, int32_t length) {
  // Returns with failed_ still true, before the length could be cast to a huge size.
  if (length < 0) return;
  try {
    file_ = std::make_unique<memoryFile_t>(static_cast<const uint8_t*>(bytes),
                                           static_cast<size_t>(length));
    archive_ = std::make_unique<archive_t>(*file_, archive_t::mode_t::load);
    failed_ = false;
  } catch (const std::bad_alloc&) {
    archive_.reset();
  }
}

// The flags have no effect on reading.
inputStream_t::inputStream_t(const std::wstring& fileName, unsigned /*openFlags*/) {
  try {
    file_ = diskFile_t::openForReading(fileName);
    if (!file_) return;
    archive_ = std::make_unique<archive_t>(*file_, archive_t::mode_t::load);
    failed_ = false;
  } catch (const std::bad_alloc&) {
    archive_.reset();
  }
}

inputStream_t::~inputStream_t() = default;
