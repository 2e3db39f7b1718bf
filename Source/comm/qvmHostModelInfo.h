#pragma once
// The model that a machine holds, as its 60-byte model record reports it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "serialisable.h"

class qvmHostModelInfo_t : public serialisableRecord_t<qvmHostModelInfo_t> {
 public:
  static constexpr size_t kRecordSize = 60;
  static constexpr int kIntCount = 9;
  static constexpr int kShortCount = 3;
  static constexpr size_t kNameOffset = 42;
  static constexpr size_t kNameSize = 18;  // at most 17 characters, then NUL

  // Every byte 0.
  qvmHostModelInfo_t();

  static const serialisableClass_t& runtimeClass();
  void Serialize(archive_t& archive) override;

  // The record's bytes as the machine sends them: nine 32-bit integers, three 16-bit
  // values and the narrow name, little-endian.
  const std::array<uint8_t, kRecordSize>& getRecord() const { return record_; }
  // Copies up to 60 bytes; the rest stays as it was.
  void setRecord(const uint8_t* bytes, size_t count);

  int32_t getInt(int index) const;
  void setInt(int index, int32_t value);
  uint16_t getShort(int index) const;
  void setShort(int index, uint16_t value);

  // A model is held when the second integer is not 0.
  bool hasModel() const { return getInt(1) != 0; }
  std::wstring getModelName() const;
  // Kept as Windows-1252 bytes, cut to 17 characters.
  void setModelName(const std::wstring& name);

 private:
  std::array<uint8_t, kRecordSize> record_{};
};
