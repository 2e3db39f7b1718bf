/*
 * Keeps one printer's jobs in sending order, the head being the one sent or next to be sent, and
 * stores them together with the next job id. Jobs are found by id through findJob, and positions
 * hold only until the queue next changes. Growing files are handled in three steps, so that slow
 * file access needs no queue: growingJobs copies the jobs, measureGrowingJobs reads their files,
 * applyMeasuredSizes puts the results back. Loading is split likewise into readStored, which
 * touches no queue, and takeStored, which replaces it.
 */
#include "masterJobQueue.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "fileUtilities.h"
#include "jobFileAnalysis.h"
#include "jobFileOpen.h"
#include "mfcStream.h"
#include "textEncoding.h"

namespace {

// Adds in unsigned arithmetic, where 2147483647 steps to -2147483648 without signed overflow. 0 is
// left out: -1 is followed by 1.
int32_t advanceId(int32_t id) {
  const int32_t next = static_cast<int32_t>(static_cast<uint32_t>(id) + 1u);
  return next == 0 ? 1 : next;
}

}  // namespace

// With n jobs queued, n + 1 steps are enough to reach a free id. If 5 and 6 are queued and nextId
// is 5, the result is 7 and nextId becomes 8.
int32_t masterJobQueue_t::nextJobId() {
  int32_t id = nextId;
  for (size_t tries = 0; tries <= queue.size() && (id == 0 || findJob(id) >= 0); ++tries)
    id = advanceId(id);
  nextId = advanceId(id);
  return id;
}

int masterJobQueue_t::findJob(int32_t id) const {
  for (size_t i = 0; i < queue.size(); ++i)
    if (queue[i].jobId == id) return static_cast<int>(i);
  return -1;
}

int masterJobQueue_t::recompute(const queueMachineState_t& machine) {
  int64_t total = 0;
  int64_t media = machine.mediaLeftPercent;
  for (size_t i = 0; i < queue.size(); ++i) {
    fileSendParams_t& job = queue[i];
    int64_t layers = job.layerCount;
    int64_t length = job.mediaPerLayer;
    // For the model being built, the machine's own figures replace the job's estimates, so only
    // the layers and seconds still to come count.
    if (i == 0 && machine.modelActive) {
      layers = machine.lastLayer - machine.currentLayer;
      length = machine.mediaPerLayer;
      total += machine.remainingSeconds;
    } else if (!job.isHeld()) {
      total += job.durationEstimate;
    }
    // Millimetres of media as a part of a 173,000 mm roll, in percent.
    const int64_t usage = static_cast<int64_t>(static_cast<double>(layers) *
                                               (static_cast<double>(length) / 1000000.0) * 100000.0 /
                                               (rollLengthMillimetres * 1000.0));
    // A held job gets the figure it would have if sent at this point, but takes no media from the
    // jobs behind it.
    job.mediaLeftAfterJob = static_cast<int32_t>(std::clamp<int64_t>(media - usage, 0, INT32_MAX));
    if (!job.isHeld()) media = std::max<int64_t>(media - usage, 0);
  }
  for (fileSendParams_t& job : queue) job.holdRequest = 0;
  return static_cast<int>(std::clamp<int64_t>(total, INT32_MIN, INT32_MAX));
}

std::vector<fileSendParams_t> masterJobQueue_t::growingJobs() const {
  std::vector<fileSendParams_t> growing;
  for (const fileSendParams_t& job : queue)
    if (!job.isFileComplete()) growing.push_back(job);
  return growing;
}

void measureGrowingJobs(std::vector<fileSendParams_t>& growing) {
  for (fileSendParams_t& job : growing) updateJobFileSize(job);
}

void masterJobQueue_t::applyMeasuredSizes(const std::vector<fileSendParams_t>& measured) {
  for (const fileSendParams_t& size : measured) {
    const int index = findJob(size.jobId);
    if (index < 0) continue;
    fileSendParams_t& job = queue[static_cast<size_t>(index)];
    // A job given the same id meanwhile is another file.
    if (job.jobFilePath != size.jobFilePath) continue;
    job.fileComplete = size.fileComplete;
    job.fileSize = size.fileSize;
    job.lastChangeTime = size.lastChangeTime;
  }
}

// The others keep their order: with A and B held, A B C D becomes C A B D. Nothing moves when the
// head is not held or when every job is.
bool masterJobQueue_t::promoteFirstWaitingJob() {
  if (queue.empty() || !queue.front().isHeld()) return false;
  for (size_t i = 1; i < queue.size(); ++i) {
    if (queue[i].isHeld()) continue;
    const fileSendParams_t job = queue[i];
    queue.erase(queue.begin() + static_cast<long>(i));
    queue.insert(queue.begin(), job);
    return true;
  }
  return false;
}

// A job with waiting 0 is not erased here: at the head, the caller is told to cancel it. For a
// waiting job, the file goes only if deleteAfterBuild is set and the file is complete or the job
// is a partial build.
masterJobQueue_t::removal_t masterJobQueue_t::remove(const std::wstring& user, int32_t id,
                                                     bool hasRights) {
  const int index = findJob(id);
  if (index < 0) return removal_t::refused;
  fileSendParams_t& job = queue[static_cast<size_t>(index)];
  if (job.owner != user && !hasRights) return removal_t::refused;
  if (job.waiting != 0) {
    const bool deleteFile = job.deleteAfterBuild != 0 && (job.fileComplete != 0 || job.partialBuild != 0);
    // Copied because erase ends the life of what job refers to.
    const std::wstring path = job.jobFilePath;
    queue.erase(queue.begin() + index);
    if (deleteFile) removeJobFile(path);
    return removal_t::erased;
  }
  return index == 0 ? removal_t::cancelRunningJob : removal_t::refused;
}

void masterJobQueue_t::clear() {
  const bool keepHead = !queue.empty() && queue.front().waiting == 0;
  queue.erase(queue.begin() + (keepHead ? 1 : 0), queue.end());
}

bool masterJobQueue_t::mayCancelBuild(const std::wstring& user, bool hasRights) const {
  if (queue.empty()) return false;
  return queue.front().owner == user || hasRights;
}

bool masterJobQueue_t::buildPartial(int32_t id) {
  const int index = findJob(id);
  if (index < 0) return false;
  queue[static_cast<size_t>(index)].partialBuild = 1;
  queue[static_cast<size_t>(index)].holdRequest = 0;
  return true;
}

bool masterJobQueue_t::move(const std::wstring& user, int32_t id, int newIndex, bool hasRights) {
  const int index = findJob(id);
  if (index < 0) return false;
  const fileSendParams_t job = queue[static_cast<size_t>(index)];
  // Moving a job forward takes rights, even for its owner; moving it back is open to the owner as
  // well.
  if (newIndex < index ? !hasRights : (job.owner != user && !hasRights)) return false;
  if (job.waiting == 0 || newIndex < 0 || newIndex >= static_cast<int>(queue.size())) return false;
  queue.erase(queue.begin() + index);
  // newIndex is the place in the finished queue: moving A to 2 in A B C D gives B C A D.
  queue.insert(queue.begin() + newIndex, job);
  return true;
}

bool masterJobQueue_t::setHold(bool hold, const std::wstring& user, int32_t id, int32_t now) {
  const int index = id == 0 ? (queue.empty() ? -1 : 0) : findJob(id);
  if (index < 0) return false;
  fileSendParams_t& job = queue[static_cast<size_t>(index)];
  // The user is recorded on release as well as on hold.
  job.pausingUser = user;
  job.pauseTime = hold ? now : 0;
  return true;
}

std::vector<uint8_t> queueFileBytes(const std::vector<fileSendParams_t>& jobs, int32_t nextId) {
  outputStream_t out;
  // readStored relies on this order, with the id last, where older files simply end.
  out << jobs << nextId;
  out.takeBlock();
  return std::vector<uint8_t>(out.getData(), out.getData() + out.getLength());
}

bool masterJobQueue_t::save(const std::wstring& path) const {
  return writeQueueFile(path, queueFileBytes(queue, nextId));
}

std::vector<uint8_t> masterJobQueue_t::fileBytes() const { return queueFileBytes(queue, nextId); }

bool writeQueueFile(const std::wstring& path, const std::vector<uint8_t>& bytes) {
  // Empty bytes are refused, so they never replace a stored queue.
  return !bytes.empty() && replaceFileContents(path, bytes.data(), bytes.size());
}

masterJobQueue_t::load_t masterJobQueue_t::load(const std::wstring& path) { return takeStored(readStored(path)); }

masterJobQueue_t::stored_t masterJobQueue_t::readStored(const std::wstring& path) {
  stored_t stored;
  if (!fileExists(path)) return stored;
  bool whole = false;
  {
    // The inner block ends the stream's life before the file may be renamed below.
    inputStream_t in(path, 0);
    in >> stored.jobs;
    whole = !in.isFailed();
    // Files written before the next id was kept end after the jobs.
    if (whole && in.read(&stored.nextId, sizeof stored.nextId) != sizeof stored.nextId) stored.nextId = 0;
  }
  // More than maxJobs jobs counts as unreadable too. The rename replaces an earlier ".bad" copy.
  if (!whole || stored.jobs.size() > maxJobs) {
    const std::string from = qvplatform::utf8FromWide(path);
    std::rename(from.c_str(), qvplatform::utf8FromWide(unreadableCopyPath(path)).c_str());
    return {load_t::unreadable, {}, 0};
  }
  stored.result = load_t::loaded;
  return stored;
}

masterJobQueue_t::load_t masterJobQueue_t::takeStored(stored_t stored) {
  // The old queue goes whatever the result, while nextId changes only after a good load.
  queue.clear();
  if (stored.result != load_t::loaded) return stored.result;
  queue = std::move(stored.jobs);
  int32_t largest = 0;
  for (const fileSendParams_t& job : queue) largest = std::max(largest, job.jobId);
  // Without a stored id, counting goes on after the largest one: 7 gives 8. If the largest is
  // 2147483647, the step wraps to a negative id and 1 is taken; nextJobId passes over ids still in
  // use.
  nextId = stored.nextId != 0 ? stored.nextId : std::max(advanceId(largest), 1);
  return load_t::loaded;
}

int32_t nowSeconds() { return static_cast<int32_t>(std::time(nullptr)); }
