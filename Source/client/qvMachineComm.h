#pragma once
// The workbench's client device: its notifications become results that build threads wait on.

#include <cstdint>

#include "qvmClientDev.h"

// An event with the result that set it.
class resultEvent_t {
 public:
  explicit resultEvent_t(const qvplatform::sharedCriticalSection_t& lock) : lock(lock) {}

  void set(bool result);
  void reset();
  // The result when the event was set within the time; false when nothing set it.
  bool waitForResult(uint32_t milliseconds);
  // Something set a result, true or false.
  bool hasResult() { return event.isSet(); }

 private:
  qvplatform::sharedCriticalSection_t lock;
  qvplatform::event_t event{true, false};
  uint8_t result = 0;
};

class qvMachineComm : public qvmClientDev_t {
 public:
  qvMachineComm(qvplatform::messageTarget_t* ownerWindow,
                const qvplatform::sharedCriticalSection_t& sharedLock,
                const std::wstring& baseFolder, tickSource_t clock = tickSource_t());

  qvplatform::sharedCriticalSection_t resultLock;
  resultEvent_t connected{resultLock};
  resultEvent_t removed{resultLock};
  resultEvent_t fileAdded{resultLock};
  resultEvent_t usageReceived{resultLock};
  // The added job stands in the machine's queue and is ready.
  qvplatform::event_t jobActiveEvent{true, false};

  bool isSendPending() const;
  // The added job has left the machine: never while its listing after the add is awaited;
  // once a status taken after the job became active shows the model ended; else when the
  // queue no longer holds it.
  bool isJobGone();

 private:
  bool onNotify(uint32_t code);

  uint8_t sendPending = 0;
  // The status copy that the device holds when the job becomes active may be older than the
  // job, with the previous model's end flag still set.
  bool statusSinceActive = false;
  // Last: the device thread, which runs the callback, ends before the results go.
  qvplatform::threadStopper_t threadStopper{[this] { stopThread(); }};
};
