#include "qvmThumbnailDoc.h"

#include "fallbackThumbnail.h"
#include "longNameFileStream.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

void qvmThumbnailDoc_t::deleteContents() {
  documentSize = {thumbnailDrawSize, thumbnailDrawSize};
  previewBuffer.clear();
  previewBitmap = previewBitmap_t();
  hasPreview = false;
}

void qvmThumbnailDoc_t::serialize(const std::wstring& path) {
  basic_longname_ifstream<char> in(path);
  if (!in.is_open()) {
    hasPreview = false;
    previewBitmap = previewBitmap_t();
    return;
  }
  serialize(in);
}

void qvmThumbnailDoc_t::serialize(std::istream& in) {
  hasPreview = false;
  previewBitmap = previewBitmap_t();
  jobFileText_t text(in);
  std::string_view found;
  // The first line must begin with HEADER; after it the first SOLID ends the search.
  if (!text.findLine({"HEADER"}, 1, found)) return;
  text.restOfLine(0);
  if (!text.findLine({"SOLID", "PREVIEW"}, UINT64_MAX, found) || found == "SOLID") return;
  readPreview(text, text.restOfLine());
}

void qvmThumbnailDoc_t::readPreview(jobFileText_t& text, const std::string& restOfLine) {
  long long count = 0;
  if (!jpegPreviewCount(restOfLine, count)) return;
  // The count comes from the file: bytes are kept as they are read, never allocated ahead.
  std::vector<uint8_t> bytes;
  bytes.reserve(size_t(std::min<long long>(count, 1 << 16)));
  // A preview cut short is no preview: the decoder never sees bytes that were not read.
  if (!text.readHexBytes(uint64_t(count), bytes)) return;
  previewBuffer.assign(bytes.data(), int32_t(bytes.size()), L"JPG");
  if (!decodeJpegToBitmap(previewBuffer, previewBitmap, nullptr, thumbnailDrawSize))
    previewBitmap = previewBitmap_t();
  hasPreview = true;
}

void qvmThumbnailDoc_t::drawThumbnail(previewBitmap_t& target) const {
  const auto put = [&target](int32_t x, int32_t y, const uint8_t* rgb) {
    std::copy(rgb, rgb + 3, target.rgb.begin() + (size_t(y) * size_t(target.width) + size_t(x)) * 3);
  };
  if (hasPicture()) {
    const previewBitmap_t& picture = previewBitmap;
    // The preview's square as decoded for this size.
    const int32_t square = previewDecodeSide(thumbnailDrawSize);
    const int32_t rows = std::min(thumbnailDrawSize, target.height);
    const int32_t columns = std::min(thumbnailDrawSize, target.width);
    for (int32_t y = 0; y < rows; ++y) {
      // Each target pixel takes the source pixel under its centre.
      const int32_t sourceY = (2 * y + 1) * square / (2 * thumbnailDrawSize);
      if (sourceY >= picture.height) continue;
      for (int32_t x = 0; x < columns; ++x) {
        const int32_t sourceX = (2 * x + 1) * square / (2 * thumbnailDrawSize);
        if (sourceX >= picture.width) continue;
        put(x, y, &picture.rgb[(size_t(sourceY) * size_t(picture.width) + size_t(sourceX)) * 3]);
      }
    }
    return;
  }
  const previewBitmap_t& fallback = fallbackThumbnail();
  const int32_t rows = std::min(fallback.height, target.height);
  const int32_t columns = std::min(fallback.width, target.width);
  for (int32_t y = 0; y < rows; ++y)
    for (int32_t x = 0; x < columns; ++x)
      put(x, y, &fallback.rgb[(size_t(y) * size_t(fallback.width) + size_t(x)) * 3]);
}
