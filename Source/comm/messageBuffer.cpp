/*
 * Collects the bytes of one message in a block whose size is fixed at construction. The other
 * append methods go through append, which alone checks the room left and moves the length on.
 * Copies are deep, so each buffer owns its own block.
 */
#include "messageBuffer.h"

#include <algorithm>
#include <cstring>

// A negative capacity becomes 0, giving a buffer that drops whatever is appended.
messageBuffer_t::messageBuffer_t(int32_t capacity)
    : capacity_(std::max(capacity, 0)),
      data_(std::make_unique<uint8_t[]>(static_cast<size_t>(capacity_))) {}

messageBuffer_t::messageBuffer_t(const messageBuffer_t& other)
    : capacity_(other.capacity_),
      data_(std::make_unique<uint8_t[]>(static_cast<size_t>(capacity_))),
      length_(other.length_),
      kind1_(other.kind1_),
      kind2_(other.kind2_) {
  // Only the used bytes are copied; the rest of the new block is zero.
  if (length_ > 0) std::memcpy(data_.get(), other.data_.get(), static_cast<size_t>(length_));
}

messageBuffer_t& messageBuffer_t::operator=(const messageBuffer_t& other) {
  // The copy is made first and then moved in, so a failed allocation leaves this buffer as it was.
  // The capacity comes over too.
  if (this != &other) *this = messageBuffer_t(other);
  return *this;
}

int32_t messageBuffer_t::append(const void* bytes, int32_t count) {
  // With capacity 64 and length 60, appending 10 bytes stores 4. A negative count stores none.
  const int32_t fits = std::clamp(count, 0, capacity_ - length_);
  if (fits > 0) {
    std::memcpy(data_.get() + length_, bytes, static_cast<size_t>(fits));
    length_ += fits;
  }
  return length_;
}

int32_t messageBuffer_t::appendByte(uint8_t value) { return append(&value, 1); }

int32_t messageBuffer_t::appendShort(uint16_t value) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  return append(bytes, 2);
}

int32_t messageBuffer_t::appendMessage(const messageBuffer_t& other) {
  append(other.data_.get(), other.length_);
  // The kinds are taken over even when some bytes did not fit.
  kind1_ = other.kind1_;
  kind2_ = other.kind2_;
  return length_;
}
