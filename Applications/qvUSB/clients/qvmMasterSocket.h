#pragma once
// One client connection of the link server: its peer, rights and flags, and its requests,
// which run on the thread of the printer it is attached to. The listener (masterListener_t)
// accepts it; a printer's group (printerClientGroup_t) serves it.
//
// The socket's thread and the printer's thread both reach the connection: what both reach
// (printer, group, name, rights, version, notices, flags) is read and written under the
// connection's lock; the peer and settings are set once on connecting, before any request is
// read; the upload being received is the printer thread's alone.

#include <cstdint>
#include <memory>
#include <string>

#include "clientRights.h"
#include "connectionLimits.h"
#include "masterSocketManager.h"
#include "printerClientGroup.h"
#include "protocolKeywords.h"
#include "qvmSocket.h"
#include "serialisable.h"

class fileSendParams_t;

class qvmMasterSocket_t : public qvmSocket_t {
 public:
  static constexpr double firstClientVersion = 2.11;
  static constexpr uint32_t newClientNotices = 0xC45;
  static constexpr int32_t uploadBlockLimit = 31744;
  // The uploads of other computers not yet sliced hold together at most this many times one
  // upload's cap.
  static constexpr int64_t remoteUploadsQuotaFactor = 4;
  static constexpr int32_t machineCommandLimit = 64;
  // Kind of a queued machine message that a client sent; its second kind is the client's id.
  static constexpr int32_t clientCommandKind = 1;
  static constexpr uint16_t slicerCommandFirmware = 1012;

  // A client that reads none of its answers for this long is dropped.
  static constexpr uint32_t sendDeadlineMs = 10000;
  // A client accepted by the listener must ask to connect within this long.
  static constexpr uint32_t connectRequestDeadlineMs = 5000;

  // A client accepted by the listener; the ticket counts it against its address's limits.
  qvmMasterSocket_t(masterSocketManager_t* manager, int acceptedHandle, basicSocket_t* listener,
                    std::unique_ptr<connectionLimits_t::ticket_t> ticket = nullptr);
  // A connection this server opens itself: the link to a control server.
  explicit qvmMasterSocket_t(masterSocketManager_t* manager);
  ~qvmMasterSocket_t() override;

  void onConnect() override;
  void processMessage() override;
  uint32_t getSendDeadlineMs() override { return sendDeadlineMs; }
  uint32_t getMessageDeadlineMs() override;
  void onSendTimedOut() override;
  bool readsRequests() override { return true; }

  void sendKeyword(protocolKeyword_t keyword);
  void writeNotifications(outputStream_t& stream);
  void forwardMachineReply(const messageBuffer_t& reply);
  // Takes up the message received, on the device thread.
  void processRequest();
  void attachTo(qvmMasterDev_t* device, printerClientGroup_t* group);
  qvmMasterDev_t* getAttachedDevice();
  // Attached to a printer: no longer counted as waiting for its connect request.
  void markAttached();
  printerClientGroup_t* getGroup();
  uint32_t getConnectionId() const { return connectionId; }
  uint32_t getPendingNotices();
  void addNotices(uint32_t notices);
  // True when the client waited for a machine reply; it waits no more.
  bool takeWaitingForReply();
  const clientPeer_t& getPeer() const { return peer; }
  bool isLocalClient() const { return peer.sameUser; }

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
  // Gives back this connection's part of the quota of other computers' uploads.
  void releaseUploadQuota();
  jobOrigin_t ownOrigin();
  bool hasControl();
  // Job rights over a job: any for a local client, else its own jobs from its address.
  bool mayChangeJob(int32_t jobId);
  bool pathAllowed(const std::wstring& path) const;
  void log(const std::wstring& text);

  masterSocketManager_t* manager;
  qvmMasterDev_t* attachedDevice = nullptr;
  printerClientGroup_t* group = nullptr;
  std::wstring name;
  bool controlFlag = false;
  double clientVersion = firstClientVersion;
  uint32_t pendingNotices = newClientNotices;
  bool errorLogWish = false;
  bool waitingForReply = false;
  uint32_t connectionId;
  clientPeer_t peer;
  clientSettings_t settings;
  // This computer, or one the settings name: decided once on connecting, never on a request.
  bool mayHaveControl = false;
  // Accepted by the listener, not a link this server opened.
  const bool fromListener = false;
  std::unique_ptr<connectionLimits_t::ticket_t> ticket;
  // The job file being received, and its bytes so far.
  std::unique_ptr<serialisable_t> pendingObject;
  int64_t uploadedBytes = 0;
  // Of those, the bytes counted against the quota of other computers' uploads.
  int64_t remoteUploadBytes = 0;
  // The upload was handed to the slicing server: a second finish would start another one.
  bool uploadFinished = false;
  qvplatform::threadStopper_t threadStopper{[this] { closeAll(); }};
};
