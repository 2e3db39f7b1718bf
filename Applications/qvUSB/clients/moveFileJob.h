#pragma once
// Moving or copying a job from one printer's queue to another printer, of this link server or
// of a peer link server on another computer, on a thread of its own; a failed move puts the
// job back at the end of its old queue.

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "handles.h"
#include "machineHostIDname.h"

class qvmMasterDev_t;

struct moveFileJob_t {
  qvmMasterDev_t* device = nullptr;  // the printer whose queue holds the job
  machineHostIDname_t target;        // host and machine number of the target printer
  int32_t jobId = 0;
  std::wstring clientName;  // the client that asked
  bool localClient = false;  // it may move any job
  bool move = false;         // else a copy
};

// What a move reaches beyond its printer.
struct moveFileContext_t {
  // The printer of this link server for the target, or none.
  std::function<qvmMasterDev_t*(const machineHostIDname_t&)> findDevice;
  int32_t peerPort = 8722;
  uint32_t answerWaitMs = 12000;
  // Set when the link server ends: the waits for a peer end at once.
  qvplatform::event_t* cancel = nullptr;
};

enum class moveOutcome_t : uint8_t {
  refused,     // not allowed, or an unknown target host: nothing changed
  done,        // the job is on the target printer
  rolledBack,  // it failed: the job is where it was and no copy is left
};

// The work of one move or copy, on the calling thread.
moveOutcome_t moveFileToMachine(const moveFileJob_t& job, const moveFileContext_t& context);

// Runs the moves of the link server on threads of their own. Its destruction ends the waits
// for peers and waits for every move, so no move outlives the printers it works on.
class moveFileJobs_t {
 public:
  explicit moveFileJobs_t(moveFileContext_t context);
  ~moveFileJobs_t();
  moveFileJobs_t(const moveFileJobs_t&) = delete;
  moveFileJobs_t& operator=(const moveFileJobs_t&) = delete;

  // At most this many moves run at once: each holds a thread and may wait long for a peer.
  static constexpr size_t maxRunningMoves = 8;

  // Runs the move on a thread of its own; false, with nothing done, when as many moves run
  // already or no thread could be made.
  bool start(const moveFileJob_t& job);
  // Ends the waits for peers and waits for the moves; call before the printers go.
  void stopAll();
  size_t runningCount();

 private:
  struct runner_t {
    std::thread thread;
    bool finished = false;
  };
  void reapFinished();

  moveFileContext_t context;
  qvplatform::event_t cancelEvent{true, false};
  std::mutex mutex;
  std::list<runner_t> runners;
};
