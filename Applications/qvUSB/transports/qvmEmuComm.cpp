#include "qvmEmuComm.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

using qvplatform::scopedLock_t;

qvmEmuComm_t::qvmEmuComm_t(qvplatform::messageTarget_t* ownerWindow, masterDeviceManager_t* manager,
                           int32_t port, const std::wstring& address,
                           const qvplatform::sharedCriticalSection_t& sharedLock,
                           const std::wstring& baseFolder,
                           std::unique_ptr<masterClientGroup_t> clients, tickSource_t clock)
    : qvmMasterDev_t(ownerWindow, emulatedPeriodicInterval, sharedLock, baseFolder, manager,
                     std::move(clients), std::move(clock)),
      port(port),
      address(address),
      wakeHandle(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

qvmEmuComm_t::~qvmEmuComm_t() {
  stopThread();
  socket.reset();
  if (wakeHandle >= 0) close(wakeHandle);
}

void qvmEmuComm_t::wakeThread() {
  const uint64_t one = 1;
  if (wakeHandle >= 0) (void)!write(wakeHandle, &one, sizeof one);
}

bool qvmEmuComm_t::start() {
  {
    scopedLock_t guard(lock);
    if (started || socket) return false;
    started = true;
  }
  startThread();
  return true;
}

bool qvmEmuComm_t::openDevice() {
  {
    scopedLock_t guard(lock);
    counters.repliesReceived = 0;
    counters.lastReplyTime = 0;
  }
  lastOpenTick = now();
  socket = std::make_unique<tcpTransport_t>();
  socket->setWakeHandle(wakeHandle);
  socket->open(address, port);
  noteEvent(L"Connecting to " + getConnectionText());
  return true;
}

void qvmEmuComm_t::sendFirstMsg2device() {
  if (!socket || !socket->isConnected()) return;
  writeFirstMessage(*socket);
}

bool qvmEmuComm_t::pollReceived() {
  {
    scopedLock_t guard(lock);
    receivePollTick = now();
  }
  if (!socket) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return false;
  }
  // Idle, the wait lasts until the next status poll is due; anything queued for the device
  // cuts it short, so a long wait costs no answer time.
  const uint32_t wait =
      std::clamp(msUntilStatusPoll(), emulatedPeriodicInterval, idleWaitLimitMs);
  if (socket->isConnected() && receiveFrom(*socket, wait)) return true;
  // A refused connect ends at once on this computer: the ended connection stays until the
  // pause is over, so that opening again does not spin and flood the window with notices.
  if (!socket->hasEnded() || now() - lastOpenTick < reconnectPauseMs) {
    // A connect still in progress has no reply to wait for yet.
    if (!socket->isConnected()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return false;
  }
  socket.reset();
  noteEvent(L"Connection lost: " + getConnectionText());
  setConnectionState(0);
  deviceChangedEvent.set();
  notify(notifyEmulatedConnectionLost);
  return false;
}

void qvmEmuComm_t::onReplyTimeout() { deviceChangedEvent.set(); }

void qvmEmuComm_t::reset() {
  bool reconnect = false;
  {
    scopedLock_t guard(lock);
    reconnect = started;
  }
  // The device thread alone touches the connection: it opens the new one on its next pass.
  if (reconnect) deviceChangedEvent.set();
  qvmMasterDev_t::reset();
}

std::wstring qvmEmuComm_t::getConnectionText() {
  return L"TCP/IP - Address: " + address + L" Port: " + std::to_wstring(port);
}
