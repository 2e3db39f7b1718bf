/*
 * Takes one client connection from its greeting through the connect request to a printer's group,
 * then answers its machine commands and brings it the printer's notices. Until a printer is
 * attached, processMessage answers a message itself; afterwards it only wakes the printer's
 * thread, which takes the message up in processRequest. Commands that pass the rights checks are
 * queued under the connection's id, and the machine's reply comes back through
 * forwardMachineReply. Notices gather as bits in one mask, which is emptied when they are written
 * into an answer. Fields shared by the threads are touched under the lock, and the lock is let go
 * before anything is sent.
 */
#include "qvmMasterSocket.h"

#include <atomic>
#include <cstring>
#include <utility>

#include "errorHistory.h"
#include "fileInfo.h"
#include "fileSendParams.h"
#include "protocolGreeting.h"
#include "qvmHostModelInfo.h"
#include "qvmMasterDev.h"
#include "textEncoding.h"
#include "textUtilities.h"
#include "winadds.h"

using qvplatform::scopedLock_t;

namespace {

// Shared by all connections; atomic, so that two made at the same time on different threads still
// get different ids.
std::atomic<uint32_t> g_nextConnectionId{1};

uint32_t newConnectionId() {
  uint32_t id = g_nextConnectionId++;
  // After 4294967295 the counter wraps: the next call draws 0, skips it and returns 1.
  if (id == 0) id = g_nextConnectionId++;  // 0 names no client
  return id;
}


}  // namespace

// Hands the client over from the listener to the printer's group. It returns false with nothing
// changed when the device has no such group or the listener does not hold the client. Printer and
// group are set before adopt, so the connection already knows both when the group starts to serve
// it.
bool attachClientToDevice(basicSocket_t& listener, qvmMasterSocket_t& client,
                          qvmMasterDev_t& device) {
  auto* group = dynamic_cast<printerClientGroup_t*>(device.clientGroup());
  if (group == nullptr) return false;
  // From here until adopt, this pointer alone owns the client: returning in between would destroy
  // the connection.
  std::unique_ptr<basicSocket_t> taken = listener.removeChild(&client);
  if (!taken) return false;
  client.attachTo(&device, group);
  client.markAttached();
  group->adopt(std::move(taken));
  return true;
}

protocolKeyword_t qvmMasterSocket_t::keywordId(const std::wstring& text) {
  const protocolKeywordEntry_t* entry = findProtocolKeyword(text);
  return entry ? entry->id : protocolKeyword_t::unusedKeyword;
}

// Setting fromListener puts the connection under the deadline for its connect request; a link
// opened by this server leaves it false and has no such deadline.
qvmMasterSocket_t::qvmMasterSocket_t(masterSocketManager_t* manager, int acceptedHandle,
                                     basicSocket_t* listener,
                                     std::unique_ptr<connectionLimits_t::ticket_t> ticket)
    : qvmSocket_t(acceptedHandle, listener), manager(manager), connectionId(newConnectionId()),
      fromListener(true), ticket(std::move(ticket)) {}

qvmMasterSocket_t::qvmMasterSocket_t(masterSocketManager_t* manager)
    : manager(manager), connectionId(newConnectionId()) {}

// The connection is closed before its upload state is taken down. The upload's file stays on disk,
// because a slicing server may already have been given it.
qvmMasterSocket_t::~qvmMasterSocket_t() {
  closeAll();
  dropUpload(false);
}

void qvmMasterSocket_t::attachTo(qvmMasterDev_t* device, printerClientGroup_t* owner) {
  scopedLock_t guard(getLock());
  attachedDevice = device;
  group = owner;
}

void qvmMasterSocket_t::markAttached() {
  // A link opened by this server has no ticket, and a listener's client may come without one.
  if (ticket) ticket->markAttached();
}

uint32_t qvmMasterSocket_t::getMessageDeadlineMs() {
  // Only until the client is connected to a printer: an attached one may stay silent.
  return fromListener && getAttachedDevice() == nullptr ? connectRequestDeadlineMs : 0;
}

void qvmMasterSocket_t::onSendTimedOut() {
  std::wstring who;
  {
    // The name can change with a connect request, so the text is put together under the lock and
    // logged after it is released. Control characters in the name are escaped: it is the client's
    // own text and could otherwise break the log line.
    scopedLock_t guard(getLock());
    who = wstringBuilder_t(L"MASTER-SOCKET: Client ")
          << escapeControlCharacters(name) << L" [" << qvplatform::wideFromUtf8(peer.address)
          << L"] read no answer for " << sendDeadlineMs / 1000 << L" s and was dropped.\r\n";
  }
  if (qvmMasterDev_t* device = getAttachedDevice()) device->log(who);
  // The manager's log gets the line without its 15-character prefix, so it starts at "Client".
  if (manager) manager->writeLog(who.substr(std::wstring(L"MASTER-SOCKET: ").size()));
}

qvmMasterDev_t* qvmMasterSocket_t::getAttachedDevice() {
  scopedLock_t guard(getLock());
  return attachedDevice;
}

printerClientGroup_t* qvmMasterSocket_t::getGroup() {
  scopedLock_t guard(getLock());
  return group;
}

uint32_t qvmMasterSocket_t::getPendingNotices() {
  scopedLock_t guard(getLock());
  return pendingNotices;
}

void qvmMasterSocket_t::addNotices(uint32_t notices) {
  scopedLock_t guard(getLock());
  // Notices are joined as bits: the same one raised twice before the next answer is written once.
  pendingNotices |= notices;
}

bool qvmMasterSocket_t::takeWaitingForReply() {
  scopedLock_t guard(getLock());
  // Read and cleared in one step under the lock, so a single wait gives true to one caller only.
  return std::exchange(waitingForReply, false);
}

jobOrigin_t qvmMasterSocket_t::ownOrigin() {
  scopedLock_t guard(getLock());
  return {peer.address, name};
}

bool qvmMasterSocket_t::hasControl() {
  scopedLock_t guard(getLock());
  return controlFlag;
}

void qvmMasterSocket_t::log(const std::wstring& text) {
  if (qvmMasterDev_t* device = getAttachedDevice()) device->log(text);
}

void qvmMasterSocket_t::onConnect() {
  // Identifying the peer, reading the settings and looking up names can take a while, so all of it
  // is done before the lock is taken; only the results are stored under it.
  const clientPeer_t identified = identifyPeer(mainHandle());
  const clientSettings_t read = readClientSettings();
  // The configured names are looked up here, on the connection's own thread.
  const bool controlComputer =
      identified.onThisComputer || isControlComputer(read.controlComputers, identified.address);
  {
    scopedLock_t guard(getLock());
    peer = identified;
    settings = read;
    mayHaveControl = controlComputer;
    // A client on another computer keeps no parameter files of ours: it is sent them.
    if (!peer.onThisComputer) pendingNotices |= noticeNVM;
  }
  outputStream_t greeting;
  writeGreeting(greeting, manager ? manager->getMachineList() : std::vector<machineHostIDname_t>());
  sendStream(greeting);
}

void qvmMasterSocket_t::sendKeyword(protocolKeyword_t keyword) {
  outputStream_t answer;
  answer << keywordText(keyword);
  sendStream(answer);
}

void qvmMasterSocket_t::processMessage() {
  if (qvmMasterDev_t* device = getAttachedDevice()) {
    // The message event is left set here, since processRequest recognises a waiting message by it.
    // Below, this thread handles the message itself and so resets the event.
    device->wakeThread();  // the device thread takes it up
    return;
  }
  getMessageEvent().reset();
  inputStream_t stream(getReceivedBytes(), getReceivedLength());
  std::wstring keyword;
  stream >> keyword;
  const protocolKeyword_t id = keywordId(keyword);
  if (id == protocolKeyword_t::QVMnormalConnect || id == protocolKeyword_t::QVMcontrolConnect) {
    handleConnectRequest(stream, id);
  } else if (id == protocolKeyword_t::TEXTMESSAGE) {
    std::unique_ptr<textMessage_t> message;
    stream >> message;
    // A message that could not be read is dropped, yet the client still gets OK.
    if (message && manager) {
      // The name and computer are the sender's claim; the address is what we saw.
      message->computerName += L" [" + qvplatform::wideFromUtf8(peer.address) + L"]";
      manager->postTextMessage(*message);
    }
    sendKeyword(protocolKeyword_t::OK);
  } else {
    // Before a printer is attached, only connect requests and text messages are served. Any other
    // keyword ends the connection, once the DISCONNECT has gone out.
    sendKeyword(protocolKeyword_t::DISCONNECT);
    endAfterSending();
  }
}

// Serves the first connect request and later ones alike. A client that already has a printer keeps
// it whatever number it sends; its name, version and control right are set anew.
void qvmMasterSocket_t::handleConnectRequest(inputStream_t& stream, protocolKeyword_t keyword) {
  int32_t machineNumber = 0;
  std::wstring clientName;
  double version = firstClientVersion;
  stream >> machineNumber >> clientName;
  {
    scopedLock_t guard(getLock());
    name = clientName;
    stream >> version;
    clientVersion = version;
  }
  // The result shows only in getAttachedDevice below, which stays null when no printer took the
  // client.
  if (getAttachedDevice() == nullptr && manager) manager->attachClient(*this, machineNumber);
  qvmMasterDev_t* device = getAttachedDevice();
  if (device != nullptr && device->isConnected()) {
    bool control = false;
    {
      scopedLock_t guard(getLock());
      // Control only for this computer or the computers the settings name; another asking
      // for it is served as view only.
      control = keyword != protocolKeyword_t::QVMnormalConnect && mayHaveControl;
      controlFlag = control;
    }
    outputStream_t answer;
    answer << keywordText(control ? protocolKeyword_t::QVMcontrolConnect
                                  : protocolKeyword_t::QVMnormalConnect)
           << device->getMachineNumber() << device->getMachineName();
    // Set before the answer goes out: the client may send its next request as soon as it reads it,
    // and processRequest refuses requests of a client not yet accepted.
    setAccepted(true);
    sendStream(answer);
    return;
  }
  // Reached when no printer was attached or the printer is not connected. The machine list goes
  // along, so the client can pick another one before the connection ends.
  outputStream_t answer;
  answer << keywordText(protocolKeyword_t::DISCONNECT)
         << (manager ? manager->getMachineList() : std::vector<machineHostIDname_t>());
  sendStream(answer);
  endAfterSending();
}

// Writes each notice as its keyword followed by its data, and closes the list with RESP.
void qvmMasterSocket_t::writeNotifications(outputStream_t& stream) {
  qvmMasterDev_t* device = getAttachedDevice();
  std::vector<noticeBit_t> notices;
  {
    scopedLock_t guard(getLock());
    // The mask is copied and emptied under one lock, so a notice raised while these are being
    // written is kept for the next answer. The printer is asked for the data later, outside the
    // lock.
    notices = noticesToWrite(pendingNotices, errorLogWish, clientVersion);
    pendingNotices = 0;
  }
  for (noticeBit_t notice : notices) {
    if (device == nullptr) break;
    stream << keywordText(noticeKeyword(notice));
    switch (notice) {
      case noticeErrorLog: {
        stream << device->getLastErrorHistory();
        scopedLock_t guard(getLock());
        // The wish is met by this one history; the client must ask again with ERRORLOGINFO for
        // another.
        errorLogWish = false;
        break;
      }
      case noticeQueueChanged:
        stream << static_cast<int32_t>(device->machineRecords().getTotalQueueTime());
        break;
      case noticeMachineName:
        stream << device->getMachineName();
        break;
      case noticeEmbeddedVersion:
        stream << device->getEmbeddedVersionString()
               << (qvplatform::wideFromUtf8(__DATE__) + L", " + qvplatform::wideFromUtf8(__TIME__));
        break;
      case noticeNVM: {
        uint8_t memory[parameterMemoryBytes] = {};
        device->copyNVM(memory);
        stream.write(memory, parameterMemoryBytes);
        break;
      }
      case noticeNewFileSender:
        stream << device->getFileInfo();
        break;
      case noticeNewModelInfo:
        stream << device->getHostModelInfo();
        break;
      case noticePauseUser:
        stream << device->getPausingUser();
        break;
      case noticeTimeEstimate:
        stream << static_cast<int32_t>(device->getTimeEstimate1())
               << static_cast<int32_t>(device->getTimeEstimate2());
        break;
      default:
        break;
    }
  }
  // Written even when there are no notices, as the reader needs it to tell where the machine's
  // reply begins.
  stream << keywordText(protocolKeyword_t::RESP);
}

void qvmMasterSocket_t::forwardMachineReply(const messageBuffer_t& reply) {
  if (getAttachedDevice() == nullptr) return;
  outputStream_t answer;
  writeNotifications(answer);
  answer.write(reply.getData(), reply.getLength());
  {
    scopedLock_t guard(getLock());
    waitingForReply = false;
  }
  sendStream(answer);
}

// Returns at once when no message is waiting, so the printer's thread can call it at any wake-up.
// A connect request is looked at first, because it is what makes a client accepted; everything
// else needs that already.
void qvmMasterSocket_t::processRequest() {
  if (!getMessageEvent().isSet()) return;
  getMessageEvent().reset();
  inputStream_t stream(getReceivedBytes(), getReceivedLength());
  std::wstring keyword;
  stream >> keyword;
  const protocolKeyword_t id = keywordId(keyword);
  if (id == protocolKeyword_t::QVMnormalConnect || id == protocolKeyword_t::QVMcontrolConnect) {
    handleConnectRequest(stream, id);
  } else if (!isAccepted()) {
    sendKeyword(protocolKeyword_t::ERROR);
  } else if (id == protocolKeyword_t::CMND) {
    handleMachineCommand(stream);
  } else {
    handleRequest(id, stream);
  }
}

// The command code is in bytes[1]; bytes[0] is not passed on. A command is either answered here or
// queued for the machine, whose reply is then the answer.
void qvmMasterSocket_t::handleMachineCommand(inputStream_t& stream) {
  qvmMasterDev_t* device = getAttachedDevice();
  uint8_t bytes[machineCommandLimit + 4] = {};
  // A count of 64 means the read filled its limit and the message may be longer, so only 2 to 63
  // bytes go on.
  const int32_t count = stream.read(bytes, machineCommandLimit);
  // A message without its command code cannot go to the machine either.
  if (count < 2 || count >= machineCommandLimit || device == nullptr) {
    sendKeyword(protocolKeyword_t::ERROR);
    return;
  }
  if (!device->isConnected()) {
    sendKeyword(protocolKeyword_t::WAITFORCONNECTION);
    return;
  }
  const uint8_t code = bytes[1];
  const bool control = hasControl();
  // View-only clients can thus poll the status without putting load on the machine; a client with
  // control has its request queued like any other command.
  if (code == cmdStatusRequest && !control) {
    // Answered from the last status: the reply type, the 60 status bytes, then the 3 bytes
    // that close a 64-byte reply, which the cache does not keep.
    outputStream_t answer;
    writeNotifications(answer);
    uint8_t reply[64] = {};
    reply[0] = replyStatus;
    const statusRecordBytes_t status = device->getStatusRecordBytes();
    std::memcpy(reply + 1, status.data(), std::min<size_t>(status.size(), 60));
    answer.write(reply, sizeof reply);
    sendStream(answer);
    return;
  }
  // Resuming takes the machine out of the technician's mode too: there only this computer's
  // user or a client with control rights may.
  const bool viewOnlyMayResume =
      code == cmdResume && (isLocalClient() || device->getMachineStatus().getMode() != modeTechnician);
  // Without control, three reading commands pass, and resuming where allowed above. For example, a
  // client of another computer that sends cmdResume in modeTechnician gets NOPERMISSION, while one
  // of this computer's user gets through.
  if (!control && code != cmdReadParameterMemory && code != cmdReadLayerRecord &&
      code != cmdUsageRecordRequest && !viewOnlyMayResume) {
    sendKeyword(protocolKeyword_t::NOPERMISSION);
    return;
  }
  // The server's own state follows the command before it is queued. A case that returns has
  // answered the client already, and nothing reaches the machine.
  switch (code) {
    case cmdDropJobFile:
      device->log(L"MASTER-SOCKET: Stopping file send due to QVMcontrol ClearFileFromMemory request.\r\n");
      device->stopFileSend();
      break;
    case cmdWriteParameter:
    case cmdWriteParameterBlock:
      if (!applyParameterWrite(bytes, count)) {
        sendKeyword(protocolKeyword_t::ERROR);
        return;
      }
      break;
    case cmdSaveFactoryParameters:
      device->saveAsFactoryParameters();
      device->notifyClients(noticeNVM);
      break;
    case cmdCommand161:
      if (device->getUsageRecord().getFirmwareNumber() < slicerCommandFirmware) {
        sendKeyword(protocolKeyword_t::ERROR);
        return;
      }
      break;
    default:
      break;
  }
  messageBuffer_t message(68);
  message.append(bytes + 1, count - 1);
  message.setKind1(clientCommandKind);
  message.setKind2(static_cast<int32_t>(connectionId));
  {
    scopedLock_t guard(getLock());
    // Set before queueing: if the reply came first, forwardMachineReply would clear the flag too
    // early and it would stay set afterwards.
    waitingForReply = true;
  }
  device->queueMessage(message);
}

// Writes of the parameter array: the offset and the count must lie inside the array and
// inside the bytes received, else nothing is written.
bool qvmMasterSocket_t::applyParameterWrite(const uint8_t* bytes, int32_t count) {
  qvmMasterDev_t* device = getAttachedDevice();
  if (bytes[1] == cmdWriteParameter) {
    if (count < 9) return false;
    // The offset has its low byte first: 0x10, 0x01 gives 272, which is parameter 68. The value
    // follows in bytes 4 to 7 and the save flag in byte 8, hence at least 9 bytes.
    const int offset = bytes[2] | (bytes[3] << 8);
    if (offset + 4 > parameterMemoryBytes) return false;
    int32_t value;
    std::memcpy(&value, bytes + 4, 4);
    device->setParamValue(offset / 4, value);
    if (bytes[8] != 0) parametersChangedByClient(true);
    return true;
  }
  if (count < 7) return false;
  // Byte 2 holds the length in its low 7 bits and the last-block mark in the top bit: 0xA0 is a
  // last block of 32 bytes, which needs 39 bytes received.
  const int length = bytes[2] & 0x7F;
  const bool last = (bytes[2] & 0x80) != 0;
  const int offset = bytes[5] | (bytes[6] << 8);
  // The end is measured from the offset rounded down to 4, where the write really starts: offset
  // 10 with 4 bytes covers 8 to 11.
  if (7 + length > count || (offset / 4) * 4 + length > parameterMemoryBytes) return false;
  device->setParamBytes(offset / 4, bytes + 7, static_cast<size_t>(length));
  // Only the last block saves and notifies, so a run of blocks causes one save and one round of
  // notices.
  if (last) parametersChangedByClient(true);
  return true;
}

void qvmMasterSocket_t::parametersChangedByClient(bool save) {
  qvmMasterDev_t* device = getAttachedDevice();
  // A client on this computer has written the parameter file itself.
  if (save && !peer.onThisComputer)
    device->saveParametersFile(device->getMachineFolders().getMachineParametersPath(), nullptr);
  device->notifyClients(noticeNVM);
  scopedLock_t guard(getLock());
  // The sender knows its own change, so its notice is dropped. This must come after notifyClients,
  // which could otherwise set the bit again.
  pendingNotices &= ~static_cast<uint32_t>(noticeNVM);
}
