/*
 * Puts one qvmClientDev_t behind the serviceDevice_t interface, so that the control program and
 * its batches reach the printer without depending on the client class. The methods pass their
 * calls on to that device; awaitFreshStatus adds logic of its own, a question followed by a timed
 * wait on the device's status count. The owner window is handed over at construction, and the
 * destructor stops the device's thread. Other code gets an object only through
 * makeClientServiceDevice, since the class is local to this file.
 */
#include <chrono>
#include <memory>
#include <thread>

#include "machineCommands.h"
#include "monotonicClock.h"

#include "serviceDevice.h"
#include "sharedLock.h"
#include "sharedNames.h"

namespace {

constexpr int freshStatusLookMs = 5;

class clientServiceDevice_t : public serviceDevice_t {
 public:
  explicit clientServiceDevice_t(qvplatform::messageTarget_t* owner)
      : device(nullptr, qvplatform::sharedCriticalSection_t(), getBaseFolder()) {
    device.setOwnerWindow(owner);
  }
  // Runs before the member is destroyed, so the thread is told to stop while the device it works
  // on still exists.
  ~clientServiceDevice_t() override { device.stopThread(); }

  void connect(int32_t machineNumber, int32_t port) override {
    device.connect(L"", machineNumber, true, port);
  }
  bool isConnected() const override { return device.isConnected(); }
  void reset() override { device.reset(); }
  void stop() override { device.stopThread(); }
  void requestControlAccess() override { device.requestControlAccess(); }
  std::vector<machineHostIDname_t> getMachinesList() const override {
    return device.getServerData().getMachineList();
  }
  machineStatus_t getMachineStatus() const override { return device.getMachineStatus(); }
  int getMachineMode() const override { return device.getMachineMode(); }
  bool isModelActive() const override { return device.isModelActive(); }
  std::wstring getMachineName() const override { return device.getMachineName(); }
  std::wstring getMachineStateText() const override { return device.getMachineStateText(); }
  int getCurrentTool() const override { return device.getCurrentTool(); }
  int32_t getParamValue(const machineParam_t& param) const override {
    return device.getParamValue(param);
  }
  bool isDoorOpen() const override { return device.isDoorOpen(); }
  int32_t nanoToSteps(int axis, int32_t nanometres) const override {
    return device.nanoToSteps(axis, nanometres);
  }
  int32_t getMachineNumber() const override { return device.getMachineNumber(); }
  std::wstring getDailyLogsFolder() const override {
    return device.getMachineFolders().getDailyLogsFolder();
  }
  void sendCommand(uint8_t code) override { device.sendCommand(code); }
  void sendCommandWithArgs(uint8_t code, int type1, uint32_t value1, int type2,
                           uint32_t value2) override {
    device.sendCommandWithArgs(code, type1, value1, type2, value2);
  }
  void resetUsageCounter(uint8_t counter) override { device.sendResetUsageCounter(counter); }
  void pause() override { device.pause(); }
  void pauseFromMode(int mode) override { device.pauseFromMode(mode); }
  commandWaitResult_t sendCommandAndWait(uint8_t code, int type1, uint32_t value1, int type2,
                                         uint32_t value2, uint32_t waitMs) override {
    return device.sendCommandAndWait(code, type1, value1, type2, value2, waitMs);
  }
  bool awaitFreshStatus(uint32_t waitMs) override {
    // The count must be read before the question goes out: read afterwards, a quick answer could
    // already be in it and the loop would wait for a second one. With 7 held here, the first look
    // that finds 8 ends the wait.
    const uint64_t before = device.getStatusCount();
    device.sendCommand(cmdStatusRequest);
    const uint32_t start = qvplatform::tickCount();
    while (device.getStatusCount() == before) {
      // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives
      // 32 ms. The count is compared first, so a status that came in during the last sleep still
      // counts, even at the limit.
      if (qvplatform::tickCount() - start >= waitMs) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(freshStatusLookMs));
    }
    return true;
  }
  bool sendFile(const std::wstring& path, int32_t jobOption, int32_t deleteAfterBuild,
                const std::wstring& sourceModelFile, int32_t firstLayer, uint32_t lastLayer,
                int32_t blocksToSkip, int32_t startTime, const std::wstring& owner) override {
    return device.sendFile(path, jobOption, deleteAfterBuild, sourceModelFile, firstLayer,
                           lastLayer, blocksToSkip, startTime, owner);
  }

 private:
  qvmClientDev_t device;
};

}  // namespace

std::unique_ptr<serviceDevice_t> makeClientServiceDevice(qvplatform::messageTarget_t* owner) {
  return std::make_unique<clientServiceDevice_t>(owner);
}
