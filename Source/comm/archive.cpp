/*
 * Turns records, texts and numbers into a little-endian byte stream and back. Writes gather in a
 * 4096-byte buffer that goes to the file when full and on close, so a storing archive must be
 * closed for its last bytes to arrive; reads walk a position through a view of the file's
 * contents. writeObject and readObject hand control to the record's Serialize, which calls back
 * into the same archive for its fields. Both sides number classes and objects in the same order,
 * so a change to when a number is taken must be made in both.
 */
#include "archive.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <string>

#include "textEncoding.h"

namespace {
constexpr uint16_t kNullTag = 0;
constexpr uint16_t kNewClassTag = 0xFFFF;
constexpr uint16_t kClassTag = 0x8000;
constexpr uint16_t kBigObjectTag = 0x7FFF;
constexpr uint32_t kBigClassTag = 0x80000000;
constexpr uint32_t kMaxMapCount = 0x3FFFFFFE;

constexpr uint8_t kLongLength = 0xFF;
constexpr uint16_t kWideTextTag = 0xFFFE;
constexpr uint16_t kLongerLength = 0xFFFF;
constexpr uint32_t kLongestLength = 0xFFFFFFFF;

std::atomic<uint64_t> g_nextSerial{1};
}  // namespace

archive_t::archive_t(archiveFile_t& file, mode_t mode)
    : file_(file), mode_(mode), serial_(g_nextSerial.fetch_add(1)) {
  if (isStoring()) {
    buffer_.reserve(kBufferSize);
  } else {
    data_ = file.contents();
  }
  loaded_.emplace_back();  // number 0: the null object
}

void archive_t::fail(error_t error) {
  if (error_ == error_t::none) error_ = error;
}

bool archive_t::canWrite() {
  if (failed()) return false;
  if (!isStoring()) {
    fail(error_t::readOnly);
    return false;
  }
  return true;
}

bool archive_t::canRead() {
  if (failed()) return false;
  if (!isLoading()) {
    fail(error_t::writeOnly);
    return false;
  }
  return true;
}

void archive_t::flushBuffer() {
  if (buffer_.empty()) return;
  if (!file_.write(buffer_.data(), buffer_.size())) fail(error_t::fileError);
  buffer_.clear();
}

// Flushes the moment the buffer is full, so the loop always starts with room for at least one
// byte. With an empty buffer, 5000 bytes go as 4096, a flush, and 904 left waiting.
void archive_t::writeBytes(const void* bytes, size_t count) {
  if (!canWrite() || count == 0) return;
  const auto* from = static_cast<const uint8_t*>(bytes);
  while (count > 0 && !failed()) {
    const size_t room = kBufferSize - buffer_.size();
    const size_t part = std::min(room, count);
    buffer_.insert(buffer_.end(), from, from + part);
    from += part;
    count -= part;
    if (buffer_.size() == kBufferSize) flushBuffer();
  }
}

void archive_t::writeByte(uint8_t value) { writeBytes(&value, 1); }

void archive_t::writeUInt16(uint16_t value) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  writeBytes(bytes, 2);
}

void archive_t::writeUInt32(uint32_t value) {
  uint8_t bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  writeBytes(bytes, 4);
}

void archive_t::writeDouble(double value) {
  const auto bits = std::bit_cast<uint64_t>(value);
  uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
  writeBytes(bytes, 8);
}

// Picks the narrowest form: 254 is the byte FE, 255 becomes FF then FF 00, and 65534 becomes FF,
// FF FF, then FE FF 00 00, since its 16-bit form would read as the wide-text tag. A 64-bit length
// goes low half first, which readUInt64 takes back as one number.
void archive_t::writeLength(uint64_t length) {
  if (length < kLongLength) {
    writeByte(static_cast<uint8_t>(length));
    return;
  }
  writeByte(kLongLength);
  if (length < kWideTextTag) {
    writeUInt16(static_cast<uint16_t>(length));
    return;
  }
  writeUInt16(kLongerLength);
  if (length < kLongestLength) {
    writeUInt32(static_cast<uint32_t>(length));
    return;
  }
  writeUInt32(kLongestLength);
  writeUInt32(static_cast<uint32_t>(length));
  writeUInt32(static_cast<uint32_t>(length >> 32));
}

// The length counts UTF-16 units, not bytes or characters, so a surrogate pair counts as two. "Hi"
// is stored as FF FE FF 02 48 00 69 00.
void archive_t::writeText(std::wstring_view text) {
  if (!canWrite()) return;
  if (!keepsTextWhole(text)) text = text.substr(0, text.find(L'\0'));
  const std::string bytes = qvplatform::utf16leFromWide(text);
  writeByte(kLongLength);
  writeUInt16(kWideTextTag);
  writeLength(bytes.size() / 2);
  writeBytes(bytes.data(), bytes.size());
}

// Storing and loading both draw numbers here, so the two counts agree. The limit keeps every
// number clear of the top bit that marks a class in a 32-bit tag.
bool archive_t::takeNumber() {
  if (mapCount_ >= kMaxMapCount) {
    fail(error_t::badIndex);
    return false;
  }
  ++mapCount_;
  return true;
}

void archive_t::writeObject(const serialisable_t* record) {
  if (!canWrite()) return;
  if (record == nullptr) {
    writeUInt16(kNullTag);
    return;
  }
  // Every record is written in full under a number of its own. Records are values here,
  // so an address seen before may belong to a new record; a back-reference to it would
  // give the reader the wrong fields.
  const serialisableClass_t& cls = record->getRuntimeClass();
  const auto known = storedClasses_.find(&cls);
  if (known != storedClasses_.end()) {
    const uint32_t number = known->second;
    // 0x7FFF itself must take the long form: joined with the class bit it would give 0xFFFF, the
    // tag of a new class.
    if (number < kBigObjectTag) {
      writeUInt16(static_cast<uint16_t>(kClassTag | number));
    } else {
      writeUInt16(kBigObjectTag);
      writeUInt32(kBigClassTag | number);
    }
  } else {
    const size_t nameLength = std::strlen(cls.name);
    writeUInt16(kNewClassTag);
    writeUInt16(cls.schema);
    writeUInt16(static_cast<uint16_t>(nameLength));
    writeBytes(cls.name, nameLength);
    // The class takes its number before the object does. In a fresh archive with nothing nested,
    // the first record's class is 1 and the record 2; a second record of that class is written
    // with tag 0x8001 and becomes 3.
    const uint32_t number = mapCount_;
    if (!takeNumber()) return;
    storedClasses_.emplace(&cls, number);
  }
  if (!takeNumber()) return;
  // Storing only reads the fields; Serialize is one operation for both directions.
  const_cast<serialisable_t*>(record)->Serialize(*this);
}

// After an error the buffered bytes are dropped, but the file is still closed. A loading archive
// leaves its file alone and only reports whether an error was met.
bool archive_t::close() {
  if (!isStoring()) return !failed();
  if (!failed()) flushBuffer();
  const bool closed = file_.close();
  if (!closed) fail(error_t::fileError);
  return !failed();
}

bool archive_t::readBytes(void* buffer, size_t count) {
  if (!canRead()) return false;
  if (count > remaining()) {
    position_ = data_.size();
    fail(error_t::endOfFile);
    return false;
  }
  if (count > 0) std::memcpy(buffer, data_.data() + position_, count);
  position_ += count;
  return true;
}

size_t archive_t::readSome(void* buffer, size_t count) {
  if (!canRead()) return 0;
  const size_t part = std::min(count, remaining());
  if (part > 0) std::memcpy(buffer, data_.data() + position_, part);
  position_ += part;
  return part;
}

uint8_t archive_t::readByte() {
  uint8_t value = 0;
  return readBytes(&value, 1) ? value : 0;
}

uint16_t archive_t::readUInt16() {
  uint8_t b[2];
  if (!readBytes(b, 2)) return 0;
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t archive_t::readUInt32() {
  uint8_t b[4];
  if (!readBytes(b, 4)) return 0;
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | b[i];
  return value;
}

uint64_t archive_t::readUInt64() {
  uint8_t b[8];
  if (!readBytes(b, 8)) return 0;
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | b[i];
  return value;
}

double archive_t::readDouble() { return std::bit_cast<double>(readUInt64()); }

// Undoes writeText, and also takes narrow texts, whose length comes without the wide-text tag.
// After the tag the length starts afresh with a byte; without it, the word already read is itself
// the 16-bit length or its marker.
std::wstring archive_t::readText() {
  if (!canRead()) return {};
  bool wide = false;
  uint64_t length = readByte();
  if (length == kLongLength) {
    uint16_t word = readUInt16();
    if (word == kWideTextTag) {
      wide = true;
      length = readByte();
      if (length == kLongLength) word = readUInt16();
    }
    if (length == kLongLength) {
      length = word;
      if (word >= kWideTextTag) {
        length = readUInt32();
        if (length == kLongestLength) length = readUInt64();
      }
    }
  }
  if (failed()) return {};
  // The length comes from another computer: check it before anything is allocated.
  const size_t charSize = wide ? 2 : 1;
  // Dividing what remains, rather than multiplying the length, cannot overflow: with 10 bytes left
  // a wide text may have 5 units at most.
  if (length > remaining() / charSize) {
    position_ = data_.size();
    fail(error_t::endOfFile);
    return {};
  }
  const size_t count = static_cast<size_t>(length) * charSize;
  const std::string_view bytes(reinterpret_cast<const char*>(data_.data() + position_), count);
  position_ += count;
  return wide ? qvplatform::wideFromUtf16le(bytes) : qvplatform::wideFromCp1252(bytes);
}

// A null result without an error means that no class was named: objectTag then holds the number of
// an earlier object, or 0 for null. The caller must ask failed() to tell this from an error.
const serialisableClass_t* archive_t::readClass(const serialisableClass_t* requested,
                                                uint16_t& schema, uint32_t& objectTag) {
  const uint16_t tag = readUInt16();
  uint32_t fullTag = 0;
  if (tag == kBigObjectTag) {
    fullTag = readUInt32();
  } else {
    // Widens a short tag to the 32-bit layout by moving its class bit to the top: 0x8001 becomes
    // 0x80000001, and 0x0005 stays 5.
    fullTag = (static_cast<uint32_t>(tag & kClassTag) << 16) | (tag & ~kClassTag & 0xFFFF);
  }
  if (failed()) return nullptr;
  if ((fullTag & kBigClassTag) == 0) {
    objectTag = fullTag;
    return nullptr;
  }

  const serialisableClass_t* cls = nullptr;
  if (tag == kNewClassTag) {
    const uint16_t storedSchema = readUInt16();
    const uint16_t nameLength = readUInt16();
    if (failed()) return nullptr;
    if (nameLength >= kMaxClassNameLength) {
      fail(error_t::badClass);
      return nullptr;
    }
    char name[kMaxClassNameLength];
    if (!readBytes(name, nameLength)) return nullptr;
    cls = findSerialisableClass(std::string_view(name, nameLength));
    if (cls == nullptr) {
      fail(error_t::badClass);
      return nullptr;
    }
    if (!takeNumber()) return nullptr;
    loadedEntry_t entry;
    entry.cls = cls;
    entry.isClass = true;
    entry.schema = storedSchema;
    loaded_.push_back(std::move(entry));
    schema = storedSchema;
  } else {
    const uint32_t number = fullTag & ~kBigClassTag;
    if (number == 0 || number >= loaded_.size() || !loaded_[number].isClass) {
      fail(error_t::badIndex);
      return nullptr;
    }
    cls = loaded_[number].cls;
    schema = loaded_[number].schema;
  }
  if (requested != nullptr && cls != requested) {
    fail(error_t::badClass);
    return nullptr;
  }
  return cls;
}

std::unique_ptr<serialisable_t> archive_t::readObject(const serialisableClass_t* requested) {
  if (!canRead()) return nullptr;
  uint16_t schema = 0;
  uint32_t objectTag = 0;
  const serialisableClass_t* cls = readClass(requested, schema, objectTag);
  if (failed()) return nullptr;
  if (cls == nullptr) {
    if (objectTag == 0) return nullptr;
    if (objectTag >= loaded_.size() || loaded_[objectTag].isClass || !loaded_[objectTag].object) {
      fail(error_t::badIndex);
      return nullptr;
    }
    const loadedEntry_t& earlier = loaded_[objectTag];
    if (requested != nullptr && earlier.cls != requested) {
      fail(error_t::badClass);
      return nullptr;
    }
    // Copies draw on a budget as large as the data. In a 100-byte archive a 40-byte record can be
    // copied twice; a third copy would need 40 with 20 left and fails.
    if (earlier.storedBytes > data_.size() - copiedBytes_) {
      fail(error_t::outOfMemory);
      return nullptr;
    }
    copiedBytes_ += earlier.storedBytes;
    return earlier.object->clone();
  }

  std::unique_ptr<serialisable_t> record = cls->create();
  // The object takes its number before its fields are read, as the writer gave it.
  if (!takeNumber()) return nullptr;
  const size_t index = loaded_.size();
  // The entry holds its place with no object until the fields are read, so a nested reference to
  // the unfinished record is refused as badIndex.
  loadedEntry_t entry;
  entry.cls = cls;
  loaded_.push_back(std::move(entry));

  const size_t start = position_;
  // A nested record read by Serialize sets a schema of its own, so the outer record's must be put
  // back afterwards.
  const uint32_t savedSchema = objectSchema_;
  objectSchema_ = schema;
  record->Serialize(*this);
  objectSchema_ = savedSchema;
  if (failed()) return nullptr;
  // Looked up again by index, because nested reads may have grown loaded_ and moved its entries.
  // The archive keeps a clone, as the record itself goes to the caller.
  loaded_[index].object = record->clone();
  loaded_[index].storedBytes = position_ - start;
  return record;
}

archive_t& archive_t::operator>>(int32_t& value) {
  const int32_t read = readInt32();
  if (!failed()) value = read;
  return *this;
}

archive_t& archive_t::operator>>(uint32_t& value) {
  const uint32_t read = readUInt32();
  if (!failed()) value = read;
  return *this;
}

archive_t& archive_t::operator>>(int16_t& value) {
  const uint16_t read = readUInt16();
  if (!failed()) value = static_cast<int16_t>(read);
  return *this;
}

archive_t& archive_t::operator>>(uint16_t& value) {
  const uint16_t read = readUInt16();
  if (!failed()) value = read;
  return *this;
}

archive_t& archive_t::operator>>(double& value) {
  const double read = readDouble();
  if (!failed()) value = read;
  return *this;
}

// Entries past the mark are dropped along with the count, so that records read again get the same
// numbers. The bytes behind `data` are not copied and must stay in place while reading goes on.
void archive_t::rewind(const mark_t& mark, std::span<const uint8_t> data) {
  data_ = data;
  position_ = std::min(mark.position, data_.size());
  loaded_.resize(std::min(mark.loadedCount, loaded_.size()));
  mapCount_ = mark.mapCount;
  copiedBytes_ = mark.copiedBytes;
  objectSchema_ = 0;
  error_ = error_t::none;
}

bool archive_t::checkSchema(uint16_t expected) {
  if (objectSchema_ != expected) fail(error_t::badSchema);
  return !failed();
}

std::wstring readWstring(archive_t& archive) { return archive.readText(); }
