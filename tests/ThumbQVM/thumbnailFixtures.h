#pragma once
// Job files with a preview made by the test, PNG pictures read back, and the pictures a
// thumbnail should show.

#include "previewPicture.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace thumbtest {

struct rgb_t {
  int r, g, b;
};

// The JPEG of a 192 x 192 picture of smooth gradients, as the workbench renders a view.
const std::vector<uint8_t>& previewJpeg();
// The JPEG decoded, the reference a thumbnail is compared with.
const previewBitmap_t& decodedPreview();

// The preview's bytes as the text form writes them: " xx" numbers, 16 to a line.
std::string hexLines(const std::vector<uint8_t>& bytes, unsigned added = 0);
// A text job saved by the files library's writer: header, the preview, a small solid.
std::string textJobWithPreview(const std::vector<uint8_t>& jpeg = previewJpeg());
// The same job in the binary form.
std::string binaryJobWithPreview();

void writeFile(const std::filesystem::path& path, const std::string& bytes);
// The picture of a PNG file; empty when it cannot be read.
previewBitmap_t readPng(const std::filesystem::path& path);

rgb_t pixelAt(const previewBitmap_t& picture, int32_t x, int32_t y);
// The reference scaled from 192 x 192 to 100 x 100 by averaging the source pixels that each
// target pixel covers.
rgb_t scaledReferenceAt(int32_t x, int32_t y);

// The largest channel difference between the picture's top-left 100 x 100 (cut to its size)
// and the scaled reference.
int largestDifferenceFromPreview(const previewBitmap_t& picture);
// True when the top-left of the picture is the fallback picture.
bool showsFallback(const previewBitmap_t& picture);
// True when every pixel outside the top-left square of the side is white.
bool whiteOutside(const previewBitmap_t& picture, int32_t side);

}  // namespace thumbtest
