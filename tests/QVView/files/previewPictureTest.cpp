/*
 * Follows a preview picture from packed bitmap to RGB rows, to JPEG bytes stored with a type text,
 * and back to a bitmap at the scale it is drawn. Inputs are mostly built in memory with the bottom
 * row first and blue before red, while results are read top row first and red first, so expected
 * values turn both round. Bad input must return false and, where a bitmap is the result, leave it
 * without pixels; some tests also check the capacity, to show that a false size was refused before
 * memory was taken for it.
 */
#include <gtest/gtest.h>

#include "hexListing.h"
#include "jobFilePreview.h"
#include "previewPicture.h"
#include "testEnvironment.h"
#include "testFiles.h"

#include <cstdlib>

namespace {

// The channels are int so that they print as numbers, where uint8_t would print as characters.
// Equality lets whole vectors of pixels be compared.
struct rgb_t {
  int r, g, b;
  bool operator==(const rgb_t&) const = default;
};

// GoogleTest finds this operator through the argument's namespace and uses it to show colours in
// failure messages.
std::ostream& operator<<(std::ostream& os, const rgb_t& c) {
  return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// Rows are 3 x width bytes with no padding, top row first: pixel (1, 1) of a bitmap 2 wide starts
// at byte 3 x (1 x 2 + 1) = 9. Nothing checks x and y, so assert the size first.
rgb_t pixelAt(const previewBitmap_t& bitmap, int x, int y) {
  const uint8_t* p = bitmap.rgb.data() + 3 * (size_t(y) * bitmap.width + x);
  return {p[0], p[1], p[2]};
}

// Writes the low byte first, as bitmap headers need; the four bytes must already exist in the
// vector.
void put32(std::vector<uint8_t>& v, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(value >> (8 * i));
}

// A packed bitmap: information header, the colour table (B, G, R, 0 entries) and the rows
// as given (bottom row first, padded by the caller).
std::vector<uint8_t> packedBitmap(int32_t width, int32_t height, uint16_t bits,
                                  const std::vector<rgb_t>& table,
                                  const std::vector<uint8_t>& rows) {
  // The fields left at zero mean an uncompressed picture and a full colour table, so the caller
  // passes 2, 16 or 256 entries for 1, 4 or 8 bits a pixel.
  std::vector<uint8_t> packed(40, 0);
  put32(packed, 0, 40);
  put32(packed, 4, uint32_t(width));
  put32(packed, 8, uint32_t(height));
  packed[12] = 1;
  packed[14] = uint8_t(bits);
  for (const rgb_t& c : table) {
    packed.push_back(uint8_t(c.b));
    packed.push_back(uint8_t(c.g));
    packed.push_back(uint8_t(c.r));
    packed.push_back(0);
  }
  packed.insert(packed.end(), rows.begin(), rows.end());
  return packed;
}

std::vector<rgb_t> unpack(const std::vector<uint8_t>& packed, int32_t width, int32_t height) {
  // The fill value makes a byte that was never written show up as a wrong colour; zero would pass
  // for black.
  std::vector<uint8_t> rows(3 * size_t(width) * height, 0xEE);
  std::string error;
  EXPECT_TRUE(dibToRgbRows(packed, 3 * width, rows.data(), &error)) << error;
  std::vector<rgb_t> pixels;
  for (size_t i = 0; i < rows.size(); i += 3) pixels.push_back({rows[i], rows[i + 1], rows[i + 2]});
  return pixels;
}

// The three channels of ink differ, so swapped red and blue cannot go unnoticed.
const rgb_t black{0, 0, 0}, ink{0x30, 0x20, 0x10};

// A 24-bit picture of 192 x 192 pixels: smooth gradients, as a rendered view is.
std::vector<uint8_t> renderedView() {
  // At 192 pixels a row is 576 bytes, already a multiple of 4, so no padding is added below. The
  // largest channel value is 191 and fits a byte.
  const int side = previewPictureSize.width;
  std::vector<uint8_t> rows;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      rows.push_back(uint8_t(x));            // blue
      rows.push_back(uint8_t(y));            // green
      rows.push_back(uint8_t((x + y) / 2));  // red
    }
  return packedBitmap(side, side, 24, {}, rows);
}

imageBuffer_t buffer(const std::vector<uint8_t>& bytes, const std::wstring& type) {
  imageBuffer_t b;
  b.assign(bytes.data(), int32_t(bytes.size()), type);
  return b;
}

imageBuffer_t bufferFromFile(const std::string& name, const std::wstring& type) {
  return buffer(qvtest::hexListingFile(name), type);
}

TEST(previewPicture, renderedViewGoesThroughJpegAndBack) {
  qvPreview_t preview;
  // Starts with text in it to show that success clears the error.
  std::string error = "stale";
  ASSERT_TRUE(setPreviewFromBitmap(preview, renderedView(), &error));
  EXPECT_EQ(error, "");
  EXPECT_EQ(preview.type, L"JPG");
  ASSERT_GT(preview.size, 4);
  // FF D8 is the marker that opens every JPEG file.
  EXPECT_EQ(preview.bytes[0], 0xFF);
  EXPECT_EQ(preview.bytes[1], 0xD8);

  previewBitmap_t decoded;
  ASSERT_TRUE(loadPreviewBitmap(preview, decoded));
  ASSERT_EQ(decoded.width, 192);
  ASSERT_EQ(decoded.height, 192);
  // Quality 100 keeps every channel within a few steps; row 0 is the bitmap's top row,
  // which it stores last (y = 191).
  int worst = 0;
  for (int y = 0; y < 192; ++y)
    for (int x = 0; x < 192; ++x) {
      const rgb_t got = pixelAt(decoded, x, y);
      const int storedRow = 191 - y;
      worst = std::max({worst, std::abs(got.r - (x + storedRow) / 2), std::abs(got.g - storedRow),
                        std::abs(got.b - x)});
    }
  EXPECT_LE(worst, 3);
}

// The same picture at two settings shows that the quality value reaches the encoder.
TEST(previewPicture, lowerQualityMakesSmallerFile) {
  std::vector<uint8_t> best, poor;
  std::string error;
  ASSERT_TRUE(encodePreviewJpeg(renderedView(), 100, best, &error));
  ASSERT_TRUE(encodePreviewJpeg(renderedView(), 10, poor, &error));
  EXPECT_LT(poor.size(), best.size());
}

TEST(previewPicture, qualityOutsideRangeIsInvalidInputWithNoBytes) {
  for (int quality : {-1, 101}) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(encodePreviewJpeg(renderedView(), quality, bytes, &error));
    EXPECT_EQ(error, "Invalid input data");
    EXPECT_TRUE(bytes.empty());
  }
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_FALSE(encodePreviewJpeg({}, 100, bytes, &error));
  EXPECT_EQ(error, "Invalid input data");
  // The picture and quality are valid here, yet the call fails because there is nowhere to put an
  // error text. The encoder needs that pointer; decodeJpegToBitmap also works with null.
  EXPECT_FALSE(encodePreviewJpeg(renderedView(), 100, bytes, nullptr));
  EXPECT_TRUE(bytes.empty());
}

TEST(previewPicture, failedEncodingLeavesPreviewEmpty) {
  qvPreview_t preview;
  // Old content is put in first, so an empty preview afterwards shows that the failure cleared it
  // and no stale picture stays behind.
  preview.assign(reinterpret_cast<const uint8_t*>("old"), 3, L"BMP");
  std::string error;
  const std::vector<uint8_t> twoBit = packedBitmap(4, 1, 2, {black, ink, black, ink}, {0, 0, 0, 0});
  EXPECT_FALSE(setPreviewFromBitmap(preview, twoBit, &error));
  EXPECT_EQ(error, "Invalid bitmap bit count");
  EXPECT_TRUE(preview.empty());
}

TEST(previewPicture, oneBitRowsTakeEightPixelsAByteMostSignificantFirst) {
  // Width 20: 3 bytes a row, padded to 4; the third byte holds the last 4 pixels.
  const std::vector<uint8_t> rows = {0x80, 0xFF, 0xAF, 0x00};
  // 0x80 is one ink and seven black, 0xFF eight ink, and the high half of 0xAF gives ink, black,
  // ink, black. Its low half is all ones, so reading past the width would bring in extra ink.
  const std::vector<rgb_t> pixels = unpack(packedBitmap(20, 1, 1, {black, ink}, rows), 20, 1);
  const std::vector<rgb_t> expected = {ink,   black, black, black, black, black, black,
                                       black, ink,   ink,   ink,   ink,   ink,   ink,
                                       ink,   ink,   ink,   black, ink,   black};
  EXPECT_EQ(pixels, expected);
}

TEST(previewPicture, fourAndEightBitPixelsSelectTableEntries) {
  std::vector<rgb_t> table16(16, black);
  table16[1] = ink;
  table16[15] = {255, 255, 255};
  // The high half of a byte is the left pixel: 0x1F selects entries 1 and 15, and 0x10 entry 1.
  // The last half byte lies beyond the width of 3.
  EXPECT_EQ(unpack(packedBitmap(3, 1, 4, table16, {0x1F, 0x10, 0, 0}), 3, 1),
            (std::vector<rgb_t>{ink, {255, 255, 255}, ink}));

  std::vector<rgb_t> table256(256, black);
  table256[200] = {1, 2, 3};
  EXPECT_EQ(unpack(packedBitmap(2, 1, 8, table256, {200, 0, 0, 0}), 2, 1),
            (std::vector<rgb_t>{{1, 2, 3}, black}));
}

TEST(previewPicture, sixteenBitPixelsSpreadFiveBitsToEight) {
  // Little-endian words: 0x7FFF white, 0x0421 one step of each, 0x7C00 red, 0 black.
  const std::vector<uint8_t> rows = {0xFF, 0x7F, 0x21, 0x04, 0x00, 0x7C, 0x00, 0x00};
  // Red sits in the top five of the fifteen colour bits and blue in the lowest. Four pixels of two
  // bytes fill the row without padding.
  EXPECT_EQ(unpack(packedBitmap(4, 1, 16, {}, rows), 4, 1),
            (std::vector<rgb_t>{{255, 255, 255}, {16, 16, 16}, {255, 0, 0}, black}));
}

TEST(previewPicture, trueColourPixelsAreStoredBlueFirst) {
  EXPECT_EQ(unpack(packedBitmap(1, 1, 24, {}, {1, 2, 3, 0}), 1, 1),
            (std::vector<rgb_t>{{3, 2, 1}}));
  // The fourth byte of a 32-bit pixel, 99 here, must not reach the output.
  EXPECT_EQ(unpack(packedBitmap(2, 1, 32, {}, {1, 2, 3, 99, 4, 5, 6, 99}), 2, 1),
            (std::vector<rgb_t>{{3, 2, 1}, {6, 5, 4}}));
}

TEST(previewPicture, bottomRowComesLast) {
  const std::vector<uint8_t> rows = {1, 1, 1, 0, 2, 2, 2, 0};  // bottom row, then top row
  // A positive height in the header means that rows are stored from the bottom up, so the row
  // stored second comes out first.
  EXPECT_EQ(unpack(packedBitmap(1, 2, 24, {}, rows), 1, 2),
            (std::vector<rgb_t>{{2, 2, 2}, {1, 1, 1}}));
}

TEST(previewPicture, unpackingRefusesWhatItCannotRead) {
  std::vector<uint8_t> rows(64, 0);
  std::string error;
  EXPECT_FALSE(dibToRgbRows(packedBitmap(2, 1, 2, {}, {0, 0, 0, 0}), 6, rows.data(), &error));
  EXPECT_EQ(error, "Invalid bitmap bit count");
  // Cleared between calls so that each check sees the text of its own call and not what the one
  // before left.
  error.clear();
  // The bitmap itself is complete; it is the output row size of 0 that is refused, as a row of 2
  // pixels needs 6 bytes.
  EXPECT_FALSE(
      dibToRgbRows(packedBitmap(2, 1, 24, {}, {0, 0, 0, 0, 0, 0, 0, 0}), 0, rows.data(), &error));
  EXPECT_EQ(error, "Invalid input data");
  error.clear();
  EXPECT_FALSE(dibToRgbRows({}, 6, rows.data(), &error));
  EXPECT_EQ(error, "Invalid input data");
  error.clear();
  // Two rows of 8 bytes claimed, one present.
  EXPECT_FALSE(
      dibToRgbRows(packedBitmap(2, 2, 24, {}, {0, 0, 0, 0, 0, 0, 0, 0}), 6, rows.data(), &error));
  EXPECT_EQ(error, "Invalid input data");
}

TEST(previewPicture, typeTextMustBeExactlyJpgOrBmp) {
  std::vector<uint8_t> jpeg;
  std::string error;
  ASSERT_TRUE(encodePreviewJpeg(renderedView(), 100, jpeg, &error));
  previewBitmap_t bitmap;
  EXPECT_TRUE(loadPreviewBitmap(buffer(jpeg, L"JPG"), bitmap));
  // The bytes are the same good JPEG each time; only the type text decides, and its case counts.
  // The first refusal also has to empty the bitmap filled by the successful load above.
  for (const wchar_t* type : {L"jpg", L"JPEG", L"PNG", L""}) {
    EXPECT_FALSE(loadPreviewBitmap(buffer(jpeg, type), bitmap)) << type;
    EXPECT_TRUE(bitmap.rgb.empty());
  }
  EXPECT_FALSE(loadPreviewBitmap(bufferFromFile("bmp_2x2_24bit.hex", L"bmp"), bitmap));
}

TEST(previewPicture, bitmapFileDecodes) {
  previewBitmap_t bitmap;
  ASSERT_TRUE(loadPreviewBitmap(bufferFromFile("bmp_2x2_24bit.hex", L"BMP"), bitmap));
  ASSERT_EQ(bitmap.width, 2);
  ASSERT_EQ(bitmap.height, 2);
  // The four corners differ in colour, so a flipped, mirrored or channel-swapped result fails.
  EXPECT_EQ(pixelAt(bitmap, 0, 0), (rgb_t{255, 0, 0}));
  EXPECT_EQ(pixelAt(bitmap, 1, 0), (rgb_t{255, 255, 255}));
  EXPECT_EQ(pixelAt(bitmap, 0, 1), (rgb_t{0, 0, 255}));
  EXPECT_EQ(pixelAt(bitmap, 1, 1), (rgb_t{0, 255, 0}));
}

TEST(previewPicture, bitmapFileWithColourMasksDecodes) {
  previewBitmap_t bitmap;
  ASSERT_TRUE(bmpBufferToBitmap(bufferFromFile("bmp_16bit_565_bitfields.hex", L"BMP"), bitmap));
  ASSERT_EQ(bitmap.width, 3);
  EXPECT_EQ(pixelAt(bitmap, 0, 0), (rgb_t{255, 0, 0}));
  EXPECT_EQ(pixelAt(bitmap, 1, 0), (rgb_t{0, 255, 0}));
  // 1 of 31 is 8.2 of 255, 2 of 63 is 8.1.
  EXPECT_EQ(pixelAt(bitmap, 2, 0), (rgb_t{8, 8, 8}));
}

TEST(previewPicture, bitmapFilesThatLieOrAreCutGiveNoPicture) {
  std::vector<uint8_t> whole = qvtest::hexListingFile("bmp_2x2_24bit.hex");
  // A bitmap file starts with a 14-byte file header, so 13 bytes end inside it. The cut at 40 ends
  // inside the information header, which runs from 14 to 54, and byte 28 is the low byte of the
  // bit count.
  std::vector<uint8_t> thirteen(whole.begin(), whole.begin() + 13);
  std::vector<uint8_t> notBm = whole;
  notBm[0] = 'X';
  std::vector<uint8_t> headerCut(whole.begin(), whole.begin() + 40);
  std::vector<uint8_t> twoBits = whole;
  twoBits[28] = 2;
  for (const auto& bytes : {thirteen, notBm, headerCut, twoBits}) {
    previewBitmap_t bitmap;
    EXPECT_FALSE(bmpBufferToBitmap(buffer(bytes, L"BMP"), bitmap));
    EXPECT_TRUE(bitmap.rgb.empty());
  }
  for (const char* name : {"bmp_rows_cut_short.hex", "bmp_huge_dimensions.hex"}) {
    previewBitmap_t bitmap;
    EXPECT_FALSE(bmpBufferToBitmap(bufferFromFile(name, L"BMP"), bitmap)) << name;
    EXPECT_TRUE(bitmap.rgb.empty());
    // The bitmap is new in each round, so a capacity of 0 means that no pixel memory was ever
    // taken.
    EXPECT_EQ(bitmap.rgb.capacity(), 0u);
  }
}

TEST(previewPicture, damagedJpegGivesNoPictureAndTheLibrarysText) {
  std::vector<uint8_t> jpeg;
  std::string error;
  ASSERT_TRUE(encodePreviewJpeg(renderedView(), 100, jpeg, &error));

  // Half the file keeps its opening marker but loses the end of its picture data. A partly decoded
  // picture counts as a failure, and the wording of the error is left open.
  std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + jpeg.size() / 2);
  previewBitmap_t bitmap;
  EXPECT_FALSE(decodeJpegToBitmap(buffer(cut, L"JPG"), bitmap, &error));
  EXPECT_NE(error, "");
  EXPECT_TRUE(bitmap.rgb.empty());

  const std::vector<uint8_t> text = {'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'};
  EXPECT_FALSE(decodeJpegToBitmap(buffer(text, L"JPG"), bitmap, &error));
  // 0x6e and 0x6f are the first two letters of the text, 'n' and 'o'.
  EXPECT_EQ(error, "Not a JPEG file: starts with 0x6e 0x6f");
  EXPECT_FALSE(decodeJpegToBitmap(imageBuffer_t(), bitmap, &error));
}

TEST(previewPicture, jpegClaimingHugePictureIsRefusedBeforeDecoding) {
  std::vector<uint8_t> jpeg;
  std::string error;
  ASSERT_TRUE(encodePreviewJpeg(renderedView(), 100, jpeg, &error));
  // The frame header (FF C0, length, precision) holds height and width as 16-bit values.
  size_t sof = 2;
  while (sof + 1 < jpeg.size() && !(jpeg[sof] == 0xFF && jpeg[sof + 1] == 0xC0)) ++sof;
  // Guards the writes below, which go up to sof + 8, in case the marker was not found.
  ASSERT_LT(sof + 9, jpeg.size());
  jpeg[sof + 5] = 0xFD;
  jpeg[sof + 6] = 0xE8;  // 65000
  jpeg[sof + 7] = 0xFD;
  jpeg[sof + 8] = 0xE8;
  previewBitmap_t bitmap;
  EXPECT_FALSE(decodeJpegToBitmap(buffer(jpeg, L"JPG"), bitmap, &error));
  // 65000 x 65000 pixels would need over 12 billion bytes, so the size must be judged from the
  // header before the rows are allocated.
  EXPECT_EQ(bitmap.rgb.capacity(), 0u);
}

// A picture of side x side whose top-left 192 x 192 is red and the rest blue.
std::vector<uint8_t> redCornerJpeg(int side) {
  // Rounds a row up to a multiple of 4: 15 bytes become 16, while the 1200 of a side of 400 stay
  // as they are.
  const int rowBytes = (3 * side + 3) / 4 * 4;
  std::vector<uint8_t> rows(size_t(rowBytes) * size_t(side), 0);
  for (int stored = 0; stored < side; ++stored)
    for (int x = 0; x < side; ++x) {
      // Stored rows count from the bottom, so side - 1 - stored is the distance from the top. With
      // a side of 400 the stored rows 208 to 399 hold the red; with 192 or less the whole picture
      // is red.
      const bool red = x < 192 && side - 1 - stored < 192;
      uint8_t* pixel = &rows[size_t(stored) * size_t(rowBytes) + 3 * size_t(x)];
      pixel[0] = red ? 0 : 255;
      pixel[2] = red ? 255 : 0;
    }
  std::vector<uint8_t> jpeg;
  std::string error;
  EXPECT_TRUE(encodePreviewJpeg(packedBitmap(side, side, 24, {}, rows), 90, jpeg, &error)) << error;
  return jpeg;
}

TEST(previewPicture, onlyTheTopLeftSquareIsDecodedAtTheScaleItIsDrawn) {
  const imageBuffer_t jpeg = buffer(redCornerJpeg(400), L"JPG");
  struct scaleCase_t {
    int32_t drawn;
    int32_t decoded;  // 24 pixels for each eighth of the full scale
  };
  // The scale is the smallest number of eighths that covers the drawn size, at most 8: 100 / 24 is
  // a little over 4, so 5 eighths give 120. A drawn size of 500 stops at 192, and 1 still gets one
  // eighth, 24.
  for (const scaleCase_t c : {scaleCase_t{192, 192}, {500, 192}, {100, 120}, {96, 96}, {1, 24}}) {
    previewBitmap_t bitmap;
    ASSERT_TRUE(decodeJpegToBitmap(jpeg, bitmap, nullptr, c.drawn)) << c.drawn;
    EXPECT_EQ(bitmap.width, c.decoded) << c.drawn;
    EXPECT_EQ(bitmap.height, c.decoded) << c.drawn;
    // Red all through, the blue beyond the square never decoded (a block's edge may blend).
    const rgb_t inside = pixelAt(bitmap, c.decoded / 2, c.decoded / 2);
    EXPECT_GT(inside.r, 200) << c.drawn;
    EXPECT_LT(inside.b, 50) << c.drawn;
  }
}

TEST(previewPicture, aBitmapFileGivesTheSameSquareAtTheSameScale) {
  // A 24-bit picture of 300 x 200, 900 bytes a row, all grey.
  std::vector<uint8_t> file = {'B', 'M'};
  // Beyond the letters BM the file header stays zero, including the offset of the pixels, and the
  // picture must load all the same.
  file.resize(14, 0);
  const std::vector<uint8_t> packed =
      packedBitmap(300, 200, 24, {}, std::vector<uint8_t>(900 * 200, 0x80));
  file.insert(file.end(), packed.begin(), packed.end());
  struct scaleCase_t {
    int32_t drawn, width, height;
  };
  // 192 of the 200 rows; at 96 pixels for the square, half of each.
  for (const scaleCase_t c : {scaleCase_t{192, 192, 192}, {96, 96, 96}}) {
    previewBitmap_t bitmap;
    ASSERT_TRUE(loadPreviewBitmap(buffer(file, L"BMP"), bitmap, c.drawn));
    EXPECT_EQ(bitmap.width, c.width);
    EXPECT_EQ(bitmap.height, c.height);
    // The far corner is checked because it would be the first to stay unfilled if the cropping or
    // scaling stopped early.
    EXPECT_EQ(pixelAt(bitmap, c.width - 1, c.height - 1), (rgb_t{0x80, 0x80, 0x80}));
  }
}

TEST(previewPicture, aPictureSmallerThanTheSquareComesWhole) {
  previewBitmap_t bitmap;
  // The scale comes from the 192 square and not from the picture's own side: 96 / 192 is four
  // eighths, and 160 becomes 80. Fitting 160 to 96 instead would take five eighths and give 100.
  ASSERT_TRUE(decodeJpegToBitmap(buffer(redCornerJpeg(160), L"JPG"), bitmap, nullptr, 96));
  // Half the scale: 80 of the square's 96.
  EXPECT_EQ(bitmap.width, 80);
  EXPECT_EQ(bitmap.height, 80);
}

TEST(previewPicture, aProgressiveJpegOfMoreScansThanTheLimitIsRefused) {
  // 64 x 64 pixels coded in 704 scans (tests/data/make_many_scan_previews.py).
  imageBuffer_t jpeg;
  // Asserted so that the refusal below comes from the decoder and not from reading the job file.
  ASSERT_TRUE(readJobFilePreview(
      qvtest::widePath(qvtest::dataFile("qvm_preview_64px_704_scans.qvm")), jpeg));
  previewBitmap_t bitmap;
  std::string error;
  // At 64 x 64 the picture passes any check on its size. Each scan is another pass over the
  // picture, so the work grows with their number however small the picture is, and they need a
  // limit of their own.
  EXPECT_FALSE(decodeJpegToBitmap(jpeg, bitmap, &error));
  EXPECT_EQ(error, "More than 64 scans");
  EXPECT_TRUE(bitmap.rgb.empty());
}

}  // namespace
