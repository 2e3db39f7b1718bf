#pragma once
// Process signals as messages: a thread reads the blocked signals from a signal descriptor
// and posts the message given for each, so no program code runs inside a signal handler.

#include <cstdint>
#include <map>
#include <thread>

#include "messageTarget.h"

namespace qvplatform {

class signalForwarder_t {
 public:
  // Blocks these signals in the calling thread and in every thread it starts afterwards:
  // call it first thing in main, before any thread exists.
  static void blockSignals(const std::map<int, windowMessage_t>& messages);

  // Starts forwarding the signals (blocked before) to the target.
  signalForwarder_t(messageTarget_t& target, std::map<int, windowMessage_t> messages);
  ~signalForwarder_t();
  signalForwarder_t(const signalForwarder_t&) = delete;
  signalForwarder_t& operator=(const signalForwarder_t&) = delete;

  bool isForwarding() const { return signalFd >= 0; }

 private:
  void run();

  messageTarget_t& target;
  const std::map<int, windowMessage_t> messages;
  int signalFd = -1;
  int stopFd = -1;
  std::thread thread;
};

}  // namespace qvplatform
