#pragma once
// A stand-in for a link server on another computer, on a loopback address of its own: it
// greets, accepts a view-only connect to its one printer, takes "LOCALSLICEFILE" and answers
// "QUEUEINFO", and can refuse jobs, answer late or not at all.

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fileSendParams.h"

namespace qvtest {

class peerStandIn_t {
 public:
  struct behaviour_t {
    bool refuseJobs = false;  // "ADDFILEERROR", as a full queue answers
    bool silent = false;      // greets and accepts the connect, then answers nothing
    int answerDelayMs = 0;    // the job is queued at once, its answer comes this much later
  };
  struct printer_t {
    int32_t machineNumber = 0;
    std::function<int32_t(const fileSendParams_t&)> addJob;
    std::function<std::vector<fileSendParams_t>()> queue;
  };

  // host: the name by which the peer's share is named; share: its share folder.
  peerStandIn_t(std::string address, std::wstring host, std::wstring share, printer_t printer,
                behaviour_t behaviour);
  ~peerStandIn_t();
  peerStandIn_t(const peerStandIn_t&) = delete;
  peerStandIn_t& operator=(const peerStandIn_t&) = delete;

  // On that port, or on a free one (0).
  bool start(int32_t port = 0);
  int32_t port() const { return port_; }

  std::vector<std::wstring> receivedPaths();
  std::vector<std::wstring> connectKeywords();
  int queueQueries() const { return queries; }
  int connectionCount() const { return connections; }
  // Connections the other side has closed (or that ended with the stand-in).
  int endedConnectionCount() const { return endedConnections; }

 private:
  void acceptLoop();
  void serve(int handle);
  bool receiveMessage(int handle, std::vector<uint8_t>& message);
  void answer(int handle, const std::vector<uint8_t>& message);
  void pause(int milliseconds);

  const std::string address;
  const std::wstring host;
  const std::wstring share;
  const printer_t printer;
  const behaviour_t behaviour;
  int listener = -1;
  int32_t port_ = 0;
  std::atomic<bool> stopping{false};
  std::atomic<int> queries{0};
  std::atomic<int> connections{0};
  std::atomic<int> endedConnections{0};
  std::mutex mutex;
  std::vector<std::wstring> paths;
  std::vector<std::wstring> connects;
  std::vector<int> handles;
  std::list<std::thread> servers;
  std::thread acceptor;
};

}  // namespace qvtest
