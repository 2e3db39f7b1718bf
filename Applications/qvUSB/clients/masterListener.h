#pragma once
// The link server's listening socket: each accepted connection becomes a client connection,
// which waits among its children until the manager moves it into a printer's group.

#include <cstdint>
#include <memory>

#include "connectionLimits.h"
#include "masterSocketManager.h"
#include "qvmSocket.h"

class masterListener_t : public qvmSocket_t {
 public:
  // The connections not yet attached are held to the limits of connectionLimits_t, which
  // keep places for this computer's clients; this only bounds the threads.
  static constexpr int32_t maxClientThreads = connectionLimits_t::maxConnections;

  // It shares the lock of the manager and its printers.
  masterListener_t(masterSocketManager_t* manager, const qvplatform::sharedCriticalSection_t& lock);
  ~masterListener_t() override;

  int32_t getMaxChildThreads() override { return maxClientThreads; }
  // None when the peer's address or the server has as many connections as it takes.
  std::unique_ptr<basicSocket_t> createChildSocket(int handle) override;
  const std::shared_ptr<connectionLimits_t>& getLimits() const { return limits; }

 private:
  masterSocketManager_t* manager;
  // Shared with the connections, which may outlive the listener in their printers' groups.
  std::shared_ptr<connectionLimits_t> limits = std::make_shared<connectionLimits_t>();
  qvplatform::threadStopper_t threadStopper{[this] { closeAll(); }};
};
