/*
 * Stores and reads back one machine of a link server's list, and tells whether its host is this
 * computer.
 */
#include "machineHostIDname.h"

#include <utility>

#include "archive.h"
#include "sharedNames.h"
#include "systemInfo.h"

machineHostIDname_t::machineHostIDname_t(std::wstring hostName_, int32_t machineNumber_,
                                         std::wstring machineName_, int32_t queueTime_,
                                         int32_t mediaLeftAfterQueue_)
    : hostName(std::move(hostName_)),
      machineNumber(machineNumber_),
      machineName(std::move(machineName_)),
      queueTime(queueTime_),
      mediaLeftAfterQueue(mediaLeftAfterQueue_) {}

const serialisableClass_t& machineHostIDname_t::runtimeClass() {
  static const serialisableClass_t cls{
      "machineHostIDname_t", 1,
      [] { return std::unique_ptr<serialisable_t>(new machineHostIDname_t); }};
  return cls;
}

void machineHostIDname_t::Serialize(archive_t& archive) {
  if (archive.isStoring()) {
    // The numbers go first, then the two texts. The reading branch takes them in the same order,
    // so a change to one branch needs the same change in the other.
    archive << machineNumber << queueTime << mediaLeftAfterQueue << hostName << machineName;
  } else if (archive.checkSchema(1)) {
    // Reached only when checkSchema accepts 1; otherwise the fields keep what they held.
    archive >> machineNumber >> queueTime >> mediaLeftAfterQueue;
    hostName = readWstring(archive);
    machineName = readWstring(archive);
  }
}

bool machineHostIDname_t::isThisComputer() const {
  return hostName == loopbackHostName || hostName == getComputerName();
}
