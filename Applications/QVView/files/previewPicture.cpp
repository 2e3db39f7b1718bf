/*
 * Converts preview pictures between bitmaps, JPEG bytes and top-down RGB rows. Bitmap input goes
 * through one path: the header is read and bounded, the colour table and rows are placed inside
 * the buffer, and then the rows are unpacked. Encoding hands those rows to libjpeg, while loading
 * picks the JPEG or BMP decoder by the buffer's type and yields the top left part of the picture,
 * at most the preview square, reduced towards the size it is drawn at. Errors in libjpeg jump back
 * to the setjmp of the calling function, so whatever needs cleaning up must be owned there or by
 * the library.
 */
#include "previewPicture.h"

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace {

const char* const invalidInput = "Invalid input data";
const char* const invalidBitCount = "Invalid bitmap bit count";
constexpr uint32_t rgbCompression = 0;
constexpr uint32_t bitFieldsCompression = 3;
constexpr size_t infoHeaderSize = 40;
constexpr size_t fileHeaderSize = 14;
// The JPEG format's own limit on either side.
constexpr int32_t maxJpegSide = 65500;

// Put together byte by byte, so neither the host's byte order nor the alignment of p matters:
// 0x34, 0x12 gives 0x1234.
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool knownBitCount(uint16_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// A bitmap's information header and where its colours and rows lie.
struct dibLayout_t {
  uint32_t headerSize = 0;
  int32_t width = 0;
  int32_t height = 0;  // rows, always positive
  bool bottomUp = true;
  uint16_t bitCount = 0;
  uint32_t compression = 0;
  uint32_t coloursUsed = 0;
  // This and bits point into the caller's buffer, which must outlive the layout.
  const uint8_t* table = nullptr;
  size_t tableEntries = 0;
  const uint8_t* bits = nullptr;
  size_t stride = 0;
  uint32_t masks[3] = {0, 0, 0};
};

// Reads the header at info (available bytes there); false when it does not fit or its
// sizes are out of bounds.
bool readInfoHeader(const uint8_t* info, size_t available, dibLayout_t& d) {
  if (available < infoHeaderSize) return false;
  d.headerSize = le32(info);
  // Headers longer than the plain 40 bytes are accepted as long as they lie inside the buffer.
  if (d.headerSize < infoHeaderSize || d.headerSize > available) return false;
  d.width = static_cast<int32_t>(le32(info + 4));
  const int32_t height = static_cast<int32_t>(le32(info + 8));
  d.bitCount = le16(info + 14);
  d.compression = le32(info + 16);
  d.coloursUsed = le32(info + 32);
  // INT32_MIN has no positive counterpart, so the negation below would overflow.
  if (d.width <= 0 || height == 0 || height == INT32_MIN) return false;
  // A negative height marks rows stored from the top down.
  d.bottomUp = height > 0;
  d.height = height > 0 ? height : -height;
  if (int64_t(d.width) * d.height > maxPicturePixels) return false;
  // Rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 words, so
  // 16 bytes for 15 in use. The bit count is not checked yet; callers do that before using the
  // stride.
  d.stride = (size_t(d.width) * d.bitCount + 31) / 32 * 4;
  return true;
}

// Places the colour table and rows after the header; false when they pass the end.
bool placeTableAndRows(const uint8_t* info, size_t available, size_t tableOffset, dibLayout_t& d) {
  const size_t tableBytes = 4 * d.tableEntries;
  // Compared by subtraction, so a huge offset or table cannot wrap the sum round and pass.
  if (tableOffset > available || tableBytes > available - tableOffset) return false;
  d.table = info + tableOffset;
  const size_t bitsOffset = tableOffset + tableBytes;
  if (d.stride * size_t(d.height) > available - bitsOffset) return false;
  d.bits = info + bitsOffset;
  return true;
}

void tableColour(const dibLayout_t& d, size_t index, uint8_t* rgb) {
  // A table may be shorter than the pixel values reach: with 16 entries, value 200 gives black
  // instead of a read past the table.
  if (index >= d.tableEntries) {
    rgb[0] = rgb[1] = rgb[2] = 0;
    return;
  }
  const uint8_t* entry = d.table + 4 * index;
  // Table entries are stored as blue, green, red and a spare byte.
  rgb[0] = entry[2];
  rgb[1] = entry[1];
  rgb[2] = entry[0];
}

// 1 becomes 16 and 30 becomes 248; 31 needs its own case, as 8 x 31 + 8 = 256 does not fit in a
// byte.
uint8_t fiveBits(uint32_t v) { return v == 0 ? 0 : v == 31 ? 255 : uint8_t(8 * v + 8); }

uint8_t maskedComponent(uint32_t pixel, uint32_t mask) {
  // A zero mask has 32 trailing zeros, and shifting a 32-bit value by 32 is undefined.
  if (mask == 0) return 0;
  const uint32_t value = (pixel & mask) >> std::countr_zero(mask);
  const int width = std::popcount(mask >> std::countr_zero(mask));
  // Wider components keep their top eight bits: 1023 of ten bits becomes 255.
  if (width >= 8) return uint8_t(value >> (width - 8));
  const uint32_t top = (1u << width) - 1;
  // Scales to 0..255 with rounding: 16 under the mask 0xF800 has top 31 and gives (4080 + 15) / 31
  // = 132.
  return uint8_t((value * 255 + top / 2) / top);
}

// Writes the top rows, columns pixels each, top-down as R, G, B into out (rowLength bytes
// apart).
void unpackRows(const dibLayout_t& d, int32_t columns, int32_t rows, size_t rowLength,
                uint8_t* out) {
  const bool masked = d.compression == bitFieldsCompression;
  for (int32_t i = 0; i < rows; ++i) {
    // In a bottom-up bitmap of 3 rows, output row 0 is stored row 2. Columns and rows may be fewer
    // than the bitmap has, never more.
    const uint8_t* src = d.bits + d.stride * size_t(d.bottomUp ? d.height - 1 - i : i);
    uint8_t* dst = out + rowLength * size_t(i);
    for (int32_t x = 0; x < columns; ++x, dst += 3) {
      switch (d.bitCount) {
        case 1:
          // The leftmost pixel is the highest bit: x = 10 is bit 5 of byte 1.
          tableColour(d, (src[x / 8] >> (7 - x % 8)) & 1, dst);
          break;
        case 4:
          // Even pixels lie in the high half of the byte.
          tableColour(d, (src[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0x0F, dst);
          break;
        case 8:
          tableColour(d, src[x], dst);
          break;
        case 16: {
          const uint32_t v = le16(src + 2 * x);
          if (masked) {
            for (int c = 0; c < 3; ++c) dst[c] = maskedComponent(v, d.masks[c]);
          } else {
            // Without masks a 16-bit pixel holds five bits each of red, green and blue, and its
            // top bit is ignored.
            dst[0] = fiveBits(v >> 10 & 31);
            dst[1] = fiveBits(v >> 5 & 31);
            dst[2] = fiveBits(v & 31);
          }
          break;
        }
        case 24:
          dst[0] = src[3 * x + 2];
          dst[1] = src[3 * x + 1];
          dst[2] = src[3 * x];
          break;
        case 32:
          if (masked) {
            const uint32_t v = le32(src + 4 * x);
            for (int c = 0; c < 3; ++c) dst[c] = maskedComponent(v, d.masks[c]);
          } else {
            dst[0] = src[4 * x + 2];
            dst[1] = src[4 * x + 1];
            dst[2] = src[4 * x];
          }
          break;
      }
    }
  }
}

void setError(std::string* error, const char* text) {
  if (error) *error = text;
}

// The packed bitmap as the capture makes it: uncompressed, a full colour table for 8 bits
// or fewer.
bool layoutOfPackedBitmap(const std::vector<uint8_t>& packed, dibLayout_t& d, std::string* error) {
  if (!readInfoHeader(packed.data(), packed.size(), d) || d.compression != rgbCompression) {
    // Bytes 14 and 15 hold the bit count, hence the 16. An unknown count is reported as such even
    // when the header fails for another reason.
    if (packed.size() >= 16 && !knownBitCount(le16(packed.data() + 14)))
      setError(error, invalidBitCount);
    else
      setError(error, invalidInput);
    return false;
  }
  if (!knownBitCount(d.bitCount)) {
    setError(error, invalidBitCount);
    return false;
  }
  // The table is taken as full whatever coloursUsed says: 8 bits mean 256 entries, 1024 bytes.
  d.tableEntries = d.bitCount <= 8 ? size_t(1) << d.bitCount : 0;
  if (!placeTableAndRows(packed.data(), packed.size(), d.headerSize, d)) {
    setError(error, invalidInput);
    return false;
  }
  return true;
}

// The library's errors come back here instead of ending the process; its warnings (corrupt
// data) count as errors, so a damaged picture is never taken for a good one.
struct jpegErrorManager_t {
  // Must stay the first member: the error callbacks cast the library's pointer to it back to the
  // whole manager.
  jpeg_error_mgr library;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jpegError(j_common_ptr info) {
  auto* manager = reinterpret_cast<jpegErrorManager_t*>(info->err);
  (*info->err->format_message)(info, manager->message);
  // Returning is no option, since libjpeg expects error_exit not to come back. The jump skips
  // destructors, so functions in between must not hold objects that need one.
  std::longjmp(manager->jump, 1);
}

void jpegMessage(j_common_ptr info, int level) {
  // Negative levels are warnings; the others are trace messages and are dropped.
  if (level < 0) jpegError(info);
}

// The library's default would print to stderr.
void jpegSilentOutput(j_common_ptr) {}

void installErrorManager(jpegErrorManager_t& manager) {
  // Fills in the whole table of callbacks, so the replacements have to come after it.
  jpeg_std_error(&manager.library);
  manager.library.error_exit = jpegError;
  manager.library.emit_message = jpegMessage;
  manager.library.output_message = jpegSilentOutput;
  manager.message[0] = 0;
}

struct jpegEncoder_t {
  jpeg_compress_struct info;
  jpegErrorManager_t errors;
  // Allocated by the library with malloc and freed by the encoding function, on success and on
  // error alike.
  unsigned char* output = nullptr;
  unsigned long outputSize = 0;
};

void compressRows(jpegEncoder_t& e, int32_t width, int32_t height, int quality, uint8_t* rows) {
  jpeg_create_compress(&e.info);
  jpeg_mem_dest(&e.info, &e.output, &e.outputSize);
  e.info.image_width = JDIMENSION(width);
  e.info.image_height = JDIMENSION(height);
  e.info.input_components = 3;
  e.info.in_color_space = JCS_RGB;
  // Derives its settings from in_color_space, so that has to be set before, and the quality after,
  // or it would be reset.
  jpeg_set_defaults(&e.info);
  jpeg_set_quality(&e.info, quality, TRUE);
  jpeg_start_compress(&e.info, TRUE);
  while (e.info.next_scanline < e.info.image_height) {
    JSAMPROW row = rows + size_t(e.info.next_scanline) * 3 * size_t(width);
    jpeg_write_scanlines(&e.info, &row, 1);
  }
  // Writes out what is still buffered; the output's size is final only after this.
  jpeg_finish_compress(&e.info);
}

struct jpegDecoder_t {
  jpeg_decompress_struct info;
  jpegErrorManager_t errors;
  jpeg_progress_mgr progress;
};

// Called while the scans of a multi-scan picture are read in.
void jpegScanLimit(j_common_ptr info) {
  // Each scan costs another pass over the picture, so their number is bounded as well as the
  // pixels.
  if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number <= maxPreviewScans) return;
  auto* manager = reinterpret_cast<jpegErrorManager_t*>(info->err);
  std::snprintf(manager->message, sizeof manager->message, "More than %d scans", maxPreviewScans);
  std::longjmp(manager->jump, 1);
}

int32_t previewDecodeEighths(int32_t drawnSide) {
  const int32_t eighthSide = previewPictureSize.width / 8;
  // Rounds up, so the result is not smaller than the drawn side until the cap at full size. For a
  // square of 192 an eighth is 24: drawn at 100 gives 123 / 24 = 5, and at 0 the lower bound of 1.
  return std::clamp((drawnSide + eighthSide - 1) / eighthSide, 1, 8);
}

// False when the picture is beyond the bounds. A picture of one scan is decoded only as far
// as the square reaches; one of several scans is read whole before its first row comes out.
bool decompressInto(jpegDecoder_t& d, const imageBuffer_t& buffer, int32_t drawnSide,
                    previewBitmap_t& bitmap) {
  jpeg_create_decompress(&d.info);
  jpeg_mem_src(&d.info, buffer.bytes.get(), static_cast<unsigned long>(buffer.size));
  jpeg_read_header(&d.info, TRUE);
  const int64_t pixels = int64_t(d.info.image_width) * d.info.image_height;
  // Tested once the header is known and before decompression allocates for the picture.
  if (pixels > maxPicturePixels) return false;
  if (jpeg_has_multiple_scans(&d.info)) {
    if (pixels > maxMultiScanPixels) return false;
    d.progress.progress_monitor = jpegScanLimit;
    d.info.progress = &d.progress;
  }
  // Has to stand between reading the header, which resets the scale, and the start of
  // decompression, which fixes the output size. Scaling in the decoder saves work compared with
  // shrinking full rows afterwards.
  d.info.scale_num = static_cast<unsigned int>(previewDecodeEighths(drawnSide));
  d.info.scale_denom = 8;
  d.info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&d.info);
  const int32_t square = previewDecodeSide(drawnSide);
  // A larger picture is cut to its top left part; a smaller one keeps its own size.
  bitmap.width = std::min(static_cast<int32_t>(d.info.output_width), square);
  bitmap.height = std::min(static_cast<int32_t>(d.info.output_height), square);
  // The library widens the columns to whole blocks.
  JDIMENSION firstColumn = 0;
  JDIMENSION columns = static_cast<JDIMENSION>(bitmap.width);
  if (columns < d.info.output_width) jpeg_crop_scanline(&d.info, &firstColumn, &columns);
  // From the library's pool: an error leaves by longjmp, past any destructor here.
  JSAMPARRAY row = (*d.info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&d.info), JPOOL_IMAGE,
                                               3 * d.info.output_width, 1);
  const size_t rowLength = 3 * size_t(bitmap.width);
  // The vector belongs to the caller, so an error that jumps out of here does not leak it.
  bitmap.rgb.assign(rowLength * size_t(bitmap.height), 0);
  while (d.info.output_scanline < JDIMENSION(bitmap.height)) {
    // Taken before the read, which advances output_scanline.
    uint8_t* to = bitmap.rgb.data() + rowLength * d.info.output_scanline;
    jpeg_read_scanlines(&d.info, row, 1);
    // The library's row can be wider than the bitmap; the extra columns are left behind.
    std::memcpy(to, row[0], rowLength);
  }
  // The rows below the square are never decoded.
  jpeg_abort_decompress(&d.info);
  return true;
}

// The square's part that the picture covers, picked pixel by pixel (each target pixel takes
// the source pixel under its centre) from full size to side pixels for the whole square.
previewBitmap_t scaledSquare(const previewBitmap_t& part, int32_t side) {
  const int32_t full = previewPictureSize.width;
  if (side == full) return part;
  previewBitmap_t scaled;
  // Rounds up, so a partly covered last pixel is kept: 101 columns at side 96 of 192 give 51.
  scaled.width = (part.width * side + full - 1) / full;
  scaled.height = (part.height * side + full - 1) / full;
  scaled.rgb.resize(3 * size_t(scaled.width) * size_t(scaled.height));
  for (int32_t y = 0; y < scaled.height; ++y)
    for (int32_t x = 0; x < scaled.width; ++x) {
      // In that example the last column, x = 50, has its centre at source column 101, one past the
      // end, so it is clamped to 100.
      const int32_t sourceX = std::min((2 * x + 1) * full / (2 * side), part.width - 1);
      const int32_t sourceY = std::min((2 * y + 1) * full / (2 * side), part.height - 1);
      std::memcpy(&scaled.rgb[3 * (size_t(y) * size_t(scaled.width) + size_t(x))],
                  &part.rgb[3 * (size_t(sourceY) * size_t(part.width) + size_t(sourceX))], 3);
    }
  return scaled;
}

}  // namespace

// Rows must have room for rowLength bytes per bitmap row, which cannot be checked here. A
// rowLength above three bytes a pixel leaves the gaps untouched.
bool dibToRgbRows(const std::vector<uint8_t>& packedBitmap, int32_t rowLength, uint8_t* rows,
                  std::string* error) {
  if (packedBitmap.empty() || rowLength <= 0 || !rows) {
    setError(error, invalidInput);
    return false;
  }
  dibLayout_t d;
  if (!layoutOfPackedBitmap(packedBitmap, d, error)) return false;
  if (size_t(rowLength) < 3 * size_t(d.width)) {
    setError(error, invalidInput);
    return false;
  }
  unpackRows(d, d.width, d.height, size_t(rowLength), rows);
  return true;
}

bool encodePreviewJpeg(const std::vector<uint8_t>& packedBitmap, int quality,
                       std::vector<uint8_t>& bytes, std::string* error) {
  if (quality < 0 || quality > 100 || packedBitmap.empty()) {
    setError(error, invalidInput);
    return false;
  }
  // Whether the compression worked is read from this text at the end, so a null pointer is
  // refused.
  if (!error) return false;
  error->clear();
  dibLayout_t d;
  if (!layoutOfPackedBitmap(packedBitmap, d, error)) return false;
  if (d.width > maxJpegSide || d.height > maxJpegSide) {
    *error = invalidInput;
    return false;
  }
  // Made before setjmp, so the jump back from an error does not skip its destructor.
  std::vector<uint8_t> rows(3 * size_t(d.width) * size_t(d.height));
  unpackRows(d, d.width, d.height, 3 * size_t(d.width), rows.data());

  jpegEncoder_t encoder;
  encoder.info.err = &encoder.errors.library;
  installErrorManager(encoder.errors);
  // setjmp returns 0 on the direct call and 1 when an error jumps back here.
  if (setjmp(encoder.errors.jump) == 0) {
    compressRows(encoder, d.width, d.height, quality, rows.data());
    bytes.assign(encoder.output, encoder.output + encoder.outputSize);
  } else {
    *error = encoder.errors.message;
    // An empty text would count as success below.
    if (error->empty()) *error = "JPEG Error";
  }
  // Reached on both paths, so the library's memory and the output are released after an error too.
  jpeg_destroy_compress(&encoder.info);
  std::free(encoder.output);
  return error->empty();
}

bool setPreviewFromBitmap(qvPreview_t& preview, const std::vector<uint8_t>& packedBitmap,
                          std::string* error) {
  preview.clear();
  preview.type = L"JPG";
  std::vector<uint8_t> jpeg;
  // A text of its own, since the encoder refuses a null one while the caller's may be null.
  std::string text;
  const bool encoded = encodePreviewJpeg(packedBitmap, 100, jpeg, &text);
  if (error) *error = text;
  if (!encoded || jpeg.empty() || jpeg.size() > size_t(INT32_MAX)) return false;
  preview.assign(jpeg.data(), static_cast<int32_t>(jpeg.size()), L"JPG");
  return true;
}

int32_t previewDecodeSide(int32_t drawnSide) {
  return previewDecodeEighths(drawnSide) * (previewPictureSize.width / 8);
}

bool decodeJpegToBitmap(const imageBuffer_t& buffer, previewBitmap_t& bitmap, std::string* error,
                        int32_t drawnSide) {
  bitmap = previewBitmap_t();
  if (buffer.empty()) {
    setError(error, invalidInput);
    return false;
  }
  jpegDecoder_t decoder;
  decoder.info.err = &decoder.errors.library;
  installErrorManager(decoder.errors);
  // Volatile because a plain local changed after setjmp has no defined value once longjmp has come
  // back.
  volatile bool made = false;
  if (setjmp(decoder.errors.jump) == 0) {
    made = decompressInto(decoder, buffer, drawnSide, bitmap);
    if (!made) setError(error, invalidInput);
  } else {
    setError(error, decoder.errors.message);
  }
  jpeg_destroy_decompress(&decoder.info);
  // An error midway may leave some rows decoded; no partial picture is handed out.
  if (!made) bitmap = previewBitmap_t();
  return made;
}

bool bmpBufferToBitmap(const imageBuffer_t& buffer, previewBitmap_t& bitmap, int32_t drawnSide) {
  bitmap = previewBitmap_t();
  if (buffer.empty() || size_t(buffer.size) < fileHeaderSize) return false;
  const uint8_t* file = buffer.bytes.get();
  if (file[0] != 'B' || file[1] != 'M') return false;
  const uint8_t* info = file + fileHeaderSize;
  const size_t available = size_t(buffer.size) - fileHeaderSize;
  dibLayout_t d;
  // The bit count is settled here, before the table size and the row bounds are worked out from
  // it.
  if (!readInfoHeader(info, available, d) || !knownBitCount(d.bitCount)) return false;
  const bool bitFields = d.compression == bitFieldsCompression;
  if (d.compression != rgbCompression && !(bitFields && (d.bitCount == 16 || d.bitCount == 32)))
    return false;
  size_t tableOffset = d.headerSize;
  if (d.bitCount <= 8) {
    const size_t full = size_t(1) << d.bitCount;
    // A count of 0 means a full table: at 4 bits that is 16 entries, a count of 10 means 10, and
    // 20 is refused.
    if (d.coloursUsed > full) return false;
    d.tableEntries = d.coloursUsed != 0 ? d.coloursUsed : full;
  } else {
    // Colours listed for a true-colour picture are only a hint for palette screens.
    d.tableEntries = d.coloursUsed;
    if (d.tableEntries > 256) return false;
  }
  if (bitFields) {
    // The three masks follow a plain information header; larger headers hold them.
    if (d.headerSize == infoHeaderSize) {
      if (available < infoHeaderSize + 12) return false;
      // The masks stand between the header and the colour table, so the table starts 12 bytes
      // later.
      tableOffset += 12;
    }
    for (int c = 0; c < 3; ++c) d.masks[c] = le32(info + infoHeaderSize + 4 * c);
  }
  if (!placeTableAndRows(info, available, tableOffset, d)) return false;
  previewBitmap_t part;
  // Only the top left part inside the preview square is unpacked, however large the bitmap is.
  part.width = std::min(d.width, previewPictureSize.width);
  part.height = std::min(d.height, previewPictureSize.height);
  part.rgb.assign(3 * size_t(part.width) * size_t(part.height), 0);
  unpackRows(d, part.width, part.height, 3 * size_t(part.width), part.rgb.data());
  // Reduced to the same square as a JPEG decoded for this drawnSide, so both kinds fit the same
  // place.
  bitmap = scaledSquare(part, previewDecodeSide(drawnSide));
  return true;
}

bool loadPreviewBitmap(const imageBuffer_t& buffer, previewBitmap_t& bitmap, int32_t drawnSide) {
  // The type is compared exactly, letter case included; any other type gives an empty bitmap and
  // false.
  if (buffer.type == L"JPG") return decodeJpegToBitmap(buffer, bitmap, nullptr, drawnSide);
  if (buffer.type == L"BMP") return bmpBufferToBitmap(buffer, bitmap, drawnSide);
  bitmap = previewBitmap_t();
  return false;
}
