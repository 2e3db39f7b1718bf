#pragma once
// A link server in small for the client connection tests: the printer emulator behind a
// master device, its client group, a listener on a free port and a stand-in manager; and a
// protocol client that can come from another address, standing for another computer.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fileSendParams.h"
#include "mfcStream.h"
#include "printerEmulator.h"
#include "qvmMasterDev.h"
#include "masterListener.h"
#include "printerClientGroup.h"
#include "qvmMasterSocket.h"
#include "waitUntil.h"

namespace qvtest {

inline constexpr int32_t testMachineNumber = 4321;
inline constexpr char otherComputer[] = "127.0.0.2";
inline constexpr char thisComputer[] = "127.0.0.1";

// A master device that reaches the printer emulator over TCP.
class emulatorMasterDev_t : public qvmMasterDev_t {
 public:
  emulatorMasterDev_t(int port, const qvplatform::sharedCriticalSection_t& lock,
                      std::unique_ptr<masterClientGroup_t> group);
  ~emulatorMasterDev_t() override;
  bool openDevice() override;
  void sendFirstMsg2device() override;
  bool pollReceived() override;

 private:
  struct link_t;
  int port;
  std::unique_ptr<link_t> link;
};

// What the link server's manager does for the sockets, for one printer.
class standInManager_t : public masterSocketManager_t {
 public:
  void attachClient(qvmMasterSocket_t& client, int32_t machineNumber) override;
  std::vector<machineHostIDname_t> getMachineList() const override;
  void postTextMessage(const textMessage_t& message) override;
  void writeLog(const std::wstring& text) override;
  void startJobMove(qvmMasterDev_t& from, int32_t jobId, const machineHostIDname_t& target,
                    bool move, const std::wstring& clientName, bool localClient) override;
  struct moveRequest_t {
    int32_t jobId;
    bool move;
    bool localClient;
    bool operator==(const moveRequest_t&) const = default;
  };

  basicSocket_t* listener = nullptr;
  qvmMasterDev_t* device = nullptr;
  std::mutex mutex;
  std::vector<textMessage_t> messages;
  std::vector<int32_t> movedJobs;
  std::vector<moveRequest_t> moveRequests;
};

class linkServer_t {
 public:
  // Starts the emulator, the device (waiting until its machine is known) and the listener.
  linkServer_t();
  ~linkServer_t();
  bool ready() const { return started; }
  int32_t port() const { return listenPort; }

  printerEmulator_t* emulator() { return emulatorProcess.get(); }
  qvmMasterDev_t& device() { return *masterDevice; }
  printerClientGroup_t& group() { return *clientGroup; }
  masterListener_t& listenerSocket() { return *listener; }
  standInManager_t manager;

 private:
  qvplatform::sharedCriticalSection_t lock;
  std::unique_ptr<printerEmulator_t> emulatorProcess;
  std::unique_ptr<masterListener_t> listener;
  printerClientGroup_t* clientGroup = nullptr;
  std::unique_ptr<qvmMasterDev_t> masterDevice;
  int32_t listenPort = 0;
  bool started = false;
};

// One answer of the server, read back.
struct answer_t {
  std::vector<uint8_t> bytes;
  // The first keyword, or "" when nothing came.
  std::wstring keyword() const;
  // The keywords up to and with "RESP" (the notices of a poll answer), else the first one.
  std::vector<std::wstring> noticeKeywords() const;
};

// A client of the link server speaking the protocol by hand.
class protocolClient_t {
 public:
  // Connects from the given source address to the server on this computer (at the address
  // it listens on).
  protocolClient_t(int32_t port, const char* fromAddress = thisComputer,
                   const char* toAddress = thisComputer);
  ~protocolClient_t();
  bool connected() const { return handle >= 0; }
  answer_t receive(int timeoutMs = 20000);
  answer_t request(outputStream_t& message);
  // Sends the message and reads no answer.
  bool sendOnly(outputStream_t& message);
  // Takes at most about this many bytes of answers into the connection before the server
  // must wait: a client that stops reading stalls the server's sends early.
  void limitReceiveBuffer(int bytes);
  answer_t request(protocolKeyword_t keyword);
  // Reads the greeting and connects; the connect answer.
  answer_t connect(bool control, const std::wstring& name, int32_t machine = 0,
                   double version = protocolVersion);
  // The printer's queue ("QUEUEINFO").
  std::vector<fileSendParams_t> queue();
  // A machine command wrapped in "CMND": length byte, code, arguments.
  answer_t command(const std::vector<uint8_t>& message);
  // True when the server closed the connection.
  bool seesEnd(int timeoutMs = 20000);

 private:
  int handle = -1;
};

// A job file of the hand-written fixture copied to the folder; a job for it that waits held.
std::filesystem::path copyJobFile(const std::filesystem::path& folder, const std::string& name);
fileSendParams_t heldJob(const std::filesystem::path& jobFile, const std::wstring& owner);
std::filesystem::path shareFolder();

// True while a thread of this process waits in the open of a FIFO for its other end.
bool aThreadWaitsInAFifoOpen();

}  // namespace qvtest
