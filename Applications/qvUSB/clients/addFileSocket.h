#pragma once
// The link server as a client of another link server: hands a job over to one of its
// printers ("LOCALSLICEFILE"), or reads that printer's queue ("QUEUEINFO") to learn whether a
// job handed over late arrived after all.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fileSendParams.h"
#include "handles.h"
#include "qvmSocket.h"

// One conversation with another link server about one of its printers: the greeting, the
// connect as a view-only client, then one request and its answer.
class peerServerConversation_t : public qvmSocket_t {
 public:
  static constexpr uint32_t answerWaitMs = 12000;

  ~peerServerConversation_t() override;

  void onConnectFailed() override;
  void onDisconnect() override;
  void processMessage() override;

  // Waits up to the time for the conversation to end, or for the cancel event when one is
  // given; true when the other server gave the answer hoped for.
  bool waitForResult(uint32_t milliseconds = answerWaitMs, qvplatform::event_t* cancel = nullptr);

 protected:
  // The derived class connects once its own members are made.
  peerServerConversation_t(int32_t machineNumber, std::wstring clientName,
                           const qvplatform::sharedCriticalSection_t& lock);
  // The request, sent once the other server has accepted the connect.
  virtual void sendRequest() = 0;
  // The answer to the request; true when it is the one hoped for.
  virtual bool takeAnswer(const std::wstring& keyword, inputStream_t& stream) = 0;

 private:
  void finish(bool succeeded);

  int32_t machineNumber;
  std::wstring clientName;
  qvplatform::event_t doneEvent{true, false};
  bool result = false;
  bool requestSent = false;
  // Last: the socket's threads end before the members they reach go.
  qvplatform::threadStopper_t threadStopper{[this] { closeAll(); }};
};

// Hands a job over to a printer of another link server; connects at once.
class addFileSocket_t : public peerServerConversation_t {
 public:
  addFileSocket_t(const std::wstring& host, int32_t port, int32_t machineNumber,
                  const fileSendParams_t& job, const qvplatform::sharedCriticalSection_t& lock);
  ~addFileSocket_t() override;
  // The job id the other server gave the job; 0 until it answered "ADDEDFILEINDEX".
  int32_t getRemoteJobId();

 protected:
  void sendRequest() override;
  bool takeAnswer(const std::wstring& keyword, inputStream_t& stream) override;

 private:
  fileSendParams_t job;
  int32_t remoteJobId = 0;
  qvplatform::threadStopper_t threadStopper{[this] { closeAll(); }};
};

// Reads the queue of a printer of another link server; connects at once.
class queueInfoSocket_t : public peerServerConversation_t {
 public:
  queueInfoSocket_t(const std::wstring& host, int32_t port, int32_t machineNumber,
                    const std::wstring& clientName, const qvplatform::sharedCriticalSection_t& lock);
  ~queueInfoSocket_t() override;
  // The jobs of the answer; empty until it came.
  std::vector<fileSendParams_t> getQueue();

 protected:
  void sendRequest() override;
  bool takeAnswer(const std::wstring& keyword, inputStream_t& stream) override;

 private:
  std::vector<fileSendParams_t> queue;
  qvplatform::threadStopper_t threadStopper{[this] { closeAll(); }};
};
