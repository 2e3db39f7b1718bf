#pragma once
// The link server's side of the TCP connections: the listener, one client connection, or one
// printer's group of client connections, whose requests run on the printer's thread.

#include <cstdint>
#include <map>
#include <string>

#include "clientRights.h"
#include "masterDeviceLinks.h"
#include "masterSocketManager.h"
#include "protocolKeywords.h"
#include "qvmSocket.h"

class fileSendParams_t;

class qvmMasterSocket_t : public qvmSocket_t, public masterClientGroup_t {
 public:
  static constexpr int32_t maxClientThreads = 25;
  static constexpr double firstClientVersion = 2.11;
  static constexpr uint32_t newClientNotices = 0xC45;
  static constexpr int32_t uploadBlockLimit = 31744;
  static constexpr int32_t machineCommandLimit = 64;
  // Kind of a queued machine message that a client sent; its second kind is the client's id.
  static constexpr int32_t clientCommandKind = 1;
  static constexpr uint16_t slicerCommandFirmware = 1012;

  // The listener, or a printer's group of client connections.
  qvmMasterSocket_t(masterSocketManager_t* manager, const qvplatform::sharedCriticalSection_t& lock);
  // A client accepted by the listener.
  qvmMasterSocket_t(masterSocketManager_t* manager, int acceptedHandle, basicSocket_t* listener);
  ~qvmMasterSocket_t() override;

  int32_t getMaxChildThreads() override { return maxClientThreads; }
  void onConnect() override;
  void processMessage() override;
  std::unique_ptr<basicSocket_t> createChildSocket(int handle) override;
  bool readsRequests() override { return true; }

  // One client connection.
  void sendKeyword(protocolKeyword_t keyword);
  void writeNotifications(outputStream_t& stream);
  void forwardMachineReply(const messageBuffer_t& reply);
  // Takes up the message received, on the device thread.
  void processRequest();
  void attachTo(qvmMasterDev_t* device, qvmMasterSocket_t* group);
  qvmMasterDev_t* getAttachedDevice();
  uint32_t getConnectionId() const { return connectionId; }
  uint32_t getPendingNotices();
  const clientPeer_t& getPeer() const { return peer; }
  bool isLocalClient() const { return peer.sameUser; }

  // A printer's group.
  void setDevice(qvmMasterDev_t& device) override;
  void serveClients() override;
  void setNotification(uint32_t notices) override;
  void releaseWaitingClients() override;
  bool forwardReplyToClient(const messageBuffer_t& reply) override;
  void detachAndDisconnect() override;
  void deleteClosedChildren() override { basicSocket_t::deleteClosedChildren(); }
  void notifyNewLog() { setNotification(noticeNewLog); }
  void notifyReopened() { setNotification(noticeReopened); }
  void notifyQueueChanged() { setNotification(noticeQueueChanged); }
  void notifyErrorLog() { setNotification(noticeErrorLog); }
  void notifyMachineName() { setNotification(noticeMachineName); }
  void notifyFileSender() { setNotification(noticeNewFileSender); }
  void notifyModelInfo() { setNotification(noticeNewModelInfo); }
  void notifyPausingUser() { setNotification(noticePauseUser); }
  void notifyModelEnded() { setNotification(noticeModelEnded); }
  void notifyNVM() { setNotification(noticeNVM); }
  void notifyVersionString() { setNotification(noticeEmbeddedVersion); }
  void notifyTimeEstimate() { setNotification(noticeTimeEstimate); }

  // Where a job sent by a client of another computer came from: only that address, under
  // that name, has job rights over it.
  struct jobOrigin_t {
    std::string address;
    std::wstring owner;
  };
  void noteJobOrigin(int32_t jobId, const jobOrigin_t& origin);
  bool isJobFrom(int32_t jobId, const jobOrigin_t& origin);
  // An uploaded job file of a client of another computer, which the slicing server will
  // hand back as a job of its own.
  void noteUploadOrigin(const std::wstring& path, const jobOrigin_t& origin);
  const jobOrigin_t* findUploadOrigin(const std::wstring& path);

 private:
  // The keyword's entry in the table; unusedKeyword for any text that is none.
  static protocolKeyword_t keywordId(const std::wstring& text);
  void handleConnectRequest(inputStream_t& stream, protocolKeyword_t keyword);
  void sendAnswer(outputStream_t& stream) { sendStream(stream); }
  void handleMachineCommand(inputStream_t& stream);
  bool applyParameterWrite(const uint8_t* bytes, int32_t count);
  void parametersChangedByClient(bool save);
  void handleRequest(protocolKeyword_t keyword, inputStream_t& stream);
  // The requests, each answering the client.
  void addJob(inputStream_t& stream);
  void startUpload(inputStream_t& stream);
  void receiveUploadBlock(inputStream_t& stream);
  void finishUpload();
  void relaySlicerStatus();
  void cancelBuild(inputStream_t& stream);
  void moveJob(inputStream_t& stream, bool move);
  fileSendParams_t* pendingUpload();
  void dropUpload(bool deleteFile);
  jobOrigin_t ownOrigin() const { return {peer.address, name}; }
  // Job rights over a job: any for a local client, else its own jobs from its address.
  bool mayChangeJob(int32_t jobId);
  bool pathAllowed(const std::wstring& path) const;
  void log(const std::wstring& text);

  masterSocketManager_t* manager;
  qvmMasterDev_t* attachedDevice = nullptr;
  qvmMasterSocket_t* group = nullptr;
  double clientVersion = firstClientVersion;
  uint32_t pendingNotices = newClientNotices;
  bool errorLogWish = false;
  bool waitingForReply = false;
  uint32_t connectionId;
  clientPeer_t peer;
  clientSettings_t settings;
  int64_t uploadedBytes = 0;
  // The group's: jobs and uploads of clients of other computers.
  std::map<int32_t, jobOrigin_t> jobOrigins;
  std::map<std::wstring, jobOrigin_t> uploadOrigins;
  qvplatform::threadStopper_t threadStopper{[this] { closeAll(); }};
};
