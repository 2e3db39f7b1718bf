#pragma once
// The bytes of an embedded picture with its type text, and the job's preview picture.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

class imageBuffer_t {
 public:
  imageBuffer_t() = default;
  imageBuffer_t(const imageBuffer_t& other) { assign(other.bytes.get(), other.size, other.type); }
  imageBuffer_t& operator=(const imageBuffer_t& other) {
    if (this != &other) assign(other.bytes.get(), other.size, other.type);
    return *this;
  }
  imageBuffer_t(imageBuffer_t&&) noexcept = default;
  imageBuffer_t& operator=(imageBuffer_t&&) noexcept = default;
  virtual ~imageBuffer_t() = default;

  // Takes the block; no block or a size of 0 or below holds nothing.
  void take(std::unique_ptr<uint8_t[]> block, int32_t blockSize, const std::wstring& typeText) {
    const bool holds = block && blockSize > 0;
    bytes = holds ? std::move(block) : nullptr;
    size = holds ? blockSize : 0;
    type = typeText;
  }
  void assign(const uint8_t* data, int32_t dataSize, const std::wstring& typeText) {
    std::unique_ptr<uint8_t[]> block;
    if (data && dataSize > 0) {
      block.reset(new uint8_t[size_t(dataSize)]);
      std::memcpy(block.get(), data, size_t(dataSize));
    }
    take(std::move(block), dataSize, typeText);
  }
  void clear() {
    bytes.reset();
    size = 0;
    type.clear();
  }
  bool empty() const { return !bytes || size <= 0; }

  std::unique_ptr<uint8_t[]> bytes;
  int32_t size = 0;
  std::wstring type;  // "JPG" or "BMP"
};

// The picture of a job's models that its file carries.
class qvPreview_t : public imageBuffer_t {
 public:
  using imageBuffer_t::imageBuffer_t;
};
