/*
 * Writes an RGB picture to a PNG file through libpng. Whatever can fail without the file is done
 * first, so an existing file is not truncated for a bad picture or a failed libpng allocation.
 * Once the file is open, any failure ends in its removal.
 */
#include "thumbnailPng.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace {

struct pngWriter_t {
  png_structp png = nullptr;
  png_infop info = nullptr;
  // Runs on each early return too: libpng accepts a null png here, and info may still be null if
  // its creation failed.
  ~pngWriter_t() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

// Kept apart from the caller's objects: libpng leaves by longjmp, which must not cross
// anything with a destructor.
bool writeRows(png_structp png, png_infop info, std::FILE* file, const previewBitmap_t& picture,
               png_text* texts, int textCount) {
  // A libpng error in any call below jumps back to this point, where setjmp then returns non-zero.
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (textCount > 0) png_set_text(png, info, texts, textCount);
  png_write_info(png, info);
  for (int32_t y = 0; y < picture.height; ++y)
    png_write_row(png, &picture.rgb[size_t(y) * size_t(picture.width) * 3]);
  png_write_end(png, info);
  return true;
}

}  // namespace

bool writeThumbnailPng(const std::string& path, const previewBitmap_t& picture,
                       const pngTexts_t& texts) {
  // The rows are read by pointer from rgb, so its length must match the size exactly: 99 x 99
  // needs 29403 bytes.
  if (picture.width < 1 || picture.height < 1 ||
      picture.rgb.size() != size_t(picture.width) * size_t(picture.height) * 3)
    return false;
  pngWriter_t writer;
  writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (writer.png == nullptr) return false;
  writer.info = png_create_info_struct(writer.png);
  if (writer.info == nullptr) return false;
  std::vector<png_text> entries(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    entries[i].compression = PNG_TEXT_COMPRESSION_NONE;
    // The entries point into the caller's strings, which must stay unchanged until the rows are
    // written; png_text merely lacks const.
    entries[i].key = const_cast<char*>(texts[i].first.c_str());
    entries[i].text = const_cast<char*>(texts[i].second.c_str());
    entries[i].text_length = texts[i].second.size();
  }
  std::FILE* file = std::fopen(path.c_str(), "wbe");
  if (file == nullptr) return false;
  const bool written =
      writeRows(writer.png, writer.info, file, picture, entries.data(), int(entries.size()));
  // Buffered data may reach the disk only at the close, so a full disk can show up here after
  // every write seemed to succeed.
  const bool closed = std::fclose(file) == 0;
  if (written && closed) return true;
  std::remove(path.c_str());
  return false;
}
