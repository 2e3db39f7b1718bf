/*
 * Asks the enumerator library for one page of names after another on the calling thread and hands
 * each usable name to the callback. Every page is requested by the last name of the one before, so
 * neighbouring pages overlap by one entry. Each buffer is given back to the library's own free
 * function before the next page is requested.
 */
#include "serverSearch.h"

#include "dynamicLibrary.h"
#include "serverEnumerator.h"
#include "textEncoding.h"

serverSearchResult_t searchNetworkServers(const std::wstring& libraryPath,
                                          qvplatform::event_t& stop,
                                          const std::wstring& thisComputer,
                                          const std::function<void(std::wstring)>& found) {
  qvplatform::dynamicLibrary_t library(libraryPath);
  if (!library.isLoaded()) return {serverSearchResult_t::failed, L"Network DLL is not found."};
  const auto enumerate = reinterpret_cast<qvmServerEnum_t>(library.getProc(serverEnumFunctionName));
  const auto release =
      reinterpret_cast<qvmServerEnumFree_t>(library.getProc(serverEnumFreeFunctionName));
  if (enumerate == nullptr || release == nullptr)
    return {serverSearchResult_t::failed, L"Network DLL is invalid"};

  std::string resumeName;
  bool firstPage = true;
  bool more = true;
  while (more) {
    if (stop.isSet()) return {serverSearchResult_t::stopped, {}};
    qvmServerInfo_t* buffer = nullptr;
    uint32_t entriesRead = 0, totalEntries = 0;
    const uint32_t result = enumerate(resumeName.c_str(), &buffer, &entriesRead, &totalEntries);
    more = result == ERROR_MORE_DATA;
    if (result != NERR_Success && result != ERROR_MORE_DATA) {
      // A failing call may still have set the buffer.
      if (buffer != nullptr) release(buffer);
      break;
    }
    // A later page starts with the name the previous one ended with.
    for (uint32_t i = firstPage ? 0 : 1; buffer != nullptr && i < entriesRead; ++i) {
      if (stop.isSet()) {
        release(buffer);
        return {serverSearchResult_t::stopped, {}};
      }
      const char* name = buffer[i].name;
      if (name != nullptr && *name != '\0') {
        std::wstring wide = qvplatform::wideFromUtf8(name);
        // The comparison is exact, so thisComputer must match the enumerator's spelling and case.
        if (wide != thisComputer) found(std::move(wide));
      }
      // With 100 names in pages of 64, the second page starts at the 64th name and holds 37
      // entries; skipping its first leaves 36 new ones.
      if (i + 1 == entriesRead) resumeName = name != nullptr ? name : "";
    }
    if (buffer != nullptr) release(buffer);
    // A page that brings nothing new would be asked for again and again.
    if (!firstPage && entriesRead <= 1) break;
    firstPage = false;
  }
  return {serverSearchResult_t::ended, {}};
}
