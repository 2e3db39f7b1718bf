#include "machineBuildThread.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "buildMessages.h"
#include "buildModels.h"
#include "clientTestSupport.h"
#include "model3d.h"
#include "peerShareFolders.h"
#include "registryValues.h"
#include "sharedNames.h"
#include "socketTestSupport.h"
#include "standInServer.h"
#include "systemInfo.h"
#include "testEnvironment.h"
#include "textEncoding.h"
#include "zSlicerStages.h"
#include "zsText.h"

namespace {

namespace fs = std::filesystem;
using K = protocolKeyword_t;
using clienttest::kw;
using qvtest::waitUntil;

constexpr int32_t jobIndex = 7;

struct paramsSlicer_t : layerSlicer_t {
  void setLayerParams(double height, int layer, double thickness) override {
    std::lock_guard<std::mutex> guard(mutex);
    params.push_back({height, static_cast<double>(layer), thickness});
  }
  std::mutex mutex;
  std::vector<std::vector<double>> params;
};

// One short cut per layer and empty tool paths; a fault at the layer asked for.
class lineStages_t : public layerStages_t {
 public:
  lineStages_t(size_t tools, int faultLayer) : tools(tools), faultLayer(faultLayer) {}
  void contours(bool fromSlicer, int layerIndex, std::vector<segmentPath_t>& out) override {
    if (layerIndex + 2 == faultLayer) throw std::runtime_error("stage fault");
    if (fromSlicer) out.push_back({twoDsegm_t::makeLine({3, 3}, {9, 3})});
  }
  void toolPaths(int, int, std::vector<segmentPath_t>& perTool, std::vector<segmentPath_t>&) override {
    perTool.assign(tools, {});
  }

 private:
  size_t tools;
  int faultLayer;
};

// The link server's side of a hand-over, played by the stand-in: the job is queued under
// index 7, listed, taken off again, and its time estimates noted.
struct standInQueue_t {
  explicit standInQueue_t(clienttest::standInServer_t& server) : server(server) {
    server.setRequestHandler([this](const std::wstring& keyword, inputStream_t& in, outputStream_t& answer) {
      handle(keyword, in, answer);
    });
  }
  // The server's threads answer from this queue: they end before it goes.
  ~standInQueue_t() { server.stop(); }

  void handle(const std::wstring& keyword, inputStream_t& in, outputStream_t& answer) {
    if (keyword == kw(K::LOCALSLICEFILE)) {
      std::unique_ptr<fileSendParams_t> job;
      in >> job;
      if (beforeAnswer) beforeAnswer();
      std::lock_guard<std::mutex> guard(mutex);
      if (job) received = *job;
      if (refuse || !job) {
        answer << kw(K::ADDFILEERROR);
        return;
      }
      job->jobId = jobIndex;
      job->waiting = active ? 0 : 1;
      jobs.push_back(*job);
      server.addNotices(noticeQueueChanged);
      answer << kw(K::ADDEDFILEINDEX) << jobIndex;
    } else if (keyword == kw(K::QUEUEINFO)) {
      std::lock_guard<std::mutex> guard(mutex);
      answer << kw(K::QUEUEINFO) << jobs;
    } else if (keyword == kw(K::REMOVEFROMQUEUE)) {
      int32_t index = 0;
      in >> index;
      std::lock_guard<std::mutex> guard(mutex);
      removals.push_back(index);
      if (received) fileAtRemoval = qvtest::readAll(qvplatform::utf8FromWide(received->jobFilePath));
      jobs.clear();
      server.addNotices(noticeQueueChanged);
      answer << kw(K::REMOVEFROMQUEUE);
    } else if (keyword == kw(K::SLICERSERVERTIMEEST)) {
      int32_t a = 0, b = 0;
      in >> a >> b;
      std::lock_guard<std::mutex> guard(mutex);
      estimates.push_back({a, b});
      answer << kw(K::OK);
    } else {
      answer << kw(K::OK);
    }
  }

  // The machine's queue loses the job, as when another user deletes it.
  void dropJob() {
    std::lock_guard<std::mutex> guard(mutex);
    jobs.clear();
    server.addNotices(noticeQueueChanged);
  }
  std::vector<int32_t> takenOff() {
    std::lock_guard<std::mutex> guard(mutex);
    return removals;
  }
  std::optional<fileSendParams_t> job() {
    std::lock_guard<std::mutex> guard(mutex);
    return received;
  }

  clienttest::standInServer_t& server;
  std::mutex mutex;
  std::vector<fileSendParams_t> jobs;
  std::optional<fileSendParams_t> received;
  std::vector<int32_t> removals;
  std::vector<std::pair<int32_t, int32_t>> estimates;
  std::string fileAtRemoval;
  bool refuse = false;
  bool active = true;
  std::function<void()> beforeAnswer;
};

// Usage record fields: firmware at 6, thickness (0.0001 mm) at 42, height (nm) at 44, the
// machine's layer at 48.
void setMachine(clienttest::standInServer_t& server, uint16_t firmware, uint16_t thickness,
                uint32_t heightNm, uint16_t layer) {
  server.setUsageField(6, firmware, 2);
  server.setUsageField(42, thickness, 2);
  server.setUsageField(44, heightNm, 4);
  server.setUsageField(48, layer, 2);
}

struct machineBuildTest : ::testing::Test {
  void SetUp() override {
    // The link server of this computer made its share.
    fs::create_directories(qvplatform::utf8FromWide(getShareFolder()));
    server.start();
    config.cachedLayers.value = 0;
  }

  std::unique_ptr<qvBuildModelOnMachineThread_t> makeBuild(double height, int faultLayer = -1,
                                                           const std::wstring& host = loopbackHostName) {
    return makeBuildOf(qvtest::boxTriangles({0, 0, 0}, {20, 20, height}), faultLayer, host);
  }

  // The triangles as one model; through the real Z slicer and path builder with realStages.
  std::unique_ptr<qvBuildModelOnMachineThread_t> makeBuildOf(const std::vector<triangle3d_t>& triangles,
                                                             int faultLayer = -1,
                                                             const std::wstring& host = loopbackHostName,
                                                             bool realStages = false,
                                                             const std::function<void(buildRequest_t&)>& adjust = {}) {
    qvModelsContainer models;
    qvModel3D box(triangles, 0.0);
    box.updateBounds();
    models.addModel(box);
    buildRequest_t request(models);
    request.jobName = L"/jobs/box_tempQVMfile_2.qvm";
    request.machine = machineHostIDname_t(host, 3, L"Alpha", 0, 100);
    request.jobTimeValue = 42;
    request.jobOwner = L"ann";
    request.quiet = quiet;
    if (adjust) adjust(request);
    buildEnvironment_t environment;
    environment.cancelEvent = cancel;
    environment.sink = &sink;
    environment.currentConfig = config;
    environment.logLine = [this](const std::wstring& line) {
      std::lock_guard<std::mutex> guard(logMutex);
      logLines.push_back(line);
    };
    environment.makeSlicer = [this](const qvModelsContainer&, double, double) {
      auto made = std::make_unique<paramsSlicer_t>();
      slicer = made.get();
      return made;
    };
    environment.makeStages = [faultLayer](layerSlicer_t&, layerDriver_t& driver) {
      return std::make_unique<lineStages_t>(driver.toolRadii.size(), faultLayer);
    };
    if (realStages) {
      environment.makeSlicer = makeZSlicer;
      environment.makeStages = makePathBuilderStages;
    }
    auto build = std::make_unique<qvBuildModelOnMachineThread_t>(request, environment);
    build->serverPort = server.getPort();
    build->times.machineStepMs = 20;
    build->statusProgramLauncher = [this](const machineHostIDname_t& machine, const std::wstring& name) {
      std::lock_guard<std::mutex> guard(logMutex);
      launches.push_back(machine.hostName + L" " + std::to_wstring(machine.machineNumber) + L" " + name);
    };
    return build;
  }

  std::vector<std::wstring> buildLogLines(const std::wstring& start) {
    std::lock_guard<std::mutex> guard(logMutex);
    std::vector<std::wstring> lines;
    for (const auto& line : logLines)
      if (line.rfind(start, 0) == 0) lines.push_back(line);
    return lines;
  }
  bool logged(const std::wstring& line) {
    std::lock_guard<std::mutex> guard(logMutex);
    return std::find(logLines.begin(), logLines.end(), line) != logLines.end();
  }
  size_t launchCount() {
    std::lock_guard<std::mutex> guard(logMutex);
    return launches.size();
  }
  static fs::path zsFile() { return qvplatform::utf8FromWide(getShareFolder()) + "/box.zs"; }
  static size_t layersIn(const fs::path& file) { return qvtest::layerBlocks(qvtest::readAll(file)).size(); }
  static bool shareHoldsNoFile() {
    std::error_code ignored;
    return fs::is_empty(qvplatform::utf8FromWide(getShareFolder()), ignored) ||
           !fs::exists(qvplatform::utf8FromWide(getShareFolder()));
  }

  clienttest::standInServer_t server{sockettest::freePort()};
  standInQueue_t queue{server};
  qvSlicingConfig_t config;
  bool quiet = false;
  std::shared_ptr<qvplatform::event_t> cancel = std::make_shared<qvplatform::event_t>(true, false);
  qvtest::buildMessages_t sink;
  paramsSlicer_t* slicer = nullptr;
  std::mutex logMutex;
  std::vector<std::wstring> logLines;
  std::vector<std::wstring> launches;
};

}  // namespace

TEST(MachineThickness, StaysWithinTenPercentOfTheConfiguredThickness) {
  struct case_t {
    double measured, configured, used;
  } cases[] = {
      {0.0, 0.168, 0.1512},   // nothing measured: 0.9 of the configured
      {0.19, 0.168, 0.1848},  // 0.19 > 0.1848
      {0.16, 0.168, 0.16},
      {0.1512, 0.168, 0.1512},
      {0.1848, 0.168, 0.1848},
      {0.168, 0.168, 0.168},
  };
  for (const case_t& c : cases)
    EXPECT_NEAR(clampMachineThickness(c.measured, c.configured), c.used, 1e-12) << c.measured;
}

TEST(MachineShare, ThisComputerUsesItsShareAndOthersTheirMountFolders) {
  ASSERT_TRUE(setRegistryString(kPeerSharesKey, L"lab-pc", L"/mnt/lab-pc"));
  setRegistryString(kPeerSharesKey, L"../lab", L"/mnt/lab-pc");
  struct case_t {
    std::wstring host;
    std::optional<std::wstring> folder;
  } cases[] = {
      {L"", getShareFolder()},
      {loopbackHostName, getShareFolder()},
      {getComputerName(), getShareFolder()},
      {L"lab-pc", L"/mnt/lab-pc"},
      {L"other-pc", std::nullopt},
      {L"../lab", std::nullopt},  // a path, not a name: never looked up
      {L"lab-pc/../..", std::nullopt},
  };
  for (const case_t& c : cases)
    EXPECT_EQ(machineShareFolder(machineHostIDname_t(c.host, 3, L"", 0, 0)), c.folder)
        << qvplatform::utf8FromWide(c.host);
}

TEST_F(machineBuildTest, HandsTheJobOverAndEndsTheFileWhole) {
  setMachine(server, 2010, 1900, 0, 1);  // measures 0.19 mm: 0.1848 is used
  auto build = makeBuild(3.0);
  ASSERT_EQ(build->threadBody(), 0);
  EXPECT_EQ(sink.count(buildCompletedMessage), 1) << qvplatform::utf8FromWide(build->getErrorText());

  const std::string zs = qvtest::readAll(zsFile());
  EXPECT_EQ(zs.substr(0, zs.find('\n')), "$ 200 2200 200 2200 0 300 500 184800 box");
  EXPECT_EQ(qvtest::layerBlocks(zs).size(), 17u);  // floor(3 / 0.1848) + 1
  EXPECT_EQ(zs.substr(zs.size() - 2), "$\n");

  const std::optional<fileSendParams_t> job = queue.job();
  ASSERT_TRUE(job);
  EXPECT_EQ(job->jobFilePath, getShareFolder() + L"/box.zs");
  EXPECT_EQ(job->jobOption, 2);
  EXPECT_EQ(job->deleteAfterBuild, 1);
  EXPECT_EQ(job->sourceModelFile, L"/jobs/box_tempQVMfile_2.qvm");
  EXPECT_EQ(job->firstLayer, 1u);
  EXPECT_EQ(job->lastLayer, 1999u);
  EXPECT_EQ(job->blocksToSkip, 0);
  EXPECT_EQ(job->startTime, 42);
  EXPECT_EQ(job->owner, L"ann");
  EXPECT_TRUE(queue.takenOff().empty());
  // Without dynamic slicing the status program still starts once, at layer 5.
  EXPECT_EQ(launchCount(), 1u);
  EXPECT_EQ(sink.count(statusProgramMessage), 1);
}

TEST_F(machineBuildTest, OldFirmwareKeepsTheConfiguredThicknessAndNeverWaits) {
  config.cachedLayers.value = 3;  // the stand-in's machine has firmware 1120
  auto build = makeBuild(3.0);
  ASSERT_EQ(build->threadBody(), 0);
  EXPECT_EQ(sink.count(buildCompletedMessage), 1);
  const std::string zs = qvtest::readAll(zsFile());
  EXPECT_EQ(zs.substr(0, zs.find('\n')), "$ 200 2200 200 2200 0 300 500 168000 box");
  EXPECT_EQ(qvtest::layerBlocks(zs).size(), 18u);
  EXPECT_EQ(sink.count(cachedLayersMessage), 0);
}

TEST_F(machineBuildTest, WithoutALinkServerTheConnectionFails) {
  server.stop();
  auto build = makeBuild(3.0);
  build->serverPort = sockettest::freePort();
  ASSERT_EQ(build->threadBody(), 0);
  EXPECT_EQ(sink.count(buildFailedMessage), 1);
  EXPECT_EQ(build->getErrorText(), L"Cannot establish connection with the machine");
  EXPECT_TRUE(shareHoldsNoFile());
}

TEST_F(machineBuildTest, ARefusedJobFailsAndLeavesNoFile) {
  queue.refuse = true;
  auto build = makeBuild(3.0);
  ASSERT_EQ(build->threadBody(), 0);
  EXPECT_EQ(build->getErrorText(), L"Failed to send file to the machine");
  EXPECT_TRUE(queue.job().has_value());
  EXPECT_TRUE(shareHoldsNoFile());
  EXPECT_TRUE(queue.takenOff().empty());
}

TEST_F(machineBuildTest, AJobAcceptedAfterTheBuildGaveUpIsTakenOffTheQueue) {
  // The link server answers only once the build has failed for want of an answer.
  queue.beforeAnswer = [this] { waitUntil([this] { return sink.count(buildFailedMessage) > 0; }, 20000); };
  auto build = makeBuild(3.0);
  build->times.fileAddedMs = 200;
  ASSERT_EQ(build->threadBody(), 0);
  EXPECT_EQ(build->getErrorText(), L"Failed to send file to the machine");
  EXPECT_EQ(queue.takenOff(), std::vector<int32_t>{jobIndex});
  EXPECT_TRUE(shareHoldsNoFile());
}

TEST_F(machineBuildTest, TheLayersFollowTheHeightTheMachineMeasured) {
  // From layer 31 on the build looks at the machine: it stands at layer 25, 4.2 mm high,
  // far enough on for every layer, and measures 0.168 mm.
  config.cachedLayers.value = 30;
  setMachine(server, 2010, 1680, 4200000, 25);
  auto build = makeBuild(10.0);
  ASSERT_EQ(build->threadBody(), 0);
  EXPECT_EQ(sink.count(buildCompletedMessage), 1);
  // trunc(5.8 / 0.168 + 0.45) = 34 layers above layer 25.
  EXPECT_TRUE(logged(L"Left to do - height: 5.8, layers: 34, nLayers: 59"));
  EXPECT_TRUE(logged(L"Dynamic slicing update: height=4.2, layers=24, thick=0.168"));
  ASSERT_NE(slicer, nullptr);
  ASSERT_FALSE(slicer->params.empty());
  EXPECT_NEAR(slicer->params.back()[0], 4.2, 1e-9);
  EXPECT_EQ(slicer->params.back()[1], 24);
  EXPECT_NEAR(slicer->params.back()[2], 0.168, 1e-9);

  const std::string zs = qvtest::readAll(zsFile());
  EXPECT_EQ(zs.substr(0, 3), "$D ");
  EXPECT_EQ(qvtest::layerBlocks(zs).size(), 59u);
  EXPECT_EQ(sink.count(cachedLayersMessage), 1);
  EXPECT_EQ(launchCount(), 1u);
  EXPECT_EQ(sink.count(statusProgramMessage), 1);
}

// A machine that builds the job as configured, 0.168 mm a layer (1680 in its 0.0001 mm) and
// 4.2 mm (4,200,000 nm) after 25 layers, gets the job sliced at exactly those figures: the
// header's 168000 nm, and the slicer re-seated at 4.2 mm with 0.168 mm, as the workbench's own
// build slices them.
TEST_F(machineBuildTest, AMachineMeasuringTheConfiguredLayersGetsThemExactly) {
  config.cachedLayers.value = 30;
  setMachine(server, 2010, 1680, 4200000, 25);
  auto build = makeBuild(10.0);
  ASSERT_EQ(build->threadBody(), 0);
  EXPECT_EQ(sink.count(buildCompletedMessage), 1);
  const std::string zs = qvtest::readAll(zsFile());
  EXPECT_EQ(zs.substr(0, zs.find('\n')), "$D 200 2200 200 2200 0 1000 500 168000 box");
  ASSERT_NE(slicer, nullptr);
  ASSERT_FALSE(slicer->params.empty());
  EXPECT_EQ(slicer->params.back()[0], 4.2);
  EXPECT_EQ(slicer->params.back()[2], 0.168);
}

// The machine has built ten layers of 0.1 mm, 1 mm high: the fill layer and the model up to
// 0.9 mm. Resumed there, the first layer built lies on them and cuts the model's slab from 0.9
// to 1.0 mm, the last of the lowest step; every layer after it comes as in a whole build, one
// slab each, up to the model's top and no further.
TEST_F(machineBuildTest, AStartupHeightResumesAtTheSlabRightAboveIt) {
  config.materials.value[0].thickness = 0.1;
  auto build = makeBuildOf(qvtest::steppedBoxes(0, 0), -1, loopbackHostName, true, [](buildRequest_t& request) {
    request.startupHeight = 1.0;
    request.firstLayer = 11;
  });
  ASSERT_EQ(build->threadBody(), 0);
  EXPECT_EQ(sink.count(buildCompletedMessage), 1) << qvplatform::utf8FromWide(build->getErrorText());
  EXPECT_TRUE(logged(L"Left to do - height: 2, layers: 20, nLayers: 31"));
  const std::optional<fileSendParams_t> job = queue.job();
  ASSERT_TRUE(job);
  EXPECT_EQ(job->firstLayer, 11u);

  const auto blocks = qvtest::layerBlocks(qvtest::readAll(zsFile()));
  ASSERT_EQ(blocks.size(), 21u);  // layers 11 to 31
  const std::vector<qvtest::rect_t> steps{{200, 3200, 200, 3200}, {700, 2700, 700, 2700}, {1200, 2200, 1200, 2200}};
  for (size_t k = 0; k < blocks.size(); ++k) {
    const int layer = int(k) + 11;
    EXPECT_EQ(qvtest::cutOutline(blocks[k], steps), (layer - 2) / 10) << "layer " << layer;
  }
}

TEST_F(machineBuildTest, SlicingStaysTheCachedLayersAheadAndACancelRemovesTheJob) {
  config.cachedLayers.value = 2;
  setMachine(server, 2010, 1680, 0, 1);
  server.setStatusField(36, 1, 2);   // building layer 1
  server.setStatusField(40, 18, 2);  // of 18
  auto build = makeBuild(3.0);
  build->start();

  // Layers 1 to 3 need the machine at layer 1; layer 4 waits for it to reach layer 2.
  const std::wstring waiting = L"Building layer 1 out of 18 (5%)";
  ASSERT_TRUE(waitUntil([&] { return sink.countStatus(waiting) >= 2; }, 20000));
  EXPECT_EQ(layersIn(zsFile()), 3u);
  setMachine(server, 2010, 1680, 168000, 2);
  ASSERT_TRUE(waitUntil([&] { return layersIn(zsFile()) == 4; }, 20000));
  const int shown = sink.countStatus(waiting);
  ASSERT_TRUE(waitUntil([&] { return sink.countStatus(waiting) >= shown + 2; }, 20000));
  EXPECT_EQ(layersIn(zsFile()), 4u);
  EXPECT_TRUE(logged(L"Dynamic slicing update: height=0.168, layers=1, thick=0.168"));

  build->cancel();
  build->wait();
  EXPECT_EQ(sink.count(buildCancelledMessage), 1);
  EXPECT_EQ(queue.takenOff(), std::vector<int32_t>{jobIndex});
  const std::string zs = qvtest::readAll(zsFile());
  EXPECT_EQ(zs.substr(zs.size() - 2), "$\n");
  EXPECT_EQ(qvtest::layerBlocks(zs).size(), 4u);
}

TEST_F(machineBuildTest, TheLastSixLayersAreSlicedWithoutWaiting) {
  // Eight layers of 0.168 mm, one cached: from layer 2 on only six are left, so the machine
  // standing at layer 1 holds nothing up.
  config.cachedLayers.value = 1;
  setMachine(server, 2010, 1680, 0, 1);
  auto build = makeBuild(1.2);
  ASSERT_EQ(build->threadBody(), 0);
  EXPECT_EQ(sink.count(buildCompletedMessage), 1);
  EXPECT_EQ(layersIn(zsFile()), 8u);
  EXPECT_TRUE(buildLogLines(L"Dynamic slicing update").empty());
}

TEST_F(machineBuildTest, AJobThatLeftTheMachineEndsTheBuild) {
  config.cachedLayers.value = 2;
  setMachine(server, 2010, 1680, 0, 1);
  for (const bool modelEnded : {false, true}) {
    SCOPED_TRACE(modelEnded ? "the model ended" : "the job left the queue");
    const std::wstring waiting = L"Building layer 0 out of 1 (0%)";
    const int shownBefore = sink.countStatus(waiting);
    const int cancelledBefore = sink.count(buildCancelledMessage);
    cancel->reset();
    auto build = makeBuild(3.0);
    build->start();
    ASSERT_TRUE(waitUntil([&] { return sink.countStatus(waiting) > shownBefore; }, 20000));
    if (modelEnded)
      server.setStatusField(12, statusFlagModelEnded, 4);
    else
      queue.dropJob();
    build->wait();
    EXPECT_EQ(sink.count(buildCancelledMessage), cancelledBefore + 1);
    EXPECT_EQ(layersIn(zsFile()), 3u);
    fs::remove(zsFile());
  }
}

TEST_F(machineBuildTest, AFailureAfterTheHandOverEndsTheFileAndRemovesTheJob) {
  auto build = makeBuild(3.0, 6);
  ASSERT_NE(build->threadBody(), 0);
  EXPECT_EQ(sink.count(buildFailedMessage), 1);
  EXPECT_EQ(queue.takenOff(), std::vector<int32_t>{jobIndex});
  ASSERT_GE(queue.fileAtRemoval.size(), 2u);
  EXPECT_EQ(queue.fileAtRemoval.substr(queue.fileAtRemoval.size() - 2), "$\n");
  EXPECT_TRUE(shareHoldsNoFile());
}

TEST_F(machineBuildTest, AnotherComputerIsReachedOnlyThroughItsMountFolder) {
  // 127.0.0.1 is no name of this computer: its share must be set up as mounted here.
  auto unmapped = makeBuild(3.0, -1, L"127.0.0.1");
  ASSERT_EQ(unmapped->threadBody(), 0);
  EXPECT_EQ(unmapped->getErrorText(), L"Can't create the slicing file - The network path was not found.");
  EXPECT_EQ(server.countRequests(kw(K::LOCALSLICEFILE)), 0);

  const fs::path mount = qvtest::makeScratchDir("mounted");
  ASSERT_TRUE(setRegistryString(kPeerSharesKey, L"127.0.0.1", mount.wstring()));
  auto mapped = makeBuild(3.0, -1, L"127.0.0.1");
  ASSERT_EQ(mapped->threadBody(), 0);
  EXPECT_EQ(sink.count(buildCompletedMessage), 1);
  EXPECT_EQ(layersIn(mount / "box.zs"), 18u);
  // The link server finds the file in its own share by its name.
  ASSERT_TRUE(queue.job());
  EXPECT_EQ(queue.job()->jobFilePath, getShareFolder() + L"/box.zs");
}

TEST_F(machineBuildTest, AQuietBuildStartsNoStatusProgram) {
  quiet = true;
  auto build = makeBuild(3.0);
  ASSERT_EQ(build->threadBody(), 0);
  EXPECT_TRUE(build->isStatusProgramShown());
  EXPECT_EQ(launchCount(), 0u);
  EXPECT_EQ(sink.count(statusProgramMessage), 0);
}

// The link server takes figures only for a job the machine runs: one that came before waits
// for it (only the latest), and once the job runs each goes at once.
TEST_F(machineBuildTest, TimeEstimatesGoToTheLinkServerOnceTheJobIsActive) {
  config.cachedLayers.value = 2;
  setMachine(server, 2010, 1680, 0, 1);
  queue.active = false;
  auto build = makeBuild(3.0);
  build->start();
  ASSERT_TRUE(waitUntil([&] { return sink.countStatus(L"Waiting for printer...") >= 2; }, 20000));
  build->reportTimeEstimate(4000, 10);
  build->reportTimeEstimate(3600, 25);
  ASSERT_TRUE(waitUntil([&] { return sink.countStatus(L"Waiting for printer...") >= 4; }, 20000));
  EXPECT_EQ(server.countRequests(kw(K::SLICERSERVERTIMEEST)), 0);
  {
    std::lock_guard<std::mutex> guard(queue.mutex);
    queue.jobs.front().waiting = 0;
  }
  server.addNotices(noticeQueueChanged);
  ASSERT_TRUE(waitUntil([&] { return server.countRequests(kw(K::SLICERSERVERTIMEEST)) == 1; }, 20000));
  build->reportTimeEstimate(1800, 50);
  ASSERT_TRUE(waitUntil([&] { return server.countRequests(kw(K::SLICERSERVERTIMEEST)) == 2; }, 20000));
  build->cancel();
  build->wait();
  std::lock_guard<std::mutex> guard(queue.mutex);
  EXPECT_EQ(queue.estimates, (std::vector<std::pair<int32_t, int32_t>>{{3600, 25}, {1800, 50}}));
}
