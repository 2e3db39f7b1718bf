#pragma once
// The status program's profile values, through which a second start hands its printer and
// model, or its close request, to the running instance.

#include <string>

#include "applicationProfile.h"
#include "machineHostIDname.h"
#include "statusArguments.h"

inline constexpr wchar_t kStatusOptionsSection[] = L"Options";
inline constexpr wchar_t kStatusToCloseValue[] = L"To Close?";
inline constexpr wchar_t kChosenMachineSection[] = L"Chosen Machine";
inline constexpr wchar_t kChosenNameValue[] = L"Name";
inline constexpr wchar_t kChosenIdValue[] = L"ID";
inline constexpr wchar_t kChosenModelValue[] = L"Model";

struct chosenMachine_t {
  machineHostIDname_t machine;
  std::wstring modelName;
};

class statusProfile_t {
 public:
  explicit statusProfile_t(qvplatform::applicationProfile_t profile = {})
      : profile(std::move(profile)) {}

  void writeCloseFlag(bool close) const;
  // Name, then ID, then Model.
  void writeChosenMachine(const statusArguments_t& arguments) const;
  // Any text but "0" is a request; it is answered by writing "0" back.
  bool isCloseRequested() const;
  // The values are used once: they read empty (and 0) afterwards.
  chosenMachine_t takeChosenMachine() const;

 private:
  qvplatform::applicationProfile_t profile;
};
