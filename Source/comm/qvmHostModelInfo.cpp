/*
 * Keeps the model record as its raw 60 bytes and decodes fields from them on demand, so the bytes
 * received and the values read cannot drift apart. The integers fill bytes 0 to 35, the 16-bit
 * values 36 to 41 and the name 42 to 59. Serialize does not write those bytes as a block: it
 * passes each field through the getters and setters, in the same order for storing and loading.
 */
#include "qvmHostModelInfo.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "archive.h"
#include "textEncoding.h"

qvmHostModelInfo_t::qvmHostModelInfo_t() = default;

const serialisableClass_t& qvmHostModelInfo_t::runtimeClass() {
  static const serialisableClass_t cls{
      "qvmHostModelInfo_t", 1,
      [] { return std::unique_ptr<serialisable_t>(new qvmHostModelInfo_t); }};
  return cls;
}

void qvmHostModelInfo_t::setRecord(const uint8_t* bytes, size_t count) {
  std::memcpy(record_.data(), bytes, std::min(count, kRecordSize));
}

// Index 1 starts at byte 4; bytes 2C 01 00 00 there give 0x012C, which is 300. The parts are
// joined as unsigned values because shifting a high byte into the sign bit of an int is not
// portable. A bad index gives 0.
int32_t qvmHostModelInfo_t::getInt(int index) const {
  if (index < 0 || index >= kIntCount) return 0;
  const uint8_t* p = record_.data() + 4 * index;
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) |
                              (static_cast<uint32_t>(p[3]) << 24));
}

void qvmHostModelInfo_t::setInt(int index, int32_t value) {
  if (index < 0 || index >= kIntCount) return;
  const auto bits = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) record_[4 * index + i] = static_cast<uint8_t>(bits >> (8 * i));
}

uint16_t qvmHostModelInfo_t::getShort(int index) const {
  if (index < 0 || index >= kShortCount) return 0;
  // The 16-bit values follow the nine integers: index 2 lies at 36 + 4 = 40 and ends just before
  // the name at 42.
  const uint8_t* p = record_.data() + 4 * kIntCount + 2 * index;
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void qvmHostModelInfo_t::setShort(int index, uint16_t value) {
  if (index < 0 || index >= kShortCount) return;
  record_[4 * kIntCount + 2 * index] = static_cast<uint8_t>(value);
  record_[4 * kIntCount + 2 * index + 1] = static_cast<uint8_t>(value >> 8);
}

std::wstring qvmHostModelInfo_t::getModelName() const {
  const auto* name = reinterpret_cast<const char*>(record_.data() + kNameOffset);
  std::string_view bytes(name, kNameSize);
  // Without a NUL, find gives npos and substr keeps all 18 bytes, so the read never leaves the
  // field.
  bytes = bytes.substr(0, bytes.find('\0'));
  return qvplatform::wideFromCp1252(bytes);
}

void qvmHostModelInfo_t::setModelName(const std::wstring& name) {
  std::string bytes = qvplatform::cp1252FromWide(name);
  bytes = bytes.substr(0, bytes.find('\0'));
  if (bytes.size() > kNameSize - 1) bytes.resize(kNameSize - 1);
  // Clears the whole field first, so a shorter name leaves no tail of the old one and a NUL
  // follows even a name of 17 characters.
  std::fill(record_.begin() + kNameOffset, record_.end(), 0);
  std::memcpy(record_.data() + kNameOffset, bytes.data(), bytes.size());
}

void qvmHostModelInfo_t::Serialize(archive_t& archive) {
  if (archive.isStoring()) {
    for (int i = 0; i < kIntCount; ++i) archive << getInt(i);
    for (int i = 0; i < kShortCount; ++i) archive << getShort(i);
    archive << getModelName();
    return;
  }
  if (!archive.checkSchema(1)) return;
  for (int i = 0; i < kIntCount; ++i) {
    // Starts from the present value, so a read that leaves the variable alone writes the old value
    // back.
    int32_t value = getInt(i);
    archive >> value;
    setInt(i, value);
  }
  for (int i = 0; i < kShortCount; ++i) {
    uint16_t value = getShort(i);
    archive >> value;
    setShort(i, value);
  }
  setModelName(readWstring(archive));
}
