/*
 * Stands in for the printer behind serviceDevice_t: a test loads its state through the setters,
 * the dialog reads that state through the overridden getters, and sends are appended to one list
 * the test compares. One mutex guards the state and the list, since a worker thread can send while
 * the test thread sets or reads. Notifications are posted to the owner, not called directly, so
 * nothing reaches the dialog until the event loop runs.
 */
#pragma once
// A printer for the control program's tests: state set by the test, every command recorded,
// and notifications posted to the dialog as the client device posts them.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "basicComm.h"
#include "qvmCommDev.h"
#include "serviceDevice.h"

namespace controltest {

// Everything after the kind has a default, so {"pause"} gives a record whose other fields are zero
// or empty.
struct sentCommand_t {
  sentCommand_t(std::string kind, int code = 0, int width1 = 0, uint32_t value1 = 0,
                int width2 = 0, uint32_t value2 = 0, std::wstring path = std::wstring())
      : kind(std::move(kind)), code(code), width1(width1), value1(value1), width2(width2),
        value2(value2), path(std::move(path)) {}
  std::string kind;  // "command", "pause", "pause from", "wait", "reset counter", "file"
  // Also carries the mode of a "pause from" and the counter of a "reset counter"; it stays 0 for
  // "pause" and "file".
  int code;
  int width1;
  uint32_t value1;
  int width2;
  uint32_t value2;
  std::wstring path;
  // Compares every field, so an expected record must also match the zeros of arguments the call
  // does not use.
  bool operator==(const sentCommand_t&) const = default;
};

class fakeServiceDevice_t : public serviceDevice_t {
 public:
  explicit fakeServiceDevice_t(qvplatform::messageTarget_t* owner) : owner(owner) {}

  // What the machine does when it is paused: the mode it reports then, or 0 to stay put.
  int modeAfterPause = 5;
  // Returned by sendCommandAndWait only when neither silentClock nor onWait is set.
  commandWaitResult_t waitResult = commandWaitResult_t::answered;
  // Milliseconds a command that waits takes, on the worker thread.
  int waitTakesMs = 0;
  // A machine that never reports a command done: the wait lasts its whole time by this
  // clock, which the test moves.
  std::function<uint32_t()> silentClock;
  // What the machine does with a command that waits, in place of waitResult; set before the
  // thread that sends starts.
  std::function<commandWaitResult_t(const sentCommand_t&)> onWait;

  // Writes the byte that getMachineMode reads back. It posts nothing: the test notifies the dialog
  // itself when the dialog should look.
  void setMode(int mode) {
    std::lock_guard guard(mutex);
    status.bytes[50] = static_cast<uint8_t>(mode);
  }
  // Stores the layer low byte first: 300 (0x012C) puts 0x2C in byte 36 and 0x01 in byte 37, and -1
  // puts 0xFF in both.
  void setLayer(int16_t layer) {
    std::lock_guard guard(mutex);
    status.bytes[36] = static_cast<uint8_t>(layer);
    status.bytes[37] = static_cast<uint8_t>(static_cast<uint16_t>(layer) >> 8);
  }
  // Writes four bytes, lowest first, so 1001 (0x3E9) becomes E9 03 00 00. The offset is not
  // checked: offset + 3 must lie inside the status bytes.
  void setStatusInt(size_t offset, int32_t value) {
    std::lock_guard guard(mutex);
    for (int i = 0; i < 4; ++i)
      status.bytes[offset + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
  }
  void setStatusByte(size_t offset, uint8_t value) {
    std::lock_guard guard(mutex);
    status.bytes[offset] = value;
  }
  void setMachineNumber(int32_t number) { std::lock_guard g(mutex); machineNumber = number; }
  void setDailyLogsFolder(std::wstring folder) {
    std::lock_guard g(mutex);
    dailyLogsFolder = std::move(folder);
  }
  void setModelActive(bool active) { std::lock_guard g(mutex); modelActive = active; }
  void setDoorOpen(bool open) { std::lock_guard g(mutex); doorOpen = open; }
  void setTool(int value) { std::lock_guard g(mutex); tool = value; }
  void setConnected(bool value) { std::lock_guard g(mutex); connected = value; }
  void setParam(const machineParam_t& param, int32_t value) {
    std::lock_guard g(mutex);
    parameters[param.getIndex()] = value;
  }
  void setMachines(std::vector<machineHostIDname_t> list) {
    std::lock_guard g(mutex);
    machines = std::move(list);
  }
  void setStateText(std::wstring text) { std::lock_guard g(mutex); stateText = std::move(text); }
  void setName(std::wstring text) { std::lock_guard g(mutex); name = std::move(text); }
  // The device's notification, as its thread posts it.
  void notify(uint32_t code) { owner->post(deviceNotificationMessage, code, 0); }

  // Returns a copy made under the lock, so a test can walk through it while a worker goes on
  // sending.
  std::vector<sentCommand_t> sent() const {
    std::lock_guard g(mutex);
    return commands;
  }
  // Empties only the command list; the counts of resets, access requests and fresh statuses run
  // on.
  void clearSent() {
    std::lock_guard g(mutex);
    commands.clear();
  }
  int connectedMachine = -1;
  int connectedPort = -1;
  int resets = 0;
  int accessRequests = 0;
  bool stopped = false;

  // Only notes the arguments. What isConnected answers is set by setConnected alone and starts as
  // true.
  void connect(int32_t machineNumber, int32_t port) override {
    connectedMachine = machineNumber;
    connectedPort = port;
  }
  bool isConnected() const override { std::lock_guard g(mutex); return connected; }
  void reset() override { ++resets; }
  void stop() override { stopped = true; }
  void requestControlAccess() override { ++accessRequests; }
  std::vector<machineHostIDname_t> getMachinesList() const override {
    std::lock_guard g(mutex);
    return machines;
  }
  // Copies the whole status under one lock, so a caller never sees a layer or integer half written
  // by a setter.
  machineStatus_t getMachineStatus() const override { std::lock_guard g(mutex); return status; }
  int getMachineMode() const override { std::lock_guard g(mutex); return status.bytes[50]; }
  bool isModelActive() const override { std::lock_guard g(mutex); return modelActive; }
  std::wstring getMachineName() const override { std::lock_guard g(mutex); return name; }
  std::wstring getMachineStateText() const override {
    std::lock_guard g(mutex);
    return stateText;
  }
  int getCurrentTool() const override { std::lock_guard g(mutex); return tool; }
  int32_t getParamValue(const machineParam_t& param) const override {
    std::lock_guard g(mutex);
    return parameters[param.getIndex()];
  }
  bool isDoorOpen() const override { std::lock_guard g(mutex); return doorOpen; }
  // Feeder steps of 1,000 nm, rounded to the nearest.
  int32_t nanoToSteps(int axis, int32_t nanometres) const override {
    // From zero up, adding half a step rounds to the nearest: 1499 nm gives 1 step, 1500 nm gives
    // 2. Axes other than 4 get their value back unchanged.
    return axis == 4 ? (nanometres + 500) / 1000 : nanometres;
  }
  int32_t getMachineNumber() const override { std::lock_guard g(mutex); return machineNumber; }
  std::wstring getDailyLogsFolder() const override {
    std::lock_guard g(mutex);
    return dailyLogsFolder;
  }
  // Returns at once. Code 1 is answered by a status notification, with the status left as the test
  // set it; other codes are only recorded.
  void sendCommand(uint8_t code) override {
    record({"command", code});
    // A status request in mode 5 brings a status in mode 5.
    if (code == 1) notify(notifyStatusReceived);
  }
  void sendCommandWithArgs(uint8_t code, int type1, uint32_t value1, int type2,
                           uint32_t value2) override {
    record({"command", code, type1, value1, type2, value2});
  }
  void resetUsageCounter(uint8_t counter) override { record({"reset counter", counter}); }
  // record and setMode each take the mutex themselves, and std::mutex is not recursive, so this
  // method must not hold it around them.
  void pause() override {
    record({"pause"});
    if (modeAfterPause != 0) {
      // The mode changes before the notification is posted, because the handler reads the status
      // when it runs and would otherwise find the old mode.
      setMode(modeAfterPause);
      notify(notifyStatusReceived);
    }
  }
  void pauseFromMode(int mode) override {
    record({"pause from", mode});
    if (modeAfterPause != 0) {
      setMode(modeAfterPause);
      notify(notifyStatusReceived);
    }
  }
  // Blocks the calling thread without holding the mutex, so the test can still change the state
  // meanwhile. The command is recorded before the wait, which lets a test see that it was sent
  // while it is still pending. silentClock takes precedence over onWait, and onWait over
  // waitResult.
  commandWaitResult_t sendCommandAndWait(uint8_t code, int type1, uint32_t value1, int type2,
                                         uint32_t value2, uint32_t waitMs) override {
    record({"wait", code, type1, value1, type2, value2});
    lastWaitMs = waitMs;
    if (waitTakesMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(waitTakesMs));
    if (silentClock) {
      const uint32_t start = silentClock();
      // The unsigned difference stays right when the clock wraps: from 0xFFFFFFFF to 4 it is 5.
      // The loop ends only once the clock has moved on by waitMs.
      while (silentClock() - start < waitMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return commandWaitResult_t::timedOut;
    }
    // Runs on the sending thread with the mutex free, so the callback may call the setters or
    // block until the test releases it.
    if (onWait) return onWait(sentCommand_t("wait", code, type1, value1, type2, value2));
    return waitResult;
  }
  // The status the test set is always the newest, unless the machine sends none.
  bool awaitFreshStatus(uint32_t) override {
    ++freshStatusAsked;
    return freshStatusArrives;
  }
  std::atomic<int> freshStatusAsked{0};
  std::atomic<bool> freshStatusArrives{true};
  bool sendFile(const std::wstring& path, int32_t jobOption, int32_t deleteAfterBuild,
                const std::wstring& sourceModelFile, int32_t firstLayer, uint32_t lastLayer,
                int32_t blocksToSkip, int32_t startTime, const std::wstring& owner) override {
    // Keeps the numbers of the latest call only, in this order; the path of each call stays in the
    // command list. A last layer of 0xFFFFFFFF is stored as -1.
    fileArguments = {jobOption, deleteAfterBuild, firstLayer, static_cast<int32_t>(lastLayer),
                     blocksToSkip, startTime};
    fileTexts = {sourceModelFile, owner};
    record({"file", 0, 0, 0, 0, 0, path});
    return true;
  }
  std::vector<int32_t> fileArguments;
  std::vector<std::wstring> fileTexts;
  uint32_t lastWaitMs = 0;

 private:
  // Takes the lock itself, so callers must not already hold it.
  void record(sentCommand_t command) {
    std::lock_guard g(mutex);
    commands.push_back(std::move(command));
  }

  qvplatform::messageTarget_t* owner;
  // Mutable so that the const getters can lock it too.
  mutable std::mutex mutex;
  machineStatus_t status;
  bool modelActive = false;
  bool doorOpen = false;
  bool connected = true;
  int tool = 255;
  std::wstring name = L"Printer";
  std::wstring stateText = L"PAUSED";
  int32_t machineNumber = 0;
  std::wstring dailyLogsFolder;
  parameterWords_t parameters{};
  std::vector<machineHostIDname_t> machines;
  std::vector<sentCommand_t> commands;
};

}  // namespace controltest
