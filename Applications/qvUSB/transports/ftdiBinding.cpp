/*
 * Loads one D2XX library at run time, looks up its entry points by name and forwards calls to
 * them. Loading first drops any earlier binding, then takes the first candidate that loads and
 * fills a table of function pointers, all or none. The functions in the ftdi namespace pass their
 * arguments through that table, or return a failure value while it is empty. Loading and unloading
 * share a lock that the forwarded calls do not take, so neither may happen while devices are in
 * use.
 */
#include "ftdiBinding.h"

#include <mutex>

#include "dynamicLibrary.h"
#include "sharedNames.h"
#include "textEncoding.h"

namespace {

constexpr ftdi::status_t statusNotBound = 4;

// A null slot means not bound. Assigning a fresh object clears the whole table at once.
struct boundEntryPoints_t {
  ftdi::getQueueStatusFn getQueueStatus = nullptr;
  ftdi::createFileFn createFile = nullptr;
  ftdi::closeHandleFn closeHandle = nullptr;
  ftdi::readFileFn readFile = nullptr;
  ftdi::writeFileFn writeFile = nullptr;
  ftdi::getLastErrorFn getLastError = nullptr;
  ftdi::getOverlappedResultFn getOverlappedResult = nullptr;
  ftdi::getDeviceInfoListFn getDeviceInfoList = nullptr;
  ftdi::createDeviceInfoListFn createDeviceInfoList = nullptr;
  ftdi::cancelIoFn cancelIo = nullptr;
};

// Process-wide, bound once at start before any device runs; the lock only keeps a load in
// one test from meeting an unload in another.
std::mutex bindingLock;
qvplatform::dynamicLibrary_t library;
std::filesystem::path libraryFile;
boundEntryPoints_t entry;

// Looks up one name in the loaded library and stores it under the slot's function type. The cast
// checks nothing, so name and slot must belong together. The first failure sets the problem text
// and later ones leave it alone. The caller holds bindingLock.
template <typename function_t>
bool bindEntryPoint(function_t& slot, const char* name, std::string& problem) {
  slot = reinterpret_cast<function_t>(library.getProc(name));
  if (slot == nullptr && problem.empty()) problem = std::string("Error: Can't Find ") + name;
  return slot != nullptr;
}

// The pointers are cleared before the library is freed, so that none is left pointing into
// unloaded code. The caller holds bindingLock.
void forgetEntryPoints() {
  entry = boundEntryPoints_t();
  library.free();
  libraryFile.clear();
}

}  // namespace

std::vector<std::filesystem::path> defaultD2xxLibraries() {
  return {vendorD2xxLibrary, std::filesystem::path(qvplatform::utf8FromWide(getProgramFolder())) / ownD2xxLibrary};
}

std::string loadFtdiLibrary() { return loadFtdiLibrary(defaultD2xxLibraries()); }

std::string loadFtdiLibrary(const std::vector<std::filesystem::path>& libraries) {
  std::lock_guard<std::mutex> guard(bindingLock);
  // The old binding goes even if nothing new loads afterwards, so a failed load leaves the process
  // unbound.
  forgetEntryPoints();
  for (const std::filesystem::path& candidate : libraries) {
    // The search ends at the first file that loads. If that one lacks an entry point, the load
    // fails and the next candidate is not tried.
    if (library.load(qvplatform::wideFromUtf8(candidate.string())) != nullptr) {
      libraryFile = candidate;
      break;
    }
  }
  if (!library.isLoaded()) return std::string("Error: Can't Load ") + vendorD2xxLibrary;

  // The order of the look-ups decides which missing entry point is named.
  std::string problem;
  // The chain stops at the first missing name, so the slots after it stay null.
  const bool complete =
      bindEntryPoint(entry.getQueueStatus, "FT_GetQueueStatus", problem) &&
      bindEntryPoint(entry.createFile, "FT_W32_CreateFile", problem) &&
      bindEntryPoint(entry.closeHandle, "FT_W32_CloseHandle", problem) &&
      bindEntryPoint(entry.readFile, "FT_W32_ReadFile", problem) &&
      bindEntryPoint(entry.writeFile, "FT_W32_WriteFile", problem) &&
      bindEntryPoint(entry.getLastError, "FT_W32_GetLastError", problem) &&
      bindEntryPoint(entry.getOverlappedResult, "FT_W32_GetOverlappedResult", problem) &&
      bindEntryPoint(entry.getDeviceInfoList, "FT_GetDeviceInfoList", problem) &&
      bindEntryPoint(entry.createDeviceInfoList, "FT_CreateDeviceInfoList", problem) &&
      bindEntryPoint(entry.cancelIo, "FT_W32_CancelIo", problem);
  // A half-bound library is no library: every call-through fails until a load succeeds.
  if (!complete) forgetEntryPoints();
  return problem;
}

void unloadFtdiLibrary() {
  std::lock_guard<std::mutex> guard(bindingLock);
  forgetEntryPoints();
}

bool isFtdiLibraryLoaded() {
  std::lock_guard<std::mutex> guard(bindingLock);
  // This slot is bound last, and only after all the others were found, so it alone stands for the
  // whole table.
  return entry.cancelIo != nullptr;
}

std::filesystem::path boundFtdiLibrary() {
  std::lock_guard<std::mutex> guard(bindingLock);
  return libraryFile;
}

namespace ftdi {

status_t FT_GetQueueStatus(handle_t device, dword_t* bytesInQueue) {
  // Each call-through tests its own slot, so a call without a library returns a failure instead of
  // jumping through a null pointer.
  return entry.getQueueStatus ? entry.getQueueStatus(device, bytesInQueue) : statusNotBound;
}

handle_t FT_W32_CreateFile(const char* name, dword_t access, dword_t shareMode, void* security,
                           dword_t creation, dword_t flags, handle_t templateFile) {
  // Gives the value that isValidHandle rejects, so opening a device fails in the same way as with
  // a library that finds none.
  if (!entry.createFile) return invalidHandle();
  return entry.createFile(name, access, shareMode, security, creation, flags, templateFile);
}

bool_t FT_W32_CloseHandle(handle_t device) {
  return entry.closeHandle ? entry.closeHandle(device) : 0;
}

bool_t FT_W32_ReadFile(handle_t device, void* buffer, dword_t bytesToRead, dword_t* bytesRead,
                       overlapped_t* overlapped) {
  return entry.readFile ? entry.readFile(device, buffer, bytesToRead, bytesRead, overlapped) : 0;
}

bool_t FT_W32_WriteFile(handle_t device, void* buffer, dword_t bytesToWrite,
                        dword_t* bytesWritten, overlapped_t* overlapped) {
  if (!entry.writeFile) return 0;
  return entry.writeFile(device, buffer, bytesToWrite, bytesWritten, overlapped);
}

dword_t FT_W32_GetLastError(handle_t device) {
  // With no library there is no stored error to ask for. This code differs from errorIoPending and
  // errorIoIncomplete, so a caller that checks for those takes the call as failed and does not
  // keep waiting.
  return entry.getLastError ? entry.getLastError(device) : errorInvalidHandle;
}

bool_t FT_W32_GetOverlappedResult(handle_t device, overlapped_t* overlapped,
                                  dword_t* bytesTransferred, bool_t wait) {
  if (!entry.getOverlappedResult) return 0;
  return entry.getOverlappedResult(device, overlapped, bytesTransferred, wait);
}

status_t FT_GetDeviceInfoList(deviceInfoNode_t* nodes, dword_t* count) {
  return entry.getDeviceInfoList ? entry.getDeviceInfoList(nodes, count) : statusNotBound;
}

status_t FT_CreateDeviceInfoList(dword_t* count) {
  return entry.createDeviceInfoList ? entry.createDeviceInfoList(count) : statusNotBound;
}

bool_t FT_W32_CancelIo(handle_t device) { return entry.cancelIo ? entry.cancelIo(device) : 0; }

}  // namespace ftdi
