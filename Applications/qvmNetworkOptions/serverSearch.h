#pragma once
// The enumeration of the network's computers, page by page, through the enumerator library.

#include "handles.h"

#include <functional>
#include <string>

struct serverSearchResult_t {
  enum outcome_t { ended, failed, stopped };
  outcome_t outcome = ended;
  std::wstring errorText;  // failed: "Network DLL is not found." or "Network DLL is invalid"
};

// Loads the library at the path, hands every name but this computer's to found, and stops
// as soon as stop is set (checked before each call and each entry). A failing call of the
// enumerator ends the search as if it had ended.
serverSearchResult_t searchNetworkServers(const std::wstring& libraryPath,
                                          qvplatform::event_t& stop,
                                          const std::wstring& thisComputer,
                                          const std::function<void(std::wstring)>& found);
