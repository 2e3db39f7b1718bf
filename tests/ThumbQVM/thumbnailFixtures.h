#pragma once
// Job files with a preview made by the test, PNG pictures read back, and the pictures a
// thumbnail should show.

#include "previewPicture.h"

#include <gtest/gtest.h>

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
// The JPEG of a picture whose left half is leftColour and right half rightColour.
std::vector<uint8_t> twoColourJpeg(int32_t width, int32_t height);
inline constexpr rgb_t leftColour{220, 40, 30};
inline constexpr rgb_t rightColour{30, 60, 200};
// The JPEG of a 192 x 192 picture of one-pixel columns, black and white by turns.
std::vector<uint8_t> stripedJpeg();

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
// The reference scaled from 192 x 192 to side x side by averaging the source pixels that
// each target pixel covers (the one it lies on when it covers less than one).
rgb_t scaledReferenceAt(int32_t x, int32_t y, int32_t side);

// The largest channel difference between a square picture and the reference scaled to its
// size.
int largestDifferenceFromPreview(const previewBitmap_t& picture);
// True when a square picture is the fallback picture scaled to its size: each pixel is one
// of the fallback's pixels around the one under its centre.
bool showsFallback(const previewBitmap_t& picture);

struct box_t {
  int32_t left, top, width, height;
};
// The two-colour picture fills the box, its colours apart at the box's middle but for a band
// of JPEG blending around it; the rest of the picture is white.
testing::AssertionResult showsTwoColours(const previewBitmap_t& picture, const box_t& box);

}  // namespace thumbtest
