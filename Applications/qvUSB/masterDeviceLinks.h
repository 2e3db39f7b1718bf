#pragma once
// What a printer of the link server reaches beyond its machine: the group of client
// connections attached to it and the manager that owns it.

#include <cstdint>
#include <string>

#include "messageBuffer.h"

class qvmMasterDev_t;

// Notices set in every attached client; a client learns them with its next poll.
enum clientNotice_t : uint32_t {
  noticeNewLogText = 0x1,
  noticeDeviceReopened = 0x2,
  noticeQueueChanged = 0x4,
  noticeErrorHistory = 0x8,
  noticeMachineName = 0x10,
  noticeFileSenderInfo = 0x20,
  noticeModelInfo = 0x40,
  noticePausingUser = 0x80,
  noticeModelEnded = 0x100,
  noticeParameterMemory = 0x200,
  noticeFirmwareVersion = 0x400,
  noticeTimeEstimate = 0x800,
};

// The client connections of one printer; their requests run on the printer's thread. This
// group serves nobody: the client connections fill it in.
class masterClientGroup_t {
 public:
  virtual ~masterClientGroup_t() = default;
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
