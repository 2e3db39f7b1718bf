#pragma once
// A client device's connection to a link server: it answers the greeting, keeps what the
// connect answer granted, and turns every server message into the device's data.

#include <atomic>
#include <memory>
#include <string>

#include "fileSendParams.h"
#include "messageBuffer.h"
#include "qvmSocket.h"

class qvmClientDev_t;

// The version this client sends in its connect request; a server that serves only newer
// clients is refused.
inline constexpr double workbenchClientVersion = 12.21;
inline constexpr double statusProgramClientVersion = 12.2;

// What handleServerMessage tells the device.
enum serverMessageResult_t : int {
  serverMessageNothingAnswered = 0,
  serverMessageAnswered = 1,
  serverMessageWaitAndResend = 2,
};

class qvmClientSocket_t : public qvmSocket_t {
 public:
  static constexpr int32_t replyBufferCapacity = 32768;
  // The machine reply that follows "RESP".
  static constexpr int32_t machineReplyBytes = 64;
  static constexpr int32_t uploadBlockBytes = 31743;

  qvmClientSocket_t(bool controlWanted, double clientVersion);
  // A connection that a listener accepted and a device adopts.
  qvmClientSocket_t(int acceptedHandle, basicSocket_t* listener, bool controlWanted,
                    double clientVersion);

  // The peer is a link server in either case: its messages are answers, never requests.
  bool readsRequests() override { return false; }
  void onConnect() override { everConnected = true; }

  // Runs on the device thread once the socket has signalled a message.
  int handleServerMessage(qvmClientDev_t& device);
  // The same for bytes in hand.
  int handleServerMessage(qvmClientDev_t& device, const uint8_t* bytes, int32_t length);

  // The machine reply of the last "RESP"; empty after any other message.
  const messageBuffer_t& getReplyBuffer() const { return replyBuffer; }
  bool hasControlAccess() const { return controlAccess.load(); }
  void setMachineNumber(int32_t number) { machineNumber = number; }
  int32_t getMachineNumber() const { return machineNumber; }
  // Read by the device's owners as well as its thread.
  bool isEstablished() const { return established.load(); }
  // The TCP connection was made at some time, whatever became of it.
  bool hasEverConnected() const { return everConnected.load(); }
  const std::wstring& getClientName() const { return clientName; }
  double getClientVersion() const { return clientVersion; }

  // Opens the job's local file (its second name) and builds "REMOTEQVMFILE"; false, and
  // nothing built, when the file cannot be read. A previous upload is dropped.
  bool startUpload(const fileSendParams_t& job, outputStream_t& request);
  // The next block of the upload, or "FINISHQVMFILESEND" once the file is sent; false when
  // no upload is pending.
  bool nextUploadRequest(outputStream_t& request);
  // Percent of the upload sent; -1 before any upload.
  int getUploadProgress() const;
  bool isUploadPending() const;

 private:
  int handleGreeting(qvmClientDev_t& device, inputStream_t& in);
  int handleConnectAnswer(qvmClientDev_t& device, inputStream_t& in, bool control);
  // The notices that may stand in front of an answer, in the order the server writes them;
  // the keyword that follows them is left in `keyword`.
  void handleNotices(qvmClientDev_t& device, inputStream_t& in, std::wstring& keyword);
  int handleTerminal(qvmClientDev_t& device, inputStream_t& in, const std::wstring& keyword);
  void sendConnectRequest();

  std::atomic<bool> controlAccess;
  std::wstring clientName;
  double clientVersion;
  messageBuffer_t replyBuffer{replyBufferCapacity};
  int32_t machineNumber = 0;
  std::atomic<bool> everConnected{false};
  std::atomic<bool> established{false};
  std::unique_ptr<fileSendParams_t> pendingUpload;
  int uploadProgress = -1;
  // Last: the socket's threads end before the members they reach go.
  qvplatform::threadStopper_t threadStopper{[this] { closeAll(); }};
};
