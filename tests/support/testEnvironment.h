#pragma once
// A private HOME for each test process, so no test touches the user's folders.

#include <filesystem>
#include <string>

namespace qvtest {

// The temporary folder that stands in for HOME for this test process.
const std::filesystem::path& scratchHome();

// A fresh empty folder below the scratch HOME.
std::filesystem::path makeScratchDir(const std::string& name);

// Path of a fixture file in tests/data.
std::filesystem::path dataFile(const std::string& name);

void setUpScratchHome();
void removeScratchHome();

}  // namespace qvtest
