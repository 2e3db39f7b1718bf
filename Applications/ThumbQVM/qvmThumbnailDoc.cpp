#include "qvmThumbnailDoc.h"

#include "fallbackThumbnail.h"
#include "longNameFileStream.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace {

// Keeping the picture's aspect, the side that meets the target's edges first sets the scale;
// each target pixel takes the source pixel under its centre.
void drawFitted(const previewBitmap_t& picture, previewBitmap_t& target) {
  const auto inProportion = [](int64_t side, int64_t to, int64_t from) {
    return std::max<int64_t>(1, (2 * side * to + from) / (2 * from));
  };
  int64_t width = target.width, height = target.height;
  if (int64_t(picture.width) * height > int64_t(picture.height) * width)
    height = inProportion(picture.height, width, picture.width);
  else
    width = inProportion(picture.width, height, picture.height);
  const int64_t left = (target.width - width) / 2, top = (target.height - height) / 2;
  for (int64_t y = 0; y < height; ++y) {
    const int64_t sourceY = (2 * y + 1) * picture.height / (2 * height);
    for (int64_t x = 0; x < width; ++x) {
      const int64_t sourceX = (2 * x + 1) * picture.width / (2 * width);
      const auto from = picture.rgb.begin() + (sourceY * picture.width + sourceX) * 3;
      std::copy(from, from + 3, target.rgb.begin() + ((top + y) * target.width + left + x) * 3);
    }
  }
}

}  // namespace

void qvmThumbnailDoc_t::deleteContents() {
  previewBuffer.clear();
  previewBitmap = previewBitmap_t();
  hasPreview = false;
}

void qvmThumbnailDoc_t::serialize(const std::wstring& path, int32_t drawnSide) {
  basic_longname_ifstream<char> in(path);
  if (!in.is_open()) {
    hasPreview = false;
    previewBitmap = previewBitmap_t();
    return;
  }
  serialize(in, drawnSide);
}

void qvmThumbnailDoc_t::serialize(std::istream& in, int32_t drawnSide) {
  hasPreview = false;
  previewBitmap = previewBitmap_t();
  jobFileText_t text(in);
  std::string_view found;
  // The first line must begin with HEADER; after it the first SOLID ends the search.
  if (!text.findLine({"HEADER"}, 1, found)) return;
  text.restOfLine(0);
  if (!text.findLine({"SOLID", "PREVIEW"}, UINT64_MAX, found) || found == "SOLID") return;
  readPreview(text, text.restOfLine(), drawnSide);
}

void qvmThumbnailDoc_t::readPreview(jobFileText_t& text, const std::string& restOfLine,
                                    int32_t drawnSide) {
  long long count = 0;
  if (!jpegPreviewCount(restOfLine, count)) return;
  // The count comes from the file: bytes are kept as they are read, never allocated ahead.
  std::vector<uint8_t> bytes;
  bytes.reserve(size_t(std::min<long long>(count, 1 << 16)));
  // A preview cut short is no preview: the decoder never sees bytes that were not read.
  if (!text.readHexBytes(uint64_t(count), bytes)) return;
  previewBuffer.assign(bytes.data(), int32_t(bytes.size()), L"JPG");
  if (!decodeJpegToBitmap(previewBuffer, previewBitmap, nullptr, drawnSide))
    previewBitmap = previewBitmap_t();
  hasPreview = true;
}

void qvmThumbnailDoc_t::drawThumbnail(previewBitmap_t& target) const {
  drawFitted(hasPicture() ? previewBitmap : fallbackThumbnail(), target);
}
