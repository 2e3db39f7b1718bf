#pragma once
// One printer's queue of jobs: its file "queueFile.txt", its time and media estimates, the
// promotion of a job past a held head and the operations the clients ask for.

#include <cstdint>
#include <string>
#include <vector>

#include "fileSendParams.h"

// What the estimates read of the machine's status.
struct queueMachineState_t {
  bool modelActive = false;
  int mediaLeftPercent = 0;
  int currentLayer = 0;
  int lastLayer = 0;
  int32_t mediaPerLayer = 0;  // nanometres
  int remainingSeconds = 0;   // of the model being built
};

class masterJobQueue_t {
 public:
  static constexpr size_t maxJobs = 32;
  static constexpr int64_t rollLengthMillimetres = 173000;

  enum class removal_t { refused, erased, cancelRunningJob };
  enum class load_t { loaded, noFile, unreadable };

  const std::vector<fileSendParams_t>& jobs() const { return queue; }
  std::vector<fileSendParams_t>& jobs() { return queue; }
  bool isFull() const { return queue.size() >= maxJobs; }

  // The id for a new job; never 0 nor one that a queued job has. After the largest id come
  // the negative ones, after -1 comes 1.
  int32_t nextJobId();
  int32_t peekNextJobId() const { return nextId; }

  // The total seconds of the queue; each job's media left after it, in percent of a roll.
  // Every hold request is cleared.
  int recompute(const queueMachineState_t& machine);
  // Files not yet complete are measured outside the server's lock: copies of their jobs are
  // taken, measured (measureGrowingJobs) and their sizes put back into the jobs still queued.
  std::vector<fileSendParams_t> growingJobs() const;
  void applyMeasuredSizes(const std::vector<fileSendParams_t>& measured);
  // A held head is passed by the first job behind it that is not held; true when one moved.
  bool promoteFirstWaitingJob();

  removal_t remove(const std::wstring& user, int32_t id, bool hasRights);
  // Every job but a head that is being sent; no file is deleted.
  void clear();
  bool mayCancelBuild(const std::wstring& user, bool hasRights) const;
  bool buildPartial(int32_t id);
  bool move(const std::wstring& user, int32_t id, int newIndex, bool hasRights);
  // Id 0 names the head.
  bool setHold(bool hold, const std::wstring& user, int32_t id, int32_t now);

  // Written whole to a temporary file that then replaces the old one, so that a crash leaves
  // the old queue or the new one, never a torn one.
  bool save(const std::wstring& path) const;
  // The bytes save writes, for a write made later outside the server's lock.
  std::vector<uint8_t> fileBytes() const;
  // A file that does not read is kept beside as path + ".bad"; the queue is then empty.
  load_t load(const std::wstring& path);
  // load in two steps: the file read (no queue touched, so never under the server's lock),
  // then taken as the queue.
  struct stored_t {
    load_t result = load_t::noFile;
    std::vector<fileSendParams_t> jobs;
    int32_t nextId = 0;
  };
  static stored_t readStored(const std::wstring& path);
  load_t takeStored(stored_t stored);
  static std::wstring unreadableCopyPath(const std::wstring& path) { return path + L".bad"; }

 private:
  int findJob(int32_t id) const;

  std::vector<fileSendParams_t> queue;
  int32_t nextId = 1;
};

// Now, as a job's times hold it: seconds since 1970.
int32_t nowSeconds();

// Reads each job's file for its size and end mark (updateJobFileSize).
void measureGrowingJobs(std::vector<fileSendParams_t>& growing);
// Writes the bytes as the queue file, whole or not at all (see save).
bool writeQueueFile(const std::wstring& path, const std::vector<uint8_t>& bytes);

// The bytes of "queueFile.txt" for these jobs: the count, the jobs, then the next job id.
std::vector<uint8_t> queueFileBytes(const std::vector<fileSendParams_t>& jobs, int32_t nextId);
