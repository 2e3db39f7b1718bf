#include "previewPicture.h"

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
  if (d.headerSize < infoHeaderSize || d.headerSize > available) return false;
  d.width = static_cast<int32_t>(le32(info + 4));
  const int32_t height = static_cast<int32_t>(le32(info + 8));
  d.bitCount = le16(info + 14);
  d.compression = le32(info + 16);
  d.coloursUsed = le32(info + 32);
  if (d.width <= 0 || height == 0 || height == INT32_MIN) return false;
  d.bottomUp = height > 0;
  d.height = height > 0 ? height : -height;
  if (int64_t(d.width) * d.height > maxPicturePixels) return false;
  d.stride = (size_t(d.width) * d.bitCount + 31) / 32 * 4;
  return true;
}

// Places the colour table and rows after the header; false when they pass the end.
bool placeTableAndRows(const uint8_t* info, size_t available, size_t tableOffset, dibLayout_t& d) {
  const size_t tableBytes = 4 * d.tableEntries;
  if (tableOffset > available || tableBytes > available - tableOffset) return false;
  d.table = info + tableOffset;
  const size_t bitsOffset = tableOffset + tableBytes;
  if (d.stride * size_t(d.height) > available - bitsOffset) return false;
  d.bits = info + bitsOffset;
  return true;
}

void tableColour(const dibLayout_t& d, size_t index, uint8_t* rgb) {
  if (index >= d.tableEntries) {
    rgb[0] = rgb[1] = rgb[2] = 0;
    return;
  }
  const uint8_t* entry = d.table + 4 * index;
  rgb[0] = entry[2];
  rgb[1] = entry[1];
  rgb[2] = entry[0];
}

uint8_t fiveBits(uint32_t v) { return v == 0 ? 0 : v == 31 ? 255 : uint8_t(8 * v + 8); }

uint8_t maskedComponent(uint32_t pixel, uint32_t mask) {
  if (mask == 0) return 0;
  const uint32_t value = (pixel & mask) >> std::countr_zero(mask);
  const int width = std::popcount(mask >> std::countr_zero(mask));
  if (width >= 8) return uint8_t(value >> (width - 8));
  const uint32_t top = (1u << width) - 1;
  return uint8_t((value * 255 + top / 2) / top);
}

// Writes the rows top-down as R, G, B into rows (rowLength bytes apart).
void unpackRows(const dibLayout_t& d, size_t rowLength, uint8_t* rows) {
  const bool masked = d.compression == bitFieldsCompression;
  for (int32_t i = 0; i < d.height; ++i) {
    const uint8_t* src = d.bits + d.stride * size_t(d.bottomUp ? d.height - 1 - i : i);
    uint8_t* dst = rows + rowLength * size_t(i);
    for (int32_t x = 0; x < d.width; ++x, dst += 3) {
      switch (d.bitCount) {
        case 1:
          tableColour(d, (src[x / 8] >> (7 - x % 8)) & 1, dst);
          break;
        case 4:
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
  jpeg_error_mgr library;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jpegError(j_common_ptr info) {
  auto* manager = reinterpret_cast<jpegErrorManager_t*>(info->err);
  (*info->err->format_message)(info, manager->message);
  std::longjmp(manager->jump, 1);
}

void jpegMessage(j_common_ptr info, int level) {
  if (level < 0) jpegError(info);
}

void jpegSilentOutput(j_common_ptr) {}

void installErrorManager(jpegErrorManager_t& manager) {
  jpeg_std_error(&manager.library);
  manager.library.error_exit = jpegError;
  manager.library.emit_message = jpegMessage;
  manager.library.output_message = jpegSilentOutput;
  manager.message[0] = 0;
}

struct jpegEncoder_t {
  jpeg_compress_struct info;
  jpegErrorManager_t errors;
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
  jpeg_set_defaults(&e.info);
  jpeg_set_quality(&e.info, quality, TRUE);
  jpeg_start_compress(&e.info, TRUE);
  while (e.info.next_scanline < e.info.image_height) {
    JSAMPROW row = rows + size_t(e.info.next_scanline) * 3 * size_t(width);
    jpeg_write_scanlines(&e.info, &row, 1);
  }
  jpeg_finish_compress(&e.info);
}

struct jpegDecoder_t {
  jpeg_decompress_struct info;
  jpegErrorManager_t errors;
};

// False when the picture is too large to hold.
bool decompressInto(jpegDecoder_t& d, const imageBuffer_t& buffer, previewBitmap_t& bitmap) {
  jpeg_create_decompress(&d.info);
  jpeg_mem_src(&d.info, buffer.bytes.get(), static_cast<unsigned long>(buffer.size));
  jpeg_read_header(&d.info, TRUE);
  if (int64_t(d.info.image_width) * d.info.image_height > maxPicturePixels) return false;
  d.info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&d.info);
  bitmap.width = static_cast<int32_t>(d.info.output_width);
  bitmap.height = static_cast<int32_t>(d.info.output_height);
  const size_t rowLength = 3 * size_t(bitmap.width);
  bitmap.rgb.assign(rowLength * size_t(bitmap.height), 0);
  while (d.info.output_scanline < d.info.output_height) {
    JSAMPROW row = bitmap.rgb.data() + rowLength * d.info.output_scanline;
    jpeg_read_scanlines(&d.info, &row, 1);
  }
  jpeg_finish_decompress(&d.info);
  return true;
}

}  // namespace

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
  unpackRows(d, size_t(rowLength), rows);
  return true;
}

bool encodePreviewJpeg(const std::vector<uint8_t>& packedBitmap, int quality,
                       std::vector<uint8_t>& bytes, std::string* error) {
  if (quality < 0 || quality > 100 || packedBitmap.empty()) {
    setError(error, invalidInput);
    return false;
  }
  if (!error) return false;
  error->clear();
  dibLayout_t d;
  if (!layoutOfPackedBitmap(packedBitmap, d, error)) return false;
  if (d.width > maxJpegSide || d.height > maxJpegSide) {
    *error = invalidInput;
    return false;
  }
  std::vector<uint8_t> rows(3 * size_t(d.width) * size_t(d.height));
  unpackRows(d, 3 * size_t(d.width), rows.data());

  jpegEncoder_t encoder;
  encoder.info.err = &encoder.errors.library;
  installErrorManager(encoder.errors);
  if (setjmp(encoder.errors.jump) == 0) {
    compressRows(encoder, d.width, d.height, quality, rows.data());
    bytes.assign(encoder.output, encoder.output + encoder.outputSize);
  } else {
    *error = encoder.errors.message;
    if (error->empty()) *error = "JPEG Error";
  }
  jpeg_destroy_compress(&encoder.info);
  std::free(encoder.output);
  return error->empty();
}

bool setPreviewFromBitmap(qvPreview_t& preview, const std::vector<uint8_t>& packedBitmap,
                          std::string* error) {
  preview.clear();
  preview.type = L"JPG";
  std::vector<uint8_t> jpeg;
  std::string text;
  const bool encoded = encodePreviewJpeg(packedBitmap, 100, jpeg, &text);
  if (error) *error = text;
  if (!encoded || jpeg.empty() || jpeg.size() > size_t(INT32_MAX)) return false;
  preview.assign(jpeg.data(), static_cast<int32_t>(jpeg.size()), L"JPG");
  return true;
}

bool decodeJpegToBitmap(const imageBuffer_t& buffer, previewBitmap_t& bitmap, std::string* error) {
  bitmap = previewBitmap_t();
  if (buffer.empty()) {
    setError(error, invalidInput);
    return false;
  }
  jpegDecoder_t decoder;
  decoder.info.err = &decoder.errors.library;
  installErrorManager(decoder.errors);
  volatile bool made = false;
  if (setjmp(decoder.errors.jump) == 0) {
    made = decompressInto(decoder, buffer, bitmap);
    if (!made) setError(error, invalidInput);
  } else {
    setError(error, decoder.errors.message);
  }
  jpeg_destroy_decompress(&decoder.info);
  if (!made) bitmap = previewBitmap_t();
  return made;
}

bool bmpBufferToBitmap(const imageBuffer_t& buffer, previewBitmap_t& bitmap) {
  bitmap = previewBitmap_t();
  if (buffer.empty() || size_t(buffer.size) < fileHeaderSize) return false;
  const uint8_t* file = buffer.bytes.get();
  if (file[0] != 'B' || file[1] != 'M') return false;
  const uint8_t* info = file + fileHeaderSize;
  const size_t available = size_t(buffer.size) - fileHeaderSize;
  dibLayout_t d;
  if (!readInfoHeader(info, available, d) || !knownBitCount(d.bitCount)) return false;
  const bool bitFields = d.compression == bitFieldsCompression;
  if (d.compression != rgbCompression && !(bitFields && (d.bitCount == 16 || d.bitCount == 32)))
    return false;
  size_t tableOffset = d.headerSize;
  if (d.bitCount <= 8) {
    const size_t full = size_t(1) << d.bitCount;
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
      tableOffset += 12;
    }
    for (int c = 0; c < 3; ++c) d.masks[c] = le32(info + infoHeaderSize + 4 * c);
  }
  if (!placeTableAndRows(info, available, tableOffset, d)) return false;
  bitmap.width = d.width;
  bitmap.height = d.height;
  bitmap.rgb.assign(3 * size_t(d.width) * size_t(d.height), 0);
  unpackRows(d, 3 * size_t(d.width), bitmap.rgb.data());
  return true;
}

bool loadPreviewBitmap(const imageBuffer_t& buffer, previewBitmap_t& bitmap) {
  if (buffer.type == L"JPG") return decodeJpegToBitmap(buffer, bitmap);
  if (buffer.type == L"BMP") return bmpBufferToBitmap(buffer, bitmap);
  bitmap = previewBitmap_t();
  return false;
}
