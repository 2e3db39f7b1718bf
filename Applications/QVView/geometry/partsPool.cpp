#include "partsPool.h"

#include <algorithm>
#include <exception>
#include <future>
#include <system_error>

namespace {

thread_local partsPool_t* poolInScope = nullptr;

}  // namespace

struct partsPool_t::job_t {
  const std::function<void(int)>* task = nullptr;
  int count = 0;
  bool background = false;
  // Under the pool's mutex: the next task nobody has started, and how many of tasks 1.. ended.
  int next = 1;
  int ended = 0;
  std::exception_ptr error;
  std::condition_variable allEnded;
};

partsPool_t::partsPool_t(int threads) {
  for (int k = 0; k < threads; ++k) {
    // With fewer threads the callers run more of their tasks themselves.
    try {
      threads_.emplace_back([this] { serve(); });
    } catch (const std::system_error&) {
      break;
    }
  }
}

partsPool_t::~partsPool_t() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void partsPool_t::run(int count, const std::function<void(int)>& task, bool background) {
  // A job of one task would stay listed, after its end, for the threads to claim.
  if (count < 2) {
    if (count == 1) task(0);
    return;
  }
  job_t job;
  job.task = &task;
  job.count = count;
  job.background = background;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    jobs_.push_back(&job);
  }
  wake_.notify_all();
  runOne(job, 0);
  std::unique_lock<std::mutex> guard(mutex_);
  while (job.next < job.count) {
    const int k = claim(job);
    guard.unlock();
    runOne(job, k);
    guard.lock();
    ++job.ended;
  }
  job.allEnded.wait(guard, [&] { return job.ended == job.count - 1; });
  guard.unlock();
  if (job.error) std::rethrow_exception(job.error);
}

int partsPool_t::claim(job_t& job) {
  const int k = job.next++;
  if (job.next >= job.count) jobs_.erase(std::find(jobs_.begin(), jobs_.end(), &job));
  return k;
}

void partsPool_t::runOne(job_t& job, int k) {
  try {
    (*job.task)(k);
  } catch (...) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!job.error) job.error = std::current_exception();
  }
}

void partsPool_t::serve() {
  poolInScope = this;
  std::unique_lock<std::mutex> guard(mutex_);
  for (;;) {
    wake_.wait(guard, [this] { return stop_ || !jobs_.empty(); });
    // Every job's caller waits for its tasks, so none is left once the pool ends.
    if (jobs_.empty()) return;
    // The first job that is not in the background, else the first.
    const auto first = std::find_if(jobs_.begin(), jobs_.end(), [](const job_t* j) { return !j->background; });
    job_t& job = first != jobs_.end() ? **first : *jobs_.front();
    const int k = claim(job);
    guard.unlock();
    runOne(job, k);
    guard.lock();
    // Notified under the mutex: the caller may end the job as soon as it sees the count.
    if (++job.ended == job.count - 1) job.allEnded.notify_all();
  }
}

partsPoolScope_t::partsPoolScope_t(partsPool_t* pool) : before_(poolInScope) { poolInScope = pool; }

partsPoolScope_t::~partsPoolScope_t() { poolInScope = before_; }

void runTasks(int count, const std::function<void(int)>& task, bool background) {
  if (count <= 0) return;
  if (count == 1) return task(0);
  if (poolInScope != nullptr) return poolInScope->run(count, task, background);
  std::vector<std::future<void>> others;
  others.reserve(size_t(count - 1));
  for (int k = 1; k < count; ++k) others.push_back(std::async(std::launch::async, task, k));
  std::exception_ptr error;
  try {
    task(0);
  } catch (...) {
    error = std::current_exception();
  }
  for (std::future<void>& other : others) {
    try {
      other.get();
    } catch (...) {
      if (!error) error = std::current_exception();
    }
  }
  if (error) std::rethrow_exception(error);
}

void runInParts(size_t n, int parts, const std::function<void(int part, size_t first, size_t end)>& work,
                bool background) {
  parts = std::max(parts, 1);
  runTasks(
      parts, [&](int p) { work(p, n * size_t(p) / size_t(parts), n * size_t(p + 1) / size_t(parts)); }, background);
}
