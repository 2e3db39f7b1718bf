/*
 * Turns the messages of a link server into data and notifications on the device, and builds the
 * requests that carry a file to that server. The dispatcher reads the leading keyword; the
 * greeting, the connect answers and a few others end there, while the rest pass through the
 * notices and then the terminal answer on one shared stream. An accepted greeting sends the
 * connect request, and the answer to it raises the established flag, without which parameter
 * memory is not taken. An upload advances one request at a time, its state kept under the socket's
 * lock.
 */
#include "qvmClientSocket.h"

#include <algorithm>
#include <vector>

#include "protocolGreeting.h"
#include "protocolKeywords.h"
#include "qvmClientDev.h"
#include "systemInfo.h"

namespace {

using K = protocolKeyword_t;

bool is(const std::wstring& keyword, K expected) { return keyword == keywordText(expected); }

}  // namespace

qvmClientSocket_t::qvmClientSocket_t(bool controlWanted, double clientVersion)
    : controlAccess(controlWanted), clientName(getUserName()), clientVersion(clientVersion) {}

// An accepted handle is connected already, so everConnected starts true instead of waiting for
// onConnect.
qvmClientSocket_t::qvmClientSocket_t(int acceptedHandle, basicSocket_t* listener,
                                     bool controlWanted, double clientVersion)
    : qvmSocket_t(acceptedHandle, listener),
      controlAccess(controlWanted),
      clientName(getUserName()),
      clientVersion(clientVersion),
      everConnected(true) {}

int qvmClientSocket_t::handleServerMessage(qvmClientDev_t& device) {
  // Reset before the bytes are handled: a signal raised during the handling then stays set for the
  // next call.
  getMessageEvent().reset();
  return handleServerMessage(device, getReceivedBytes(), getReceivedLength());
}

int qvmClientSocket_t::handleServerMessage(qvmClientDev_t& device, const uint8_t* bytes,
                                           int32_t length) {
  // Only the K::RESP branch appends here, so clearing first keeps an earlier machine reply from
  // showing up after another message.
  replyBuffer.setLength(0);
  replyBuffer.setKind1(0);
  replyBuffer.setKind2(0);
  inputStream_t in(bytes, length);
  std::wstring keyword;
  in >> keyword;

  if (is(keyword, K::OrvantaMachinesServer)) return handleGreeting(device, in);
  if (is(keyword, K::QVMcontrolConnect)) return handleConnectAnswer(device, in, true);
  if (is(keyword, K::QVMnormalConnect)) return handleConnectAnswer(device, in, false);
  if (is(keyword, K::WAITFORCONNECTION)) return serverMessageWaitAndResend;
  if (is(keyword, K::WRONGPASSWORD)) {
    // Stored before the notification, so that whoever reacts to it finds the data in place. The
    // other branches keep the same order.
    device.getServerData().setWrongPassword();
    device.notify(notifyWrongPassword);
    return serverMessageAnswered;
  }
  if (is(keyword, K::GETLOGFILENAMES)) {
    std::wstring daily;
    std::wstring model;
    in >> daily >> model;
    if (!daily.empty()) {
      device.getServerData().setLogFileNames(daily, model);
      device.notify(notifyLogFileNames);
    }
    return serverMessageAnswered;
  }
  if (is(keyword, K::MACHINELOGDATA)) {
    // The link server sends the log's text alone, so it is kept whole.
    std::wstring text;
    in >> text;
    if (!text.empty()) {
      device.getServerData().setMachineLogText(text);
      device.notify(notifyMachineLogText);
    }
    return serverMessageAnswered;
  }
  // Rewrites keyword to the one that follows the notices. K::HASNEWLOGRESP followed by
  // K::QUEUEINFO thus gives a new-log notification and then a job list from a single message.
  handleNotices(device, in, keyword);
  return handleTerminal(device, in, keyword);
}

// Both refusals return before anything is stored or sent, so a server with an unsuitable version
// gets no connect request. An accepted greeting counts as nothing answered, because the reply to
// the request sent here is still to come.
int qvmClientSocket_t::handleGreeting(qvmClientDev_t& device, inputStream_t& in) {
  const protocolGreeting_t greeting = readGreetingArguments(in);
  switch (
      checkGreetingVersions(greeting.oldestClientVersion, greeting.serverVersion, clientVersion)) {
    case greetingVerdict_t::clientTooOld:
      device.notify(notifyClientTooOld);
      return serverMessageAnswered;
    case greetingVerdict_t::serverTooOld:
      device.notify(notifyServerTooOld);
      return serverMessageAnswered;
    case greetingVerdict_t::accepted:
      break;
  }
  device.getServerData().setServerVersion(greeting.serverVersion);
  device.getServerData().setMachineList(greeting.machines);
  device.notify(notifyGreetingAccepted);
  sendConnectRequest();
  return serverMessageNothingAnswered;
}

void qvmClientSocket_t::sendConnectRequest() {
  outputStream_t request;
  // At this point controlAccess is the access wanted, or what an earlier connect answer on this
  // socket granted.
  request << keywordText(controlAccess ? K::QVMcontrolConnect : K::QVMnormalConnect)
          << machineNumber << clientName << clientVersion;
  sendStream(request);
}

int qvmClientSocket_t::handleConnectAnswer(qvmClientDev_t& device, inputStream_t& in,
                                           bool control) {
  // From here on the flag holds what the server granted, which may differ from what was asked.
  controlAccess = control;
  device.notify(control ? notifyControlAccess : notifyViewOnly);
  int32_t number = 0;
  std::wstring machineName;
  in >> number;
  device.setMachineNumber(number);
  in >> machineName;
  device.setMachineName(machineName);
  // The first answer completes the handshake and is not counted as the answer to a request; a
  // later one is. The flag goes up after number and name are stored, since other threads read it.
  if (established) return serverMessageAnswered;
  established = true;
  return serverMessageNothingAnswered;
}

// Each block reads its own arguments and then the next keyword, which the blocks below test. It is
// a single pass, so the order of the blocks matters: after K::SENDNVM, a K::HASREOPENEDRESP would
// no longer match and would reach handleTerminal, which has no branch for it. A new notice belongs
// at the place where the server writes it.
void qvmClientSocket_t::handleNotices(qvmClientDev_t& device, inputStream_t& in,
                                      std::wstring& keyword) {
  const auto next = [&] { in >> keyword; };
  if (is(keyword, K::ERRORLOGINFO)) {
    std::unique_ptr<errorHistory_t> history;
    in >> history;
    if (history) device.getServerData().setErrorHistory(*history);
    // Sent even when the message carried no history; the device's data is then unchanged.
    device.notify(notifyErrorHistory);
    next();
  }
  if (is(keyword, K::HASREOPENEDRESP)) {
    device.notify(notifyReopened);
    next();
  }
  if (is(keyword, K::HASQUEUECHANGEDRESP)) {
    int32_t value = 0;
    in >> value;
    device.getServerData().setQueueChangeValue(value);
    // The notice brings a number but not the jobs, so the queue itself has to be requested.
    device.requests().requestQueueInfo();
    next();
  }
  if (is(keyword, K::SENDMACHINENAME)) {
    std::wstring name;
    in >> name;
    device.setMachineName(name);
    device.notify(notifyMachineName);
    next();
  }
  if (is(keyword, K::SENDEMBEDDEDVERSIONSTRING)) {
    std::wstring firmware;
    std::wstring serverBuild;
    in >> firmware >> serverBuild;
    device.setLastLogLine(firmware);
    device.getServerData().setServerBuildText(serverBuild);
    next();
  }
  if (is(keyword, K::SENDNVM)) {
    std::vector<uint8_t> memory(parameterMemoryBytes);
    // Read before the established flag is tested, so the stream stands at the next keyword even
    // when the bytes are not used.
    const int32_t got = in.read(memory.data(), parameterMemoryBytes);
    // Only the server this device is attached to speaks for the machine's parameters.
    if (established && device.takeParameterMemory(memory.data(), got, isLocal()))
      device.notify(notifyParametersReceived);
    next();
  }
  if (is(keyword, K::HASNEWLOGRESP)) {
    device.notify(notifyNewLog);
    next();
  }
  if (is(keyword, K::HASNEWFILESENDER)) {
    std::unique_ptr<fileInfo_t> progress;
    in >> progress;
    if (progress) device.setFileInfo(*progress);
    next();
  }
  if (is(keyword, K::HASNEWMODELINFO)) {
    std::unique_ptr<qvmHostModelInfo_t> model;
    in >> model;
    if (model) device.setHostModelInfo(*model);
    device.notify(notifyModelInfo);
    next();
  }
  if (is(keyword, K::PAUSEMACHINEUSER)) {
    std::wstring user;
    in >> user;
    device.setPausingUser(user);
    next();
  }
  if (is(keyword, K::MODELHASENDED)) {
    device.notify(notifyModelEnded);
    next();
  }
  if (is(keyword, K::HASNEWTIMEEST)) {
    int32_t first = 0;
    int32_t second = 0;
    in >> first >> second;
    device.setTimeEstimates(first, second);
    device.notify(notifyTimeEstimates);
    next();
  }
}

// At most one branch runs. An unknown keyword changes nothing and still counts as answered, as
// does every message that gets this far.
int qvmClientSocket_t::handleTerminal(qvmClientDev_t& device, inputStream_t& in,
                                      const std::wstring& keyword) {
  if (is(keyword, K::CANCELBUILD)) {
    device.notify(notifyBuildCancelled);
  } else if (is(keyword, K::QUEUEINFO)) {
    std::vector<fileSendParams_t> jobs;
    in >> jobs;
    // A list cut short (longer than one receive) leaves the copy as it was.
    if (!in.isFailed()) device.setJobQueue(jobs);
    // Also sent for a list that was cut short; the device then still shows its previous queue.
    device.notify(notifyQueueInfo);
  } else if (is(keyword, K::FILESENDERINFO)) {
    std::unique_ptr<fileInfo_t> progress;
    in >> progress;
    if (progress) device.setFileInfo(*progress);
  } else if (is(keyword, K::SENDQVMFILEBLOCK) || is(keyword, K::REMOTEQVMFILE)) {
    // The server answers the start of an upload as it answers each block.
    device.queueNextUploadBlock();
  } else if (is(keyword, K::FINISHQVMFILESEND)) {
    device.notify(notifyUploadFinished);
  } else if (is(keyword, K::SLICERSERVEROK) || is(keyword, K::SLICERSERVERSTATUS) ||
             is(keyword, K::SLICERSERVERERROR)) {
    std::wstring text;
    in >> text;
    device.getServerData().setSlicerServerText(text);
    device.notify(is(keyword, K::SLICERSERVEROK)       ? notifySlicerServerOk
                  : is(keyword, K::SLICERSERVERSTATUS) ? notifySlicerServerStatus
                                                       : notifySlicerServerError);
  } else if (is(keyword, K::ADDEDFILEINDEX)) {
    int32_t index = 0;
    in >> index;
    device.setAddedFileIndex(index);
    device.notify(notifyFileAdded);
  } else if (is(keyword, K::REMOVEFROMQUEUE)) {
    device.notify(notifyRemovedFromQueue);
  } else if (is(keyword, K::RESP)) {
    uint8_t reply[machineReplyBytes];
    const int32_t got = in.read(reply, machineReplyBytes);
    // Takes the count actually read, so a reply shorter than machineReplyBytes brings no leftover
    // bytes of the local array with it.
    replyBuffer.append(reply, got);
  } else if (is(keyword, K::DISCONNECT)) {
    // The server names its machines when it could not attach this client to the one asked.
    std::vector<machineHostIDname_t> machines;
    in >> machines;
    // One entry with a number other than 0 is enough, and the break keeps it to one notification:
    // numbers 0, 0, 7 notify once, while 0, 0 or an empty list notify nobody.
    for (const machineHostIDname_t& machine : machines) {
      if (machine.machineNumber != 0) {
        device.notify(notifyServerDisconnect);
        break;
      }
    }
  } else if (is(keyword, K::NOPERMISSION)) {
    device.notify(notifyNoPermission);
  } else if (is(keyword, K::ADDFILEERROR)) {
    device.notify(notifyAddFileError);
  }
  return serverMessageAnswered;
}

bool qvmClientSocket_t::startUpload(const fileSendParams_t& job, outputStream_t& request) {
  // The copy owns the open file for as long as the upload lasts. If the open fails only this copy
  // is dropped, and an upload already under way goes on.
  auto upload = std::make_unique<fileSendParams_t>(job);
  if (!upload->inputFile.rdbuf()->open(upload->sourceModelFile, std::ios::in | std::ios::binary))
    return false;
  request << *upload;
  // The file is opened and the request built before the lock is taken; upload and percentage then
  // change together under it.
  qvplatform::scopedLock_t guard(getLock());
  pendingUpload = std::move(upload);
  uploadProgress = 0;
  return true;
}

// The read position of the open file is the only record of how far the upload has come. With a
// fileSize of 70000 the calls send 31743, 31743 and 6514 bytes from offsets 0, 31743 and 63486,
// with progress 45, 90 and 100; the fourth call writes the finish keyword, and a fifth returns
// false.
bool qvmClientSocket_t::nextUploadRequest(outputStream_t& request) {
  qvplatform::scopedLock_t guard(getLock());
  if (!pendingUpload) return false;
  std::istream& file = pendingUpload->inputFile;
  // Gives -1 once a read has hit the end of the file early, which leads to the finish below.
  const std::streamoff position = file.tellg();
  const int64_t size = pendingUpload->fileSize;
  if (position >= 0 && position < size) {
    // The last block is cut to what remains of fileSize, so a file that has grown since is not
    // read past the size given in the job.
    std::vector<char> block(
        static_cast<size_t>(std::min<int64_t>(size - position, uploadBlockBytes)));
    file.read(block.data(), static_cast<std::streamsize>(block.size()));
    const auto got = static_cast<int32_t>(file.gcount());
    if (got > 0) {
      // The offset was taken before the read moved the position, so it names the start of this
      // block.
      request << keywordText(K::SENDQVMFILEBLOCK) << static_cast<uint32_t>(position);
      request.write(block.data(), got);
      // In 64 bits: the percentage of a small file must not pass 100.
      uploadProgress = static_cast<int>((position + got) * 100 / size);
      return true;
    }
  }
  // The file is sent, or it ended before its size.
  request << keywordText(K::FINISHQVMFILESEND);
  // Closes the file and makes the next call return false.
  pendingUpload.reset();
  uploadProgress = 100;
  return true;
}

int qvmClientSocket_t::getUploadProgress() const {
  // The lock is reached through a non-const method, hence the cast; the socket's data is only
  // read.
  qvplatform::scopedLock_t guard(const_cast<qvmClientSocket_t*>(this)->getLock());
  return uploadProgress;
}

bool qvmClientSocket_t::isUploadPending() const {
  qvplatform::scopedLock_t guard(const_cast<qvmClientSocket_t*>(this)->getLock());
  return pendingUpload != nullptr;
}
