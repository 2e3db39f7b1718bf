/*
 * Carries out the printer's queue operations, with the list itself kept in jobs and guarded by the
 * device lock. A change is made under a short guard, and onQueueChanged follows once that guard is
 * gone; it refreshes sizes and times, publishes the queue, tells the clients and saves. Saving has
 * two steps: a snapshot is taken under the lock, then written to disk without it. Callers should
 * not hold the lock around these methods, or the measuring and the writing are put off.
 */
#include <ctime>
#include <optional>

#include "jobFileAnalysis.h"
#include "qvmMasterDev.h"
#include "textEncoding.h"

using qvplatform::scopedLock_t;

std::wstring qvmMasterDev_t::queueFilePathIn(const machineFolders_t& folders) {
  return folders.getSettingsFolder() + L"/queueFile.txt";
}

std::wstring qvmMasterDev_t::queueFilePath() const { return queueFilePathIn(getMachineFolders()); }

// Takes no lock itself; the callers here hold it, so the published list matches the state they
// just changed.
void qvmMasterDev_t::publishQueue() { machineRecords().setQueue(jobs.jobs()); }

int32_t qvmMasterDev_t::nextJobId() {
  scopedLock_t guard(lock);
  return jobs.nextJobId();
}

void qvmMasterDev_t::onQueueChanged() {
  // Growing job files are measured outside the lock; a caller that holds it leaves them for
  // the next pass.
  std::vector<fileSendParams_t> growing;
  if (!lock.isHeldByThisThread()) {
    {
      scopedLock_t guard(lock);
      growing = jobs.growingJobs();
    }
    // Works on the copy taken above, so the queue may change meanwhile; the sizes are handed back
    // under the lock below.
    measureGrowingJobs(growing);
  }
  {
    scopedLock_t guard(lock);
    jobs.applyMeasuredSizes(growing);
    const machineStatus_t status = getMachineStatus();
    queueMachineState_t machine;
    machine.modelActive = status.hasFlag(statusFlagModelActive);
    machine.mediaLeftPercent = status.getMediaLeft();
    machine.currentLayer = status.getCurrentLayer();
    machine.lastLayer = status.getLastLayer();
    machine.mediaPerLayer = status.getMediaPerLayer();
    // Without an active model the remaining time is 0, so the total covers the waiting jobs alone.
    machine.remainingSeconds = machine.modelActive ? estimateRemainingTime() : 0;
    machineRecords().setTotalQueueTime(jobs.recompute(machine));
    publishQueue();
  }
  notifyClients(noticeQueueChanged);
  saveQueue();
}

void qvmMasterDev_t::saveQueue() {
  {
    scopedLock_t guard(lock);
    if (getMachineNumber() == 0) return;
    // Replaces a snapshot that is still unwritten, so at most one waits and it is the newest.
    pendingQueueFile = queueSnapshot_t{queueFilePath(), jobs.fileBytes(), ++queueSnapshots};
  }
  // Written and synced outside the lock: one that holds it leaves it to the device thread.
  writePendingQueueFile();
}

void qvmMasterDev_t::writePendingQueueFile() {
  if (lock.isHeldByThisThread()) return;
  std::optional<queueSnapshot_t> snapshot;
  {
    scopedLock_t guard(lock);
    // The swap empties the pending slot, so of two threads arriving together only one gets the
    // snapshot.
    snapshot.swap(pendingQueueFile);
  }
  if (!snapshot) return;
  bool written = true;
  {
    // In the order the snapshots were taken: an older one never replaces a newer one.
    std::lock_guard<std::mutex> order(queueFileMutex);
    // If snapshot 6 was handled first, a thread still carrying 5 finds 5 <= 6 and drops it.
    if (snapshot->sequence <= queueFileWritten) return;
    queueFileWritten = snapshot->sequence;
    written = writeQueueFile(snapshot->path, snapshot->bytes);
  }
  if (!written) log(L"MASTER-DEVICE: The queue file could not be written.\r\n");
}

// Takes over the stored jobs and publishes them before the machine's status is looked at. A
// waiting layer of -1 means none; with any other value and no active model, the machine is told to
// drop its job file.
void qvmMasterDev_t::loadQueue(masterJobQueue_t::stored_t stored) {
  bool waiting = false;
  {
    scopedLock_t guard(lock);
    const std::wstring path = queueFilePath();
    if (jobs.takeStored(std::move(stored)) == masterJobQueue_t::load_t::unreadable)
      log(L"MASTER-DEVICE: The queue file could not be read; it is kept as " +
          masterJobQueue_t::unreadableCopyPath(path) + L" and the queue starts empty.\r\n");
    publishQueue();
    const machineStatus_t status = getMachineStatus();
    waiting = status.getWaitingLayer() != -1;
    if (!status.hasFlag(statusFlagModelActive) && waiting) sendCommand(cmdDropJobFile);
  }
  if (waiting) onQueueChanged();
}

void qvmMasterDev_t::promoteFirstWaitingJob() {
  bool moved = false;
  {
    scopedLock_t guard(lock);
    moved = jobs.promoteFirstWaitingJob();
  }
  if (moved) onQueueChanged();
}

bool qvmMasterDev_t::removeFromQueue(const std::wstring& user, int32_t id, bool hasRights) {
  masterJobQueue_t::removal_t removal;
  {
    scopedLock_t guard(lock);
    removal = jobs.remove(user, id, hasRights);
  }
  // A running job is not erased here: the machine is asked to cancel it, and the caller still gets
  // true. Only a refusal returns false.
  if (removal == masterJobQueue_t::removal_t::cancelRunningJob)
    sendCommandWithArgs(cmdCancelModel, 1, 0, 0, 0);
  if (removal == masterJobQueue_t::removal_t::erased) onQueueChanged();
  return removal != masterJobQueue_t::removal_t::refused;
}

void qvmMasterDev_t::clearQueue() {
  {
    scopedLock_t guard(lock);
    jobs.clear();
  }
  onQueueChanged();
}

bool qvmMasterDev_t::mayCancelBuild(const std::wstring& user, bool hasRights) const {
  scopedLock_t guard(lock);
  return jobs.mayCancelBuild(user, hasRights);
}

bool qvmMasterDev_t::buildPartialModel(int32_t id) {
  bool changed = false;
  {
    scopedLock_t guard(lock);
    changed = jobs.buildPartial(id);
    // The running job's sender is a copy of it: it ends at its last complete layer too.
    if (changed && running.sender() && !jobs.jobs().empty() && jobs.jobs().front().jobId == id)
      running.buildPartly();
  }
  if (changed) onQueueChanged();
  return changed;
}

bool qvmMasterDev_t::moveFileInQueue(const std::wstring& user, int32_t id, int newIndex, bool hasRights) {
  bool moved = false;
  {
    scopedLock_t guard(lock);
    moved = jobs.move(user, id, newIndex, hasRights);
  }
  if (moved) onQueueChanged();
  return moved;
}

bool qvmMasterDev_t::setQueueHold(bool hold, const std::wstring& user, int32_t id) {
  bool changed = false;
  {
    scopedLock_t guard(lock);
    changed = jobs.setHold(hold, user, id, nowSeconds());
  }
  if (changed) onQueueChanged();
  return changed;
}

// The user is recorded and machineWasPaused cleared before cmdPause goes out, so whatever the
// pause sets off already finds both.
void qvmMasterDev_t::pauseMachine(const std::wstring& user) {
  machineRecords().setPausingUser(user);
  notifyClients(noticePausingUser);
  {
    scopedLock_t guard(lock);
    machineWasPaused = false;
  }
  sendCommand(cmdPause);
}
