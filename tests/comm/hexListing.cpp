/*
 * Turns readable hex listings into the bytes that tests use as fixtures. hexListingFile loads a
 * data file, bytesFromHexListing splits the text into lines, and lineBytes decodes each line by
 * itself. Bad input ends in an exception, so a broken fixture cannot pass as short data.
 */
#include "hexListing.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "testEnvironment.h"

namespace qvtest {

namespace {

std::vector<uint8_t> lineBytes(const std::string& line) {
  std::vector<uint8_t> bytes;
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '\'' || (c == 'u' && i + 1 < line.size() && line[i + 1] == '\'')) {
      const bool wide = c == 'u';
      const size_t start = i + (wide ? 2 : 1);
      // There is no escape for a quote inside the text. A '#' between the quotes is data, because
      // the whole text is consumed here.
      const size_t end = line.find('\'', start);
      if (end == std::string::npos) throw std::runtime_error("unterminated text: " + line);
      for (size_t k = start; k < end; ++k) {
        bytes.push_back(static_cast<uint8_t>(line[k]));
        if (wide) bytes.push_back(0);
      }
      i = end + 1;
    } else if (c == 'x' && i + 1 < line.size() && line[i + 1] == ' ') {
      // Repeats what this line has produced so far: "41 42 x 3" gives 41 42 41 42 41 42. The rest
      // of the line is ignored, and a count of 0 yields nothing.
      const int times = std::stoi(line.substr(i + 2));
      std::vector<uint8_t> repeated;
      for (int k = 0; k < times; ++k) repeated.insert(repeated.end(), bytes.begin(), bytes.end());
      return repeated;
    } else {
      bytes.push_back(static_cast<uint8_t>(std::stoi(line.substr(i, 2), nullptr, 16)));
      i += 2;
    }
  }
  return bytes;
}

}  // namespace

std::vector<uint8_t> bytesFromHexListing(const std::string& listing) {
  std::vector<uint8_t> bytes;
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    const std::vector<uint8_t> part = lineBytes(line);
    bytes.insert(bytes.end(), part.begin(), part.end());
  }
  return bytes;
}

std::vector<uint8_t> hexListingFile(const std::string& dataFileName) {
  // An empty name opens no file, so it ends in the exception below.
  std::ifstream file(dataFileName.empty() ? std::string() : dataFile(dataFileName).string());
  if (!file) throw std::runtime_error("missing fixture " + dataFileName);
  std::stringstream text;
  text << file.rdbuf();
  return bytesFromHexListing(text.str());
}

}  // namespace qvtest
