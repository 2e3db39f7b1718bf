/*
 * Makes the inputs of the thumbnail tests and judges the pictures that come back. Bitmaps drawn
 * from a colour function are encoded as JPEG and put into a text or binary job; in the other
 * direction a PNG is read into a plain RGB picture and compared pixel by pixel with the decoded
 * preview, the fallback picture or two flat colours. The preview and its decoded form are function
 * statics, built at first use and shared by later calls. The comparisons take the size from the
 * picture they are given, so a test that expects a certain size has to check it itself.
 */
#include "thumbnailFixtures.h"

#include "fallbackThumbnail.h"
#include "qvmStream.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace thumbtest {

namespace {

// Little-endian on every host, so 40 is stored as 28 00 00 00 in hex. The vector must already
// reach at + 4.
void put32(std::vector<uint8_t>& v, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(value >> (8 * i));
}

// A packed 24-bit bitmap, bottom row first, each row padded to 4 bytes.
template <typename colourAt_t>
std::vector<uint8_t> packedBitmap(int32_t width, int32_t height, colourAt_t colourAt) {
  // Rounds up to a multiple of 4: width 192 gives 576 with no padding, width 5 gives 15 bytes
  // padded to 16.
  const size_t stride = (3 * size_t(width) + 3) / 4 * 4;
  std::vector<uint8_t> packed(40 + stride * size_t(height), 0);
  put32(packed, 0, 40);
  put32(packed, 4, uint32_t(width));
  put32(packed, 8, uint32_t(height));
  packed[12] = 1;
  packed[14] = 24;
  for (int32_t row = 0; row < height; ++row)
    for (int32_t x = 0; x < width; ++x) {
      const rgb_t c = colourAt(x, row);
      // Row 0 is the top for colourAt but is stored last: in a 192 x 192 picture it starts at 40 +
      // 576 * 191 = 110056.
      uint8_t* pixel = &packed[40 + stride * size_t(height - 1 - row) + 3 * size_t(x)];
      pixel[0] = uint8_t(c.b);
      pixel[1] = uint8_t(c.g);
      pixel[2] = uint8_t(c.r);
    }
  return packed;
}

std::vector<uint8_t> jpegOf(const std::vector<uint8_t>& packed) {
  std::vector<uint8_t> jpeg;
  std::string error;
  // ADD_FAILURE marks the test failed and carries on; a fatal ASSERT cannot be used in a function
  // that returns a value.
  if (!encodePreviewJpeg(packed, 90, jpeg, &error)) ADD_FAILURE() << error;
  return jpeg;
}

void writeJob(std::ostream& out, bool text, const std::vector<uint8_t>& jpeg) {
  qvmStreamWriter_t writer(out, text, true);
  writer.writeHeader("QVM VERSION 2");
  writer.writePreview("JPG", jpeg.data(), uint32_t(jpeg.size()));
  writer.beginSolid(false, std::string());
  triangle3d_t t;
  t.set(vec3d_t{0, 0, 0}, vec3d_t{10, 0, 0}, vec3d_t{0, 10, 0});
  writer.writeTriangle(t);
  writer.endSolid(std::string());
  writer.writeMatrix(matrix4d_t());
}

}  // namespace

const std::vector<uint8_t>& previewJpeg() {
  // Green depends on y alone and blue on x alone, so a flipped or turned picture differs from the
  // reference. The channels stay within a byte: red falls from 200 to 73, green runs from 30 to
  // 221, blue from 40 to 231.
  static const std::vector<uint8_t> bytes = jpegOf(packedBitmap(192, 192, [](int x, int y) {
    return rgb_t{200 - (x + y) / 3, 30 + y, 40 + x};
  }));
  return bytes;
}

const previewBitmap_t& decodedPreview() {
  // The decoding is checked only when the static is first built; later callers get the same
  // picture without a new check.
  static const previewBitmap_t picture = [] {
    imageBuffer_t buffer;
    buffer.assign(previewJpeg().data(), int32_t(previewJpeg().size()), L"JPG");
    previewBitmap_t decoded;
    EXPECT_TRUE(decodeJpegToBitmap(buffer, decoded));
    return decoded;
  }();
  return picture;
}

std::vector<uint8_t> twoColourJpeg(int32_t width, int32_t height) {
  return jpegOf(packedBitmap(
      width, height, [width](int x, int) { return 2 * x < width ? leftColour : rightColour; }));
}

std::vector<uint8_t> stripedJpeg() {
  // Averaging a black and a white column gives about 127, while picking single columns gives 0 or
  // 255.
  return jpegOf(packedBitmap(192, 192, [](int x, int) {
    const int level = x % 2 == 0 ? 0 : 255;
    return rgb_t{level, level, level};
  }));
}

std::string hexLines(const std::vector<uint8_t>& bytes, unsigned added) {
  std::ostringstream out;
  out << std::hex;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // The sum is an unsigned number, so it prints as digits and not as a character, and it is not
    // cut to a byte: 255 with 256 added prints 1ff.
    out << ' ' << (bytes[i] + added);
    if (i % 16 == 15) out << "\r\n";
  }
  out << "\r\n";
  return out.str();
}

std::string textJobWithPreview(const std::vector<uint8_t>& jpeg) {
  std::ostringstream out;
  writeJob(out, true, jpeg);
  return out.str();
}

std::string binaryJobWithPreview() {
  std::ostringstream out;
  writeJob(out, false, previewJpeg());
  return out.str();
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  // A failed ASSERT leaves only this function; the calling test is marked failed but runs on.
  ASSERT_TRUE(out.good()) << path;
}

previewBitmap_t readPng(const std::filesystem::path& path) {
  previewBitmap_t picture;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
  // Reading the header filled in the file's own format. Replacing it before the size is worked out
  // makes libpng deliver 3 bytes a pixel, 49152 for 128 x 128.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return picture;
  picture.width = int32_t(image.width);
  picture.height = int32_t(image.height);
  picture.rgb = std::move(rgb);
  return picture;
}

rgb_t pixelAt(const previewBitmap_t& picture, int32_t x, int32_t y) {
  // No bounds check: x and y must lie inside the picture.
  const uint8_t* p = &picture.rgb[(size_t(y) * size_t(picture.width) + size_t(x)) * 3];
  return {p[0], p[1], p[2]};
}

rgb_t scaledReferenceAt(int32_t x, int32_t y, int32_t side) {
  const previewBitmap_t& source = decodedPreview();
  // At side 128, target 1 covers source columns 1 and 2; at side 256 it covers none fully, and the
  // max makes it take column 0. So n below is at least 1.
  const int x0 = x * 192 / side, x1 = std::max(x0 + 1, (x + 1) * 192 / side);
  const int y0 = y * 192 / side, y1 = std::max(y0 + 1, (y + 1) * 192 / side);
  int r = 0, g = 0, b = 0, n = 0;
  for (int sy = y0; sy < y1; ++sy)
    for (int sx = x0; sx < x1; ++sx) {
      const rgb_t c = pixelAt(source, sx, sy);
      r += c.r, g += c.g, b += c.b, ++n;
    }
  return {r / n, g / n, b / n};
}

int largestDifferenceFromPreview(const previewBitmap_t& picture) {
  // 255 is the largest difference a channel can have, so an empty or oblong picture fails any
  // smaller bound.
  if (picture.width < 1 || picture.width != picture.height) return 255;
  int largest = 0;
  for (int32_t y = 0; y < picture.height; ++y)
    for (int32_t x = 0; x < picture.width; ++x) {
      const rgb_t a = pixelAt(picture, x, y), b = scaledReferenceAt(x, y, picture.width);
      largest = std::max({largest, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
    }
  return largest;
}

bool showsFallback(const previewBitmap_t& picture) {
  const previewBitmap_t& fallback = fallbackThumbnail();
  if (picture.width < 1 || picture.width != picture.height) return false;
  // Maps the centre of a target pixel to the fallback: with a side of 256 shown at 64, pixel 0
  // lands on 2 and pixel 1 on 6.
  const auto under = [&](int32_t at, int32_t side) {
    return std::clamp(int32_t((2 * int64_t(at) + 1) * side / (2 * picture.width)), 0, side - 1);
  };
  for (int32_t y = 0; y < picture.height; ++y)
    for (int32_t x = 0; x < picture.width; ++x) {
      const rgb_t a = pixelAt(picture, x, y);
      bool found = false;
      for (int32_t sy = under(y, fallback.height) - 1; sy <= under(y, fallback.height) + 1; ++sy)
        for (int32_t sx = under(x, fallback.width) - 1; sx <= under(x, fallback.width) + 1; ++sx) {
          if (sx < 0 || sy < 0 || sx >= fallback.width || sy >= fallback.height) continue;
          const rgb_t b = pixelAt(fallback, sx, sy);
          found = found || (a.r == b.r && a.g == b.g && a.b == b.b);
        }
      if (!found) return false;
    }
  return true;
}

testing::AssertionResult showsTwoColours(const previewBitmap_t& picture, const box_t& box) {
  const auto near = [](const rgb_t& a, const rgb_t& b, int within) {
    return std::abs(a.r - b.r) <= within && std::abs(a.g - b.g) <= within &&
           std::abs(a.b - b.b) <= within;
  };
  const rgb_t white{255, 255, 255};
  // Chroma is blended over a source pixel or two either side of the split.
  const int32_t band = 2 + 2 * ((box.width + 191) / 192);
  // A box 256 wide at left 0 has its split at 128 and a band of 6, so columns 122 to 133 may be
  // blended. A box up to 192 wide has a band of 4.
  const int32_t split = box.left + box.width / 2;
  for (int32_t y = 0; y < picture.height; ++y)
    for (int32_t x = 0; x < picture.width; ++x) {
      const rgb_t c = pixelAt(picture, x, y);
      const bool inside =
          x >= box.left && x < box.left + box.width && y >= box.top && y < box.top + box.height;
      bool expected = false;
      // Outside the box only exact white passes. In the band any colour passes that is not close
      // to white, which still catches a gap between the halves.
      if (!inside)
        expected = near(c, white, 0);
      else if (x < split - band)
        expected = near(c, leftColour, 10);
      else if (x >= split + band)
        expected = near(c, rightColour, 10);
      else
        expected = !near(c, white, 30);
      if (!expected)
        return testing::AssertionFailure()
               << "pixel " << x << "," << y << " of " << picture.width << " x " << picture.height
               << " is " << c.r << " " << c.g << " " << c.b;
    }
  return testing::AssertionSuccess();
}

}  // namespace thumbtest
