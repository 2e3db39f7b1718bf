#pragma once
// A raster of rows x columns pixels of a fixed number of bytes, shared by reference count
// and copied when a sharing owner writes; and the handle owners hold it by.

#include "sharedLock.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <streambuf>
#include <vector>

// Whatever an owner hangs on a raster as its picture; the raster only owns and deletes it.
class pixRCharPicture_t {
 public:
  virtual ~pixRCharPicture_t() = default;
};

class pixRCharHandle_t;

class PixRChar {
 public:
  static constexpr size_t paletteSize = 768;

  // Pixels start at zero. No pixel bytes at all when any of the three is 0. Throws
  // std::length_error when the byte count does not fit in memory's address range.
  PixRChar(uint32_t rows, uint32_t columns, uint32_t bytesPerPixel);
  // Over pixel bytes that stay the caller's: they must outlive the raster.
  PixRChar(uint32_t rows, uint32_t columns, uint32_t bytesPerPixel, uint8_t* borrowedData);
  ~PixRChar();
  PixRChar(const PixRChar&) = delete;
  PixRChar& operator=(const PixRChar&) = delete;

  // 0 when the raster holds no pixel bytes.
  uint32_t rows() const { return data_ ? rows_ : 0; }
  uint32_t columns() const { return data_ ? columns_ : 0; }
  uint32_t bytesPerPixel() const { return bytesPerPixel_; }
  size_t byteCount() const { return data_ ? size_t(rows_) * columns_ * bytesPerPixel_ : 0; }
  size_t rowBytes() const { return size_t(columns_) * bytesPerPixel_; }
  // Row-major: row r starts at r x rowBytes().
  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  bool isBorrowed() const { return borrowed_; }

  // Null when the raster has no name.
  const char* name() const { return name_.get(); }
  // Drops an attached picture, then keeps a copy of the text (none for null).
  void setName(const char* text);

  // Writes the bytesPerPixel bytes at value into every pixel.
  void fill(const void* value);

  // 256 entries of three bytes, made as a grey ramp on the first call.
  uint8_t* palette();
  bool hasPalette() const { return palette_ != nullptr; }

  void attachPicture(std::unique_ptr<pixRCharPicture_t> picture);
  bool hasAttachedPicture() const { return attachedPicture_ != nullptr; }
  void releaseAttachedPicture();
  // The raster writes through an output stream over the buffer, flushed and deleted with it.
  void attachStream(std::unique_ptr<std::streambuf> buffer);
  std::ostream* attachedStream() const { return attachedStream_.get(); }

  int32_t addRef();
  // The owner that brings the count to 0 deletes the raster. Below 0 throws
  // std::logic_error "PixRChar::negative refCount".
  int32_t release();
  int32_t refCount() const;
  // Copy on write: a raster held more than once gives up one reference and returns a new
  // copy held once; one held once returns itself. Throws std::runtime_error "impossible
  // cow with attached picture" for a shared raster with a picture, count unchanged.
  PixRChar* detach();

  // Every raster alive in the process, newest first.
  static std::vector<const PixRChar*> liveRasters();

 private:
  friend class pixRCharHandle_t;
  enum class storageTag_t { zeroed, uncleared };
  PixRChar(uint32_t rows, uint32_t columns, uint32_t bytesPerPixel, storageTag_t storage);

  void linkIntoLiveList();
  void unlinkFromLiveList();

  std::unique_ptr<std::streambuf> attachedBuffer_;
  std::unique_ptr<std::ostream> attachedStream_;
  uint32_t rows_;
  uint32_t columns_;
  uint32_t bytesPerPixel_;
  std::unique_ptr<char[]> name_;
  bool borrowed_ = false;
  uint8_t* data_ = nullptr;
  int32_t refCount_ = 1;
  qvplatform::sharedCriticalSection_t lock_;
  std::unique_ptr<uint8_t[]> palette_;
  std::unique_ptr<pixRCharPicture_t> attachedPicture_;
  PixRChar* next_ = nullptr;
};

// One row of a raster: its length in bytes and its first byte.
struct pixRCharRow_t {
  size_t length = 0;
  uint8_t* pointer = nullptr;
};
struct pixRCharConstRow_t {
  size_t length = 0;
  const uint8_t* pointer = nullptr;
};

// Holds one reference to a raster. Writable access first makes the raster this handle's own
// (copy on write); read access never copies.
class pixRCharHandle_t {
 public:
  pixRCharHandle_t() = default;
  // Adds a reference to a raster that someone else already holds; a raster with a picture is
  // detached at once.
  explicit pixRCharHandle_t(PixRChar* raster);
  // Takes over the reference a new raster is made with.
  static pixRCharHandle_t adopt(PixRChar* raster);
  static pixRCharHandle_t make(uint32_t rows, uint32_t columns, uint32_t bytesPerPixel);
  // The same with its pixel bytes left as they come, for a caller that writes every one
  // before reading any: clearing a layer-sized raster first costs a pass over it for nothing.
  static pixRCharHandle_t makeUncleared(uint32_t rows, uint32_t columns, uint32_t bytesPerPixel);

  pixRCharHandle_t(const pixRCharHandle_t& other) : pixRCharHandle_t(other.raster_) {}
  pixRCharHandle_t& operator=(const pixRCharHandle_t& other) { return assign(other); }
  pixRCharHandle_t(pixRCharHandle_t&& other) noexcept : raster_(other.raster_) {
    other.raster_ = nullptr;
  }
  pixRCharHandle_t& operator=(pixRCharHandle_t&& other) noexcept;
  ~pixRCharHandle_t() { releasePixRChar(); }

  // Drops this handle's raster and shares the other's; nothing for the same handle.
  pixRCharHandle_t& assign(const pixRCharHandle_t& other);
  // Drops the reference held, deleting the raster when it was the last.
  void releasePixRChar();

  explicit operator bool() const { return raster_ != nullptr; }
  const PixRChar* get() const { return raster_; }
  const PixRChar* operator->() const { return raster_; }
  // The raster made this handle's own, for writing.
  PixRChar* writable();

  pixRCharRow_t row(uint32_t r);
  pixRCharConstRow_t readRow(uint32_t r) const;
  uint8_t& pixel(uint32_t r, uint32_t c);
  uint8_t pixelValue(uint32_t r, uint32_t c) const;

 private:
  PixRChar* raster_ = nullptr;
};
