#include "serverListFile.h"

#include "longNameFileStream.h"
#include "textUtilities.h"

std::vector<std::wstring> readServerList(const std::wstring& path) {
  std::vector<std::wstring> names;
  basic_longname_ifstream<char> in(path);
  while (in.good()) {
    const std::string line = readLine(in, false);
    // A last line without a line end ends the stream but is still a name.
    if (in.good() || (!in.bad() && !line.empty())) names.push_back(toWide(line));
  }
  return names;
}

bool writeServerList(const std::wstring& path, const std::vector<std::wstring>& names) {
  basic_longname_ofstream<char> out(path, std::ios_base::out | std::ios_base::trunc);
  if (!out.is_open()) return false;
  for (const std::wstring& name : names) {
    out << toNarrow(name) << "\r\n";
    out.flush();
  }
  out.close();
  return !out.fail();
}
