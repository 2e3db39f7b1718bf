#pragma once
// The workbench's own string table (the resource folder's strings.txt), read without Qt for
// the tests of the shell, so that they check the texts the program shows.

#include <fstream>
#include <map>
#include <string>

#include "slicingParamRows.h"
#include "textUtilities.h"

namespace qvtest {

inline stringLoader_t workbenchStrings() {
  static const std::map<int, std::wstring> table = [] {
    std::map<int, std::wstring> read;
    std::ifstream in(QV_WORKBENCH_STRINGS);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const auto blank = line.find(' ');
      if (blank == std::string::npos || blank == 0) continue;
      const std::string number = line.substr(0, blank);
      if (number.find_first_not_of("0123456789") != std::string::npos) continue;
      read[std::stoi(number)] = toWide(line.substr(blank + 1));
    }
    return read;
  }();
  return [](int number) {
    const auto found = table.find(number);
    return found == table.end() ? std::wstring() : found->second;
  };
}

}  // namespace qvtest
