#pragma once
// The printer emulator: one emulated machine behind a TCP listener, one host connection at
// a time (the newest wins; the machine's state survives), 64-byte messages each way, the
// message log and the faults asked for on the command line, in the control file or here.

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "emulatedMachine.h"
#include "emulatorFaults.h"
#include "messageLog.h"

struct emulatorOptions_t {
  std::string address = "127.0.0.1";
  // 0 picks a free port.
  int port = 1222;
  machineSettings_t machine;
  std::string logPath;
  // A text file of fault lines that the emulator reads as they are appended.
  std::string controlPath;
  std::vector<std::string> faults;
};

class printerEmulator_t {
 public:
  // A message cut short: bytes that wait this long for the rest are refused.
  static constexpr int shortMessageMs = 200;

  explicit printerEmulator_t(emulatorOptions_t options);
  ~printerEmulator_t();
  printerEmulator_t(const printerEmulator_t&) = delete;
  printerEmulator_t& operator=(const printerEmulator_t&) = delete;

  // Listens, applies the command line's faults and starts serving; false with the problem.
  bool start(std::string* problem);
  void stop();
  // The port listened on, once started.
  int port() const { return port_; }

  // Thread-safe; false with the problem when the line is no fault.
  bool applyFault(const std::string& line, std::string* problem = nullptr);

  // Copies taken under the emulator's lock.
  machineJobState_t jobState();
  machineMessageBlock_t statusRecord();
  parameterWords_t parameterMemory();
  bool hasConnection();
  int connectionsAccepted();

 private:
  struct pendingReply_t {
    uint64_t dueMs;
    machineReply_t reply;
  };

  uint64_t nowMs() const;
  void run();
  void acceptConnection(uint64_t now);
  void readConnection(uint64_t now);
  void takeMessage(const uint8_t* bytes, uint64_t now);
  void sendDueReplies(uint64_t now);
  void readControlFile();
  void applyParsedFault(const emulatorFault_t& fault, const std::string& line, uint64_t now);
  void closeConnection(const std::string& why);

  emulatorOptions_t options_;
  const uint64_t startTick_;
  std::mutex mutex_;
  emulatedMachine_t machine_;
  messageLog_t log_;
  int listener_ = -1;
  int connection_ = -1;
  std::atomic<int> port_{0};
  int accepted_ = 0;
  std::vector<uint8_t> gathered_;
  uint64_t lastByteMs_ = 0;
  std::deque<pendingReply_t> replies_;
  int delayMs_ = 0;
  uint64_t silentUntilMs_ = 0;
  std::vector<emulatorFault_t> blockTriggers_;
  bool dropRequested_ = false;
  // The next status request gets the other kind of status reply.
  bool outOfStep_ = false;
  // Command 12 gets no answer.
  bool usageWithheld_ = false;
  size_t controlOffset_ = 0;
  std::string controlPartial_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};
