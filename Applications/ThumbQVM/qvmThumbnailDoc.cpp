#include "qvmThumbnailDoc.h"

#include "fallbackThumbnail.h"
#include "longNameFileStream.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <sstream>
#include <vector>

namespace {

bool isBlank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Keywords are short: a longer first word is none of them, and a binary file's first "line"
// may be the whole file, so only this much of a word is kept.
constexpr size_t kKeptWord = 16;
// The type and the count stand at the start of the preview line.
constexpr size_t kKeptPreviewLine = 256;

// The first word of the next line; the rest of the line stays in the stream. False when the
// stream holds nothing more.
bool readFirstWord(std::istream& in, std::string& word) {
  word.clear();
  std::streambuf* buffer = in.rdbuf();
  using traits = std::char_traits<char>;
  int c = buffer->sgetc();
  if (c == traits::eof()) {
    in.setstate(std::ios_base::eofbit);
    return false;
  }
  while (c != traits::eof() && c != '\n' && isBlank(c)) c = buffer->snextc();
  while (c != traits::eof() && c != '\n' && !isBlank(c)) {
    if (word.size() < kKeptWord) word.push_back(char(c));
    c = buffer->snextc();
  }
  return true;
}

// The rest of the line, its line end taken; eofbit when the stream ended on the way.
std::string readRestOfLine(std::istream& in, size_t kept) {
  std::string rest;
  std::streambuf* buffer = in.rdbuf();
  using traits = std::char_traits<char>;
  for (int c = buffer->sbumpc();; c = buffer->sbumpc()) {
    if (c == traits::eof()) {
      in.setstate(std::ios_base::eofbit);
      break;
    }
    if (c == '\n') break;
    if (rest.size() < kept) rest.push_back(char(c));
  }
  return rest;
}

}  // namespace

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
  std::string word;
  bool first = true;
  while (in.good() && readFirstWord(in, word)) {
    if (first) {
      if (word != "HEADER") return;
      first = false;
    } else if (word == "SOLID") {
      return;
    } else if (word == "PREVIEW") {
      readPreview(in, readRestOfLine(in, kKeptPreviewLine));
      return;
    }
    readRestOfLine(in, 0);
  }
}

void qvmThumbnailDoc_t::readPreview(std::istream& in, const std::string& restOfLine) {
  std::istringstream line(restOfLine);
  std::string type;
  long long count = 0;
  if (!(line >> type >> count) || type != "JPG" || count < 1 || count > largestThumbnailPreview)
    return;
  // The count comes from the file: bytes are kept as they are read, never allocated ahead.
  std::vector<uint8_t> bytes;
  bytes.reserve(size_t(std::min<long long>(count, 1 << 16)));
  in >> std::hex;
  unsigned long value = 0;
  for (long long i = 0; i < count && in >> value; ++i) bytes.push_back(uint8_t(value & 0xFF));
  in >> std::dec;
  // A preview cut short is no preview: the decoder never sees bytes that were not read.
  if (bytes.size() != size_t(count)) return;
  previewBuffer.assign(bytes.data(), int32_t(bytes.size()), L"JPG");
  if (!decodeJpegToBitmap(previewBuffer, previewBitmap)) previewBitmap = previewBitmap_t();
  hasPreview = true;
}

void qvmThumbnailDoc_t::drawThumbnail(previewBitmap_t& target) const {
  const auto put = [&target](int32_t x, int32_t y, const uint8_t* rgb) {
    std::copy(rgb, rgb + 3, target.rgb.begin() + (size_t(y) * size_t(target.width) + size_t(x)) * 3);
  };
  if (hasPicture()) {
    const previewBitmap_t& picture = previewBitmap;
    const int32_t rows = std::min(thumbnailDrawSize, target.height);
    const int32_t columns = std::min(thumbnailDrawSize, target.width);
    for (int32_t y = 0; y < rows; ++y) {
      // Each target pixel takes the source pixel under its centre.
      const int32_t sourceY = (2 * y + 1) * thumbnailSourceSize / (2 * thumbnailDrawSize);
      if (sourceY >= picture.height) continue;
      for (int32_t x = 0; x < columns; ++x) {
        const int32_t sourceX = (2 * x + 1) * thumbnailSourceSize / (2 * thumbnailDrawSize);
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
