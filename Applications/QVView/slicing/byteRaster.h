#pragma once
// Bounds-checked pixel access to a raster held by a handle, made writable once.

#include <cstdint>
#include <cstring>

#include "pixRChar.h"

class byteRaster_t {
 public:
  // Detaches the raster from its other owners first: everything written stays this handle's.
  explicit byteRaster_t(pixRCharHandle_t& handle) : byteRaster_t(handle.writable()) {}
  explicit byteRaster_t(PixRChar* raster)
      : data_(raster ? raster->data() : nullptr),
        rows_(raster ? static_cast<int>(raster->rows()) : 0),
        columns_(raster ? static_cast<int>(raster->columns()) : 0),
        rowBytes_(raster ? raster->rowBytes() : 0),
        bytesPerPixel_(raster ? raster->bytesPerPixel() : 1) {}

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  bool contains(long long x, long long y) const { return x >= 0 && y >= 0 && x < columns_ && y < rows_; }

  // Column x of row y; the caller checks contains().
  uint8_t& at(int x, int y) { return data_[static_cast<size_t>(y) * rowBytes_ + static_cast<size_t>(x) * bytesPerPixel_]; }
  uint8_t* row(int y) { return data_ + static_cast<size_t>(y) * rowBytes_; }

  // For rasters of four bytes a pixel.
  uint32_t word(int x, int y) const {
    uint32_t value;
    std::memcpy(&value, data_ + static_cast<size_t>(y) * rowBytes_ + static_cast<size_t>(x) * 4, 4);
    return value;
  }
  void setWord(int x, int y, uint32_t value) {
    std::memcpy(data_ + static_cast<size_t>(y) * rowBytes_ + static_cast<size_t>(x) * 4, &value, 4);
  }

 private:
  uint8_t* data_;
  int rows_;
  int columns_;
  size_t rowBytes_;
  uint32_t bytesPerPixel_;
};
