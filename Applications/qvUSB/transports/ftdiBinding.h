#pragma once
// The D2XX library bound at start by name: the vendor's when it is installed, else our own
// over libftdi1; and one call-through per entry point under the entry point's own name.

#include <filesystem>
#include <string>
#include <vector>

#include "d2xxTypes.h"

// The vendor's library, found as the dynamic loader finds libraries.
inline constexpr const char* vendorD2xxLibrary = "libftd2xx.so";
// Our own, in the program folder.
inline constexpr const char* ownD2xxLibrary = "libqvftd2xx.so";

// The libraries tried in order: the vendor's, then our own in the program folder
// (`getProgramFolder`).
std::vector<std::filesystem::path> defaultD2xxLibraries();

// Binds the entry points from the first library of the list that loads. Empty on success,
// else the text the start-up shows: "Error: Can't Load libftd2xx.so" when none loads,
// "Error: Can't Find " and the name of the first entry point that the library lacks.
std::string loadFtdiLibrary(const std::vector<std::filesystem::path>& libraries);
std::string loadFtdiLibrary();
void unloadFtdiLibrary();
bool isFtdiLibraryLoaded();
// The file of the bound library; empty when none is bound.
std::filesystem::path boundFtdiLibrary();

// Call-throughs. Before a successful load each one fails as the entry point fails: an
// error status, FALSE, or an invalid handle.
namespace ftdi {
status_t FT_GetQueueStatus(handle_t device, dword_t* bytesInQueue);
handle_t FT_W32_CreateFile(const char* name, dword_t access, dword_t shareMode, void* security,
                           dword_t creation, dword_t flags, handle_t templateFile);
bool_t FT_W32_CloseHandle(handle_t device);
bool_t FT_W32_ReadFile(handle_t device, void* buffer, dword_t bytesToRead, dword_t* bytesRead,
                       overlapped_t* overlapped);
bool_t FT_W32_WriteFile(handle_t device, void* buffer, dword_t bytesToWrite,
                        dword_t* bytesWritten, overlapped_t* overlapped);
dword_t FT_W32_GetLastError(handle_t device);
bool_t FT_W32_GetOverlappedResult(handle_t device, overlapped_t* overlapped,
                                  dword_t* bytesTransferred, bool_t wait);
status_t FT_GetDeviceInfoList(deviceInfoNode_t* nodes, dword_t* count);
status_t FT_CreateDeviceInfoList(dword_t* count);
bool_t FT_W32_CancelIo(handle_t device);
}  // namespace ftdi
