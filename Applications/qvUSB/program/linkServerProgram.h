#pragma once
// The link server program from its command line to its exit, as main runs it.

#include <string>
#include <vector>

namespace qvusb {

// The words after the program path; the exit code.
int runLinkServer(const std::vector<std::wstring>& words);

}  // namespace qvusb
