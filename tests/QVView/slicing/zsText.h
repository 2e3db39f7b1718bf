#pragma once
// Reading a ZS file back in the slicing tests.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qvtest {

inline std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The layer blocks of a ZS text, each from "@" to "#".
inline std::vector<std::string> layerBlocks(const std::string& zs) {
  std::vector<std::string> blocks;
  size_t at = 0;
  while ((at = zs.find("\n@ ", at)) != std::string::npos) {
    const size_t end = zs.find("#\n", at);
    blocks.push_back(zs.substr(at + 1, end - at - 1));
    at = end;
  }
  return blocks;
}

}  // namespace qvtest
