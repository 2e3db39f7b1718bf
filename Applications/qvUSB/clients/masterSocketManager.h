#pragma once
// What the client connections need of the link server's manager: attaching a client to a
// printer, the machine list of the greeting, text messages, the server log and job moves.

#include <cstdint>
#include <string>
#include <vector>

#include "machineHostIDname.h"
#include "textMessage.h"

class basicSocket_t;
class qvmMasterDev_t;
class qvmMasterSocket_t;

class masterSocketManager_t {
 public:
  virtual ~masterSocketManager_t() = default;
  // Moves the client from the listener into the group of the printer with this machine
  // number (0: the first connected printer); nothing when there is none
  // (`attachClientToDevice` does the move).
  virtual void attachClient(qvmMasterSocket_t& client, int32_t machineNumber) = 0;
  // The connected printers with a machine number, for the greeting and "DISCONNECT".
  virtual std::vector<machineHostIDname_t> getMachineList() const = 0;
  virtual void postTextMessage(const textMessage_t& message) = 0;
  // A line of the server log; callers end it with "\r\n".
  virtual void writeLog(const std::wstring& text) = 0;
  // Moves or copies a job to another printer, here or on another link server, on a thread
  // of its own; a move tests the client's job rights over the job once more.
  virtual void startJobMove(qvmMasterDev_t& from, int32_t jobId, const machineHostIDname_t& target,
                            bool move, const std::wstring& clientName, bool localClient) = 0;
};

// Takes the client out of the listener's children into the device's client group and
// attaches it there; false when the device has no group of client connections.
bool attachClientToDevice(basicSocket_t& listener, qvmMasterSocket_t& client,
                          qvmMasterDev_t& device);
