#include "layerPathsBuild.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <memory>
#include <utility>

#include "layerVisitOrder.h"

std::vector<zsToolPaths_t> layerPathsBuild_t::pathsOf(int layer) {
  // Layers that share one computation of their paths take them from the layer step's
  // windows, which hold those of the layer built last: out of order they must be filled
  // for this layer's window first.
  if (recomputesAt(layer)) {
    windowLayer = layer;
  } else {
    int owner = 2 + (layer - 2) / primerWindow * primerWindow;
    if (owner < request.firstLayer) owner = request.firstLayer;
    if (owner != windowLayer) {
      primingWindows = true;
      currentLayer = owner;
      buildNextLayer();
      primingWindows = false;
      windowLayer = owner;
    }
  }
  paths.clear();
  currentLayer = layer;
  buildNextLayer();
  return std::move(paths);
}

void layerPathsBuild_t::writeLayers(const std::vector<zsToolPaths_t>& layer) {
  if (!primingWindows) paths = layer;
}

bool layerPathsBuild_t::recomputesAt(int layer) const {
  return layer < 2 || layer == request.firstLayer || (layer - 2) % primerWindow == 0;
}

layerPathsWorker_t::layerPathsWorker_t(const buildRequest_t& request, buildEnvironment_t environment, int niceness,
                                       bool idle)
    : request_(request), environment_(std::move(environment)), niceness_(niceness), idle_(idle), thread_([this] {
        run();
      }) {}

layerPathsWorker_t::~layerPathsWorker_t() {
  {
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
    threadId_ = 0;
    changed_.notify_all();
  };
  std::unique_ptr<layerPathsBuild_t> build;
  std::vector<int> layers;
  try {
    build = std::make_unique<layerPathsBuild_t>(request_, environment_);
    build->buildLayers();
    layerVisitOrder_t order(build->request.firstLayer, build->layerCount);
    for (int layer = 0; order.next(layer);) layers.push_back(layer);
  } catch (...) {
    return finish(std::current_exception());
  }
  for (size_t place = 1; place < layers.size(); place += 2) {
    {
      std::unique_lock<std::mutex> guard(mutex_);
      changed_.wait(guard, [this] { return stop_ || ready_.size() < ahead; });
      if (stop_) break;
    }
    result_t result;
    try {
      result.paths = build->pathsOf(layers[place]);
    } catch (...) {
      result.error = std::current_exception();
    }
    const bool failed = result.error != nullptr;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      ready_[place] = std::move(result);
      changed_.notify_all();
    }
    if (failed) break;
  }
  finish(nullptr);
}

std::vector<zsToolPaths_t> layerPathsWorker_t::take(size_t place) {
  std::unique_lock<std::mutex> guard(mutex_);
  changed_.wait(guard, [&] { return ready_.count(place) != 0 || setUpError_ || ended_; });
  const auto found = ready_.find(place);
  if (found == ready_.end()) {
    if (setUpError_) std::rethrow_exception(setUpError_);
    // Ended without it: cancelled, or an earlier layer failed and was already thrown.
    return {};
  }
  result_t result = std::move(found->second);
  ready_.erase(found);
  changed_.notify_all();
  if (result.error) std::rethrow_exception(result.error);
  return std::move(result.paths);
}
