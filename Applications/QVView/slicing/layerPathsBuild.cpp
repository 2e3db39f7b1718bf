/*
 * Runs a further build on a thread of its own and hands its layers over through a bounded queue.
 * The thread finishes the build's set-up, asks the plan for layer numbers and queues the paths of
 * each layer, or the text made of them, while the taker pops them in the same order and so makes
 * room. One mutex guards the queue, the flags and the scheduling values, and one condition
 * variable wakes both sides.
 */
#include "layerPathsBuild.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <utility>

std::vector<zsToolPaths_t> layerPathsBuild_t::pathsOf(int layer) {
  // Cleared first, since a vector moved from has no promised content and a cancelled build writes
  // nothing over it.
  paths.clear();
  buildLayerOutOfTurn(layer);
  return std::move(paths);
}

// An `ahead` of 0 is raised to 1: run waits for ready_.size() < ahead, which no queue meets at 0.
layerPathsWorker_t::layerPathsWorker_t(const buildRequest_t& request,
                                       buildEnvironment_t environment, plan_t plan, size_t ahead,
                                       int niceness, bool idle, layerText_t text)
    : ahead(std::max<size_t>(ahead, 1)),
      request_(request),
      environment_(std::move(environment)),
      plan_(std::move(plan)),
      text_(std::move(text)),
      niceness_(niceness),
      idle_(idle),
      thread_([this] { run(); }) {}

layerPathsWorker_t::layerPathsWorker_t(std::unique_ptr<layerPathsBuild_t> build, plan_t plan, size_t ahead,
                                       int niceness, bool idle, layerText_t text)
    : ahead(std::max<size_t>(ahead, 1)),
      build_(std::move(build)),
      plan_(std::move(plan)),
      text_(std::move(text)),
      niceness_(niceness),
      idle_(idle),
      thread_([this] { run(); }) {}

layerPathsWorker_t::~layerPathsWorker_t() {
  {
    // Set under the mutex, so that the worker cannot miss it between testing its condition and
    // going to sleep.
    std::lock_guard<std::mutex> guard(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void layerPathsWorker_t::setNiceness(int niceness) {
  std::lock_guard<std::mutex> guard(mutex_);
  niceness_ = niceness;
  applyScheduling();
}

void layerPathsWorker_t::setIdle(bool idle) {
  std::lock_guard<std::mutex> guard(mutex_);
  idle_ = idle;
  applyScheduling();
}

void layerPathsWorker_t::applyScheduling() const {
  // Linux takes an id of 0 as the caller, so without this return the taker's own thread would be
  // rescheduled. run applies the stored values once it has its id.
  if (threadId_ == 0) return;
  sched_param none{};
  sched_setscheduler(threadId_, idle_ ? SCHED_IDLE : SCHED_OTHER, &none);
  setpriority(PRIO_PROCESS, static_cast<id_t>(threadId_), niceness_);
}

void layerPathsWorker_t::run() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    threadId_ = static_cast<int>(gettid());
    applyScheduling();
  }
  const auto finish = [this](std::exception_ptr error) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (error) setUpError_ = error;
    ended_ = true;
    // The kernel may give an ended thread's id to another, which a later setNiceness would then
    // change.
    threadId_ = 0;
    changed_.notify_all();
  };
  plan_t::result_type next;
  try {
    if (build_) {
      build_->setUpLayerDriver();
    } else {
      build_ = std::make_unique<layerPathsBuild_t>(request_, environment_);
      build_->buildLayers();
    }
    next = plan_(*build_);
  } catch (...) {
    return finish(std::current_exception());
  }
  for (;;) {
    {
      std::unique_lock<std::mutex> guard(mutex_);
      changed_.wait(guard, [this] { return stop_ || ready_.size() < ahead; });
      if (stop_) break;
    }
    // Asked for only once there is room for its paths: a plan that hands out layers as
    // workers come gives none to a worker that could not start on it.
    const int layer = next();
    if (layer < 0) break;
    result_t result;
    try {
      result.paths = build_->pathsOf(layer);
      if (text_) {
        result.text = text_(result.paths);
        result.paths = {};
      }
    } catch (...) {
      result.error = std::current_exception();
    }
    const bool failed = result.error != nullptr;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      // A layer's error queues behind the layers built before it, so the taker gets those first.
      ready_.push_back(std::move(result));
      changed_.notify_all();
    }
    if (failed) break;
  }
  finish(nullptr);
}

bool layerPathsWorker_t::hasNext() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return !ready_.empty() || setUpError_ || ended_;
}

layerPathsWorker_t::result_t layerPathsWorker_t::takeResult() {
  std::unique_lock<std::mutex> guard(mutex_);
  changed_.wait(guard, [&] { return !ready_.empty() || setUpError_ || ended_; });
  // A set-up error stays and is thrown again at each further call, while a layer's error leaves
  // with its result and later calls return nothing.
  if (ready_.empty()) {
    if (setUpError_) std::rethrow_exception(setUpError_);
    return {};
  }
  result_t result = std::move(ready_.front());
  ready_.pop_front();
  changed_.notify_all();
  if (result.error) std::rethrow_exception(result.error);
  return result;
}

std::vector<zsToolPaths_t> layerPathsWorker_t::takeNext() { return std::move(takeResult().paths); }

std::string layerPathsWorker_t::takeNextText() { return std::move(takeResult().text); }
