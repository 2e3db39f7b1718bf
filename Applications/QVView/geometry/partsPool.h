#pragma once
// Threads that run the parts of the steps of one piece of work, such as a build's set-up, which
// splits several steps over as many threads. A thread started for each part maps a stack and
// unmaps it at the end, and every mapping makes the page faults of all other threads wait while
// the parts fault in their room.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class partsPool_t {
 public:
  // The threads start now, with this thread's scheduling.
  explicit partsPool_t(int threads);
  // Once the tasks given have ended.
  ~partsPool_t();
  partsPool_t(const partsPool_t&) = delete;
  partsPool_t& operator=(const partsPool_t&) = delete;

  struct job_t;
  void run(int count, const std::function<void(int)>& task, bool background);

 private:
  int claim(job_t& job);
  void runOne(job_t& job, int k);
  void serve();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<job_t*> jobs_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// While it lives, runTasks on this thread gives the other tasks to the pool's threads, whose
// own runTasks do the same.
class partsPoolScope_t {
 public:
  explicit partsPoolScope_t(partsPool_t* pool);
  ~partsPoolScope_t();
  partsPoolScope_t(const partsPoolScope_t&) = delete;
  partsPoolScope_t& operator=(const partsPoolScope_t&) = delete;

 private:
  partsPool_t* before_;
};

// task(k) for every k in [0, count), on as many threads: task 0 on the calling thread, which then
// runs any task no other thread has started. Without a pool in scope each other task gets a
// thread of its own. The first exception a task throws is thrown here once all have ended. The
// pool's threads take the tasks of a job in the background only when no other job has any left.
void runTasks(int count, const std::function<void(int)>& task, bool background = false);

// work(part, first, end) over [0, n) in `parts` about equal parts as tasks of runTasks, the first
// on the calling thread.
void runInParts(size_t n, int parts, const std::function<void(int part, size_t first, size_t end)>& work,
                bool background = false);
