#pragma once
// Builds that hand back the tool paths of the layers asked for, in any order, instead of
// writing them: the further builds that a ZS build and an estimate share their layers with.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "buildThread.h"

class layerPathsBuild_t : public qvBuildModelThread_t {
 public:
  using qvBuildModelThread_t::qvBuildModelThread_t;

  // The layer's tool paths from the layer step; nothing when the build was cancelled.
  std::vector<zsToolPaths_t> pathsOf(int layer);
  void writeLayers(const std::vector<zsToolPaths_t>& layer) override { paths = layer; }
  void writeBuiltLayer(std::vector<zsToolPaths_t>&& layer) override { paths = std::move(layer); }

 private:
  std::vector<zsToolPaths_t> paths;
};

// A second build of the same request on a thread of its own: it sets itself up, takes its
// share of the layers from the plan and builds them in the plan's order, keeping at most
// `ahead` layers' paths ready for the one who takes them.
class layerPathsWorker_t {
 public:
  using plan_t = qvBuildModelThread_t::layerPlan_t;
  using layerText_t = qvBuildModelThread_t::layerText_t;

  // The thread starts with the niceness and the idle class given. With text, each layer
  // waits as the text it makes of the paths, made on the worker's thread and far smaller
  // than the paths, for takeNextText.
  layerPathsWorker_t(const buildRequest_t& request, buildEnvironment_t environment, plan_t plan, size_t ahead,
                     int niceness, bool idle, layerText_t text = {});
  // The same with a build made beside another's set-up, whose layer driver is set up on
  // the worker's thread.
  layerPathsWorker_t(std::unique_ptr<layerPathsBuild_t> build, plan_t plan, size_t ahead, int niceness,
                     bool idle, layerText_t text = {});
  // Stops after the layer in hand and waits for the thread.
  ~layerPathsWorker_t();
  layerPathsWorker_t(const layerPathsWorker_t&) = delete;
  layerPathsWorker_t& operator=(const layerPathsWorker_t&) = delete;

  // The paths of the worker's next layer; what the worker's build threw is thrown here.
  // Nothing when the worker ended without it (cancelled).
  std::vector<zsToolPaths_t> takeNext();
  // The same for a worker that makes text of its layers.
  std::string takeNextText();
  // Whether takeNext would return at once.
  bool hasNext() const;
  // The scheduling of the worker's thread, now or as soon as it runs.
  void setNiceness(int niceness);
  void setIdle(bool idle);

  const size_t ahead;

 private:
  struct result_t {
    std::vector<zsToolPaths_t> paths;
    std::string text;
    std::exception_ptr error;
  };
  void run();
  // The next result, thrown when it is an error; nothing when the worker ended without it.
  result_t takeResult();
  // Under the mutex.
  void applyScheduling() const;

  buildRequest_t request_;
  buildEnvironment_t environment_;
  // Given from the start, or made from the request on the thread.
  std::unique_ptr<layerPathsBuild_t> build_;
  plan_t plan_;
  layerText_t text_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<result_t> ready_;
  std::exception_ptr setUpError_;
  bool stop_ = false;
  bool ended_ = false;
  int threadId_ = 0;
  int niceness_;
  bool idle_;
  // Last: started once everything above exists.
  std::thread thread_;
};
