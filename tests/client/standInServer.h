#pragma once
// A link server in miniature for the client tests, on the system's own sockets: it greets,
// attaches a client to its one machine, answers "CMND" with its pending notices and a
// 64-byte machine reply, and answers other requests as the test says.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "machineHostIDname.h"
#include "mfcStream.h"
#include "protocolKeywords.h"
#include "qvmSocket.h"

namespace clienttest {

struct standInScript_t {
  double oldestClientServed = 1.0;
  double serverVersion = 12.21;
  int32_t machineNumber = 3;
  std::wstring machineName = L"Alpha";
  // Answer the connect request with "DISCONNECT" and the machine list, then close.
  bool refuseConnect = false;
  // Answer every connect request with view-only access.
  bool viewOnly = false;
};

// What one connection sent: its keyword and the bytes of the whole message.
struct receivedRequest_t {
  int connection;
  std::wstring keyword;
  std::vector<uint8_t> bytes;
};

class standInServer_t {
 public:
  // Writes the answer to a request that is neither a connect request nor "CMND"; the
  // stream is positioned behind the keyword. Without one, requests are answered "OK".
  using requestHandler_t = std::function<void(const std::wstring& keyword, inputStream_t& request,
                                              outputStream_t& answer)>;

  explicit standInServer_t(int32_t port, standInScript_t script = {});
  ~standInServer_t();

  // On the loopback address, or on that one address instead.
  void start(const std::wstring& address = L"");
  // Serves a client that listens, as a link server does that connects out to its control
  // server: the connection is made from here.
  void connectTo(const std::wstring& host, int32_t port);
  // Closes the listener and every connection.
  void stop();

  int32_t getPort() const { return port; }
  void setRequestHandler(requestHandler_t handler);
  // Notices that every connection writes in front of its next machine reply.
  void addNotices(uint32_t bits);
  // The 60-byte status the machine reports.
  void setStatus(const std::array<uint8_t, 60>& status);
  void setStatusField(size_t offset, uint32_t value, int bytes);
  // A field of the 52-byte usage record the machine reports.
  void setUsageField(size_t offset, uint32_t value, int bytes);

  // The next machine commands of this code are answered "WAITFORCONNECTION" (the polls that
  // go out meanwhile are answered as usual).
  void answerWaitForConnection(uint8_t code, int times);

  int connectionCount();
  std::vector<receivedRequest_t> requests();
  // The machine commands received, each as [length][code][arguments].
  std::vector<std::vector<uint8_t>> machineCommands();
  int countRequests(const std::wstring& keyword);

  class connection_t;
  // Used by the connections.
  struct shared_t;

 private:
  int32_t port;
  std::shared_ptr<shared_t> shared;
  std::unique_ptr<qvmSocket_t> listener;
};

}  // namespace clienttest
