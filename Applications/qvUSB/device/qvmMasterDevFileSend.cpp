/*
 * Takes jobs from submission to the end of their sending and recovers models that were broken off.
 * addFileToQueue() checks and queues a job, startNextFileSend() gives the head of the queue a
 * sender, and onBlockAck() moves that sender on or ends it with each acknowledgement. After a
 * failure onModelStatus() works out the layer to resume from and calls the slicer; the file it
 * produces is recognised by addFileToQueue() and put at the head of the queue. Queue, sender and
 * resume records share the device lock, while job files are read and the slicer is called outside
 * it.
 */
#include <ctime>

#include "fileUtilities.h"
#include "jobFileAnalysis.h"
#include "machineServices.h"
#include "qvmMasterDev.h"
#include "systemInfo.h"
#include "textEncoding.h"
#include "textUtilities.h"
#include "winadds.h"

using qvplatform::scopedLock_t;

namespace {

constexpr uint16_t resumeLastLayer = 1999;

// Reads two bytes, low byte first: 0x34 0x12 gives 0x1234.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

std::wstring qvmMasterDev_t::readBuiltModel() const {
  return runningJob_t::readBuiltModel(getMachineFolders().getSettingsFolder());
}

bool qvmMasterDev_t::hasFileSender() const {
  scopedLock_t guard(lock);
  return running.sender() != nullptr;
}

// Returns a copy made under the lock, so the caller may use it without holding the lock.
qvmMasterDev_t::resumeRecord_t qvmMasterDev_t::getMachineResume() const {
  scopedLock_t guard(lock);
  return running.machineResume();
}

qvmMasterDev_t::resumeRecord_t qvmMasterDev_t::getHostResume() const {
  scopedLock_t guard(lock);
  return running.hostResume();
}

void qvmMasterDev_t::startNextFileSend() {
  if (getMachineMode() == modePaused) sendCommand(cmdResume);
  std::wstring source;
  {
    scopedLock_t guard(lock);
    // onStatus() released the lock after choosing the job, so the queue may have been emptied
    // since.
    if (jobs.jobs().empty()) return;
    printLabelOnModelEnd = false;
    fileSendParams_t& head = jobs.jobs().front();
    source = head.sourceModelFile;
    // Marks the head as sent: onStatus() removes such a job once the machine is idle. Its
    // startTime now becomes the actual start.
    head.waiting = 0;
    head.jobOption = 0;
    head.startTime = nowSeconds();
    // Any earlier sender must be gone before the new one takes its place. The call takes the lock
    // again, so the lock has to stay recursive.
    abortFileSend();
    running.start(createFileSender(head, *this, false));
    onQueueChanged();
    setTimeEstimate(0, 0);
    notifyClients(noticeTimeEstimate);
  }
  // Remembered on disk so that, even after a restart of the host, onModelStatus() can tell which
  // source file the machine's model came from.
  runningJob_t::writeBuiltModel(getMachineFolders().getSettingsFolder(), source);
}

void qvmMasterDev_t::abortFileSend() {
  bool deleted = false;
  {
    scopedLock_t guard(lock);
    deleted = running.end();
  }
  // Clients are notified only if a sender was really ended, so calling this without one costs
  // nothing.
  if (deleted) updateFileInfo();
}

void qvmMasterDev_t::updateFileInfo() {
  {
    scopedLock_t guard(lock);
    machineRecords().setFileInfo(running.fileInfo());
  }
  notifyClients(noticeFileSenderInfo);
}

void qvmMasterDev_t::onBlockAck(const messageBuffer_t& reply) {
  if (reply.getLength() < 2) return;
  bool abort = false;
  std::wstring failure;
  {
    scopedLock_t guard(lock);
    // Cleared even when the sender is already gone, because the acknowledgement answers the queued
    // block either way.
    running.setBlockInQueue(false);
    if (!running.sender()) return;
    if (!running.sender()->isOpen()) {
      log(L"MASTER-DEVICE: File sender is not good. Aborting file send.\r\n");
      abort = true;
    } else {
      switch (reply.getData()[1]) {
        case ackHeaderAccepted: {
          running.sender()->onHeaderAccepted();
          // The stored status is corrected at once instead of at the next poll, because step() and
          // onStatus() judge the running send by it.
          statusRecordBytes_t status = getStatusRecordBytes();
          status[44] = 0;
          status[45] = 0;
          storeStatusBytes(status);
          break;
        }
        case ackFileDone: {
          running.sender()->onFileDone();
          statusRecordBytes_t status = getStatusRecordBytes();
          // Byte 13 takes bits 8 to 15 of the flags, hence the shift. With the file marked
          // complete, onModelStatus() will not prepare a host resume for it.
          status[13] |= static_cast<uint8_t>(statusFlagFileComplete >> 8);
          storeStatusBytes(status);
          break;
        }
        case ackNextBlock:
          running.sender()->onBlockAccepted();
          break;
        case ackBadBlock:
          running.sender()->onBadBlock();
          failure = L"Bad block was received by the machine. file send is aborted.";
          break;
        case ackHeaderRejected:
          failure = L"File header was rejected by the machine. file send is aborted.";
          break;
        case ackResend:
          running.sender()->onResendRequested();
          break;
        case ackBlocksWithoutHeader:
          failure = L"Machine has received blocks without file header. file send is aborted.";
          break;
        default:
          break;
      }
      // A failure text marks the answers that end the job. The entry is recorded before the abort,
      // because recordSendFailure() reads layer, name and path from the sender.
      if (!failure.empty()) {
        log(L"MASTER-DEVICE: " + failure + L"\r\n");
        recordSendFailure(reply.getData()[1], failure);
        abort = true;
      }
    }
    // The sender's file size can differ from the one noted in the queue. Only a difference updates
    // the head, so the queue is not recomputed for every block.
    if (running.sender() && !jobs.jobs().empty() && running.sender()->getFileSize() != jobs.jobs().front().fileSize) {
      jobs.jobs().front().fileSize = running.sender()->getFileSize();
      jobs.jobs().front().lastChangeTime = nowSeconds();
      onQueueChanged();
    }
  }
  // abortFileSend() refreshes the file info itself when it ends a sender, so only the other branch
  // has to.
  if (abort)
    abortFileSend();
  else
    updateFileInfo();
}

void qvmMasterDev_t::onModelStatus(const messageBuffer_t& reply) {
  qvmCommDev_t::onModelStatus(reply);
  if (getMachineNumber() != 0) {
    scopedLock_t guard(lock);
    logs.openModelLog();
  }
  notifyClients(noticeModelInfo);
  resumeRecord_t resume;
  bool hostResumeTaken = false;
  {
    scopedLock_t guard(lock);
    const qvmHostModelInfo_t model = getHostModelInfo();
    const modelRecordBytes_t record = getModelRecordBytes();
    const machineStatus_t status = getMachineStatus();
    const machineUsageRecord_t usage = getUsageRecord();
    if (jobs.jobs().empty() && model.hasModel() && getMachineNumber() != 0) {
      // The model on the machine heads the queue, so that the queue shows it.
      fileSendParams_t placeholder;
      placeholder.jobFilePath = model.getModelName();
      placeholder.firstLayer = le16(record.data() + 36);
      placeholder.lastLayer = le16(record.data() + 38);
      placeholder.owner = getUserName();
      placeholder.jobId = jobs.nextJobId();
      // Counts as already sent, so onStatus() removes it when the machine becomes idle and does
      // not try to send it.
      placeholder.waiting = 0;
      placeholder.layerCount = status.getLastLayer();
      placeholder.mediaPerLayer = status.getMediaPerLayer();
      placeholder.fileSize = 0;
      placeholder.startTime = nowSeconds();
      jobs.jobs().insert(jobs.jobs().begin(), placeholder);
      onQueueChanged();
    }
    if (usage.getFirmwareNumber() >= firmwareHostResume) {
      if (model.getInt(0) != -1) {
        running.machineResume() = {};
        // The waiting layer counts from the model's first layer: waiting for 40 with first layer 1
        // gives 40, with first layer 3 it gives 42. The resume then starts one layer higher, at 41
        // or 43.
        const int32_t layer = status.getWaitingLayer() + status.getFirstLayer() - 1;
        // A host resume makes sense only while the machine builds an unfinished model whose file
        // is incomplete and nobody here is sending it. A resume already noted is not replaced.
        if (layer > 1 && !running.sender() && status.hasFlag(statusFlagModelActive) &&
            !status.hasFlag(statusFlagFileComplete) && status.getCurrentLayer() < status.getLastLayer() &&
            running.hostResume().layer <= 0) {
          // Heights are in millionths of a millimetre: 12190000 is logged as 12.19 mm.
          const int64_t height = usage.layerHeight(layer + 1);
          log(wstringBuilder_t(L"MASTER-DEVICE: Preparing to do host model resume from layer ")
              << layer + 1 << L" at " << static_cast<double>(height) / 1000000.0 << L"mm. \r\n");
          running.hostResume() = {true, false, layer + 1, static_cast<int32_t>(height)};
        }
      } else if (running.machineResume().layer <= 0 && le16(record.data() + 38) > 0) {
        // Without a layer the machine holds no model to take back: an idle machine says so too.
        const int32_t layer = le16(record.data() + 38);
        const int32_t height = model.getInt(8);
        log(wstringBuilder_t(L"MASTER-DEVICE: Preparing to do machine model resume from layer ")
            << layer << L" at " << static_cast<double>(height) / 1000000.0 << L"mm. \r\n");
        running.machineResume() = {true, false, layer, height};
      }
    }
    // Set in the same locked block that fills the resume records, so onStatus() cannot start a
    // waiting job before a machine resume is known.
    modelRecordReceived = true;
    // Only pending is cleared, so the slicer is called once, while the layer stays for
    // addFileToQueue() to recognise the file. The copy is taken first and keeps pending set for
    // the test below.
    if (running.machineResume().pending) {
      resume = running.machineResume();
      running.machineResume().pending = false;
    } else if (running.hostResume().pending) {
      resume = running.hostResume();
      running.hostResume().pending = false;
      hostResumeTaken = true;
    }
  }
  if (!resume.pending) return;
  const std::wstring built = readBuiltModel();
  const std::wstring modelName = getHostModelInfo().getModelName();
  const bool sameModel = isSameModelName(qvplatform::cp1252FromWide(getFileTitle(built)), getHostModelInfo());
  // A job file sent as it is may carry a source that only names the model: no slicing server
  // can slice the rest from it, and the machine would wait for ever.
  if (sameModel && fileExists(built)) {
    // The job starts at the resume layer exactly, because addFileToQueue() accepts the sliced file
    // as the continuation only if its first layer matches.
    fileSendParams_t job(built, static_cast<uint32_t>(resume.layer), resumeLastLayer, 0);
    launchSlicer(job, getMachineNumber(), true, resume.height);
    log(L"MASTER-DEVICE: Slicer server has been called.\r\n");
  } else {
    if (sameModel)
      log(L"MASTER-DEVICE: Machine's model " + escapeControlCharacters(modelName) + L" was sent from " +
          escapeControlCharacters(built) + L", which is no file to slice it from\r\n");
    else
      log(L"MASTER-DEVICE: Machine's model is " + escapeControlCharacters(modelName) +
          L" while the last model sent is " + escapeControlCharacters(built) + L"\r\n");
    if (hostResumeTaken) endUnresumableJob(resume.layer);
  }
}

// The host failed while it sent a job that has no source model to slice the rest from (a
// job file sent as it is): nothing will ever send the machine the layers it waits for, so
// the job would stay queued for ever. The machine builds what it holds and ends the model,
// the job leaves the queue at the model's end, and the clients hear why.
void qvmMasterDev_t::endUnresumableJob(int32_t layer) {
  {
    scopedLock_t guard(lock);
    const bool sentJobWaits = !jobs.jobs().empty() && jobs.jobs().front().waiting == 0 && !running.sender();
    // Checked again under the lock, which was free since the resume was taken: a matching job may
    // have arrived or a sender may have started.
    if (running.hostResume().layer != layer || !sentJobWaits) return;
    running.hostResume() = {};
  }
  const std::wstring text =
      wstringBuilder_t(L"The model cannot be resumed from layer ")
      << layer << L" after the failure in the host: its source model is not known. The machine "
                         L"ends it at its last complete layer.";
  log(L"MASTER-DEVICE: " + text + L"\r\n");
  errorHistory_t entry;
  entry.machineNumber = getMachineNumber();
  entry.time = nowSeconds();
  entry.errorText = text;
  // The last layer the machine has complete: a resume from layer 41 is recorded at layer 40.
  entry.layer = layer - 1;
  entry.modelName = getHostModelInfo().getModelName();
  entry.filePath = getMachineFolders().newErrorHistoryPath();
  addErrorHistory(entry);
  sendCommand(cmdDropJobFile);
}

// Returns the new job's id, or 0 when the queue is full, the file cannot be prepared or a sender
// blocks a resumed job.
int32_t qvmMasterDev_t::addFileToQueue(const fileSendParams_t& submitted, bool notify) {
  int32_t id = 0;
  {
    scopedLock_t guard(lock);
    if (jobs.isFull()) return 0;
  }
  // The file is read, and the model the machine builds, outside the lock.
  fileSendParams_t job(submitted);
  job.lastChangeTime = nowSeconds();
  if (!prepareJobFile(job)) return 0;
  const std::wstring builtModel = readBuiltModel();
  {
    scopedLock_t guard(lock);
    // The queue may have filled up while the file was read without the lock.
    if (jobs.isFull()) return 0;
    resumeRecord_t* resume = running.machineResume().layer > 0 ? &running.machineResume()
                             : running.hostResume().layer > 0  ? &running.hostResume()
                                                     : nullptr;
    if (resume) {
      // Compared without regard to case, as Windows file names are.
      const bool sameFile = toUpper(job.sourceModelFile) == toUpper(builtModel);
      if (static_cast<int32_t>(job.firstLayer) != resume->layer || !sameFile) {
        if (sameFile)
          log(wstringBuilder_t(L"MASTER-DEVICE: While waiting for resumed model, got the same model "
                               L"but from layer ")
              << job.firstLayer << L" instead of " << resume->layer << L"\r\n");
        else
          log(L"MASTER-DEVICE: While waiting for resumed model, received another model: " +
              escapeControlCharacters(job.sourceModelFile) + L"\r\n");
        // A file that does not match is queued at the end like any other, and the resume record
        // stays open for the right one.
        resume = nullptr;
      }
    }
    if (resume && !jobs.jobs().empty()) {
      if (running.sender()) return 0;
      // The continuation replaces the job that was broken off: A (sent), B becomes the rest of A,
      // then B.
      if (jobs.jobs().front().waiting == 0) jobs.jobs().erase(jobs.jobs().begin());
    }
    job.jobId = jobs.nextJobId();
    id = job.jobId;
    if (resume)
      jobs.jobs().insert(jobs.jobs().begin(), job);
    else
      jobs.jobs().push_back(job);
    // A null resume equals neither address, so an ordinary job skips both branches.
    if (resume == &running.hostResume()) {
      log(L"MASTER-DEVICE: Resuming file send after failure in host.\r\n");
      // The machine is still in the middle of the model, so onStatus() starts this job once it
      // reports building.
      running.hostResume().startWhenBuilding = true;
    } else if (resume == &running.machineResume()) {
      log(L"MASTER-DEVICE: Resuming model after failure in machine.\r\n");
      // Back to layer 0, which onStatus() requires before it starts a job on the idle machine.
      running.machineResume() = {};
    }
    publishQueue();
  }
  // Without notify the queue is only published; the caller then has to call onQueueChanged()
  // itself.
  if (notify) onQueueChanged();
  return id;
}

void qvmMasterDev_t::resumeFileSendAfterReconnect() {
  scopedLock_t guard(lock);
  if (!running.sender() || !running.sender()->isHeaderAccepted()) return;
  // A block still in the queue goes out on the reopened device and gets its own acknowledgement.
  // Otherwise the block is marked pending, and step() goes on as if it had been accepted.
  if (running.isBlockInQueue()) {
    log(L"MASTER-DEVICE: File sending will resume, send block message is already waiting in queue.\r\n");
  } else {
    log(L"MASTER-DEVICE: File sending will resume, skipping machine block receive respond.\r\n");
    running.sender()->markBlockPending();
  }
}

void qvmMasterDev_t::recordSendFailure(int status, const std::wstring& text) {
  // A job the machine refused goes to the error histories, so that the clients hear of it.
  errorHistory_t entry;
  entry.machineNumber = getMachineNumber();
  entry.time = nowSeconds();
  entry.errorCode = status;
  entry.errorText = text;
  entry.layer = running.sender() ? running.sender()->getCurrentLayer() : 0;
  entry.modelName = running.sender() ? running.sender()->getDisplayText() : std::wstring();
  entry.secondText = running.sender() ? running.sender()->jobFilePath : std::wstring();
  entry.filePath = getMachineFolders().newErrorHistoryPath();
  addErrorHistory(entry);
}

bool qvmMasterDev_t::sendFile(const std::wstring& jobFilePath, int32_t jobOption, int32_t deleteAfterBuild,
                              const std::wstring& sourceModelFile, int32_t firstLayer, uint32_t lastLayer,
                              int32_t blocksToSkip, int32_t startTime, const std::wstring& owner) {
  fileSendParams_t job(jobFilePath, static_cast<uint32_t>(firstLayer), lastLayer, blocksToSkip,
                       deleteAfterBuild, sourceModelFile, jobOption, startTime, owner);
  // Without a start time the job would never become due in onStatus(), so it is set to start as
  // soon as the machine is ready.
  if (startTime == 0) job.startAtOnce = 1;
  return addFileToQueue(job, true) != 0;
}
