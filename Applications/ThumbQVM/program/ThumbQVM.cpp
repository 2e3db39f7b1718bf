// The thumbnailer of job files: ThumbQVM -s SIZE INPUT OUTPUT writes a SIZE x SIZE PNG.
// It reads only INPUT and writes only OUTPUT, as file managers run thumbnailers sandboxed.

#include "textEncoding.h"
#include "thumbnailExtractor.h"
#include "thumbnailPng.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

constexpr int kUsage = 2;
constexpr int kNoThumbnail = 1;

bool parseSize(std::string_view text, int32_t& size) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
  return error == std::errc() && end == text.data() + text.size() && size >= 1 &&
         size <= largestThumbnailSide;
}

}  // namespace

int main(int argc, char** argv) {
  int32_t size = 0;
  if (argc != 5 || std::string_view(argv[1]) != "-s" || !parseSize(argv[2], size)) {
    std::fprintf(stderr, "usage: ThumbQVM -s SIZE INPUT OUTPUT (SIZE 1 to %d)\n",
                 int(largestThumbnailSide));
    return kUsage;
  }
  qvmExtractor_t extractor;
  extractor.load(qvplatform::wideFromUtf8(argv[3]));
  extractor.getLocation(size, size, 0);
  previewBitmap_t picture;
  if (extractor.extract(picture) != S_OK) {
    std::fprintf(stderr, "ThumbQVM: %s is not a QVM job file\n", argv[3]);
    return kNoThumbnail;
  }
  pngTexts_t texts;
  std::timespec modified{};
  if (extractor.getDateStamp(modified) == S_OK)
    texts.emplace_back("Thumb::MTime", std::to_string(modified.tv_sec));
  if (!writeThumbnailPng(argv[4], picture, texts)) {
    std::fprintf(stderr, "ThumbQVM: cannot write %s\n", argv[4]);
    return kNoThumbnail;
  }
  return 0;
}
