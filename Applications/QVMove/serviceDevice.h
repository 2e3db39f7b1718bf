#pragma once
// What the control program asks of its printer, so that tests put a fake printer in place of
// the client device. The real one is a qvmClientDev_t connected to the link server on this
// computer.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "machineHostIDname.h"
#include "machineParamTable.h"
#include "machineRecords.h"
#include "messageTarget.h"
#include "qvmClientDev.h"

class serviceDevice_t {
 public:
  virtual ~serviceDevice_t() = default;

  // This computer's link server, with control access.
  virtual void connect(int32_t machineNumber, int32_t port) = 0;
  virtual bool isConnected() const = 0;
  virtual void reset() = 0;
  virtual void stop() = 0;
  virtual void requestControlAccess() = 0;
  virtual std::vector<machineHostIDname_t> getMachinesList() const = 0;

  virtual machineStatus_t getMachineStatus() const = 0;
  virtual int getMachineMode() const = 0;
  virtual bool isModelActive() const = 0;
  virtual std::wstring getMachineName() const = 0;
  virtual std::wstring getMachineStateText() const = 0;
  virtual int getCurrentTool() const = 0;
  virtual int32_t getParamValue(const machineParam_t& param) const = 0;
  virtual bool isDoorOpen() const = 0;
  virtual int32_t nanoToSteps(int axis, int32_t nanometres) const = 0;
  // The number the machine reports (0 before its first status) and its daily logs' folder.
  virtual int32_t getMachineNumber() const = 0;
  virtual std::wstring getDailyLogsFolder() const = 0;

  virtual void sendCommand(uint8_t code) = 0;
  virtual void sendCommandWithArgs(uint8_t code, int type1, uint32_t value1, int type2,
                                   uint32_t value2) = 0;
  virtual void resetUsageCounter(uint8_t counter) = 0;
  virtual void pause() = 0;
  // The pause as from that mode, whatever the status held shows.
  virtual void pauseFromMode(int mode) = 0;
  virtual commandWaitResult_t sendCommandAndWait(uint8_t code, int type1, uint32_t value1,
                                                 int type2, uint32_t value2, uint32_t waitMs) = 0;
  // Asks the machine for its status and waits until one arrives after the question; false
  // when none came within the time.
  virtual bool awaitFreshStatus(uint32_t waitMs) = 0;
  virtual bool sendFile(const std::wstring& path, int32_t jobOption, int32_t deleteAfterBuild,
                        const std::wstring& sourceModelFile, int32_t firstLayer,
                        uint32_t lastLayer, int32_t blocksToSkip, int32_t startTime,
                        const std::wstring& owner) = 0;
};

// Makes the program's device with its notifications going to the window.
using serviceDeviceFactory_t =
    std::function<std::unique_ptr<serviceDevice_t>(qvplatform::messageTarget_t* owner)>;

// The real printer: a client device of its own with a new lock, for the machines' data
// folder of this user.
std::unique_ptr<serviceDevice_t> makeClientServiceDevice(qvplatform::messageTarget_t* owner);
