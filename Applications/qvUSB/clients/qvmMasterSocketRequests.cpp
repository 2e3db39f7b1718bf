// The requests of a client attached to a printer, each answered on the printer's thread.

#include <atomic>
#include <filesystem>
#include <fstream>

#include "fileSendParams.h"
#include "fileUtilities.h"
#include "jobFileOpen.h"
#include "machineServices.h"
#include "peerShares.h"
#include "qvmMasterDev.h"
#include "qvmMasterSocket.h"
#include "sharedNames.h"
#include "textEncoding.h"
#include "textUtilities.h"

using qvplatform::scopedLock_t;
using K = protocolKeyword_t;

namespace {

constexpr uint32_t notifyCloseProgram = 139;

// The bytes of all uploads of clients on other computers that the slicing server has not
// taken yet, for the quota of them all.
std::atomic<int64_t> g_remoteUploadBytes{0};

// Adds count to the shared total only if the quota still holds. When another thread changes the
// total in between, the exchange fails, reloads held and the test runs again, so two uploads
// cannot both take the last room. With a quota of 400 and 390 held, 10 more pass and 20 are
// refused with nothing added.
bool reserveRemoteUploadBytes(int64_t count, int64_t quota) {
  int64_t held = g_remoteUploadBytes.load();
  do {
    if (held + count > quota) return false;
  } while (!g_remoteUploadBytes.compare_exchange_weak(held, held + count));
  return true;
}

std::wstring readStatusLine(std::ifstream& file) {
  std::string line;
  if (!std::getline(file, line)) return {};
  // getline removes only the line feed; a carriage return left at the end would keep the line from
  // matching a keyword.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return qvplatform::wideFromCp1252(line);
}

}  // namespace

fileSendParams_t* qvmMasterSocket_t::pendingUpload() {
  // Null when no upload is pending, which the callers use as their test for one.
  return dynamic_cast<fileSendParams_t*>(pendingObject.get());
}

void qvmMasterSocket_t::releaseUploadQuota() {
  g_remoteUploadBytes -= remoteUploadBytes;
  // Set to zero so that a second release, such as the one in the destructor, takes nothing off the
  // shared total again.
  remoteUploadBytes = 0;
}

// Ends the pending upload, if there is one, and gives its quota back. The file is closed before it
// is removed, since an open file may not be removable, and pendingObject is reset last because
// upload points into it.
void qvmMasterSocket_t::dropUpload(bool deleteFile) {
  releaseUploadQuota();
  fileSendParams_t* upload = pendingUpload();
  if (upload == nullptr) return;
  upload->outputFile.close();
  if (deleteFile) {
    removeJobFile(upload->sourceModelFile);
  }
  pendingObject.reset();
  uploadedBytes = 0;
  uploadFinished = false;
}

bool qvmMasterSocket_t::mayChangeJob(int32_t jobId) {
  if (isLocalClient()) return true;
  // Id 0 stands for the job at the front of the queue: with jobs 17 and 18 queued, the rights to
  // 17 are checked. With an empty queue there is nothing to have rights over.
  if (jobId == 0) {
    const std::vector<fileSendParams_t> queue = getAttachedDevice()->getQueue();
    if (queue.empty()) return false;
    jobId = queue.front().jobId;
  }
  printerClientGroup_t* owner = getGroup();
  return owner != nullptr && owner->isJobFrom(jobId, ownOrigin());
}

// A client of this computer and user may name any file it could open itself; any other
// client only files of the share.
bool qvmMasterSocket_t::pathAllowed(const std::wstring& path) const {
  return peer.sameUser || isInsideFolder(path, getShareFolder());
}

// Reached only by accepted clients. Every path through a case sends exactly one answer, and a new
// case must do the same, or the client is left waiting. How a refusal is worded depends on the
// request: ERROR, NOPERMISSION or WRONGPASSWORD.
void qvmMasterSocket_t::handleRequest(protocolKeyword_t keyword, inputStream_t& stream) {
  qvmMasterDev_t* device = getAttachedDevice();
  const bool control = hasControl();
  switch (keyword) {
    case K::LOCALSLICEFILE:
      addJob(stream);
      return;
    case K::REMOTEQVMFILE:
      startUpload(stream);
      return;
    case K::SENDQVMFILEBLOCK:
      receiveUploadBlock(stream);
      return;
    case K::FINISHQVMFILESEND:
      finishUpload();
      return;
    case K::SLICERSERVERSTATUS:
      relaySlicerStatus();
      return;
    case K::SLICERSERVEROK:
      if (pendingUpload() == nullptr) {
        sendKeyword(K::ERROR);
        return;
      }
      // uploadedBytes and uploadFinished keep their old values here; startUpload sets them anew
      // before they count again.
      pendingObject.reset();  // the file stays: the slicing server has its job
      releaseUploadQuota();
      sendKeyword(K::OK);
      return;
    case K::SLICERSERVERTIMEEST: {
      int32_t total = 0, percent = 0;
      stream >> total >> percent;
      device->setTimeEstimate(total, percent);
      device->notifyClients(noticeTimeEstimate);
      {
        scopedLock_t guard(getLock());
        // The client that sent the estimate need not be told of it; its bit is cleared after
        // notifyClients, which may have set it.
        pendingNotices &= ~static_cast<uint32_t>(noticeTimeEstimate);
      }
      sendKeyword(K::OK);
      return;
    }
    case K::SLICEFILESTOP:
      if (!control) {
        sendKeyword(K::ERROR);
        return;
      }
      device->log(L"MASTER-SOCKET: Stopping file send due to QVM control request.\r\n");
      // Sending stops before the machine is told to drop the file, so that no further part of it
      // follows the command.
      device->stopFileSend();
      device->sendCommand(cmdDropJobFile);
      sendKeyword(K::OK);
      return;
    case K::GETLOGFILENAMES: {
      std::pair<std::wstring, std::wstring> names;
      {
        scopedLock_t guard(getLock());
        names = device->getLogFileNames();
      }
      outputStream_t answer;
      answer << keywordText(K::GETLOGFILENAMES) << names.first << names.second;
      sendStream(answer);
      return;
    }
    case K::MACHINELOGDATA: {
      int32_t count = 0;
      // A negative count is taken as 0; cast to size_t as it stands, -5 would become a huge
      // number.
      stream >> count;
      outputStream_t answer;
      answer << keywordText(K::MACHINELOGDATA)
             << device->getMachineLogData(static_cast<size_t>(std::max(count, 0)));
      sendStream(answer);
      return;
    }
    case K::CREATEDUMPFILE: {
      if (!control) {
        sendKeyword(K::NOPERMISSION);
        return;
      }
      std::wstring jobFile, dumpFile;
      stream >> jobFile >> dumpFile;
      // Control alone does not open every path: one file is read and the other written, so both
      // must be allowed to this client.
      if (!pathAllowed(jobFile) || !pathAllowed(dumpFile)) {
        sendKeyword(K::ERROR);
        return;
      }
      device->createDumpFile(jobFile, dumpFile, nullptr);
      sendKeyword(K::OK);
      return;
    }
    case K::SENDMACHINENAME: {
      if (!control) {
        sendKeyword(K::NOPERMISSION);
        return;
      }
      std::wstring machineName;
      stream >> machineName;
      device->setMachineName(machineName);
      sendKeyword(K::OK);
      return;
    }
    case K::QUEUEINFO: {
      // This is a copy of the queue, so shortening the paths below changes the answer and not the
      // jobs themselves.
      std::vector<fileSendParams_t> queue = device->getQueue();
      // Another computer's client sees where only its own jobs lie: the others keep their
      // file names, never the folders of this computer's users.
      if (!isLocalClient()) {
        printerClientGroup_t* owner = getGroup();
        const jobOrigin_t origin = ownOrigin();
        for (fileSendParams_t& job : queue) {
          if (owner != nullptr && owner->isJobFrom(job.jobId, origin)) continue;
          job.jobFilePath = getFileName(job.jobFilePath);
          job.sourceModelFile = getFileName(job.sourceModelFile);
        }
      }
      outputStream_t answer;
      answer << keywordText(K::QUEUEINFO) << queue;
      sendStream(answer);
      return;
    }
    case K::FILESENDERINFO: {
      outputStream_t answer;
      answer << keywordText(K::FILESENDERINFO) << device->getFileInfo();
      sendStream(answer);
      return;
    }
    case K::ERRORLOGINFO: {
      {
        scopedLock_t guard(getLock());
        // OK only confirms the wish; the error history itself comes with a later answer that
        // carries notices.
        errorLogWish = true;
      }
      sendKeyword(K::OK);
      return;
    }
    case K::PAUSEMACHINE:
      // Pausing is open to this computer's user even without control, while a view-only client
      // from elsewhere is refused.
      if (!control && !isLocalClient()) {
        sendKeyword(K::NOPERMISSION);
        return;
      }
      device->pauseMachine(name);
      sendKeyword(K::OK);
      return;
    case K::PAUSEQUEUE:
    case K::RESUMEQUEUE:
    case K::BUILDPARTIALMODEL: {
      int32_t id = 0;
      stream >> id;
      // Here control gives rights over any job. Without it the client must be local or have sent
      // the job, where id 0 means the one at the front.
      if (!control && !mayChangeJob(id)) {
        sendKeyword(K::WRONGPASSWORD);
        return;
      }
      if (keyword == K::PAUSEQUEUE) device->pauseQueue(name, id);
      if (keyword == K::RESUMEQUEUE) device->resumeQueue(id);
      if (keyword == K::BUILDPARTIALMODEL) device->buildPartialModel(id);
      sendKeyword(K::OK);
      return;
    }
    case K::REMOVEFROMQUEUE: {
      int32_t id = 0;
      stream >> id;
      // Control does not help here, unlike with pausing: the client must be local or the job's
      // sender. If it is neither, the device is not asked at all.
      const bool removed =
          mayChangeJob(id) && device->removeFromQueue(name, id, isLocalClient());
      sendKeyword(removed ? K::REMOVEFROMQUEUE : K::WRONGPASSWORD);
      return;
    }
    case K::CLEARQUEUE:
      // Clearing takes out everybody's jobs, so neither control nor having sent some of them is
      // enough.
      if (!isLocalClient()) {
        sendKeyword(K::WRONGPASSWORD);
        return;
      }
      device->clearQueue();
      sendKeyword(K::OK);
      return;
    case K::MOVEFILEINQUEUE: {
      int32_t id = 0, position = 0;
      stream >> id >> position;
      const bool moved =
          mayChangeJob(id) && device->moveFileInQueue(name, id, position, isLocalClient());
      sendKeyword(moved ? K::OK : K::WRONGPASSWORD);
      return;
    }
    case K::MOVEFILETOMACHINE:
    case K::COPYFILETOMACHINE:
      moveJob(stream, keyword == K::MOVEFILETOMACHINE);
      return;
    case K::CANCELBUILD:
      cancelBuild(stream);
      return;
    case K::CLOSEMASTERPROGRAM:
      if (!control) {
        sendKeyword(K::NOPERMISSION);
        return;
      }
      // The answer goes first, because closing the program may end this connection before it could
      // be sent.
      sendKeyword(K::OK);
      device->notify(notifyCloseProgram);
      return;
    default:
      sendKeyword(K::ERROR);
      return;
  }
}

// Queues a job whose file is already on this computer. The path is turned into a local one before
// it is checked, and that same local path is then stored in the job, so what was checked is what
// gets queued.
void qvmMasterSocket_t::addJob(inputStream_t& stream) {
  qvmMasterDev_t* device = getAttachedDevice();
  std::unique_ptr<fileSendParams_t> job;
  stream >> job;
  // Another link server hands a job over by the share path of this computer's share.
  const std::optional<std::wstring> localPath =
      job ? localPathOfSharePath(job->jobFilePath) : std::nullopt;
  // Another computer's job is one plain name in the share: no sub-folder that could be
  // swapped for a link.
  if (!localPath || !pathAllowed(*localPath) || (!peer.sameUser && !isPlainNameIn(*localPath, getShareFolder()))) {
    sendKeyword(K::ERROR);
    return;
  }
  job->jobFilePath = *localPath;
  // The link server measures the file itself; only files of the share may be deleted.
  job->fileComplete = 0;
  // A file outside the share is still accepted from a client allowed to name it; only its deletion
  // after the build is switched off.
  if (job->deleteAfterBuild != 0 && !isInsideFolder(job->jobFilePath, getShareFolder()))
    job->deleteAfterBuild = 0;
  device->log(L"MASTER-SOCKET: Got request to send model: " + escapeControlCharacters(job->getDisplayName()) +
              L"\r\n");
  job->waiting = 1;
  const int32_t id = device->addFileToQueue(*job, true);
  // Id 0 means that the job was not queued, so no origin is noted for it.
  if (id == 0) {
    sendKeyword(K::ADDFILEERROR);
    return;
  }
  // Decides who may change the job later. A job from another computer gets its sender as origin.
  // One from a local client gets an origin only if its source file is a noted upload, so the
  // uploader keeps rights over a job that the slicing server queued for it. Other local jobs get
  // none.
  if (printerClientGroup_t* owner = getGroup()) {
    if (!isLocalClient()) {
      owner->noteJobOrigin(id, ownOrigin());
    } else if (const std::optional<jobOrigin_t> uploader = owner->findUploadOrigin(job->sourceModelFile)) {
      // The slicing server hands back a job that a client of another computer sent.
      owner->noteJobOrigin(id, *uploader);
    }
  }
  outputStream_t answer;
  answer << keywordText(K::ADDEDFILEINDEX) << id;
  sendStream(answer);
}

void qvmMasterSocket_t::startUpload(inputStream_t& stream) {
  qvmMasterDev_t* device = getAttachedDevice();
  std::unique_ptr<fileSendParams_t> job;
  stream >> job;
  if (!job) {
    sendKeyword(K::ERROR);
    return;
  }
  // Only the title of the client's name is used: the file lands in the share whatever it says.
  // Made new, never through a name already there (a link planted in the share, say).
  const std::wstring base = getShareFolder() + L"/" + getFileTitle(job->sourceModelFile) + L"_tempQVMfile";
  const std::wstring path = createNewFile(base, L"qvm", 200, job->outputFile);
  // From here the job carries the path of the file really created; slicing, the status file and
  // the lookup of the origin all go by it.
  if (!path.empty()) job->sourceModelFile = path;
  if (path.empty() || !job->outputFile.is_open()) {
    device->log(L"MASTER-SOCKET: Cannot create QVM file: " + escapeControlCharacters(base) + L".qvm\r\n");
    sendKeyword(K::ERROR);
    return;
  }
  // An earlier upload of this connection is given up, with its file, only now that the new file is
  // open. A start that failed above leaves it untouched.
  dropUpload(true);
  device->log(L"MASTER-SOCKET: Starting to receive QVM file: " + escapeControlCharacters(job->getDisplayName()) +
              L"\r\n");
  printerClientGroup_t* owner = getGroup();
  // Noted before any slicing server can be launched for the file, so that addJob finds the
  // uploader when the job comes back.
  if (!isLocalClient() && owner != nullptr) owner->noteUploadOrigin(path, ownOrigin());
  pendingObject = std::move(job);
  uploadedBytes = 0;
  uploadFinished = false;
  sendKeyword(K::REMOTEQVMFILE);
}

// Appends one block of at most 31744 bytes, in order of arrival. All limits are tested before
// anything is written, and breaking one ends the whole upload and deletes its file, so the client
// has to start again.
void qvmMasterSocket_t::receiveUploadBlock(inputStream_t& stream) {
  fileSendParams_t* upload = pendingUpload();
  if (upload == nullptr || !upload->outputFile.is_open()) {
    sendKeyword(K::ERROR);
    return;
  }
  int32_t position = 0;
  stream >> position;
  std::vector<char> block(uploadBlockLimit);
  const int32_t count = stream.read(block.data(), uploadBlockLimit);
  const int64_t freeBytes = freeSpaceOf(getShareFolder());
  // With a limit of 100000, three full blocks make 95232 and pass; a fourth would make 126976 and
  // is refused. The second test keeps the reserve free on the share's disk, and is skipped when
  // the free space is negative, that is, not known.
  if (uploadedBytes + count > settings.uploadLimitBytes ||
      (freeBytes >= 0 && freeBytes - count < settings.shareReserveBytes)) {
    // Logged before dropUpload, which destroys the job that upload points to.
    log(L"MASTER-SOCKET: QVM file refused, it is larger than the link server takes: " +
        escapeControlCharacters(upload->sourceModelFile) + L"\r\n");
    dropUpload(true);
    sendKeyword(K::ERROR);
    return;
  }
  // Beside each upload's cap, the uploads of other computers have one for them all.
  if (!peer.onThisComputer) {
    // With an upload limit of 100 bytes, these uploads may hold 400 together. A refused block adds
    // nothing to the total, and dropUpload gives back what this upload's earlier blocks had taken.
    if (!reserveRemoteUploadBytes(count, remoteUploadsQuotaFactor * settings.uploadLimitBytes)) {
      log(L"MASTER-SOCKET: QVM file refused, the uploads of other computers take all the link server takes: " +
          escapeControlCharacters(upload->sourceModelFile) + L"\r\n");
      dropUpload(true);
      sendKeyword(K::ERROR);
      return;
    }
    // The connection's own share is kept beside the total, so that releaseUploadQuota knows how
    // much to return.
    remoteUploadBytes += count;
  }
  upload->outputFile.write(block.data(), count);
  uploadedBytes += count;
  sendKeyword(K::SENDQVMFILEBLOCK);
}

void qvmMasterSocket_t::finishUpload() {
  fileSendParams_t* upload = pendingUpload();
  if (upload == nullptr || uploadFinished) {
    sendKeyword(K::ERROR);
    return;
  }
  // Closing writes out what is still buffered, so the slicing server finds the whole file. It also
  // ends the receiving: later blocks are refused because the file is no longer open, even if the
  // launch below fails.
  upload->outputFile.close();
  // Refused while too many slicing servers wait already: the client may finish it again.
  if (!launchSlicer(*upload, getAttachedDevice()->getMachineNumber(), true, 0)) {
    log(L"MASTER-SOCKET: Too many slicing servers wait; QVM file not sliced yet: " +
        escapeControlCharacters(upload->sourceModelFile) + L"\r\n");
    sendKeyword(K::ERROR);
    return;
  }
  // Set only after a successful launch, so a refused finish can be repeated. The upload stays
  // pending, as relaySlicerStatus needs its path.
  uploadFinished = true;
  sendKeyword(K::FINISHQVMFILESEND);
}

// Passes on the two lines of the slicing server's status file: a keyword and the text that goes
// with it. A plain OK means there is nothing to report yet.
void qvmMasterSocket_t::relaySlicerStatus() {
  fileSendParams_t* upload = pendingUpload();
  if (upload == nullptr) {
    sendKeyword(K::ERROR);
    return;
  }
  const std::wstring statusPath = slicerStatusFilePath(upload->sourceModelFile);
  std::ifstream file(qvplatform::utf8FromWide(statusPath));
  if (!file) {
    sendKeyword(K::OK);
    return;
  }
  const std::wstring first = readStatusLine(file);
  const std::wstring second = readStatusLine(file);
  const K state = keywordId(first);
  // An empty or half-written file gives no known keyword and is treated like a missing one; the
  // client can simply ask again.
  if (state != K::SLICERSERVEROK && state != K::SLICERSERVERSTATUS &&
      state != K::SLICERSERVERERROR) {
    sendKeyword(K::OK);
    return;
  }
  if (state == K::SLICERSERVERERROR) {
    // A slicing error ends the upload, so the next status request gets ERROR. On success it stays
    // pending until the client itself sends SLICERSERVEROK.
    pendingObject.reset();
    releaseUploadQuota();
  }
  outputStream_t answer;
  answer << first << second;
  sendStream(answer);
}

void qvmMasterSocket_t::cancelBuild(inputStream_t& stream) {
  qvmMasterDev_t* device = getAttachedDevice();
  // Both must agree: the device on who may cancel, and the job rights over the front of the queue,
  // which 0 stands for. A local client always passes the second.
  if (!device->mayCancelBuild(name, isLocalClient()) || !mayChangeJob(0)) {
    sendKeyword(K::WRONGPASSWORD);
    return;
  }
  int32_t when = 0;
  stream >> when;
  messageBuffer_t arguments(8);
  std::wstring text;
  // 0 cancels the model, -1 does so at once, and other values name the layer to end in.
  if (when == 0) {
    arguments.appendByte(0);
    device->sendCommand(cmdCancelModel, &arguments);
    text = L"MASTER-SOCKET: Cancel build was requested.";
  } else if (when == -1) {
    // With no model active there is nothing to cancel, so the machine is only told to drop the job
    // file.
    if (device->isModelActive()) {
      arguments.appendByte(3);
      device->sendCommand(cmdCancelModel, &arguments);
    } else {
      device->sendCommand(cmdDropJobFile);
    }
    text = L"MASTER-SOCKET: Cancel model now was requested.";
  } else {
    arguments.appendByte(2);
    // The layer goes as a 16-bit number behind the byte 2: for layer 250 the arguments are 2 and
    // then 250.
    arguments.appendShort(static_cast<uint16_t>(when));
    device->sendCommand(cmdCancelModel, &arguments);
    text = L"MASTER-SOCKET: End in layer was requested.";
  }
  device->log(text + L" Client " + (hasControl() ? L"has control access" : L"is view only") +
              L"\r\n");
  sendKeyword(K::CANCELBUILD);
}

// Moving takes the job out of this queue and so needs rights over the job itself; for a copy,
// control is enough too.
void qvmMasterSocket_t::moveJob(inputStream_t& stream, bool move) {
  int32_t id = 0;
  std::unique_ptr<machineHostIDname_t> target;
  stream >> id >> target;
  // A view-only client from another computer copies only the jobs it sent.
  const bool allowed = move ? mayChangeJob(id) : hasControl() || mayChangeJob(id);
  if (target && manager && allowed)
    manager->startJobMove(*getAttachedDevice(), id, *target, move, name, isLocalClient());
  // Sent in every case, also when the target is missing or the client lacks the rights, so it does
  // not tell whether the transfer was started.
  sendKeyword(K::OK);
}
