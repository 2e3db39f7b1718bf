#pragma once
// A byte buffer of fixed capacity in which one machine message is composed and queued.

#include <algorithm>
#include <cstdint>
#include <memory>

class messageBuffer_t {
 public:
  explicit messageBuffer_t(int32_t capacity);
  messageBuffer_t(const messageBuffer_t& other);
  messageBuffer_t& operator=(const messageBuffer_t& other);
  messageBuffer_t(messageBuffer_t&&) noexcept = default;
  messageBuffer_t& operator=(messageBuffer_t&&) noexcept = default;
  ~messageBuffer_t() = default;

  // Callers make the buffer as large as the message they build (64 bytes, 65 with the
  // HID report byte); bytes beyond the capacity are dropped rather than written past it.
  int32_t append(const void* bytes, int32_t count);
  int32_t appendByte(uint8_t value);
  // Little-endian.
  int32_t appendShort(uint16_t value);
  // The other's used bytes; its two kind values replace ours.
  int32_t appendMessage(const messageBuffer_t& other);

  int32_t getCapacity() const { return capacity_; }
  uint8_t* getData() { return data_.get(); }
  const uint8_t* getData() const { return data_.get(); }
  int32_t getLength() const { return length_; }
  void setLength(int32_t length) { length_ = std::clamp(length, 0, capacity_); }
  int32_t getKind1() const { return kind1_; }
  int32_t getKind2() const { return kind2_; }
  void setKind1(int32_t kind) { kind1_ = kind; }
  void setKind2(int32_t kind) { kind2_ = kind; }

 private:
  int32_t capacity_;
  std::unique_ptr<uint8_t[]> data_;
  int32_t length_ = 0;
  int32_t kind1_ = 0;
  int32_t kind2_ = 0;
};
