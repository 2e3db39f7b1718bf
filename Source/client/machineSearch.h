#pragma once
// Finding printers: every link server named in the server list, and the one on this
// computer, is asked for its machines through its greeting alone; and a text message handed
// to a link server the same way.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "handles.h"
#include "machineHostIDname.h"
#include "qvmSocket.h"

// One server's machines, read from its greeting; nothing is sent.
class enumMachinesSocket_t : public qvmSocket_t {
 public:
  static constexpr uint32_t doneWaitMs = 5000;

  enumMachinesSocket_t(const std::wstring& host, int32_t port);
  ~enumMachinesSocket_t() override;

  void processMessage() override;
  void onConnectFailed() override;

  std::vector<machineHostIDname_t> getMachines();
  bool isDone() { return doneEvent.isSet(); }
  bool waitDone(uint32_t milliseconds = doneWaitMs) { return doneEvent.wait(milliseconds); }

 private:
  std::wstring serverHost;
  std::mutex machinesMutex;
  std::vector<machineHostIDname_t> machines;
  qvplatform::event_t doneEvent{true, false};
};

// The hosts of the server list file: each line trimmed, empty lines skipped, a last line
// without a line end read; a host that equals one before it without regard to case, or
// that names this computer in any form (its name, the loopback name, an address of it), is
// left out.
std::vector<std::wstring> readSearchedServers(const std::wstring& listPath,
                                              const std::wstring& computerName);

class machineSearch_t {
 public:
  static constexpr size_t roomBelow = 10;
  static constexpr size_t roomGoneAbove = 20;

  // The list file of the base folder by default; the port is the link servers'.
  explicit machineSearch_t(std::wstring listPath = std::wstring(), int32_t port = 8722);
  ~machineSearch_t();

  void start();
  // Asks the search to end: it opens no further server and waits for none, and returns
  // without waiting itself. stop() also waits for the search's thread, which then ends at
  // once. The destructor stops the search.
  void requestStop();
  void stop();
  bool isStopRequested() const { return stopRequested.load(); }
  void reset();
  // Takes the machines of the servers that answered (all of them, waiting up to 5 s each,
  // when wait is set) into the results.
  void collectResults(bool wait);
  void pickSearchText();

  std::vector<machineHostIDname_t> getResults();
  bool isFinished();
  std::wstring getSearchText();
  size_t openSocketCount();
  qvplatform::event_t& getRoomEvent() { return roomEvent; }

 private:
  void run();
  void open(const std::wstring& host);
  void join();

  std::wstring listPath;
  int32_t port;
  std::mutex mutex;
  std::vector<machineHostIDname_t> results;
  bool finished = false;
  std::atomic<bool> stopRequested{false};
  std::wstring searchText;
  qvplatform::event_t roomEvent{true, true};
  std::vector<std::unique_ptr<enumMachinesSocket_t>> sockets;
  // Last: the search ends before the members it reaches go.
  std::thread thread;
};

// Hands one text to a link server: after its greeting "TEXTMESSAGE" with this computer's
// name, the user's name and the text; any answer counts as delivered.
class sendMessageSocket_t : public qvmSocket_t {
 public:
  sendMessageSocket_t(const std::wstring& host, const std::wstring& text, int32_t port);
  ~sendMessageSocket_t() override;

  void processMessage() override;
  void onConnectFailed() override;
  // True when the server answered the message within the time.
  bool wait(uint32_t milliseconds);

 private:
  std::wstring text;
  std::wstring clientName;
  bool sent = false;
  bool result = false;
  std::mutex stateMutex;
  qvplatform::event_t doneEvent{true, false};
};

bool sendTextMessage(const std::wstring& host, const std::wstring& text, int32_t port = 8722);
