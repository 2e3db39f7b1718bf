/*
 * Starts programs from wide strings, converted to UTF-8, and separates a command line into program
 * and arguments.
 */
#include "processLaunch.h"

#include "processSpawn.h"
#include "textEncoding.h"

bool runProgram(const std::wstring& programPath, const std::vector<std::wstring>& arguments,
                bool show) {
  std::vector<std::string> narrow;
  narrow.reserve(arguments.size());
  for (const auto& a : arguments) narrow.push_back(qvplatform::utf8FromWide(a));
  // The flag is inverted on the way down, and only a result above zero counts as started.
  return qvplatform::spawnProgram(qvplatform::utf8FromWide(programPath), narrow, !show) > 0;
}

// With quotes, "a b" -x gives a b and keeps the blank before -x; without them, the first blank is
// dropped. A missing closing quote makes everything the name. An empty line leaves *program
// untouched.
std::wstring splitCommandLine(const std::wstring& commandLine, std::wstring* program) {
  if (commandLine.empty()) return {};
  std::wstring name;
  std::wstring rest;
  if (commandLine[0] == L'"') {
    const size_t close = commandLine.find(L'"', 1);
    if (close == std::wstring::npos) {
      name = commandLine.substr(1);
    } else {
      name = commandLine.substr(1, close - 1);
      rest = commandLine.substr(close + 1);
    }
  } else {
    const size_t blank = commandLine.find(L' ');
    name = commandLine.substr(0, blank);
    if (blank != std::wstring::npos) rest = commandLine.substr(blank + 1);
  }
  if (program != nullptr) *program = name;
  return rest;
}
