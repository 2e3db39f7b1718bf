#pragma once
// One printer's group of client connections: the connections the manager moved here from
// the listener, served on the printer's thread, and where the jobs and uploads of clients
// of other computers came from.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "masterDeviceLinks.h"
#include "qvmSocket.h"

class masterSocketManager_t;
class qvmMasterSocket_t;

// Where a job sent by a client of another computer came from: only that address, under that
// name, has job rights over it.
struct jobOrigin_t {
  std::string address;
  std::wstring owner;
};

class printerClientGroup_t : public qvmSocket_t, public masterClientGroup_t {
 public:
  static constexpr int32_t maxClientThreads = 25;

  // It shares the lock of the manager and its printers; the manager serves the connections
  // the group opens itself (the control-server link).
  explicit printerClientGroup_t(const qvplatform::sharedCriticalSection_t& lock,
                                masterSocketManager_t* manager = nullptr);
  ~printerClientGroup_t() override;

  int32_t getMaxChildThreads() override { return maxClientThreads; }

  // Takes a client connection into the group; anything else is closed.
  void adopt(std::unique_ptr<basicSocket_t> connection);

  void setDevice(qvmMasterDev_t& device) override;
  void serveClients() override;
  void setNotification(uint32_t notices) override;
  void releaseWaitingClients() override;
  bool forwardReplyToClient(const messageBuffer_t& reply) override;
  void detachAndDisconnect() override;
  void keepControlServerLink(const std::wstring& host, int32_t port, bool deviceConnected) override;
  void deleteClosedChildren() override;

  // Notes the origin of a job just queued; those of jobs no longer queued go.
  void noteJobOrigin(int32_t jobId, const jobOrigin_t& origin);
  bool isJobFrom(int32_t jobId, const jobOrigin_t& origin);
  // An uploaded job file of a client of another computer, which the slicing server will
  // hand back as a job of its own.
  void noteUploadOrigin(const std::wstring& path, const jobOrigin_t& origin);
  std::optional<jobOrigin_t> findUploadOrigin(const std::wstring& path);

 private:
  std::vector<qvmMasterSocket_t*> connections();

  masterSocketManager_t* manager;
  qvmMasterDev_t* device = nullptr;
  // The connection of the link to the control server, 0 when none.
  uint32_t controlLinkId = 0;
  // Held while the printer's thread serves its connections outside the server's lock, and by
  // any other thread that takes connections out (taken before the server's lock, never under).
  std::mutex servingMutex;
  std::map<int32_t, jobOrigin_t> jobOrigins;
  std::map<std::wstring, jobOrigin_t> uploadOrigins;
  qvplatform::threadStopper_t threadStopper{[this] { closeAll(); }};
};
