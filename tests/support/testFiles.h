#pragma once
// Whole files read back by the tests, and paths as the wide strings the Windows-shaped
// interfaces take.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "textEncoding.h"

namespace qvtest {

// The file's bytes as they stand (empty when it cannot be read).
inline std::string fileContents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<uint8_t> fileByteVector(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::wstring widePath(const std::filesystem::path& path) {
  return qvplatform::wideFromUtf8(path.string());
}

}  // namespace qvtest
