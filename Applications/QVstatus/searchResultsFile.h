#pragma once
// "Machines Search Results.txt": the printers the status program listed, and the one that
// was selected, kept between runs as an archive of machine records.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machineHostIDname.h"

inline constexpr wchar_t kSearchResultsFileName[] = L"Machines Search Results.txt";

// The base folder's file.
std::wstring searchResultsPath();

struct searchResults_t {
  std::vector<machineHostIDname_t> machines;
  // 0 when the file holds none or is damaged.
  int32_t selectedIndex = 0;
};

// The count, the records and the selected index when there is one. The bytes go to a
// temporary file that replaces the old one only once it is complete, so that a failed write
// never loses the printers of the last run.
bool writeSearchResults(const std::wstring& path, const std::vector<machineHostIDname_t>& machines,
                        std::optional<int32_t> selectedIndex);
// Reading ends quietly at the first damage (missing or short file, another class or schema,
// a null object) with the records read before it.
searchResults_t readSearchResults(const std::wstring& path);
