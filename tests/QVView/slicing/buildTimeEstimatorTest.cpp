#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "buildModels.h"
#include "buildTimeEstimator.h"
#include "layerVisitOrder.h"
#include "model3d.h"
#include "testEnvironment.h"
#include "textEncoding.h"
#include "realBuilds.h"

namespace {

// What the estimator posts, with its estimate and progress as they stood; a hook may act on
// the n-th post from the posting thread.
class estimateWindow_t : public qvplatform::messageTarget_t {
 public:
  bool post(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    std::function<void(qvBuildTimeEstimator_t&)> hook;
    {
      std::lock_guard<std::mutex> guard(mutex);
      EXPECT_EQ(message, estimateUpdatedMessage);
      EXPECT_EQ(lParam, 0);
      auto* estimator = reinterpret_cast<qvBuildTimeEstimator_t*>(wParam);
      estimates.push_back(estimator->getEstimate());
      progress.push_back(estimator->getProgress());
      senders.push_back(wParam);
      if (estimates.size() == hookAt) hook = onPost;
      changed.notify_all();
    }
    if (hook) hook(*reinterpret_cast<qvBuildTimeEstimator_t*>(wParam));
    return true;
  }
  bool setTimer(uintptr_t, uint32_t) override { return true; }
  bool killTimer(uintptr_t) override { return true; }
  bool isAlive() const override { return alive; }

  size_t count() {
    std::lock_guard<std::mutex> guard(mutex);
    return estimates.size();
  }
  bool waitForPosts(size_t n) {
    std::unique_lock<std::mutex> guard(mutex);
    return changed.wait_for(guard, std::chrono::seconds(60), [&] { return estimates.size() >= n; });
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> estimates;
  std::vector<int> progress;
  std::vector<uintptr_t> senders;
  size_t hookAt = 0;
  std::function<void(qvBuildTimeEstimator_t&)> onPost;
  bool alive = true;
};

struct nullSlicer_t : layerSlicer_t {
  void setLayerParams(double, int, double) override {}
};

// A 20 mm square at every layer and one short line per logical tool, so that every layer
// takes about as long as the next.
class squareStages_t : public layerStages_t {
 public:
  squareStages_t(std::vector<int>& visited, std::function<void()>& onLayer) : visited(visited), onLayer(onLayer) {}
  void contours(bool fromSlicer, int layerIndex, std::vector<segmentPath_t>& out) override {
    // A mark that names the layer the paths were computed for: a cut at x = its index.
    if (!fromSlicer) {
      if (marked) out.push_back({twoDsegm_t::makeLine({double(layerIndex), 0}, {double(layerIndex), 1})});
      return;
    }
    if (onLayer) onLayer();
    visited.push_back(layerIndex + 2);
    segmentPath_t square;
    const vec2d_t c[4] = {{2, 2}, {22, 2}, {22, 22}, {2, 22}};
    for (int i = 0; i < 4; ++i) square.push_back(twoDsegm_t::makeLine(c[i], c[(i + 1) % 4]));
    out.push_back(square);
  }
  void toolPaths(int, int, std::vector<segmentPath_t>& perTool, std::vector<segmentPath_t>&) override {
    perTool.assign(4, {twoDsegm_t::makeLine({5, 5}, {15, 5})});
  }

 private:
  std::vector<int>& visited;
  std::function<void()>& onLayer;

 public:
  bool marked = false;
};

qvModelsContainer containerOf(const std::vector<triangle3d_t>& triangles) {
  qvModelsContainer models;
  qvModel3D model(triangles, 0.0);
  model.updateBounds();
  models.addModel(model);
  return models;
}

buildRequest_t estimatorBoxRequest(const vec3d_t& size) {
  buildRequest_t request(containerOf(qvtest::boxTriangles({0, 0, 0}, size)));
  request.jobName = L"box";
  return request;
}

// The two triangles of a square sheet lying on the table.
buildRequest_t sheetRequest(double side) {
  const vec3d_t a{0, 0, 0}, b{side, 0, 0}, c{side, side, 0}, d{0, side, 0};
  buildRequest_t request(containerOf({triangle3d_t(a, b, c, true), triangle3d_t(a, c, d, true)}));
  request.jobName = L"sheet";
  return request;
}

struct estimatorHarness_t {
  estimatorHarness_t() {
    environment.makeSlicer = [](const qvModelsContainer&, double, double) {
      return std::make_unique<nullSlicer_t>();
    };
    environment.makeStages = [this](layerSlicer_t&, layerDriver_t&) {
      auto stages = std::make_unique<squareStages_t>(visited, onLayer);
      stages->marked = markPaths;
      return stages;
    };
  }
  // On one thread: the stages record what they are asked for.
  std::unique_ptr<qvBuildTimeEstimator_t> estimator(const buildRequest_t& request) {
    auto made = std::make_unique<qvBuildTimeEstimator_t>(
        &window, request, environment, qvplatform::wideFromUtf8(qvtest::makeScratchDir("machines").string()));
    made->layerThreads = 1;
    return made;
  }
  estimateWindow_t window;
  std::vector<int> visited;
  // Runs on the estimator's thread as each layer's contours are asked for.
  std::function<void()> onLayer;
  bool markPaths = false;
  buildEnvironment_t environment;
};

// The application's list of estimates, as far as a test needs it.
struct estimateList_t : estimateOwner_t {
  void addBuildThread(std::unique_ptr<qvBuildTimeEstimator_t> estimator) override {
    estimates.push_back(std::move(estimator));
  }
  ~estimateList_t() override {
    for (auto& e : estimates) e->waitForEnd();
  }
  std::vector<std::unique_ptr<qvBuildTimeEstimator_t>> estimates;
};

// Box heights for n layers of 0.168 mm.
double heightFor(int layers) { return (layers - 1) * 0.168 + 0.05; }

TEST(BuildTimeEstimator, AThinSolidBoxGetsTheQuickEstimateWithoutSlicing) {
  estimatorHarness_t h;
  // layers = trunc(0.2 x 5.952 + 1) = 2; a solid box wastes nothing: 60 s a layer.
  auto estimator = h.estimator(estimatorBoxRequest({10, 10, 0.2}));
  EXPECT_EQ(estimator->threadBody(), 0);
  EXPECT_EQ(estimator->getEstimate(), 120);
  EXPECT_EQ(estimator->getProgress(), 100);
  EXPECT_TRUE(h.visited.empty());
  EXPECT_EQ(h.window.estimates, std::vector<int>{120});
  EXPECT_EQ(h.window.senders, std::vector<uintptr_t>{reinterpret_cast<uintptr_t>(estimator.get())});
}

TEST(BuildTimeEstimator, QuickEstimateChargesTheWasteOfTheBox) {
  estimatorHarness_t h;
  // Two 10 x 10 x 0.3 boxes 10 mm apart: box 30 x 10 x 0.3, a third of it waste, 2 layers
  // (trunc(0.3 x 5.952 + 1)) of (1/3 + 1) x 60 = 80 s.
  std::vector<triangle3d_t> triangles = qvtest::boxTriangles({0, 0, 0}, {10, 10, 0.3});
  qvtest::append(triangles, qvtest::boxTriangles({20, 0, 0}, {30, 10, 0.3}));
  buildRequest_t request(containerOf(triangles));
  auto estimator = h.estimator(request);
  estimator->threadBody();
  EXPECT_EQ(estimator->getEstimate(), 160);
}

TEST(BuildTimeEstimator, AFlatModelIsAMinuteALayer) {
  estimatorHarness_t h;
  // No height, no box volume: one layer of 60 s, not a division by zero.
  auto estimator = h.estimator(sheetRequest(10));
  EXPECT_EQ(estimator->threadBody(), 0);
  EXPECT_EQ(estimator->getEstimate(), 60);
  EXPECT_EQ(estimator->getProgress(), 100);
  EXPECT_EQ(h.window.estimates, std::vector<int>{60});
}

TEST(BuildTimeEstimator, VisitsEveryLayerAfterTheFirstOnceCoarseToFine) {
  for (int layers : {4, 8, 13}) {
    estimatorHarness_t h;
    auto estimator = h.estimator(estimatorBoxRequest({20, 20, heightFor(layers)}));
    estimator->threadBody();
    std::vector<int> expected;
    layerVisitOrder_t order(1, layers);
    for (int layer = 0; order.next(layer);) expected.push_back(layer);
    EXPECT_EQ(h.visited, expected) << layers;
    ASSERT_EQ(h.window.progress.size(), size_t(layers - 1));
    for (size_t k = 0; k < h.window.progress.size(); ++k)
      EXPECT_EQ(h.window.progress[k], int((k + 1) * 100 / (layers - 1))) << layers;
    EXPECT_EQ(estimator->getProgress(), 100);
  }
}

TEST(BuildTimeEstimator, FirstFigureIsTheFirstLayerTimesTheLayersAndFiguresSettleAtTheSum) {
  estimatorHarness_t h;
  // Nine layers after the first, all alike: the first figure is 9 times one layer, and the
  // last is the sum of them, so they differ by less than a layer's rounding.
  auto estimator = h.estimator(estimatorBoxRequest({20, 20, heightFor(10)}));
  estimator->threadBody();
  ASSERT_EQ(h.window.estimates.size(), 9u);
  EXPECT_EQ(h.window.estimates.front() % 9, 0);
  EXPECT_GT(h.window.estimates.front(), 0);
  EXPECT_NEAR(h.window.estimates.back(), h.window.estimates.front(), 9);
  EXPECT_EQ(estimator->getEstimate(), h.window.estimates.back());
}

TEST(BuildTimeEstimator, ATallerModelNeverTakesLess) {
  int previous = 0;
  for (int layers : {4, 10, 25}) {
    estimatorHarness_t h;
    auto estimator = h.estimator(estimatorBoxRequest({20, 20, heightFor(layers)}));
    estimator->threadBody();
    EXPECT_GE(estimator->getEstimate(), previous) << layers;
    previous = estimator->getEstimate();
  }
}

TEST(BuildTimeEstimator, CancelKeepsTheLastFigureAndPostsNothingMore) {
  estimatorHarness_t h;
  auto estimator = h.estimator(estimatorBoxRequest({20, 20, heightFor(12)}));
  h.window.hookAt = 3;
  h.window.onPost = [](qvBuildTimeEstimator_t& e) { e.cancel(false); };
  EXPECT_EQ(estimator->threadBody(), 0);
  ASSERT_EQ(h.window.estimates.size(), 3u);
  EXPECT_EQ(estimator->getEstimate(), h.window.estimates.back());
  EXPECT_EQ(estimator->getProgress(), 3 * 100 / 11);
  EXPECT_LT(estimator->getProgress(), 100);
  // The layer after the cancel may have begun; none after it.
  EXPECT_LE(h.visited.size(), 4u);
}

TEST(BuildTimeEstimator, CancelOfARunningThreadFromAnotherOne) {
  estimatorHarness_t h;
  estimateList_t list;
  // The third layer waits for the window thread's cancel.
  std::mutex gate;
  std::condition_variable opened;
  bool cancelled = false;
  int layersSeen = 0;
  int policyAfterCancel = -1;
  h.onLayer = [&] {
    if (++layersSeen != 3) return;
    std::unique_lock<std::mutex> wait(gate);
    opened.wait_for(wait, std::chrono::seconds(60), [&] { return cancelled; });
    policyAfterCancel = sched_getscheduler(0);
    opened.notify_all();
  };
  qvBuildTimeEstimator_t* estimator =
      qvBuildTimeEstimator_t::start(h.estimator(estimatorBoxRequest({20, 20, heightFor(30)})), list);
  ASSERT_EQ(list.estimates.size(), 1u);
  ASSERT_TRUE(h.window.waitForPosts(2));
  estimator->cancel(true);
  {
    std::lock_guard<std::mutex> open(gate);
    cancelled = true;
  }
  opened.notify_all();
  {
    // Read before the end raises it again.
    std::unique_lock<std::mutex> wait(gate);
    opened.wait_for(wait, std::chrono::seconds(60), [&] { return policyAfterCancel != -1; });
  }
  estimator->waitForEnd();
  EXPECT_EQ(h.window.count(), 2u);
  EXPECT_EQ(estimator->getEstimate(), h.window.estimates.back());
  EXPECT_EQ(estimator->getProgress(), 2 * 100 / 29);
  // Cancelled by a closing window: the rest of its run yields to everything else.
  EXPECT_EQ(policyAfterCancel, SCHED_IDLE);
}

TEST(BuildTimeEstimator, AWindowThatIsGoneIsNotPostedTo) {
  estimatorHarness_t h;
  h.window.alive = false;
  auto estimator = h.estimator(estimatorBoxRequest({20, 20, heightFor(5)}));
  estimator->threadBody();
  EXPECT_EQ(h.window.count(), 0u);
  EXPECT_EQ(estimator->getProgress(), 100);
  EXPECT_GT(estimator->getEstimate(), 0);
}

// Keeps, for every layer the layer step hands over, the layer its cuts were computed for.
class markReadingEstimator_t : public qvBuildTimeEstimator_t {
 public:
  using qvBuildTimeEstimator_t::qvBuildTimeEstimator_t;
  void writeBuiltLayer(std::vector<zsToolPaths_t>&& layer) override {
    for (const zsToolPaths_t& record : layer)
      for (const twoDsegm_t& s : record.paths)
        if (record.tool == 0 && s.begPoint().y == 0 && s.endPoint().y == 1)
          handed.push_back({currentLayer, int(s.begPoint().x) + 2});
    qvBuildTimeEstimator_t::writeBuiltLayer(std::move(layer));
  }
  std::vector<std::pair<int, int>> handed;
};

TEST(BuildTimeEstimator, LayersSharingTheirPathsGetTheirOwnWindowOutOfOrder) {
  // Paths computed every 3 layers: layers 2..4 share layer 2's computation, 5..7 layer 5's,
  // 8..10 layer 8's. Visited out of order each layer still gets its own window's paths.
  estimatorHarness_t h;
  h.markPaths = true;
  h.environment.currentConfig.tolerances.value.fullPrimerEvery = 3;
  markReadingEstimator_t estimator(&h.window, estimatorBoxRequest({20, 20, heightFor(10)}), h.environment,
                                   qvplatform::wideFromUtf8(qvtest::makeScratchDir("machines").string()));
  estimator.layerThreads = 1;
  estimator.threadBody();
  EXPECT_EQ(estimator.getProgress(), 100);
  EXPECT_EQ(h.window.count(), 9u);
  ASSERT_GE(estimator.handed.size(), 9u);
  for (const auto& [layer, computedFor] : estimator.handed) EXPECT_EQ(computedFor, 2 + (layer - 2) / 3 * 3) << layer;
}

TEST(BuildTimeEstimator, TimesTheRequestsMachineFromItsStoredParameters) {
  const std::wstring machines = qvplatform::wideFromUtf8(qvtest::makeScratchDir("machines").string());
  {
    // Machine 7 travels slowly: a step every 20,000 ticks (4 ms) with the tool up.
    qvmClientDev_t device(nullptr, qvplatform::sharedCriticalSection_t(), machines);
    device.setParamValue(128 / 4, -20000);  // XY Move Speed
    device.createMachineFolders(7);
  }
  const auto estimateFor = [&machines](int machine) {
    estimatorHarness_t h;
    buildRequest_t request = estimatorBoxRequest({20, 20, heightFor(5)});
    request.machine.machineNumber = machine;
    qvBuildTimeEstimator_t estimator(&h.window, request, h.environment, machines);
    estimator.layerThreads = 1;
    estimator.threadBody();
    return estimator.getEstimate();
  };
  // Machine 3 has no folder: the parameter defaults.
  EXPECT_GT(estimateFor(7), estimateFor(3));
}

TEST(BuildTimeEstimator, RealSlicingAndPathBuildingOfABox) {
  estimateWindow_t window;
  qvBuildTimeEstimator_t estimator(&window, estimatorBoxRequest({20, 20, 2}), qvtest::realEnvironment(),
                                   qvplatform::wideFromUtf8(qvtest::makeScratchDir("machines").string()));
  EXPECT_EQ(estimator.threadBody(), 0);
  EXPECT_EQ(estimator.getProgress(), 100);
  // floor(2 / 0.168) + 1 = 12 layers, 11 after the first.
  EXPECT_EQ(window.count(), 11u);
  EXPECT_GT(estimator.getEstimate(), 11);
}

// Every layer a square whose side and tool stroke grow with the layer, so that each layer
// takes its own time; nothing shared between the builds that use it. A layer may fail.
class growingSquareStages_t : public layerStages_t {
 public:
  explicit growingSquareStages_t(int failingLayer) : failingLayer(failingLayer) {}
  void contours(bool fromSlicer, int layerIndex, std::vector<segmentPath_t>& out) override {
    if (!fromSlicer) return;
    if (layerIndex + 2 == failingLayer) throw slicingError_ex(L"no contours");
    const double side = 10.0 + layerIndex;
    segmentPath_t square;
    const vec2d_t c[4] = {{2, 2}, {2 + side, 2}, {2 + side, 2 + side}, {2, 2 + side}};
    for (int i = 0; i < 4; ++i) square.push_back(twoDsegm_t::makeLine(c[i], c[(i + 1) % 4]));
    out.push_back(square);
  }
  void toolPaths(int layerIndex, int, std::vector<segmentPath_t>& perTool, std::vector<segmentPath_t>&) override {
    perTool.assign(4, {twoDsegm_t::makeLine({5, 5}, {15.0 + 3 * layerIndex, 5})});
  }
  int failingLayer;
};

struct growingRun_t {
  growingRun_t(int threads, int layers, int failingLayer = 0, size_t cancelAtPost = 0) {
    buildEnvironment_t environment;
    environment.makeSlicer = [](const qvModelsContainer&, double, double) { return std::make_unique<nullSlicer_t>(); };
    environment.makeStages = [failingLayer](layerSlicer_t&, layerDriver_t&) {
      return std::make_unique<growingSquareStages_t>(failingLayer);
    };
    window.hookAt = cancelAtPost;
    window.onPost = [](qvBuildTimeEstimator_t& e) { e.cancel(false); };
    qvBuildTimeEstimator_t estimator(&window, estimatorBoxRequest({20, 20, heightFor(layers)}), environment,
                                     qvplatform::wideFromUtf8(qvtest::makeScratchDir("machines").string()));
    estimator.layerThreads = threads;
    code = estimator.threadBody();
    estimate = estimator.getEstimate();
    progress = estimator.getProgress();
  }
  estimateWindow_t window;
  int code = -1;
  int estimate = 0;
  int progress = 0;
};

TEST(BuildTimeEstimator, MoreThreadsGiveTheFiguresOfOne) {
  for (int layers : {4, 9, 30}) {
    const growingRun_t one(1, layers);
    for (int threads : {2, 3}) {
      const growingRun_t more(threads, layers);
      EXPECT_EQ(more.code, 0);
      EXPECT_EQ(more.progress, 100) << layers;
      EXPECT_EQ(more.window.estimates, one.window.estimates) << layers << " on " << threads;
      EXPECT_EQ(more.window.progress, one.window.progress) << layers << " on " << threads;
      EXPECT_EQ(more.estimate, one.estimate) << layers << " on " << threads;
    }
  }
}

TEST(BuildTimeEstimator, ALayerFailingOnEitherThreadEndsTheEstimateAfterTheLayersBeforeIt) {
  // 13 layers are visited 8, 4, 11, 3, 6, ...: layer 4 comes second (the second thread's),
  // 11 third (this thread's), 3 fourth.
  for (const auto& [failing, postsBefore] : {std::pair{4, 1u}, std::pair{11, 2u}, std::pair{3, 3u}}) {
    for (int threads : {1, 2, 3}) {
      const growingRun_t run(threads, 13, failing);
      EXPECT_EQ(run.code, 0);
      EXPECT_EQ(run.window.estimates.size(), postsBefore) << failing << " on " << threads;
      EXPECT_LT(run.progress, 100);
    }
  }
}

TEST(BuildTimeEstimator, CancelOnTwoThreadsKeepsTheLastFigure) {
  const growingRun_t run(2, 30, 0, 3);
  EXPECT_EQ(run.code, 0);
  ASSERT_EQ(run.window.estimates.size(), 3u);
  EXPECT_EQ(run.estimate, run.window.estimates.back());
  EXPECT_EQ(run.progress, 3 * 100 / 29);
}

// Records the scheduling class of the thread that asks for contours.
class policyStages_t : public growingSquareStages_t {
 public:
  explicit policyStages_t(std::atomic<int>& policy) : growingSquareStages_t(0), policy(policy) {}
  void contours(bool fromSlicer, int layerIndex, std::vector<segmentPath_t>& out) override {
    policy = sched_getscheduler(0);
    growingSquareStages_t::contours(fromSlicer, layerIndex, out);
  }
  std::atomic<int>& policy;
};

// The layer a growing square's tool stroke was planned for.
int strokeLayer(const std::vector<zsToolPaths_t>& records) {
  for (const zsToolPaths_t& record : records)
    for (const twoDsegm_t& s : record.paths)
      if (record.tool != 0 && s.begPoint().y == 5 && s.endPoint().y == 5)
        return static_cast<int>(std::lround((s.endPoint().x - 15) / 3)) + 2;
  return -1;
}

TEST(LayerPathsWorker, BuildsItsPlanInOrderAndStartsInTheIdleClassWhenAsked) {
  std::atomic<int> policy{-1};
  buildEnvironment_t environment;
  environment.makeSlicer = [](const qvModelsContainer&, double, double) { return std::make_unique<nullSlicer_t>(); };
  environment.makeStages = [&policy](layerSlicer_t&, layerDriver_t&) { return std::make_unique<policyStages_t>(policy); };
  const auto plan = [](const qvBuildModelThread_t&) { return qvBuildModelThread_t::layersInTurn({6, 2, 3, 4, 5}); };
  layerPathsWorker_t worker(estimatorBoxRequest({20, 20, heightFor(9)}), environment, plan, 2, 0, true);
  EXPECT_EQ(strokeLayer(worker.takeNext()), 6);
  EXPECT_EQ(policy.load(), SCHED_IDLE);
  worker.setIdle(false);
  // Layers 2 and 3 may have been built before the change; 4 and 5 were not.
  EXPECT_EQ(strokeLayer(worker.takeNext()), 2);
  EXPECT_EQ(strokeLayer(worker.takeNext()), 3);
  EXPECT_EQ(strokeLayer(worker.takeNext()), 4);
  EXPECT_EQ(strokeLayer(worker.takeNext()), 5);
  EXPECT_EQ(policy.load(), SCHED_OTHER);
  // Past its plan the worker has nothing more.
  EXPECT_TRUE(worker.takeNext().empty());
}

TEST(LayerPathsWorker, MakesTextOfEachLayerOnItsOwnThreadWhenGivenTheMaking) {
  buildEnvironment_t environment;
  environment.makeSlicer = [](const qvModelsContainer&, double, double) { return std::make_unique<nullSlicer_t>(); };
  environment.makeStages = [](layerSlicer_t&, layerDriver_t&) { return std::make_unique<growingSquareStages_t>(0); };
  const auto plan = [](const qvBuildModelThread_t&) { return qvBuildModelThread_t::layersInTurn({4, 2}); };
  std::atomic<bool> onCaller{false};
  const std::thread::id caller = std::this_thread::get_id();
  const auto text = [&](const std::vector<zsToolPaths_t>& records) {
    if (std::this_thread::get_id() == caller) onCaller = true;
    return "layer " + std::to_string(strokeLayer(records));
  };
  layerPathsWorker_t worker(estimatorBoxRequest({20, 20, heightFor(9)}), environment, plan, 2, 0, false, text);
  EXPECT_EQ(worker.takeNextText(), "layer 4");
  EXPECT_EQ(worker.takeNextText(), "layer 2");
  EXPECT_TRUE(worker.takeNextText().empty());
  EXPECT_FALSE(onCaller.load());
}

}  // namespace
