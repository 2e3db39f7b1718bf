#pragma once
// Reads the hand-written hex listings of tests/data into bytes: hex pairs, '...' for
// ASCII, u'...' for ASCII as UTF-16LE, "x N" at a line's end repeats its bytes, '#' starts
// a comment.

#include <cstdint>
#include <string>
#include <vector>

namespace qvtest {

std::vector<uint8_t> bytesFromHexListing(const std::string& listing);
std::vector<uint8_t> hexListingFile(const std::string& dataFileName);

}  // namespace qvtest
