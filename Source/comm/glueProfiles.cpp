/*
 * Translates lists of glue profiles to and from a byte block inside the parameter memory. A cursor
 * hides whether values take two or four bytes, so encoding and parsing share one layout: a header,
 * then the profiles one after another. In the short form values are divided on writing and
 * multiplied on reading, so a remainder is lost: a key of 123456 is stored as 12 and read back as
 * 120000. The raw block functions copy the same bytes without interpreting them.
 */
#include "glueProfiles.h"

#include <algorithm>

#include "parameterMemory.h"

namespace {

// Reads and writes fixed-width little-endian values in the glue block.
class glueBlockCursor_t {
 public:
  explicit glueBlockCursor_t(bool shortForm) : width(shortForm ? 2 : 4) {}

  int32_t get(const parameterWords_t& block, int byteInBlock) const {
    uint8_t bytes[4] = {};
    readParamBytes(block, glueBlockByteOffset + byteInBlock, bytes, width);
    // The cast to int16_t carries the sign over: bytes FF FF give -1, which getCount turns back
    // into 65535.
    if (width == 2) return static_cast<int16_t>(bytes[0] | (bytes[1] << 8));
    return static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | (bytes[1] << 8) |
                                (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24));
  }
  // Header fields are counts; read them unsigned in the short form.
  int32_t getCount(const parameterWords_t& block, int byteInBlock) const {
    const int32_t value = get(block, byteInBlock);
    return width == 2 ? static_cast<uint16_t>(value) : value;
  }
  void put(parameterWords_t& block, int byteInBlock, int32_t value) const {
    const uint32_t v = static_cast<uint32_t>(value);
    const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                              static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    writeParamBytes(block, glueBlockByteOffset + byteInBlock, bytes, width);
  }

  const int width;
};

}  // namespace

bool encodeGlueProfiles(const glueProfileList_t& profiles, parameterWords_t& block,
                        bool shortForm) {
  const glueBlockCursor_t cursor(shortForm);
  const int w = cursor.width;
  const long long limit = shortForm ? shortGlueBlockLimit : longGlueBlockLimit;
  const int keyScale = shortForm ? 10000 : 1;
  const int xScale = shortForm ? 10000 : 1;
  const int yScale = shortForm ? 1000 : 1;
  int at = 2 * w;
  int count = 0;
  for (const glueProfile_t& profile : profiles) {
    // Where this profile would end, worked out before any of it is written. With w = 2 a first
    // profile of 3 points starts at 4 and ends at 4 + 4 + 12 = 20.
    const long long end = at + 2LL * w + 2LL * w * static_cast<long long>(profile.points.size());
    if (end > limit) return false;
    cursor.put(block, at, profile.key / keyScale);
    cursor.put(block, at + w, static_cast<int32_t>(profile.points.size()));
    at += 2 * w;
    for (const gluePoint_t& point : profile.points) {
      cursor.put(block, at, point.x / xScale);
      cursor.put(block, at + w, point.y / yScale);
      at += 2 * w;
    }
    ++count;
  }
  // The header comes last because the total length, which includes the header itself, and the
  // count are known only now; an empty list gives length 2 * w and count 0.
  cursor.put(block, 0, at);
  cursor.put(block, w, count);
  return true;
}

void parseGlueProfiles(const parameterWords_t& block, bool shortForm, glueProfileList_t& out) {
  out.clear();
  const glueBlockCursor_t cursor(shortForm);
  const int w = cursor.width;
  const int blockBytes = glueBlockBytes(shortForm);
  const int keyScale = shortForm ? 10000 : 1;
  const int xScale = shortForm ? 10000 : 1;
  const int yScale = shortForm ? 1000 : 1;
  const int32_t count = cursor.getCount(block, w);
  int at = 2 * w;
  // A wrong count cannot run on: each profile takes at least 2 * w bytes, so the checks against
  // blockBytes end the loop after at most 255 profiles in either form.
  for (int32_t p = 0; p < count; ++p) {
    if (at + 2 * w > blockBytes) break;
    const int32_t points = cursor.getCount(block, at + w);
    // Only the long form can give a negative number here, as getCount reads the short one
    // unsigned.
    if (points < 0) break;
    const long long end = at + 2LL * w + 2LL * w * points;
    if (end > blockBytes) break;
    glueProfile_t profile;
    profile.key = static_cast<int32_t>(static_cast<long long>(cursor.get(block, at)) * keyScale);
    at += 2 * w;
    profile.points.reserve(static_cast<size_t>(points));
    for (int32_t i = 0; i < points; ++i, at += 2 * w) {
      profile.points.push_back(
          {static_cast<int32_t>(static_cast<long long>(cursor.get(block, at)) * xScale),
           static_cast<int32_t>(static_cast<long long>(cursor.get(block, at + w)) * yScale)});
    }
    out.push_back(std::move(profile));
  }
}

int glueBlockLength(const parameterWords_t& block, bool shortForm) {
  return glueBlockCursor_t(shortForm).getCount(block, 0);
}

std::vector<uint8_t> getGlueProfileBlock(const parameterWords_t& block, bool shortForm) {
  std::vector<uint8_t> bytes(static_cast<size_t>(glueBlockBytes(shortForm)));
  readParamBytes(block, glueBlockByteOffset, bytes.data(), bytes.size());
  return bytes;
}

void setGlueProfileBlock(const std::vector<uint8_t>& bytes, parameterWords_t& block,
                         bool shortForm) {
  // Fewer bytes than the form's size leave the rest of the block unchanged.
  const size_t count = std::min(bytes.size(), static_cast<size_t>(glueBlockBytes(shortForm)));
  writeParamBytes(block, glueBlockByteOffset, bytes.data(), count);
}

void sortGlueProfiles(glueProfileList_t& profiles) {
  std::stable_sort(profiles.begin(), profiles.end(),
                   [](const glueProfile_t& a, const glueProfile_t& b) { return a.key < b.key; });
}
