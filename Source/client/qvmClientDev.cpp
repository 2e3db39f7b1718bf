/*
 * Runs the machine device's message exchange over a socket to a link server, either one that it
 * dials itself or one that a listener accepted and handed over. Public calls mostly leave flags
 * and data under the shared lock, such as reconnect and pendingJob, which the device thread picks
 * up in step() and pollReceived(). Messages leave one at a time, and the sent one stays at the
 * head of the queue while its reply is awaited. When a link fails, reset() raises reconnect for a
 * dialled connection but just tells the owner of an adopted one.
 */
#include "qvmClientDev.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include "linkServerEndpoint.h"
#include "parameterMemory.h"
#include "parameterUnits.h"
#include "sharedNames.h"
#include "socketRequestStream.h"
#include "systemInfo.h"
#include "textEncoding.h"
#include "winadds.h"

using qvplatform::scopedLock_t;

namespace {

void sleepMs(uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace

// This first socket is a placeholder that is never dialled; replaceSocket() or
// attachAcceptedSocket() puts another in its place.
qvmClientDev_t::qvmClientDev_t(qvplatform::messageTarget_t* ownerWindow,
                               const qvplatform::sharedCriticalSection_t& sharedLock,
                               const std::wstring& baseFolder, double clientVersion,
                               tickSource_t clock)
    : qvmCommDev_t(ownerWindow, periodicIntervalMs, sharedLock, baseFolder, std::move(clock)),
      layerRecords(sharedLock),
      clientVersion(clientVersion),
      serverData(sharedLock),
      socket(std::make_unique<qvmClientSocket_t>(false, clientVersion)) {}

qvmClientDev_t::~qvmClientDev_t() {
  // The thread is stopped before the socket it uses goes.
  stopThread();
  std::unique_ptr<qvmClientSocket_t> old;
  {
    scopedLock_t guard(lock);
    old = std::move(socket);
  }
  releaseSocket(std::move(old));
}

// True means that the request was taken, not that the link is up: the device thread dials in its
// next step. An empty host means this computer. The call is refused while a connection is open.
bool qvmClientDev_t::connect(const std::wstring& toHost, int32_t machineNumber, bool wantControl,
                             int32_t toPort) {
  {
    scopedLock_t guard(lock);
    if (socket && socket->isConnected()) return false;
    machineNumberWanted = machineNumber;
    controlWanted = wantControl;
    host = toHost.empty() ? std::wstring(loopbackHostName) : toHost;
    port = toPort;
    reconnect = true;
  }
  if (isRunning()) return true;
  return start();
}

namespace {

// A connection that a listener accepted is the listener's to end.
void leaveRefused(std::unique_ptr<qvmClientSocket_t> refused) {
  // Giving up the pointer without deleting leaves the socket alive for its listener. One without a
  // parent is destroyed when this function returns.
  if (refused && refused->getParent() != nullptr) static_cast<void>(refused.release());
}

}  // namespace

// Takes over an open connection, so host, port and control access are read from the socket instead
// of being dialled. A refusal leaves this device as it was. The old socket is swapped out under
// the lock but released after it, since releaseSocket() calls into a listener.
bool qvmClientDev_t::attachAcceptedSocket(std::unique_ptr<qvmClientSocket_t> accepted) {
  if (!accepted) return false;
  if (isRunning()) {
    leaveRefused(std::move(accepted));
    return false;
  }
  std::unique_ptr<qvmClientSocket_t> old;
  {
    scopedLock_t guard(lock);
    if (socket && socket->isConnected()) {
      leaveRefused(std::move(accepted));
      return false;
    }
    old = std::move(socket);
    socket = std::move(accepted);
    adopted = true;
    socketEndReported = false;
    host = socket->getHost();
    port = socket->getPort();
    controlWanted = socket->hasControlAccess();
    // Before the thread starts, whose link check reads it.
    lastConnectTime = now();
  }
  releaseSocket(std::move(old));
  return start();
}

bool qvmClientDev_t::usesConnectionOf(const basicSocket_t* listener) const {
  scopedLock_t guard(lock);
  // A dialled socket has no parent, so without the null check it would match a null listener.
  return socket && listener != nullptr && socket->getParent() == listener;
}

void qvmClientDev_t::releaseSocket(std::unique_ptr<qvmClientSocket_t> old) {
  if (!old) return;
  // An adopted connection may still be listed by the listener that accepted it; then the
  // listener's hold on it is the one that ends it.
  if (basicSocket_t* listener = old->getParent()) {
    // When the listener still lists the socket, held and old own the same object. Old then lets
    // go, and held deletes it at the end of this block; otherwise old.reset() below deletes it.
    std::unique_ptr<basicSocket_t> held = listener->removeChild(old.get());
    if (held) static_cast<void>(old.release());
  }
  old.reset();
}

void qvmClientDev_t::replaceSocket() {
  std::unique_ptr<qvmClientSocket_t> old;
  qvmClientSocket_t* fresh;
  std::wstring toHost;
  int32_t toPort;
  {
    scopedLock_t guard(lock);
    old = std::move(socket);
    socket = std::make_unique<qvmClientSocket_t>(controlWanted, clientVersion);
    socket->setMachineNumber(machineNumberWanted);
    fresh = socket.get();
    adopted = false;
    socketEndReported = false;
    toHost = host;
    toPort = port;
  }
  releaseSocket(std::move(old));
  fresh->setMovedServerAddress(movedLinkServerAddress(toHost));
  // Dialled without the lock, so that a slow connect does not block the getters. The raw pointer
  // stays valid because this same thread is the one that replaces the socket.
  fresh->connect(toHost, toPort);
  scopedLock_t guard(lock);
  // Read back from the socket, so that isSameMachine() and the next redial use the address it
  // reports rather than the one asked for.
  host = fresh->getHost();
  port = fresh->getPort();
  lastConnectTime = now();
}

bool qvmClientDev_t::step() {
  writePendingParameterFiles();
  bool connectNow;
  {
    scopedLock_t guard(lock);
    connectNow = reconnect;
    // Cleared before dialling: a connect() or reset() that comes in meanwhile raises it again and
    // leads to another dial.
    reconnect = false;
  }
  if (connectNow) replaceSocket();
  return qvmCommDev_t::step();
}

// Returns true when an answer has been handed to the queue. The short sleeps on a dead link keep
// the device thread from spinning.
bool qvmClientDev_t::pollReceived() {
  {
    scopedLock_t guard(lock);
    receivePollTick = now();
  }
  // Only this thread replaces the socket, so it may use it without the lock.
  qvmClientSocket_t* link = socket.get();
  if (link->hasEnded()) {
    handleSocketEnd(*link);
    sleepMs(1);
    return false;
  }
  if (!link->isConnected()) {
    sleepMs(1);
    return false;
  }
  bool sendJob = false;
  fileSendParams_t job;
  {
    scopedLock_t guard(lock);
    // Reached on a connected link only, so a job given while the link is down stays pending until
    // it is up. The copy lets the request go out after the lock is released.
    if (jobPending) {
      jobPending = false;
      sendJob = true;
      job = pendingJob;
    }
  }
  if (sendJob) {
    socketRequestStream_t request(protocolKeyword_t::LOCALSLICEFILE);
    request << job;
    sendRequest(request);
  }
  // With a message waiting to be sent the wait is cut to 1 ms, so that listening does not hold up
  // the sending.
  if (!link->waitForMessage(queue.hasMessageToSend() ? 1 : idleReceiveWaitMs)) return false;
  switch (link->handleServerMessage(*this)) {
    case serverMessageAnswered:
      queue.setReceived(link->getReplyBuffer());
      return true;
    case serverMessageWaitAndResend:
      sleepMs(waitForConnectionMs);
      resendMessage();
      return false;
    default:
      return false;
  }
}

// A connection that had been established is begun again at once; one that never was waits
// for the link check, so that a server that is not there is not called without pause.
void qvmClientDev_t::handleSocketEnd(qvmClientSocket_t& link) {
  bool wasEstablished;
  {
    scopedLock_t guard(lock);
    // The ended socket stays in place until another is installed, and polls keep coming here. The
    // flag, cleared with each new socket, limits this to one notification.
    if (socketEndReported) return;
    socketEndReported = true;
    wasEstablished = link.isEstablished();
  }
  notify(wasEstablished ? notifyConnectionLost : notifyConnectFailed);
  if (wasEstablished) reset();
}

// Sends nothing while a reply is awaited, so one message at most is in flight. The message is
// marked as waiting and its time taken before the bytes leave, so even an immediate reply finds
// the queue waiting.
void qvmClientDev_t::sendFirstMsg2device() {
  messageBuffer_t first(requestCapacity);
  qvmClientSocket_t* link;
  {
    scopedLock_t guard(lock);
    link = socket.get();
    if (!link || !link->isEstablished() || queue.isWaiting()) return;
    if (!queue.front(first)) return;
    queue.setWaiting();
    sendTick = now();
    receivePollTick = sendTick;
    ++counters.messagesSent;
  }
  // A message of request kind is already in the server's form and goes out as it is; a machine
  // message has to be wrapped in CMND.
  if (first.getKind1() == messageKindRequest) {
    link->send(first.getData(), first.getLength());
    return;
  }
  socketRequestStream_t command(protocolKeyword_t::CMND);
  command.write(first.getData(), first.getLength());
  link->sendStream(command);
}

void qvmClientDev_t::onPeriodic() {
  qvmCommDev_t::onPeriodic();
  bool linkCheckDue;
  bool reportEnd = false;
  {
    scopedLock_t guard(lock);
    // Also the retry for a dial that never got through: handleSocketEnd() only reports that one,
    // and reset() follows here once linkCheckMs has passed since the last dial.
    linkCheckDue = socket && !socket->isEstablished() && now() - lastConnectTime > linkCheckMs;
    // A server that refused this client may hold the connection open: it ends here.
    if (linkCheckDue && !adopted && !socketEndReported) {
      // Stops a later socket end from being reported a second time. An adopted link is left out
      // because reset() sends its owner a notification of its own.
      socketEndReported = true;
      reportEnd = true;
    }
  }
  if (reportEnd) notify(notifyConnectFailed);
  if (linkCheckDue) reset();
}

// With the thread running, a dialled connection is flagged for a redial before the base class
// resets. An adopted one returns early, without a redial or the base reset. With the thread
// stopped, the base reset is all that happens.
void qvmClientDev_t::reset() {
  if (isRunning()) {
    bool isAdopted;
    {
      scopedLock_t guard(lock);
      isAdopted = adopted;
      if (isAdopted) {
        // The owner decides; it is told again only after another link check.
        lastConnectTime = now();
      } else {
        connectionState = 0;
        reconnect = true;
      }
    }
    if (isAdopted) {
      notify(notifyAdoptedReset);
      return;
    }
  }
  qvmCommDev_t::reset();
}

void qvmClientDev_t::queueMessage(const messageBuffer_t& message) {
  // "CMND" carries the length byte and at most 62 bytes behind it.
  if (message.getLength() > machineMessageSize - 2) {
    // The message is dropped whole, not cut short, and the event log is the one trace of it, as
    // the caller gets no result.
    noteEvent(wstringBuilder_t(L"Message of ")
              << message.getLength() << L" bytes too long for the link server");
    return;
  }
  qvmCommDev_t::queueMessage(message);
}

void qvmClientDev_t::handleMessage(const messageBuffer_t& reply) {
  if (reply.getKind1() == messageKindRequest) {
    // Not a reply but something to send: it joins the send queue directly, without the length
    // limit of queueMessage().
    queue.add(reply);
    return;
  }
  qvmCommDev_t::handleMessage(reply);
}

void qvmClientDev_t::onStop() {
  scopedLock_t guard(lock);
  // Disconnected but not destroyed, since the device thread may still hold a raw pointer to the
  // socket.
  if (socket) socket->disconnect();
}

void qvmClientDev_t::onReplyTimeout() { reset(); }

// Also runs for extended statuses and command answers. A machine number of 0 does not overwrite
// the wanted one, so a reconnect still asks for the right machine. In technician mode a plain
// status does not set commandEvent; a waiter there is released by onCommandAnswer() or
// onCommandDone().
void qvmClientDev_t::onStatus(const messageBuffer_t& reply) {
  scopedLock_t guard(lock);
  qvmCommDev_t::onStatus(reply);
  const machineStatus_t status = getMachineStatus();
  if (status.getMachineNumber() != 0) machineNumberWanted = status.getMachineNumber();
  if (!status.hasFlag(statusFlagModelActive)) layerRecords.forgetStored();
  if (status.getMode() != modeTechnician) commandEvent.set();
  ++statusCount;
}

void qvmClientDev_t::onExtendedStatus(const messageBuffer_t& reply) {
  onStatus(reply);
  notify(notifyExtendedStatus);
}

void qvmClientDev_t::onCommandAnswer(const messageBuffer_t& reply) {
  onStatus(reply);
  // Set after the status is stored, so the woken caller sees the machine's new state.
  commandEvent.set();
}

// A service command leaves the machine in its mode, and callers check the maintenance pause
// right after each one: only a status changes the mode.
void qvmClientDev_t::onCommandDone(const messageBuffer_t& reply) {
  // [12][command code][1 when the machine refused it]
  if (reply.getLength() > 2) {
    scopedLock_t guard(lock);
    // A refusal counts only when the reply names the awaited command, and it is recorded before
    // the event wakes the waiter. The event is set in either case.
    if (reply.getData()[1] == awaitedCommand && reply.getData()[2] != 0) awaitedCommandRefused = true;
  }
  commandEvent.set();
}

// The reply does not say which record it holds, so the number comes from the command still at the
// head of the queue. A reply that does not fit that command, or is too short, is ignored.
void qvmClientDev_t::onLayerRecord(const messageBuffer_t& reply) {
  messageBuffer_t asked(machineMessageSize);
  queue.front(asked);
  // The command in flight is [length][10][record number, 16 bits].
  if (asked.getLength() < 4 || asked.getData()[1] != cmdReadLayerRecord) return;
  if (reply.getLength() < 1 + layerRecordTable_t::recordSize) return;
  // Low byte first: bytes 44 and 1 give 44 + 256 = 300.
  const int number = asked.getData()[2] | asked.getData()[3] << 8;
  if (layerRecords.store(number, reply.getData() + 1)) notify(notifyLayerRecordStored);
}

void qvmClientDev_t::onMachineNumberChanged() {
  const int32_t number = getMachineNumber();
  if (number != 0) createMachineFolders(number);
  writePendingParameterFiles();
  requests().requestFileSenderInfo();
}

// Gives the status record the new number for a while, so that the folder and file calls work for
// that machine, then puts the previous one back. The lock is held throughout, so no thread that
// takes it sees the borrowed number.
void qvmClientDev_t::createMachineFolders(int32_t number) {
  if (number < 1) return;
  {
    scopedLock_t guard(lock);
    const int32_t previous = getMachineNumber();
    setParamValue(clientParams::machineId().getIndex(), number);
    setStatusMachineNumber(number);
    const machineFolders_t folders = getMachineFolders();
    std::error_code error;
    const bool created = std::filesystem::create_directory(
        qvplatform::utf8FromWide(folders.getMachineFolder()), error);
    // False without an error means that the folder already existed: its stored parameters are
    // loaded and a fresh read is started. A new folder, or a failure such as a missing parent
    // folder, takes the other branch.
    if (!created && !error) {
      loadStoredParameters();
      startNVMRead();
    } else {
      folders.createMachineFolders();
      saveParamsToMachineFile();
    }
    setStatusMachineNumber(previous);
  }
  writePendingParameterFiles();
}

// Writes the number into the first four status bytes, low byte first: 1000 becomes E8 03 00 00 in
// hex. Some callers already hold the lock, so it must allow the same thread to enter twice.
void qvmClientDev_t::setStatusMachineNumber(int32_t number) {
  const auto value = static_cast<uint32_t>(number);
  scopedLock_t guard(lock);
  statusRecordBytes_t status = getStatusRecordBytes();
  for (int i = 0; i < 4; ++i)
    status[static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
  storeStatusBytes(status);
}

// Puts the reply code in front because storeStatus() takes a whole reply. This bypasses
// onStatus(), so no waiter is woken and statusCount stays as it is.
void qvmClientDev_t::storeStatusBytes(const statusRecordBytes_t& status) {
  messageBuffer_t reply(1 + statusRecordSize);
  reply.appendByte(replyStatus);
  reply.append(status.data(), statusRecordSize);
  machineRecords().storeStatus(reply);
}

void qvmClientDev_t::setMachineNumber(int32_t number) {
  int32_t previous;
  {
    scopedLock_t guard(lock);
    previous = getMachineNumber();
    setStatusMachineNumber(number);
  }
  // Runs after the lock is released, and just when the number really changed.
  if (number != previous) checkMachineNumber(previous);
}

void qvmClientDev_t::setLastLogLine(const std::wstring& line) {
  machineRecords().setEmbeddedVersionString(line);
}

std::wstring qvmClientDev_t::getConnectionText() {
  scopedLock_t guard(lock);
  return socket && socket->hasControlAccess() ? L"Control Access" : L"View Only";
}

void qvmClientDev_t::stopFileSend() {
  sendRequestKeyword(keywordText(protocolKeyword_t::SLICEFILESTOP));
}

// Leaves the job for pollReceived() to send, so true does not mean delivered. There is one slot: a
// second call before the pickup replaces the first job. An empty owner becomes the current user,
// the name by which setJobQueue() counts own jobs.
bool qvmClientDev_t::sendFile(const std::wstring& jobFilePath, int32_t jobOption,
                              int32_t deleteAfterBuild, const std::wstring& sourceModelFile,
                              int32_t firstLayer, uint32_t lastLayer, int32_t blocksToSkip,
                              int32_t startTime, const std::wstring& owner) {
  fileSendParams_t job(jobFilePath, static_cast<uint32_t>(firstLayer), lastLayer, blocksToSkip,
                       deleteAfterBuild, sourceModelFile, jobOption, startTime,
                       owner.empty() ? getUserName() : owner);
  scopedLock_t guard(lock);
  pendingJob = job;
  jobPending = true;
  return true;
}

// Compares the wanted number, which onStatus() replaces with the machine's own once a status
// reports one.
bool qvmClientDev_t::isSameMachine(const machineHostIDname_t& machine) {
  scopedLock_t guard(lock);
  return machineNumberWanted == machine.machineNumber && host == machine.hostName;
}

fileInfo_t qvmClientDev_t::copyFileInfo() const { return getFileInfo(); }

void qvmClientDev_t::setAddedFileIndex(int32_t index) {
  scopedLock_t guard(lock);
  addedFileIndex = index;
}

void qvmClientDev_t::setFileInfo(const fileInfo_t& info) {
  bool active;
  {
    scopedLock_t guard(lock);
    // The old state counts too, so the change from valid to not valid, the end of a transfer, is
    // also announced. Two invalid states in a row stay silent.
    active = getFileInfo().valid != 0 || info.valid != 0;
    machineRecords().setFileInfo(info);
  }
  if (active) notify(notifyFileProgress);
}

void qvmClientDev_t::setHostModelInfo(const qvmHostModelInfo_t& info) {
  messageBuffer_t reply(1 + modelRecordSize);
  reply.appendByte(replyModelRecord);
  reply.append(info.getRecord().data(), modelRecordSize);
  machineRecords().storeModel(reply);
}

void qvmClientDev_t::setTimeEstimates(int32_t first, int32_t second) {
  setTimeEstimate(first, second);
}

void qvmClientDev_t::setPausingUser(const std::wstring& user) {
  machineRecords().setPausingUser(user);
}

void qvmClientDev_t::setJobQueue(const std::vector<fileSendParams_t>& jobs) {
  const std::wstring user = getUserName();
  scopedLock_t guard(lock);
  machineRecords().setQueue(jobs);
  // Counted anew from the full list, so jobs that have left the queue drop out.
  ownJobsCount = 0;
  for (const fileSendParams_t& job : jobs) {
    if (job.owner == user) ++ownJobsCount;
  }
}

// Accepts nothing but a full memory image, and only once the machine number is known. With a
// server on the same computer the bytes are ignored and the stored files are read instead.
bool qvmClientDev_t::takeParameterMemory(const uint8_t* bytes, int32_t length, bool sameComputer) {
  if (length != parameterMemoryBytes || getMachineNumber() == 0) return false;
  // A server on this computer keeps the machine's files in this base folder itself.
  if (sameComputer) {
    loadStoredParameters();
    return true;
  }
  parameterWords_t block{};
  writeParamBytes(block, 0, bytes, parameterMemoryBytes);
  saveMachineParameters(&block);
  return true;
}

std::wstring qvmClientDev_t::getHost() const {
  scopedLock_t guard(lock);
  return host;
}

int32_t qvmClientDev_t::getPort() const {
  scopedLock_t guard(lock);
  return port;
}

int32_t qvmClientDev_t::getMachineNumberWanted() const {
  scopedLock_t guard(lock);
  return machineNumberWanted;
}

int32_t qvmClientDev_t::getOwnJobsCount() const {
  scopedLock_t guard(lock);
  return ownJobsCount;
}

bool qvmClientDev_t::isControlWanted() const {
  scopedLock_t guard(lock);
  return controlWanted;
}

int32_t qvmClientDev_t::getAddedFileIndex() const {
  scopedLock_t guard(lock);
  return addedFileIndex;
}

bool qvmClientDev_t::isAdopted() const {
  scopedLock_t guard(lock);
  return adopted;
}

bool qvmClientDev_t::isEstablished() const {
  scopedLock_t guard(lock);
  return socket && socket->isEstablished();
}

machineHostIDname_t qvmClientDev_t::getMachineHostIDname() const {
  scopedLock_t guard(lock);
  const int32_t number = getMachineNumber();
  // Until the machine has reported its number, the wanted one stands in, so the entry still names
  // the machine that was asked for.
  return machineHostIDname_t(host, number != 0 ? number : machineNumberWanted, getMachineName(),
                             serverData.getQueueChangeValue(), getMediaLeftAfterQueue());
}

void qvmClientDev_t::setStatusPollPeriod(int milliseconds) {
  scopedLock_t guard(lock);
  statusPollPeriod = milliseconds;
}

int qvmClientDev_t::getStatusPollPeriod() const {
  scopedLock_t guard(lock);
  return statusPollPeriod;
}
