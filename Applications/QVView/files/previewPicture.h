#pragma once
// The preview picture's forms: packed device-independent bitmaps in, JPEG bytes for the job
// file, and decoded pictures out.

#include "imageBuffer.h"

#include <cstdint>
#include <string>
#include <vector>

// The size the 3D view renders previews at.
struct previewSize_t {
  int32_t width;
  int32_t height;
};
inline constexpr previewSize_t previewPictureSize{192, 192};

// A decoded picture: rows top to bottom, three bytes R, G, B a pixel.
struct previewBitmap_t {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgb;
};

// A packed bitmap is the information header (40 bytes or more), its colour table and its
// rows, bottom row first, each padded to 4 bytes. Pictures larger than this many pixels are
// refused before anything is allocated for them.
inline constexpr int64_t maxPicturePixels = int64_t(1) << 26;
// A JPEG of several scans (progressive, or a scan a component) holds every coefficient of the
// picture until its last scan and passes over all of them once a scan: such a picture is
// decoded only up to this many pixels and scans, so that any preview costs milliseconds.
inline constexpr int64_t maxMultiScanPixels = int64_t(1) << 20;
inline constexpr int maxPreviewScans = 64;

// JPEG of the packed bitmap at the quality (0 to 100) into bytes. False with "Invalid input
// data", "Invalid bitmap bit count" or the JPEG library's text in error; false without a
// text when error is null.
bool encodePreviewJpeg(const std::vector<uint8_t>& packedBitmap, int quality,
                       std::vector<uint8_t>& bytes, std::string* error);

// The packed bitmap's pixels as top-down R, G, B rows of rowLength (3 x width) bytes each
// into rows, which holds height x rowLength bytes.
bool dibToRgbRows(const std::vector<uint8_t>& packedBitmap, int32_t rowLength, uint8_t* rows,
                  std::string* error);

// The preview becomes the JPEG (quality 100) of the packed bitmap; on failure it stays empty.
bool setPreviewFromBitmap(qvPreview_t& preview, const std::vector<uint8_t>& packedBitmap,
                          std::string* error);

// Every painter draws a preview's top-left previewPictureSize square (the whole of a preview
// the view rendered) into a box of its own; the decoders below give only that square, at the
// scale it is drawn at. JPEG scales by eighths: the square is decoded previewDecodeSide(drawn)
// pixels across, 24 times the fewest eighths that give drawnSide pixels (192 for 192 or more).
int32_t previewDecodeSide(int32_t drawnSide);

// The part of the square that the picture covers (all of it for a 192 x 192 preview), its
// side previewDecodeSide(drawnSide) for the whole square. False, with the library's text in
// error, for a damaged picture or one beyond the bounds above.
bool decodeJpegToBitmap(const imageBuffer_t& buffer, previewBitmap_t& bitmap,
                        std::string* error = nullptr, int32_t drawnSide = previewPictureSize.width);
// A buffer holding a whole bitmap file ("BM", file header, information header, colours,
// rows); the same part of the square as decodeJpegToBitmap.
bool bmpBufferToBitmap(const imageBuffer_t& buffer, previewBitmap_t& bitmap,
                       int32_t drawnSide = previewPictureSize.width);
// By the buffer's type: exactly "JPG" or "BMP"; anything else gives no picture.
bool loadPreviewBitmap(const imageBuffer_t& buffer, previewBitmap_t& bitmap,
                       int32_t drawnSide = previewPictureSize.width);
