#pragma once
// One machine of a link server as the clients list it.

#include <cstdint>
#include <string>

#include "serialisable.h"

class machineHostIDname_t : public serialisableRecord_t<machineHostIDname_t> {
 public:
  machineHostIDname_t() = default;
  machineHostIDname_t(std::wstring hostName, int32_t machineNumber, std::wstring machineName,
                      int32_t queueTime, int32_t mediaLeftAfterQueue);

  static const serialisableClass_t& runtimeClass();
  void Serialize(archive_t& archive) override;

  // The host is the loopback host name or this computer's upper-cased name, exactly.
  bool isThisComputer() const;

  std::wstring hostName;  // empty in the link server's own machine list
  int32_t machineNumber = 0;
  std::wstring machineName;
  int32_t queueTime = 0;            // seconds of the machine's queued work
  int32_t mediaLeftAfterQueue = 0;  // percent
};
