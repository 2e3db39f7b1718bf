#include "samePrinter.h"

#include "sharedNames.h"
#include "systemInfo.h"
#include "textUtilities.h"

namespace {

bool namesThisComputer(const std::wstring& upperCaseHost) {
  return upperCaseHost.empty() || upperCaseHost == toUpper(loopbackHostName) ||
         upperCaseHost == toUpper(getComputerName());
}

}  // namespace

bool isSamePrinter(const machineHostIDname_t& a, const machineHostIDname_t& b) {
  if (a.machineNumber != b.machineNumber) return false;
  const std::wstring hostA = toUpper(a.hostName);
  const std::wstring hostB = toUpper(b.hostName);
  return hostA == hostB || (namesThisComputer(hostA) && namesThisComputer(hostB));
}
