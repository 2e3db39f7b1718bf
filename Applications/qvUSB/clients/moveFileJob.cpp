#include "moveFileJob.h"

#include <system_error>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "fileSendParams.h"
#include "fileUtilities.h"
#include "jobFileOpen.h"
#include "masterJobQueue.h"
#include "peerLinkServer.h"
#include "peerShares.h"
#include "qvmMasterDev.h"
#include "sharedNames.h"
#include "textEncoding.h"
#include "textUtilities.h"
#include "winadds.h"

namespace {

constexpr int uniqueNameLimit = 200;

namespace fs = std::filesystem;


// Never over or through an existing name: a name taken meanwhile fails the copy; a share
// file that became a link, a FIFO or a device is not copied.
bool copyWithoutOverwrite(const std::wstring& from, const std::wstring& to) { return copyJobFileToNewFile(from, to); }

void removeFile(const std::wstring& path) { removeJobFile(path); }

// A free name in the folder for the job file: its title with its extension, numbered when taken.
std::wstring uniqueNameIn(const std::wstring& folder, const std::wstring& jobFilePath) {
  return makeUniqueFileName(folder + L"/" + getFileTitle(jobFilePath), getFileExtension(jobFilePath),
                            uniqueNameLimit);
}

bool isTargetOnThisComputer(const machineHostIDname_t& target) {
  // The link server's own machine list names its printers without a host.
  return target.hostName.empty() || target.isThisComputer() || isThisComputerHost(target.hostName);
}

// Takes the job out of the queue for a move, or copies it for a copy, when allowed.
std::optional<fileSendParams_t> takeJob(const moveFileJob_t& job, bool targetHere) {
  return job.device->changeQueue([&](masterJobQueue_t& queue) -> std::optional<fileSendParams_t> {
    std::vector<fileSendParams_t>& jobs = queue.jobs();
    const auto found = std::find(jobs.begin(), jobs.end(), job.jobId);
    if (found == jobs.end()) return std::nullopt;
    const bool allowed =
        job.move ? found->waiting != 0 && found->isFileComplete() &&
                       (found->owner == job.clientName || job.localClient)
                 : targetHere || found->isFileComplete();
    if (!allowed) return std::nullopt;
    fileSendParams_t taken(*found);
    if (job.move) jobs.erase(found);
    return taken;
  });
}

void putBack(const moveFileJob_t& job, const fileSendParams_t& taken) {
  if (!job.move) return;
  job.device->changeQueue([&](masterJobQueue_t& queue) { queue.jobs().push_back(taken); });
  job.device->onQueueChanged();
}

moveOutcome_t moveOnThisComputer(const moveFileJob_t& job, const moveFileContext_t& context,
                                 const fileSendParams_t& taken, fileSendParams_t newJob) {
  std::wstring copied;
  if (!job.move && taken.deleteAfterBuild != 0) {
    // The original goes with its job: the copy needs a file of its own.
    copied = uniqueNameIn(getShareFolder(), taken.jobFilePath);
    if (copied.empty() || !copyWithoutOverwrite(taken.jobFilePath, copied)) return moveOutcome_t::rolledBack;
    newJob.jobFilePath = copied;
  }
  qvmMasterDev_t* target = context.findDevice ? context.findDevice(job.target) : nullptr;
  if (target != nullptr && target->addFileToQueue(newJob, true) != 0) {
    job.device->onQueueChanged();
    return moveOutcome_t::done;
  }
  putBack(job, taken);
  if (!copied.empty()) removeFile(copied);
  return moveOutcome_t::rolledBack;
}

peerPrinter_t peerOf(const moveFileJob_t& job, const moveFileContext_t& context) {
  return {job.target.hostName, context.peerPort, job.target.machineNumber};
}

// The other server may have taken the job after the wait ended: its queue says so.
bool peerHoldsJob(const moveFileJob_t& job, const moveFileContext_t& context,
                  const std::wstring& fileName) {
  const std::optional<std::vector<fileSendParams_t>> queue =
      readPeerQueue(peerOf(job, context), job.clientName, job.device->getSenderLock(),
                    context.answerWaitMs, context.cancel);
  return queue && std::any_of(queue->begin(), queue->end(), [&](const fileSendParams_t& queued) {
           return getFileName(queued.jobFilePath) == fileName;
         });
}

bool handOver(const moveFileJob_t& job, const moveFileContext_t& context,
              const fileSendParams_t& newJob) {
  return handJobToPeer(peerOf(job, context), newJob, job.device->getSenderLock(),
                       context.answerWaitMs, context.cancel);
}

moveOutcome_t moveToPeer(const moveFileJob_t& job, const moveFileContext_t& context,
                         const std::wstring& mountFolder, const fileSendParams_t& taken,
                         fileSendParams_t newJob) {
  const std::wstring copy = uniqueNameIn(mountFolder, taken.jobFilePath);
  bool copied = false;
  if (!copy.empty()) {
    const std::wstring fileName = getFileName(copy);
    newJob.jobFilePath = sharePathOnHost(job.target.hostName, fileName);
    newJob.deleteAfterBuild = 1;
    copied = copyWithoutOverwrite(taken.jobFilePath, copy);
    if (copied && (handOver(job, context, newJob) || peerHoldsJob(job, context, fileName))) {
      if (job.move && taken.deleteAfterBuild != 0) removeFile(taken.jobFilePath);
      job.device->onQueueChanged();
      return moveOutcome_t::done;
    }
  }
  putBack(job, taken);
  if (copied) removeFile(copy);
  return moveOutcome_t::rolledBack;
}

}  // namespace

moveOutcome_t moveFileToMachine(const moveFileJob_t& job, const moveFileContext_t& context) {
  if (job.device == nullptr) return moveOutcome_t::refused;
  if (job.move && job.device->isSameMachine(job.target)) return moveOutcome_t::refused;
  const bool targetHere = isTargetOnThisComputer(job.target);
  std::optional<std::wstring> mountFolder;
  if (!targetHere) {
    mountFolder = peerShareFolder(job.target.hostName);
    if (!mountFolder) return moveOutcome_t::refused;
  }
  const std::optional<fileSendParams_t> taken = takeJob(job, targetHere);
  if (!taken) return moveOutcome_t::refused;
  fileSendParams_t newJob(*taken);
  newJob.pauseTime = 0;
  newJob.pausingUser.clear();
  newJob.waiting = 1;
  try {
    if (targetHere) return moveOnThisComputer(job, context, *taken, newJob);
    return moveToPeer(job, context, *mountFolder, *taken, newJob);
  } catch (const std::exception& failure) {
    // A failed move puts the job back, whatever failed.
    job.device->log(wstringBuilder_t(L"MASTER-DEVICE: Moving job ")
                    << job.jobId << L" failed: "
                    << escapeControlCharacters(qvplatform::wideFromUtf8(failure.what()), false)
                    << L". The job stays in this queue.\r\n");
    putBack(job, *taken);
    return moveOutcome_t::rolledBack;
  }
}

moveFileJobs_t::moveFileJobs_t(moveFileContext_t context) : context(std::move(context)) {
  this->context.cancel = &cancelEvent;
}

moveFileJobs_t::~moveFileJobs_t() { stopAll(); }

bool moveFileJobs_t::start(const moveFileJob_t& job) {
  std::lock_guard guard(mutex);
  reapFinished();
  if (runners.size() >= maxRunningMoves) return false;
  // Listed only once its thread exists: stopAll never finds a runner without one.
  std::list<runner_t> made(1);
  runner_t& runner = made.front();
  try {
    runner.thread = std::thread([this, job, &runner] {
      // An exception never leaves the thread (it would end the program); one thrown after
      // the job was taken is handled by the move itself.
      try {
        moveFileToMachine(job, context);
      } catch (...) {
        if (job.device != nullptr) job.device->log(L"MASTER-DEVICE: A job move failed before its job was taken.\r\n");
      }
      std::lock_guard done(mutex);
      runner.finished = true;
    });
  } catch (const std::system_error&) {
    return false;
  }
  runners.splice(runners.end(), made);
  return true;
}

void moveFileJobs_t::reapFinished() {
  for (auto i = runners.begin(); i != runners.end();) {
    if (i->finished) {
      i->thread.join();
      i = runners.erase(i);
    } else {
      ++i;
    }
  }
}

void moveFileJobs_t::stopAll() {
  cancelEvent.set();
  std::list<runner_t> ending;
  {
    std::lock_guard guard(mutex);
    ending.splice(ending.end(), runners);
  }
  for (runner_t& runner : ending) runner.thread.join();
  cancelEvent.reset();
}

size_t moveFileJobs_t::runningCount() {
  std::lock_guard guard(mutex);
  reapFinished();
  return runners.size();
}
