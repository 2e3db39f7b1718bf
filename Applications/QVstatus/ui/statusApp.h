#pragma once
// The status program's application: its start-up steps, the single running instance with
// its named event, and the hand-over of a second start's arguments through the profile.

#include <memory>
#include <string>
#include <vector>

#include "namedObjects.h"
#include "resourceLibrary.h"
#include "statusArguments.h"
#include "statusProfile.h"

class trayIcon_t;

inline constexpr wchar_t kStatusEventName[] = L"QV900 Status";
inline constexpr wchar_t kStatusResourceLibraryName[] = L"libstatusRes.so";

class statusApp_t {
 public:
  enum class startResult_t { noResources, handedOver, nothingToClose, runWindow };

  explicit statusApp_t(statusProfile_t profile = statusProfile_t()) : profile(std::move(profile)) {}

  // The steps up to the window, in their order; the window runs only for runWindow.
  // resourcePath: empty for the program folder's library.
  startResult_t initInstance(const std::vector<std::wstring>& arguments,
                             const std::wstring& resourcePath = std::wstring());
  // The whole program: the steps, then the window until it ends. The exit code.
  int run(const std::vector<std::wstring>& arguments);

  bool isCloseRequested() const { return profile.isCloseRequested(); }
  qvplatform::namedSystemEvent_t* getCloseEvent() { return closeEvent.get(); }
  const resourceLibrary_t& getResources() const { return resources; }
  const statusArguments_t& getArguments() const { return arguments; }

 private:
  statusProfile_t profile;
  resourceLibrary_t resources;
  statusArguments_t arguments;
  std::unique_ptr<qvplatform::namedSystemEvent_t> closeEvent;
};
