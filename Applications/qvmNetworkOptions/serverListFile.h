#pragma once
// The list of computers searched for printers, "searchedServersList.txt": one name a line.

#include <string>
#include <vector>

// Every line, empty ones and duplicates included, and a last line without a line end unless
// it is empty; nothing when the file cannot be read.
std::vector<std::wstring> readServerList(const std::wstring& path);
// Rewrites the file whole, each name in the system's narrow text with CR LF; false when it
// cannot be written.
bool writeServerList(const std::wstring& path, const std::vector<std::wstring>& names);
