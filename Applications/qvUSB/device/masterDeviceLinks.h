#pragma once
// What a printer of the link server reaches beyond its machine: the group of client
// connections attached to it and the manager that owns it.

#include <cstdint>
#include <string>

#include "messageBuffer.h"
#include "protocolKeywords.h"

class qvmMasterDev_t;

// Notices set in every attached client; a client learns them with its next poll. The bits
// are the protocol's; these names say what the device saw.
inline constexpr uint32_t noticeNewLogText = noticeNewLog;
inline constexpr uint32_t noticeDeviceReopened = noticeReopened;
inline constexpr uint32_t noticeErrorHistory = noticeErrorLog;
inline constexpr uint32_t noticeFileSenderInfo = noticeNewFileSender;
inline constexpr uint32_t noticeModelInfo = noticeNewModelInfo;
inline constexpr uint32_t noticePausingUser = noticePauseUser;
inline constexpr uint32_t noticeParameterMemory = noticeNVM;
inline constexpr uint32_t noticeFirmwareVersion = noticeEmbeddedVersion;

// The client connections of one printer; their requests run on the printer's thread. This
// group serves nobody: the client connections fill it in.
class masterClientGroup_t {
 public:
  virtual ~masterClientGroup_t() = default;
  // The printer the group belongs to, told once when the printer is made.
  virtual void setDevice(qvmMasterDev_t& device) { (void)device; }
  // The attached clients' requests, run on the device thread.
  virtual void serveClients() {}
  virtual void setNotification(uint32_t notices) { (void)notices; }
  // Clients waiting for an answer of the machine get one when the connection is lost.
  virtual void releaseWaitingClients() {}
  // True when the reply answers a client's raw command and went back to that client.
  virtual bool forwardReplyToClient(const messageBuffer_t& reply) {
    (void)reply;
    return false;
  }
  virtual void detachAndDisconnect() {}
  // Keeps one connection of the group linked out to a control server, served like any
  // client: one that still runs stays; an ended one is deleted and, while the printer is
  // connected, a new one connects to host and port.
  virtual void keepControlServerLink(const std::wstring& host, int32_t port, bool deviceConnected) {
    (void)host;
    (void)port;
    (void)deviceConnected;
  }
  // Deletes the connections that have ended; run by the manager's timer.
  virtual void deleteClosedChildren() {}
};

// The manager that owns the printers.
class masterDeviceManager_t {
 public:
  virtual ~masterDeviceManager_t() = default;
  // Asked when a machine reports its number for the first time; false refuses it.
  virtual bool onMachineConnected(qvmMasterDev_t& device) = 0;
  // A line of the link server's own log.
  virtual void writeLog(const std::wstring& line) = 0;
};
