#pragma once
// Send ZS File: a finished ZS file queued on a printer through its link server. For a printer
// of another computer the file is first copied into that computer's share, which is mounted
// here; the copy never replaces a file there.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "buildErrors.h"
#include "buildLists.h"
#include "machineHostIDname.h"
#include "qvmClientDev.h"

inline constexpr int zsSendCannotConnectString = 60466;
inline constexpr int zsSendFailedString = 60467;

struct zsSendSetup_t {
  // The data folder of the device's machines; getBaseFolder() when empty.
  std::wstring baseFolder;
  // The link servers' port, or the test setting the slicing server reads too.
  int32_t port = linkServerEndpoint().port;
  uint32_t connectMs = 5000;
  uint32_t fileAddedMs = 8000;
  // The texts of the string table by number.
  std::function<std::wstring(int)> text;
};

// Copies the file into the folder as "<title>.zs", or "<title>_2.zs" and so on while those
// are taken, never over or through a name already there; the copy's path, none when no name
// was free or the copy could not be read, written or completed (nothing is left then).
std::optional<std::wstring> copyZsFileToShare(const std::wstring& path, const std::wstring& shareFolder);

// Connects, copies when the machine is another computer's, queues and closes. Throws
// zsSendError_ex; runs for up to the two waits, so never on a window's thread.
void sendZsFile(const std::wstring& path, const machineHostIDname_t& machine, const zsSendSetup_t& setup);
