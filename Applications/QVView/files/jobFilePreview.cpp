#include "jobFilePreview.h"

#include "fileUtilities.h"
#include "longNameFileStream.h"
#include "textUtilities.h"

#include <sstream>

namespace {
constexpr int kLinesSearched = 10;
}

bool readJobFilePreview(const std::wstring& path, imageBuffer_t& preview) {
  preview.clear();
  if (toUpper(getFileExtension(path)) != L"QVM") return false;
  longname_ifstream in(path, std::ios_base::in | std::ios_base::binary);
  if (!in.is_open()) return false;
  std::string line;
  for (int i = 0; i < kLinesSearched && std::getline(in, line); ++i) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first == "SOLID") return false;
    if (first != "PREVIEW") continue;
    std::string type;
    long long count = -1;
    if (!(words >> type) || type != "JPG" || !(words >> count) || count <= 0 ||
        count > kLargestListedPreview) {
      return false;
    }
    // Each byte needs at least one character: a count the rest of the file cannot hold
    // allocates nothing.
    const std::streamoff at = in.tellg();
    in.seekg(0, std::ios_base::end);
    const std::streamoff end = in.tellg();
    in.seekg(at);
    if (at < 0 || end - at < count) return false;
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size_t(count)]);
    in >> std::hex;
    for (long long b = 0; b < count; ++b) {
      unsigned value = 0;
      // A preview cut short gives no picture rather than bytes that were never there.
      if (!(in >> value) || value > 0xFF) return false;
      bytes[size_t(b)] = uint8_t(value);
    }
    preview.take(std::move(bytes), int32_t(count), L"JPG");
    return true;
  }
  return false;
}
