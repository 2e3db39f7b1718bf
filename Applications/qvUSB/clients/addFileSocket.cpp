/*
 * Carries out a short exchange with another link server: greeting, connect, one request, one
 * answer. The base class runs the steps as messages arrive, and the derived classes supply the
 * request and read its answer. The calling thread sleeps in waitForResult until an event reports
 * the end. Results pass between the two sides under the lock given by the caller.
 */
#include "addFileSocket.h"

#include "peerLinkServer.h"
#include "protocolKeywords.h"
#include "listeningSettings.h"

using qvplatform::scopedLock_t;
using K = protocolKeyword_t;

peerServerConversation_t::peerServerConversation_t(int32_t machineNumber, std::wstring clientName,
                                                   const qvplatform::sharedCriticalSection_t& lock)
    : machineNumber(machineNumber), clientName(std::move(clientName)) {
  getLock() = lock;
  // A link server on an address of its own speaks from it: the other one sees which computer
  // asks.
  setSourceAddress(testListeningAddress());
}

peerServerConversation_t::~peerServerConversation_t() = default;

void peerServerConversation_t::finish(bool succeeded) {
  {
    // The result is stored before the event is set, so a woken waiter finds it. The lock is
    // released first, so that the waiter need not queue for it.
    scopedLock_t guard(getLock());
    result = succeeded;
  }
  doneEvent.set();
}

// Only wakes the waiter; result is still false, so the wait reports failure without running out
// its time.
void peerServerConversation_t::onConnectFailed() { doneEvent.set(); }

// The other server closed the connection before it answered.
void peerServerConversation_t::onDisconnect() { doneEvent.set(); }

// Picks the step from the keyword and requestSent. The greeting is answered with the connect, and
// an accepted connect with the request. Anything else ends the conversation: before the request it
// is a failure, after it takeAnswer judges it.
void peerServerConversation_t::processMessage() {
  getMessageEvent().reset();
  inputStream_t stream(getReceivedBytes(), getReceivedLength());
  std::wstring text;
  stream >> text;
  if (text == keywordText(K::OrvantaMachinesServer) && !requestSent) {
    outputStream_t connect;
    connect << keywordText(K::QVMnormalConnect) << machineNumber << clientName << protocolVersion;
    sendStream(connect);
    return;
  }
  if ((text == keywordText(K::QVMnormalConnect) || text == keywordText(K::QVMcontrolConnect)) &&
      !requestSent) {
    // Set before sending, so that the next message is treated as the answer, even if it repeats a
    // connect keyword.
    requestSent = true;
    sendRequest();
    return;
  }
  const bool succeeded = requestSent && takeAnswer(text, stream);
  finish(succeeded);
  disconnect();
}

bool peerServerConversation_t::waitForResult(uint32_t milliseconds, qvplatform::event_t* cancel) {
  if (cancel == nullptr) {
    doneEvent.wait(milliseconds);
  } else {
    qvplatform::event_t* events[] = {&doneEvent, cancel};
    qvplatform::waitForMultipleEvents(2, events, false, milliseconds);
  }
  // Which event ended the wait does not matter: after a timeout or a cancel, result is false
  // unless the answer has come in meanwhile. False therefore does not prove that the other server
  // did not act on the request.
  scopedLock_t guard(getLock());
  return result;
}

addFileSocket_t::addFileSocket_t(const std::wstring& host, int32_t port, int32_t machineNumber,
                                 const fileSendParams_t& job,
                                 const qvplatform::sharedCriticalSection_t& lock)
    : peerServerConversation_t(machineNumber, job.owner, lock), job(job) {
  // Connected only now: the answers reach members of this class.
  connect(host, port);
}

// Members are destroyed in reverse order, so threadStopper, declared last, goes before job and
// remoteJobId.
addFileSocket_t::~addFileSocket_t() = default;

int32_t addFileSocket_t::getRemoteJobId() {
  scopedLock_t guard(getLock());
  return remoteJobId;
}

void addFileSocket_t::sendRequest() {
  outputStream_t request;
  request << keywordText(K::LOCALSLICEFILE) << job;
  sendStream(request);
}

bool addFileSocket_t::takeAnswer(const std::wstring& keyword, inputStream_t& stream) {
  if (keyword != keywordText(K::ADDEDFILEINDEX)) return false;
  int32_t id = 0;
  stream >> id;
  // The id is stored before the base class sets the result, so a caller told of success can read
  // it at once.
  scopedLock_t guard(getLock());
  remoteJobId = id;
  return true;
}

queueInfoSocket_t::queueInfoSocket_t(const std::wstring& host, int32_t port, int32_t machineNumber,
                                     const std::wstring& clientName,
                                     const qvplatform::sharedCriticalSection_t& lock)
    : peerServerConversation_t(machineNumber, clientName, lock) {
  connect(host, port);
}

queueInfoSocket_t::~queueInfoSocket_t() = default;

std::vector<fileSendParams_t> queueInfoSocket_t::getQueue() {
  scopedLock_t guard(getLock());
  return queue;
}

void queueInfoSocket_t::sendRequest() {
  outputStream_t request;
  request << keywordText(K::QUEUEINFO);
  sendStream(request);
}

// The answer carries the same keyword as the request. The jobs are read into a local list without
// holding the lock, and a list that fails to read leaves queue as it was.
bool queueInfoSocket_t::takeAnswer(const std::wstring& keyword, inputStream_t& stream) {
  if (keyword != keywordText(K::QUEUEINFO)) return false;
  std::vector<fileSendParams_t> jobs;
  stream >> jobs;
  if (stream.isFailed()) return false;
  scopedLock_t guard(getLock());
  queue = std::move(jobs);
  return true;
}

// Blocks the caller for up to waitMs. The socket lives only for this call, so the remote job id is
// dropped with it.
bool handJobToPeer(const peerPrinter_t& peer, const fileSendParams_t& job,
                   const qvplatform::sharedCriticalSection_t& lock, uint32_t waitMs,
                   qvplatform::event_t* cancel) {
  addFileSocket_t socket(peer.host, peer.port, peer.machineNumber, job, lock);
  return socket.waitForResult(waitMs, cancel);
}

std::optional<std::vector<fileSendParams_t>> readPeerQueue(
    const peerPrinter_t& peer, const std::wstring& clientName,
    const qvplatform::sharedCriticalSection_t& lock, uint32_t waitMs, qvplatform::event_t* cancel) {
  queueInfoSocket_t socket(peer.host, peer.port, peer.machineNumber, clientName, lock);
  // No value means that the queue could not be learnt, whereas an empty list means that the other
  // server reported no jobs.
  if (!socket.waitForResult(waitMs, cancel)) return std::nullopt;
  return socket.getQueue();
}
