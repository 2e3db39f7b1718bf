#pragma once
// Glue profiles (a key and a list of points each) and their block in the parameter memory
// from word 160, in the short (16-bit, scaled) or long (32-bit) form.

#include <cstdint>
#include <vector>

#include "machineParamTable.h"

struct gluePoint_t {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const gluePoint_t&) const = default;
};

struct glueProfile_t {
  int32_t key = 0;
  std::vector<gluePoint_t> points;
  bool operator==(const glueProfile_t&) const = default;
};

using glueProfileList_t = std::vector<glueProfile_t>;

// Short form: 16-bit [total bytes][count], then per profile [key / 10000][n] and n times
// [x / 10000][y / 1000]. Long form: the same with 32-bit values, unscaled.
inline constexpr int shortGlueBlockBytes = 1024;
inline constexpr int longGlueBlockBytes = 2048;
// The most a block may hold: 1023 bytes in the short form, 511 words in the long.
inline constexpr int shortGlueBlockLimit = 1023;
inline constexpr int longGlueBlockLimit = 511 * 4;

inline int glueBlockBytes(bool shortForm) {
  return shortForm ? shortGlueBlockBytes : longGlueBlockBytes;
}

// Writes the profiles into the block. Stops before a profile that would pass the form's
// limit and returns false; the length and count fields are then left as they were.
bool encodeGlueProfiles(const glueProfileList_t& profiles, parameterWords_t& block, bool shortForm);
// Reads the block's profiles; stops before a profile whose points would run past the block,
// so a block read from a printer can never make it read outside the memory.
void parseGlueProfiles(const parameterWords_t& block, bool shortForm, glueProfileList_t& out);

// The total-length field of the block.
int glueBlockLength(const parameterWords_t& block, bool shortForm);

// 1024 or 2048 bytes from word 160, by the form.
std::vector<uint8_t> getGlueProfileBlock(const parameterWords_t& block, bool shortForm);
// Takes at most the form's size from the bytes.
void setGlueProfileBlock(const std::vector<uint8_t>& bytes, parameterWords_t& block,
                         bool shortForm);

// Ascending key; profiles of equal keys keep their order.
void sortGlueProfiles(glueProfileList_t& profiles);
