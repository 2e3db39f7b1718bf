#pragma once
// Small rasters written as text in tests: one character per pixel.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pixRChar.h"

namespace qvtest {

// Characters not in the map are 0.
inline pixRCharHandle_t rasterFromText(const std::vector<std::string>& rows, const std::map<char, uint8_t>& values) {
  const uint32_t columns = rows.empty() ? 0 : static_cast<uint32_t>(rows[0].size());
  pixRCharHandle_t raster = pixRCharHandle_t::make(static_cast<uint32_t>(rows.size()), columns, 1);
  for (uint32_t r = 0; r < rows.size(); ++r)
    for (uint32_t c = 0; c < columns; ++c) {
      const auto found = values.find(rows[r][c]);
      raster.pixel(r, c) = found == values.end() ? 0 : found->second;
    }
  return raster;
}

// Values not in the map become '?'.
inline std::vector<std::string> textOfRaster(const pixRCharHandle_t& raster, const std::map<uint8_t, char>& chars) {
  std::vector<std::string> rows;
  for (uint32_t r = 0; r < raster->rows(); ++r) {
    std::string row;
    for (uint32_t c = 0; c < raster->columns(); ++c) {
      const auto found = chars.find(raster.pixelValue(r, c));
      row += found == chars.end() ? '?' : found->second;
    }
    rows.push_back(row);
  }
  return rows;
}

// The (column, row) pairs of the pixels holding value.
inline std::set<std::pair<int, int>> pixelsOf(const pixRCharHandle_t& raster, uint8_t value) {
  std::set<std::pair<int, int>> pixels;
  for (uint32_t r = 0; r < raster->rows(); ++r)
    for (uint32_t c = 0; c < raster->columns(); ++c)
      if (raster.pixelValue(r, c) == value) pixels.insert({int(c), int(r)});
  return pixels;
}

}  // namespace qvtest
