/*
 * Passes a printer choice or a close request between program instances through profile values,
 * which are reset once they have been read.
 */
#include "statusProfile.h"

void statusProfile_t::writeCloseFlag(bool close) const {
  profile.writeProfileString(kStatusOptionsSection, kStatusToCloseValue, close ? L"1" : L"0");
}

void statusProfile_t::writeChosenMachine(const statusArguments_t& arguments) const {
  profile.writeProfileString(kChosenMachineSection, kChosenNameValue, arguments.host);
  profile.writeProfileInt(kChosenMachineSection, kChosenIdValue, arguments.machineNumber);
  profile.writeProfileString(kChosenMachineSection, kChosenModelValue, arguments.modelName);
}

bool statusProfile_t::isCloseRequested() const {
  // A value that was never written reads as "0" and so as no request.
  if (profile.getProfileString(kStatusOptionsSection, kStatusToCloseValue, L"0") == L"0")
    return false;
  writeCloseFlag(false);
  return true;
}

chosenMachine_t statusProfile_t::takeChosenMachine() const {
  chosenMachine_t chosen;
  chosen.machine.hostName = profile.getProfileString(kChosenMachineSection, kChosenNameValue, L"");
  chosen.machine.machineNumber = profile.getProfileInt(kChosenMachineSection, kChosenIdValue, 0);
  chosen.modelName = profile.getProfileString(kChosenMachineSection, kChosenModelValue, L"");
  // All three values must be read before this call overwrites them with an empty name, ID 0 and an
  // empty model.
  writeChosenMachine(statusArguments_t{});
  return chosen;
}
