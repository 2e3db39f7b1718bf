#pragma once
// The link server's listening socket: each accepted connection becomes a client connection,
// which waits among its children until the manager moves it into a printer's group.

#include <cstdint>
#include <memory>

#include "masterSocketManager.h"
#include "qvmSocket.h"

class masterListener_t : public qvmSocket_t {
 public:
  static constexpr int32_t maxClientThreads = 25;

  // It shares the lock of the manager and its printers.
  masterListener_t(masterSocketManager_t* manager, const qvplatform::sharedCriticalSection_t& lock);
  ~masterListener_t() override;

  int32_t getMaxChildThreads() override { return maxClientThreads; }
  std::unique_ptr<basicSocket_t> createChildSocket(int handle) override;

 private:
  masterSocketManager_t* manager;
  qvplatform::threadStopper_t threadStopper{[this] { closeAll(); }};
};
