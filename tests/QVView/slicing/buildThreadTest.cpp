/*
 * Drives slicing builds with a fake slicer and fake stages and checks what they post, write and
 * count. A harness supplies the fakes, a cancel event and a recording message target; a test runs
 * threadBody, or the set-up and then the layer loop, and reads the records left behind. Later
 * tests split a build over several threads and compare its file with that of one thread. The last
 * ones try the ledger through which builds share the planning of layers: a caller who gets no
 * state becomes the planner and has to record one or give up.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "buildMessages.h"
#include "buildModels.h"
#include "model3d.h"
#include "testEnvironment.h"
#include "textEncoding.h"
#include "zsBuildThread.h"
#include "zsText.h"

namespace {

namespace fs = std::filesystem;

using recordingSink_t = qvtest::buildMessages_t;

struct fakeSlicer_t : layerSlicer_t {
  void setLayerParams(double height, int layer, double thickness) override {
    params.push_back({height, static_cast<double>(layer), thickness});
  }
  std::vector<std::vector<double>> params;
};

// Belongs to the harness rather than the stages, so it can still be read when the build has
// dropped them. It has no lock: the file tests that use it set layerThreads to 1.
struct stageLog_t {
  std::vector<int> contourLayers;
  std::vector<std::pair<int, int>> toolPathCalls;  // (layer, count)
  // A layer number counted from 1, while the stages are given an index that is 2 less: the default
  // of -1 would need index -3.
  int cancelAtLayer = -1;
  // A switch, not a layer number: the fault comes at index 3, which is layer 5.
  bool throwAtLayer = false;
};

// Contours: the footprint square at every layer from the slicer and a short line from the
// raster; tool paths: one line per logical tool and one Z-fold line.
class fakeStages_t : public layerStages_t {
 public:
  fakeStages_t(stageLog_t& log, int toolCount, qvplatform::event_t& cancel)
      : log(log), toolCount(toolCount), cancel(cancel) {}

  void contours(bool fromSlicer, int layerIndex, std::vector<segmentPath_t>& out) override {
    if (log.throwAtLayer && layerIndex == 3) throw std::runtime_error("stage fault");
    // Sets the event in the middle of a layer and lets the stage finish, so the build can notice
    // it no earlier than its next check.
    if (layerIndex + 2 == log.cancelAtLayer) cancel.set();
    if (fromSlicer) {
      log.contourLayers.push_back(layerIndex);
      segmentPath_t square;
      const vec2d_t c[4] = {{2, 2}, {22, 2}, {22, 22}, {2, 22}};
      for (int i = 0; i < 4; ++i) square.push_back(twoDsegm_t::makeLine(c[i], c[(i + 1) % 4]));
      out.push_back(square);
    } else {
      out.push_back({twoDsegm_t::makeLine({5, 5}, {6, 5})});
    }
  }
  void toolPaths(int layerIndex, int count, std::vector<segmentPath_t>& perTool,
                 std::vector<segmentPath_t>& additional) override {
    log.toolPathCalls.push_back({layerIndex, count});
    perTool.assign(static_cast<size_t>(toolCount), {});
    for (int k = 0; k < toolCount; ++k)
      perTool[static_cast<size_t>(k)].push_back(twoDsegm_t::makeLine({10.0 + k, 10}, {10.0 + k, 12}));
    additional.push_back({twoDsegm_t::makeLine({7, 7}, {8, 7})});
  }

 private:
  stageLog_t& log;
  int toolCount;
  qvplatform::event_t& cancel;
};

// The box stands at the origin; the build moves it by 2 mm, so expected positions run from 2. The
// temporary tag in the job name has to be gone from the header, where the title reads box.
buildRequest_t boxRequest(const vec3d_t& size) {
  qvModelsContainer models;
  qvModel3D box(qvtest::boxTriangles({0, 0, 0}, size), 0.0);
  box.updateBounds();
  models.addModel(box);
  buildRequest_t request(models);
  request.jobName = L"/jobs/box_tempQVMfile_2.qvm";
  return request;
}

// The factories below capture this, so a harness must stay where it was built: a copied or moved
// one would still write through the old address. It must also outlive its build, which reaches the
// sink, the log and the event through pointers and references.
struct harness_t {
  explicit harness_t(qvSlicingConfig_t config = {}) {
    environment.cancelEvent = cancel;
    environment.sink = &sink;
    environment.currentConfig = std::move(config);
    environment.makeSlicer = [this](const qvModelsContainer&, double, double) {
      auto slicer = std::make_unique<fakeSlicer_t>();
      // A plain pointer beside the build's ownership: valid as long as the build keeps the slicer.
      // Staying null shows that the build failed or stopped before it asked for one.
      lastSlicer = slicer.get();
      return slicer;
    };
    environment.makeStages = [this](layerSlicer_t&, layerDriver_t& driver) {
      return std::make_unique<fakeStages_t>(log, static_cast<int>(driver.toolRadii.size()), *cancel);
    };
  }
  std::shared_ptr<qvplatform::event_t> cancel = std::make_shared<qvplatform::event_t>(true, false);
  recordingSink_t sink;
  stageLog_t log;
  fakeSlicer_t* lastSlicer = nullptr;
  buildEnvironment_t environment;
};

// A build whose layers are kept as lists.
class listBuild_t : public qvBuildModelThread_t {
 public:
  using qvBuildModelThread_t::qvBuildModelThread_t;
  // Takes the place of writing a file. The progress is read here, as the layer is handed over,
  // because reading it after the build would show just the final value.
  void writeLayers(const std::vector<zsToolPaths_t>& layer) override {
    std::vector<std::pair<int, size_t>> summary;
    for (const auto& r : layer) summary.push_back({r.tool, r.paths.size()});
    layers.push_back({currentLayer, summary});
    progressSeen.push_back(progressPercent());
  }
  std::vector<std::pair<int, std::vector<std::pair<int, size_t>>>> layers;
  std::vector<int> progressSeen;
};

std::wstring wide(const fs::path& p) { return qvplatform::wideFromUtf8(p.string()); }

// A box request that writes to the file.
buildRequest_t zsRequest(const vec3d_t& size, const fs::path& out) {
  buildRequest_t request = boxRequest(size);
  request.zsOutputPath = wide(out);
  return request;
}

using qvtest::layerBlocks;
using qvtest::readAll;

TEST(BuildToZsFile, WritesHeaderEveryLayerAndTheEndLine) {
  harness_t h;
  const fs::path out = qvtest::makeScratchDir("zs") / "box.zs";
  const buildRequest_t request = zsRequest({20, 20, 3}, out);
  qvBuildZSmodelThread_t build(request, h.environment);
  build.layerThreads = 1;
  EXPECT_EQ(build.threadBody(), 0);

  EXPECT_EQ(h.sink.outcomes(), std::vector<uint32_t>{buildCompletedMessage});
  const std::string zs = readAll(out);
  // Hundredths of a millimetre; box moved by 2 mm: 2..22 in x and y, 0..3 in z; layer value
  // 5 mm; thickness in nanometres.
  EXPECT_EQ(zs.substr(0, zs.find('\n')), "$ 200 2200 200 2200 0 300 500 168000 box");
  ASSERT_GE(zs.size(), 2u);
  EXPECT_EQ(zs.substr(zs.size() - 2), "$\n");
  const auto blocks = layerBlocks(zs);
  ASSERT_EQ(blocks.size(), 18u);  // floor(3 / 0.168) + 1
  // Layer 1: the fill with the largest tool ("Maxi", tool 6) and nothing else.
  EXPECT_EQ(blocks[0].find("T 0"), std::string::npos);
  EXPECT_NE(blocks[0].find("T 6"), std::string::npos);
  for (size_t i = 1; i < blocks.size(); ++i)
    EXPECT_EQ(blocks[i].substr(blocks[i].find('\n') + 1, 4), "T 0\n") << "layer " << i + 1;
  EXPECT_EQ(build.progressPercent(), 100);
  EXPECT_TRUE(build.getStatusText().empty());
}

TEST(BuildToZsFile, StatusTextNamesTheLayerAndTheCount) {
  harness_t h;
  const fs::path out = qvtest::makeScratchDir("zs") / "s.zs";
  const buildRequest_t request = zsRequest({20, 20, 2}, out);
  qvBuildZSmodelThread_t build(request, h.environment);
  build.layerThreads = 1;
  build.threadBody();
  const std::vector<std::wstring> statuses = h.sink.statusTexts();
  ASSERT_GE(statuses.size(), 7u);
  // Index 6 is layer 7 because nothing is posted before layer 1's text. The 12 is floor(2 / 0.168)
  // + 1, with 2 / 0.168 about 11.9.
  EXPECT_EQ(statuses[6], L"Creating layer 7 out of 12");
  EXPECT_EQ(statuses.back(), L"");
}

TEST(BuildToZsFile, UnwritableOutputFailsBeforeAnyLayerAndLeavesNoFile) {
  harness_t h;
  const fs::path out = qvtest::makeScratchDir("zs") / "missing" / "box.zs";
  const buildRequest_t request = zsRequest({20, 20, 3}, out);
  qvBuildZSmodelThread_t build(request, h.environment);
  build.layerThreads = 1;
  build.threadBody();
  EXPECT_EQ(h.sink.outcomes(), std::vector<uint32_t>{buildFailedMessage});
  EXPECT_EQ(build.getErrorText().rfind(L"Can't create the slicing file - ", 0), 0u) << build.getErrorText();
  EXPECT_GT(build.getErrorText().size(), std::wstring(L"Can't create the slicing file - ").size());
  EXPECT_TRUE(h.log.contourLayers.empty());
  EXPECT_FALSE(fs::exists(out));
}

TEST(BuildToZsFile, CancelBetweenLayersLeavesNoFile) {
  harness_t h;
  // The event is set while layer 4 takes its contours. The build must not start layer 5 and has to
  // remove the file it had begun.
  h.log.cancelAtLayer = 4;
  const fs::path out = qvtest::makeScratchDir("zs") / "c.zs";
  const buildRequest_t request = zsRequest({20, 20, 3}, out);
  qvBuildZSmodelThread_t build(request, h.environment);
  build.layerThreads = 1;
  build.threadBody();
  EXPECT_EQ(h.sink.outcomes(), std::vector<uint32_t>{buildCancelledMessage});
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(h.log.contourLayers.back(), 2);  // layer 4 was the last one started
}

TEST(BuildToZsFile, CancelBeforeStartStopsBeforeTheSlicer) {
  harness_t h;
  h.cancel->set();
  const fs::path out = qvtest::makeScratchDir("zs") / "c.zs";
  const buildRequest_t request = zsRequest({20, 20, 3}, out);
  qvBuildZSmodelThread_t build(request, h.environment);
  build.layerThreads = 1;
  build.threadBody();
  EXPECT_EQ(h.sink.outcomes(), std::vector<uint32_t>{buildCancelledMessage});
  EXPECT_EQ(h.lastSlicer, nullptr);
  EXPECT_FALSE(fs::exists(out));
}

TEST(BuildToZsFile, BadConfigurationFailsWithItsMessage) {
  qvSlicingConfig_t config;
  // A thickness of 0 has to be caught before the layer count divides by it. Such an expected
  // failure still returns 0 from threadBody, whereas an exception thrown inside a stage gives
  // another value.
  config.materials.value[0].thickness = 0.0;
  harness_t h(config);
  const fs::path out = qvtest::makeScratchDir("zs") / "b.zs";
  const buildRequest_t request = zsRequest({20, 20, 3}, out);
  qvBuildZSmodelThread_t build(request, h.environment);
  build.layerThreads = 1;
  EXPECT_EQ(build.threadBody(), 0);
  EXPECT_EQ(build.getErrorText(), L"Bad configuration file. Please re-install.");
  EXPECT_EQ(h.sink.outcomes(), std::vector<uint32_t>{buildFailedMessage});
  EXPECT_FALSE(fs::exists(out));
}

TEST(BuildToZsFile, EmptyToolsListIsABadConfiguration) {
  qvSlicingConfig_t config;
  config.tools.value.logicalTools.clear();
  harness_t h(config);
  buildRequest_t request = boxRequest({20, 20, 3});
  request.zsOutputPath = wide(qvtest::makeScratchDir("zs") / "t.zs");
  qvBuildZSmodelThread_t build(request, h.environment);
  build.layerThreads = 1;
  build.threadBody();
  EXPECT_EQ(build.getErrorText(), L"Bad configuration file. Please re-install.");
}

TEST(BuildToZsFile, NoModelsFailsWithoutAFile) {
  harness_t h;
  buildRequest_t request;
  const fs::path out = qvtest::makeScratchDir("zs") / "e.zs";
  request.zsOutputPath = wide(out);
  qvBuildZSmodelThread_t build(request, h.environment);
  build.layerThreads = 1;
  EXPECT_EQ(build.threadBody(), 0);
  EXPECT_EQ(build.getErrorText(), L"There are no models to slice.");
  EXPECT_FALSE(fs::exists(out));
}

TEST(BuildToZsFile, AFaultInAStageBecomesAnExceptionTextAndNoFile) {
  harness_t h;
  h.log.throwAtLayer = true;
  const fs::path out = qvtest::makeScratchDir("zs") / "f.zs";
  const buildRequest_t request = zsRequest({20, 20, 3}, out);
  qvBuildZSmodelThread_t build(request, h.environment);
  build.layerThreads = 1;
  EXPECT_NE(build.threadBody(), 0);
  // The exception's own words, stage fault, are not part of the text; it carries a code instead,
  // and the build still ends with a single failed message.
  EXPECT_EQ(build.getErrorText(), L"Exception #E06D7363 in slicing thread.");
  EXPECT_EQ(h.sink.outcomes(), std::vector<uint32_t>{buildFailedMessage});
  EXPECT_FALSE(fs::exists(out));
}

TEST(BuildToZsFile, RunsOnItsOwnThread) {
  harness_t h;
  const fs::path out = qvtest::makeScratchDir("zs") / "t.zs";
  const buildRequest_t request = zsRequest({20, 20, 2}, out);
  qvBuildZSmodelThread_t build(request, h.environment);
  build.layerThreads = 1;
  build.setPriority(2);
  // The other tests call threadBody on the test's own thread; this one starts a real one, so the
  // results may be read only after wait has returned.
  build.start();
  build.wait();
  EXPECT_EQ(h.sink.outcomes(), std::vector<uint32_t>{buildCompletedMessage});
  EXPECT_EQ(build.priorityLevel(), 2);
  EXPECT_TRUE(fs::exists(out));
}

TEST(BuildToZsFile, FailureReportAppendsToSlicerLog) {
  harness_t h;
  buildRequest_t request = boxRequest({20, 20, 3});
  const fs::path dir = qvtest::makeScratchDir("log");
  request.zsOutputPath = wide(dir / "missing" / "x.zs");
  qvBuildZSmodelThread_t build(request, h.environment);
  build.layerThreads = 1;
  build.threadBody();
  build.reportFailureTo(wide(dir));
  build.reportFailureTo(wide(dir));
  const std::string text = readAll(dir / "slicer.log");
  EXPECT_NE(text.find(" -> Slicing failure:\r\nError description: Can't create the slicing file - "),
            std::string::npos);
  EXPECT_NE(text.find("\r\nLayer number: 1\r\nZS File: " + (dir / "missing" / "x.zs").string() + "\r\n\r\n\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("Slicing failure", text.find("Slicing failure") + 1), std::string::npos);
}

TEST(BuildRequestNames, TempJobTagIsCutFromTheTitle) {
  EXPECT_EQ(removeTempQVMfileTag(L"/a/part_tempQVMfile_2.qvm"), L"part");
  EXPECT_EQ(removeTempQVMfileTag(L"/a/part.qvm"), L"part");
}

TEST(BuildSetUp, LayerCountFromHeightAndThickness) {
  harness_t h;
  listBuild_t build(boxRequest({20, 20, 10}), h.environment);
  build.buildLayers();
  EXPECT_EQ(build.layerCount, 60);  // floor(10 / 0.168) + 1
  EXPECT_EQ(build.largestToolIndex, 1);
  EXPECT_DOUBLE_EQ(build.largestToolRadius, 2.3);
}

TEST(BuildSetUp, StartupHeightReseatsTheSlicer) {
  harness_t h;
  buildRequest_t request = boxRequest({20, 20, 10});
  request.startupHeight = 5.0;
  request.firstLayer = 31;
  std::vector<std::wstring> lines;
  h.environment.logLine = [&lines](const std::wstring& l) { lines.push_back(l); };
  listBuild_t build(request, h.environment);
  build.buildLayers();
  EXPECT_EQ(build.layerCount, 61);  // 31 + trunc(5 / 0.168 + 0.45)
  EXPECT_EQ(build.currentLayer, 31);
  ASSERT_NE(h.lastSlicer, nullptr);
  ASSERT_EQ(h.lastSlicer->params.size(), 1u);
  EXPECT_EQ(h.lastSlicer->params[0], (std::vector<double>{5.0, 30.0, 0.168}));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], L"Setting startup height: 5, layer_number: 30, thickness: 0.168");
  EXPECT_EQ(lines[1], L"Left to do - height: 5, layers: 30, nLayers: 61");
}

// The set-up of a box request with the material's thickness: the layer count, or the text
// it failed with.
struct setUpOutcome_t {
  int layerCount = 0;
  std::wstring failure;
  bool sliced = false;
};

// Calls buildLayers directly, so a refused set-up arrives as an exception and is turned into text
// here; any other exception type passes through and fails the test. Without a refusal the text
// stays empty.
setUpOutcome_t setUpBox(double thickness, const vec3d_t& size, int firstLayer = 1, double startupHeight = 0.0) {
  qvSlicingConfig_t config;
  config.materials.value[0].thickness = thickness;
  harness_t h(config);
  buildRequest_t request = boxRequest(size);
  request.firstLayer = firstLayer;
  request.startupHeight = startupHeight;
  listBuild_t build(request, h.environment);
  setUpOutcome_t outcome;
  try {
    build.buildLayers();
    outcome.layerCount = build.layerCount;
  } catch (const slicingError_ex& error) {
    outcome.failure = error.text;
  }
  outcome.sliced = h.lastSlicer != nullptr;
  return outcome;
}

TEST(BuildSetUp, AThicknessNoPrinterBuildsFailsBeforeTheSlicer) {
  // A 1 mm cube: at 0.000001 mm a million layers, at 1e-300 mm more than any integer holds.
  for (const double thickness : {0.000001, 1e-300, std::nextafter(0.01, 0.0), std::nextafter(1.0, 2.0)}) {
    const setUpOutcome_t outcome = setUpBox(thickness, {1, 1, 1});
    qvSlicingConfig_t config;
    config.materials.value[0].thickness = thickness;
    EXPECT_EQ(outcome.failure, config.buildProblem(0)) << thickness;
    EXPECT_NE(outcome.failure.find(L"lies outside the 0.01 to 1 mm"), std::wstring::npos) << thickness;
    EXPECT_FALSE(outcome.sliced) << thickness;
  }
  EXPECT_EQ(setUpBox(1.0, {1, 1, 1}).layerCount, 2);  // floor(1 / 1) + 1
  EXPECT_EQ(setUpBox(0.01, {1, 1, 0.5}).failure, L"");
}

TEST(BuildSetUp, MoreLayersThanThePrinterBuildsFailBeforeTheSlicer) {
  // The thinnest layer, 0.01 mm, on the table's 135 mm: floor(135 / 0.01) + 1 = 13501 layers.
  struct row {
    double height;
    int firstLayer;
    double startupHeight;
    int layerCount;
    const wchar_t* failure;
  };
  const row rows[] = {
      // floor(6750 / 0.5) + 1 = 13501.
      {6750.0, 1, 0.0, 13501, L""},
      {6750.5, 1, 0.0, 0, L"The models need 13502 layers of 0.5 mm; a printer builds at most 13501."},
      {1e300, 1, 0.0, 0, L"The models need 2e+300 layers of 0.5 mm; a printer builds at most 13501."},
      // From 5 mm up: 13491 + trunc(5 / 0.5 + 0.45) = 13501.
      {10.0, 13491, 5.0, 13501, L""},
      {10.0, 13492, 5.0, 0, L"The models need 13502 layers of 0.5 mm; a printer builds at most 13501."},
      {10.0, 2147483647, 5.0, 0, L"The models need 2147483657 layers of 0.5 mm; a printer builds at most 13501."},
      // A start above the models' top leaves nothing to build, however far above.
      {10.0, 1, 1e300, 0, L""},
  };
  // The row at 2147483647 has the largest 32-bit int as its first layer: ten more layers pass that
  // range, so the sum has to be formed in a wider type before it is compared with 13501. The last
  // row reports no failure and counts 0 layers.
  for (const row& r : rows) {
    const setUpOutcome_t outcome = setUpBox(0.5, {20, 20, r.height}, r.firstLayer, r.startupHeight);
    EXPECT_EQ(outcome.failure, r.failure) << r.height << " " << r.firstLayer;
    EXPECT_EQ(outcome.layerCount, r.layerCount) << r.height << " " << r.firstLayer;
  }
  EXPECT_FALSE(setUpBox(0.5, {20, 20, 6750.5}).sliced);
}

TEST(BuildSetUp, DriverTakesTheConfigurationInPixels) {
  qvSlicingConfig_t config;
  config.tolerances.value.spiralWidth = 0.39;
  config.tolerances.value.stripInterval = 10.04;
  config.zFoldMax.value = 100.0;
  harness_t h(config);
  listBuild_t build(boxRequest({20, 20, 3}), h.environment);
  build.buildLayers();
  // A pixel is 0.1 mm: 0.39 mm is 3.9 pixels and becomes 3, 10.04 mm becomes 100, and the Z-fold
  // limit of 100 mm becomes 1000. The area limit is those 100 mm squared, 10000.
  const layerDriver_t& d = *build.driver;
  EXPECT_EQ(d.spiralWidthPx, 3);  // truncated
  EXPECT_EQ(d.stripIntervalPx, 100);
  EXPECT_EQ(d.workerSettings.zFoldEdgeDistancePx, 11);
  EXPECT_EQ(d.box.zFoldStripPx, 1000);
  EXPECT_NEAR(d.workerSettings.zFoldMaxArea, 10000.0, 1e-6);
  EXPECT_EQ(d.workerSettings.toolRadiusPx, (std::vector<int>{13, 23, 13, 4}));
  EXPECT_EQ(d.workerSettings.safeDistancePx, (std::vector<int>{0, 5, 0, 0}));
  // Driver box = models' box 2..22 grown by 3 mm; 2 mm more and a 10-pixel border each side.
  EXPECT_EQ(d.box.columns, 280 + 20);
  EXPECT_NEAR(d.box.originX, -1.0 - 1.0, 1e-9);
}

// (layer, [(tool, segment count)...]) for every layer of a box 1 mm high.
std::vector<std::pair<int, std::vector<std::pair<int, size_t>>>> layersOf(qvSlicingConfig_t config) {
  harness_t h(std::move(config));
  listBuild_t build(boxRequest({20, 20, 1}), h.environment);
  // 1 / 0.168 is 5.95, so the box has 6 layers. buildLayers must run first; the loop works on what
  // it sets up.
  build.buildLayers();
  build.sliceRemainingLayers();
  return build.layers;
}

using records_t = std::vector<std::pair<int, size_t>>;

TEST(LayerStep, EveryLayerRecomputesWhenTheWindowIsOne) {
  const auto layers = layersOf({});
  ASSERT_EQ(layers.size(), 6u);
  // Layer 1: empty "Skin" then the fill as "Maxi".
  ASSERT_EQ(layers[0].second.size(), 2u);
  EXPECT_EQ(layers[0].second[0].first, 6);
  EXPECT_GT(layers[0].second[0].second, 0u);
  EXPECT_EQ(layers[0].second[1], (std::pair<int, size_t>{5, 0}));
  // Cuts merged (Z-fold, raster line, square), Maxi, Skin + Midi merged on tool 5, Mini.
  EXPECT_EQ(layers[1].second, (records_t{{0, 6}, {6, 1}, {5, 2}, {4, 1}}));
  // The last layer plans no tool paths: its cuts come without a Z-fold list.
  EXPECT_EQ(layers[5].second, (records_t{{0, 5}}));
}

TEST(LayerStep, ToolRecordsOnTheLastLayerOfEachWindow) {
  qvSlicingConfig_t config;
  // Layers 2 and 3 form a window, then 4 and 5. The tool records wait for the window's last layer,
  // while the cuts and the Z-fold line come on both, hence the 6 segments on layers 2 and 4 as
  // well.
  config.tolerances.value.fullPrimerEvery = 2;
  const auto layers = layersOf(config);
  ASSERT_EQ(layers.size(), 6u);
  EXPECT_EQ(layers[1].second, (records_t{{0, 6}}));
  EXPECT_EQ(layers[2].second, (records_t{{0, 6}, {6, 1}, {5, 2}, {4, 1}}));
  EXPECT_EQ(layers[3].second, (records_t{{0, 6}}));
  EXPECT_EQ(layers[4].second, (records_t{{0, 6}, {6, 1}, {5, 2}, {4, 1}}));
}

TEST(LayerStep, PseudoDraftKeepsOnlyTheFirstToolOnOddLayers) {
  qvSlicingConfig_t config;
  config.pseudoDraft.value = true;
  const auto layers = layersOf(config);
  EXPECT_EQ(layers[1].second, (records_t{{0, 6}, {6, 1}, {5, 2}, {4, 1}}));
  // Index 2 is layer 3. Of the tools only the first, Skin, is left, so tool 5 has 1 segment
  // instead of the 2 it shares with Midi.
  EXPECT_EQ(layers[2].second, (records_t{{0, 6}, {5, 1}}));
}

TEST(LayerStep, FirstLayerFillStopsShortOfTheTableEdge) {
  harness_t h;
  h.environment.tableSize = {30.0, 30.0, 100.0};
  listBuild_t build(boxRequest({20, 20, 1}), h.environment);
  build.buildLayers();
  const segmentPath_t fill = build.firstLayerFill();
  ASSERT_FALSE(fill.empty());
  const double r = 2.3;
  // A margin of 3 * 2.3 = 6.9 mm leaves x from 6.9 to 23.1 on a table 30 mm wide. Pieces at odd
  // places in the path are the steps from one line to the next: each rises by the tool's diameter,
  // 4.6, so neighbouring lines meet without a gap.
  for (size_t i = 0; i < fill.size(); ++i) {
    const auto* body = fill[i].body();
    for (const vec2d_t& p : {body->A(), body->B()}) {
      EXPECT_GE(p.x, 3 * r - 1e-9);
      EXPECT_LE(p.x, 30.0 - 3 * r + 1e-9);
      EXPECT_GE(p.y, 3 * r - 1e-9);
    }
    if (i % 2 == 1) {
      EXPECT_NEAR(body->B().y - body->A().y, 2 * r, 1e-9);
    }
  }
  EXPECT_NEAR(fill.front().body()->A().y, 3 * r, 1e-9);
}

TEST(LayerStep, ProgressNeverReachesAHundredBeforeTheEnd) {
  harness_t h;
  listBuild_t build(boxRequest({20, 20, 1}), h.environment);
  build.buildLayers();
  build.sliceRemainingLayers();
  ASSERT_EQ(build.progressSeen.size(), 6u);
  // One layer of six is 16.67 percent, cut to 16. After the sixth the plain share would be 100; it
  // is held at 99, and 100 is left for a build that has ended.
  EXPECT_EQ(build.progressSeen.front(), 16);
  EXPECT_EQ(build.progressSeen.back(), 99);
}

// Stages without shared state, each layer's square as wide as its number in millimetres;
// one layer fails.
class layerWideStages_t : public layerStages_t {
 public:
  explicit layerWideStages_t(int failingLayer) : failingLayer(failingLayer) {}
  void contours(bool fromSlicer, int layerIndex, std::vector<segmentPath_t>& out) override {
    if (!fromSlicer) return;
    // An index is the layer number less 2, so a failingLayer of 0 matches no layer and the build
    // runs through.
    if (layerIndex + 2 == failingLayer) throw std::runtime_error("stage fault");
    // Because the size differs from layer to layer, a block that is lost, doubled or written out
    // of order changes the text of the file.
    const double side = layerIndex + 2;
    segmentPath_t square;
    const vec2d_t c[4] = {{2, 2}, {2 + side, 2}, {2 + side, 2 + side}, {2, 2 + side}};
    for (int i = 0; i < 4; ++i) square.push_back(twoDsegm_t::makeLine(c[i], c[(i + 1) % 4]));
    out.push_back(square);
  }
  void toolPaths(int layerIndex, int, std::vector<segmentPath_t>& perTool, std::vector<segmentPath_t>&) override {
    perTool.assign(3, {twoDsegm_t::makeLine({5, 5}, {6.0 + layerIndex, 5})});
  }
  int failingLayer;
};

// Holds the build's own thread until the worker has started on a block, and the worker on
// the first layer it builds until the build's own thread has come to a layer in a later
// block (blocks are at most 16 layers): a build that only waited for the worker would never
// come to it.
class heldWorkerStages_t : public layerWideStages_t {
 public:
  // One hold is shared by the stages of both threads, its changing fields guarded by the mutex.
  // buildThread is taken from the thread that creates the hold, so a test must create it on the
  // thread that later calls threadBody. The two numbers are layers, with 0 for not yet.
  struct hold_t {
    std::thread::id buildThread = std::this_thread::get_id();
    std::mutex mutex;
    std::condition_variable changed;
    int workersFirst = 0;
    int ownReached = 0;
    bool timedOut = false;
  };
  explicit heldWorkerStages_t(std::shared_ptr<hold_t> hold) : layerWideStages_t(0), hold(std::move(hold)) {}
  void toolPaths(int layerIndex, int n, std::vector<segmentPath_t>& perTool,
                 std::vector<segmentPath_t>& additional) override {
    const int layer = layerIndex + 2;
    std::unique_lock<std::mutex> guard(hold->mutex);
    if (std::this_thread::get_id() == hold->buildThread) {
      hold->ownReached = std::max(hold->ownReached, layer);
      hold->changed.notify_all();
      // A build this small would be over before the worker came to any block.
      if (!hold->changed.wait_for(guard, std::chrono::seconds(20), [&] { return hold->workersFirst != 0; }))
        hold->timedOut = true;
    } else if (hold->workersFirst == 0) {
      hold->workersFirst = layer;
      hold->changed.notify_all();
      // A block has at most 16 layers, so a layer beyond this one plus 16 lies in a later block,
      // wherever in its block the worker began. From layer 2 that means layer 19 or above.
      if (!hold->changed.wait_for(guard, std::chrono::seconds(20),
                                  [&] { return hold->ownReached > layer + 16; }))
        hold->timedOut = true;
    }
    guard.unlock();
    layerWideStages_t::toolPaths(layerIndex, n, perTool, additional);
  }
  std::shared_ptr<hold_t> hold;
};

std::string splitBuild(int threads, int primerEvery, int& code, recordingSink_t& sink,
                       std::function<std::unique_ptr<layerStages_t>()> stages) {
  const fs::path out = qvtest::makeScratchDir("zs") / "split.zs";
  buildEnvironment_t environment;
  environment.sink = &sink;
  environment.currentConfig.tolerances.value.fullPrimerEvery = primerEvery;
  environment.makeSlicer = [](const qvModelsContainer&, double, double) { return std::make_unique<fakeSlicer_t>(); };
  environment.makeStages = [stages](layerSlicer_t&, layerDriver_t&) { return stages(); };
  // 40 layers, in blocks of 16, 12, 8 and 4 on two threads, taken as they come.
  qvBuildZSmodelThread_t build(zsRequest({20, 20, 39 * 0.168 + 0.05}, out), environment);
  build.layerThreads = threads;
  code = build.threadBody();
  return fs::exists(out) ? readAll(out) : std::string();
}

// Mind the order: the second number is the failing layer here but the primer interval in the
// overload above.
std::string splitBuild(int threads, int failingLayer, int primerEvery, int& code, recordingSink_t& sink) {
  return splitBuild(threads, primerEvery, code, sink,
                    [failingLayer] { return std::make_unique<layerWideStages_t>(failingLayer); });
}

TEST(BuildToZsFile, BlocksOnMoreThreadsWriteTheFileOfOne) {
  // With an interval of 3 the tool records come on the last layer of each window, so a block
  // border inside a window must not shift them.
  for (int primerEvery : {1, 3}) {
    int oneCode = -1;
    recordingSink_t oneSink;
    const std::string one = splitBuild(1, 0, primerEvery, oneCode, oneSink);
    EXPECT_EQ(layerBlocks(one).size(), 40u);
    for (int threads : {2, 3}) {
      int code = -1;
      recordingSink_t sink;
      EXPECT_EQ(splitBuild(threads, 0, primerEvery, code, sink), one) << primerEvery << " on " << threads;
      EXPECT_EQ(code, 0);
      // Every layer's status in order, whichever thread built it.
      EXPECT_EQ(sink.statusTexts(), oneSink.statusTexts());
    }
  }
}

TEST(BuildToZsFile, WhileAWorkerIsBusyTheBuildsOwnThreadBuildsALaterBlock) {
  int oneCode = -1;
  recordingSink_t oneSink;
  const std::string one = splitBuild(1, 0, 1, oneCode, oneSink);
  const auto hold = std::make_shared<heldWorkerStages_t::hold_t>();
  int code = -1;
  recordingSink_t sink;
  const std::string two =
      splitBuild(2, 1, code, sink, [hold] { return std::make_unique<heldWorkerStages_t>(hold); });
  // Had the worker taken no block, the file would match without showing anything, so its part in
  // the build is checked too.
  EXPECT_NE(hold->workersFirst, 0);
  EXPECT_FALSE(hold->timedOut) << "the worker from layer " << hold->workersFirst << " and the build waited";
  EXPECT_EQ(code, 0);
  EXPECT_EQ(two, one);
  // The layers built ahead report their status in their turn.
  EXPECT_EQ(sink.statusTexts(), oneSink.statusTexts());
}

TEST(BuildToZsFile, ALayerFailingOnEitherThreadFailsTheBuildAndLeavesNoFile) {
  // By the block sizes given for two threads, layer 20 lies in the second block, 17 to 28, and
  // layer 35 in the third, 29 to 36, so the fault is met away from the first block.
  for (const auto& [threads, failing] : {std::pair{2, 20}, std::pair{2, 35}, std::pair{3, 35}}) {
    int code = -1;
    recordingSink_t sink;
    EXPECT_EQ(splitBuild(threads, failing, 1, code, sink), "") << failing;
    EXPECT_NE(code, 0);
    EXPECT_EQ(sink.outcomes(), std::vector<uint32_t>{buildFailedMessage});
  }
}

}  // namespace

TEST(PlanningLedger, OneBuildPlansALayerWhileTheOthersWaitForItsState) {
  planningLedger_t ledger;
  // No value means that the caller is now the planner and owes the ledger a record or a giveUp;
  // until then others asking for layer 12 wait.
  ASSERT_FALSE(ledger.afterOrPlan(12).has_value());
  // Asked again while planned: the state once it is there, never a second planner.
  auto waiting = std::async(std::launch::async, [&ledger] { return ledger.afterOrPlan(12); });
  ledger.record(12, {true, 4.5});
  const std::optional<carriedPlanning_t> state = waiting.get();
  ASSERT_TRUE(state.has_value());
  EXPECT_TRUE(state->transposed);
  EXPECT_EQ(state->meanSquaredStroke, 4.5);
  // A planner that gives up hands the layer to the next who asks.
  ASSERT_FALSE(ledger.afterOrPlan(22).has_value());
  auto next = std::async(std::launch::async, [&ledger] { return ledger.afterOrPlan(22); });
  ledger.giveUp(22);
  EXPECT_FALSE(next.get().has_value());
  // after neither waits nor takes on the planning, so it can look while the layer is still
  // promised to the second caller.
  EXPECT_FALSE(ledger.after(22).has_value());
}

// The tests look at the number of paths alone, so the paths stay empty; different numbers show
// which half of the pair came back.
planningLedger_t::pairPlanned_t pairOf(carriedPlanning_t afterFirst, carriedPlanning_t afterSecond, size_t firstPaths,
                                       size_t secondPaths) {
  planningLedger_t::pairPlanned_t planned;
  planned.setsStroke.state = afterFirst;
  planned.setsStroke.perTool.resize(firstPaths);
  planned.toggles.state = afterSecond;
  planned.toggles.perTool.resize(secondPaths);
  return planned;
}

// Layers 18 and 19 set the stroke and toggle; the state before them is layer 9's.
TEST(PlanningLedger, APairPlannedAheadSettlesOnceTheDirectionBeforeItIsKnown) {
  planningLedger_t ledger;
  // Nothing known: the direction a build starts with, once.
  EXPECT_EQ(ledger.claimPair(18, 19, 9), 0);
  EXPECT_EQ(ledger.claimPair(18, 19, 9), -1);
  ledger.recordPair(18, false, pairOf({false, 7.0}, {true, 7.0}, 2, 3));
  EXPECT_FALSE(ledger.after(18).has_value());
  // Layer 9 ends untransposed, as the pair assumed, so both layers of the pair become known at
  // once. The stroke of layer 18 is its own 7, not the 3 recorded here.
  ledger.record(9, {false, 3.0});
  ASSERT_TRUE(ledger.after(19).has_value());
  EXPECT_TRUE(ledger.after(19)->transposed);
  EXPECT_EQ(ledger.after(18)->meanSquaredStroke, 7.0);
  const auto first = ledger.takeOrPlan(18), second = ledger.takeOrPlan(19);
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_EQ(first->perTool.size(), 2u);
  EXPECT_EQ(second->perTool.size(), 3u);
  // Settled: nothing left to plan there, nor before it.
  EXPECT_EQ(ledger.claimPair(18, 19, 9), planningLedger_t::pairInTurn);
  // The next pair starts from layer 19's direction, transposed.
  EXPECT_EQ(ledger.claimPair(28, 29, 19), 1);
}

TEST(PlanningLedger, APairPlannedTheWrongWayLeavesItsLayersToBePlannedInTurn) {
  planningLedger_t ledger;
  EXPECT_EQ(ledger.claimPair(28, 29, 19), 0);
  ledger.recordPair(28, false, pairOf({false, 5.0}, {false, 5.0}, 1, 1));
  // The pair was planned for false but layer 19 ends transposed, so its paths are of no use. Both
  // layers go back to those who ask, 28 first and then 29.
  ledger.record(19, {true, 2.0});
  EXPECT_FALSE(ledger.afterOrPlan(28).has_value());
  ledger.record(28, {true, 6.0});
  EXPECT_FALSE(ledger.takeOrPlan(29).has_value());
  // A way planned while the layer was planned in turn keeps out of it.
  EXPECT_EQ(ledger.claimPair(28, 29, 19), planningLedger_t::pairInTurn);
}

TEST(PlanningLedger, ABuildWaitsForThePairThatSettlesItsLayer) {
  planningLedger_t ledger;
  // Before the first carrying layer the direction is the one a build starts with.
  ASSERT_EQ(ledger.claimPair(8, 9, 0), 0);
  // The pair was claimed before either thread starts, so both callers wait instead of planning,
  // whichever call they use and whichever layer of the pair they ask for.
  auto waiting = std::async(std::launch::async, [&ledger] { return ledger.afterOrPlan(9); });
  auto taking = std::async(std::launch::async, [&ledger] { return ledger.takeOrPlan(8); });
  ledger.recordPair(8, false, pairOf({false, 4.0}, {true, 4.0}, 2, 2));
  const std::optional<carriedPlanning_t> state = waiting.get();
  ASSERT_TRUE(state.has_value());
  EXPECT_TRUE(state->transposed);
  ASSERT_TRUE(taking.get().has_value());
  // A planner of a pair that stops hands its layers to those who wait for them.
  ledger.record(9, {true, 4.0});
  ASSERT_EQ(ledger.claimPair(18, 19, 9), 1);
  auto next = std::async(std::launch::async, [&ledger] { return ledger.afterOrPlan(18); });
  ledger.giveUpPair(18, true);
  EXPECT_FALSE(next.get().has_value());
}

TEST(PlanningLedger, PathsPlannedAheadGoOnceToTheBuildOfTheLayer) {
  planningLedger_t ledger;
  planningLedger_t::planned_t planned;
  planned.state = {true, 2.0};
  planned.perTool.resize(3);
  planned.additional.resize(1);
  ledger.recordPlanned(32, planned);
  // The paths are handed out once and the state stays behind: a second take gets nothing and must
  // plan, while afterOrPlan still answers.
  const std::optional<planningLedger_t::planned_t> taken = ledger.takeOrPlan(32);
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->perTool.size(), 3u);
  EXPECT_EQ(taken->additional.size(), 1u);
  EXPECT_EQ(taken->state.meanSquaredStroke, 2.0);
  // Taken: a second build of the layer plans it, and the state stays for the others.
  EXPECT_FALSE(ledger.takeOrPlan(32).has_value());
  ASSERT_TRUE(ledger.afterOrPlan(32).has_value());
  // A layer planned by the build that builds it keeps no paths.
  ledger.record(42, {false, 1.0});
  // The record already there wins: the paths and the state of 2.0 offered now are dropped, and 1.0
  // stays.
  ledger.recordPlanned(42, planned);
  EXPECT_FALSE(ledger.takeOrPlan(42).has_value());
  EXPECT_EQ(ledger.after(42)->meanSquaredStroke, 1.0);
}
