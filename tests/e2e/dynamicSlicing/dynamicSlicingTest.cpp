#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "buildMessages.h"
#include "buildModels.h"
#include "emulatorProcess.h"
#include "fileSendParams.h"
#include "linkServerTestSupport.h"
#include "machineBuildThread.h"
#include "model3d.h"
#include "printerQueue.h"
#include "programProcess.h"
#include "protocolKeywords.h"
#include "sharedNames.h"
#include "systemInfo.h"
#include "testEnvironment.h"
#include "textEncoding.h"
#include "zSlicerStages.h"
#include "zsText.h"

using namespace qvtest;
namespace fs = std::filesystem;

namespace {

constexpr int32_t machineNumber = 4242;
constexpr int cachedLayers = 2;

// A printer emulator on its own loopback address, the real link server in front of it, and a
// box built on the printer from this process through the link server.
struct dynamicSlicingTest : ::testing::Test {
  void startMachine(const std::string& address, std::vector<std::string> options = {}) {
    output = makeScratchDir("output");
    options.insert(options.end(), {"--address", address, "--machine", std::to_string(machineNumber),
                                   "--log", (output / "emulator.log").string()});
    std::string problem;
    ASSERT_TRUE(emulator.start(emulatorProcess_t::programBesideThisOne(), options, &problem)) << problem;
    linkPort = freeLoopbackPort();
    const std::map<std::string, std::string> environment = {
        {"QV_EMULATOR_PORT", std::to_string(emulator.port())},
        {"QV_LINK_SERVER_PORT", std::to_string(linkPort)}};
    ASSERT_TRUE(server.start("qvUSB", {"-e", address}, environment, output / "qvUSB.out"));
    ASSERT_TRUE(waitUntil([&] { return serverLog().find("Connected to machine #4242") != std::string::npos; },
                          20000))
        << serverLog();
    // The printer may be logged before the server listens for clients.
    ASSERT_TRUE(waitUntil([&] { return protocolClient_t(linkPort).connected(); }, 20000)) << serverLog();
  }

  std::unique_ptr<qvBuildModelOnMachineThread_t> makeBuild(double height) {
    qvModelsContainer models;
    qvModel3D box(boxTriangles({0, 0, 0}, {20, 20, height}), 0.0);
    box.updateBounds();
    models.addModel(box);
    buildRequest_t request(models);
    request.jobName = L"box";
    request.machine = machineHostIDname_t(loopbackHostName, machineNumber, L"", 0, 100);
    buildEnvironment_t environment;
    environment.sink = &sink;
    environment.currentConfig.cachedLayers.value = cachedLayers;
    environment.makeSlicer = makeZSlicer;
    environment.makeStages = makePathBuilderStages;
    environment.logLine = [this](const std::wstring& line) {
      std::lock_guard<std::mutex> guard(logMutex);
      buildLog.push_back(qvplatform::utf8FromWide(line));
    };
    auto build = std::make_unique<qvBuildModelOnMachineThread_t>(request, environment);
    build->serverPort = linkPort;
    // The status program is not part of these tests.
    build->statusProgramLauncher = [](const machineHostIDname_t&, const std::wstring&) {};
    return build;
  }

  std::string serverLog() { return readTextFile(qvplatform::utf8FromWide(getProgramLogPath())); }
  std::string emulatorLog() { return readTextFile(output / "emulator.log"); }
  // The furthest layer the machine has reported being at.
  int machineLayer() {
    static const std::regex reported("(status: mode|usage: firmware)[^|]*, layer ([0-9]+)");
    const std::string log = emulatorLog();
    int furthest = 0;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), reported); it != std::sregex_iterator(); ++it)
      furthest = std::max(furthest, std::stoi((*it)[2].str()));
    return furthest;
  }
  std::vector<std::string> buildLogLines(const std::string& start) {
    std::lock_guard<std::mutex> guard(logMutex);
    std::vector<std::string> lines;
    for (const auto& line : buildLog)
      if (line.rfind(start, 0) == 0) lines.push_back(line);
    return lines;
  }
  static fs::path zsFile() { return fs::path(qvplatform::utf8FromWide(getShareFolder())) / "box.zs"; }
  static int layersIn(const fs::path& file) {
    return static_cast<int>(layerBlocks(readAll(file)).size());
  }

  std::vector<fileSendParams_t> queue() {
    protocolClient_t client(linkPort);
    if (!client.connected()) return {};
    client.connect(true, getUserName(), machineNumber);
    return queueOf(client);
  }

  fs::path output;
  emulatorProcess_t emulator;
  programProcess_t server;
  int linkPort = 0;
  buildMessages_t sink;
  std::mutex logMutex;
  std::vector<std::string> buildLog;
};

}  // namespace

TEST_F(dynamicSlicingTest, ABoxIsSlicedWhileThePrinterBuildsItToItsEnd) {
  // The machine measures 0.25 mm a layer: the build slices 0.1848 mm layers (the clamp of
  // 0.168 mm) and re-seats them at the height the machine reached, so the box needs fewer
  // layers than the 17 it started with.
  startMachine("127.0.0.61", {"--measured-thickness", "2500"});
  auto build = makeBuild(3.0);
  build->start();

  struct sample_t {
    int written;
    int machine;
  };
  std::vector<sample_t> samples;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  while (!sink.ended() && std::chrono::steady_clock::now() < deadline) {
    // The file first: the machine's layer read afterwards is at least what the build saw.
    const int written = fs::exists(zsFile()) ? layersIn(zsFile()) : 0;
    samples.push_back({written, machineLayer()});
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  build->wait();
  // Any failure below says how file and machine went along, and what the build followed.
  std::string history = "file/machine layers:";
  for (size_t i = 0; i < samples.size(); ++i)
    if (i == 0 || samples[i].written != samples[i - 1].written || samples[i].machine != samples[i - 1].machine)
      history += " " + std::to_string(samples[i].written) + "/" + std::to_string(samples[i].machine);
  history += "; build log:";
  for (const std::string& line : buildLogLines(""))
    if (line.find("*****") == std::string::npos) history += " [" + line + "]";
  SCOPED_TRACE(history);
  ASSERT_EQ(sink.count(buildCompletedMessage), 1) << qvplatform::utf8FromWide(build->getErrorText());

  const std::string zs = readAll(zsFile());
  EXPECT_EQ(zs.substr(0, 3), "$D ");
  EXPECT_EQ(zs.substr(zs.size() - 2), "$\n");
  const int layers = static_cast<int>(layerBlocks(zs).size());

  const std::vector<std::string> updates = buildLogLines("Dynamic slicing update: height=");
  const std::vector<std::string> counts = buildLogLines("Left to do - height: ");
  ASSERT_FALSE(updates.empty());
  ASSERT_FALSE(counts.empty());
  // Each update takes the height the machine reached: 0.25 mm for every layer below its own.
  static const std::regex update("height=([0-9.e-]+), layers=([0-9]+), thick=([0-9.]+)");
  int furthest = 0;
  for (const std::string& line : updates) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(line, m, update)) << line;
    EXPECT_NEAR(std::stod(m[1].str()), 0.25 * std::stoi(m[2].str()), 1e-9) << line;
    EXPECT_EQ(m[3].str(), "0.1848") << line;
    furthest = std::max(furthest, std::stoi(m[2].str()));
  }
  EXPECT_GE(furthest, 3);
  const std::string lastCount = counts.back().substr(counts.back().rfind(' ') + 1);
  EXPECT_EQ(std::stoi(lastCount), layers) << counts.back();
  EXPECT_LT(layers, 17);

  // The file grew while the machine built, and never ran more than the cached layers ahead of
  // it, but in the last layers, which are sliced without waiting.
  std::vector<int> seen;
  for (const sample_t& s : samples)
    if (s.written > 0 && (seen.empty() || seen.back() != s.written)) seen.push_back(s.written);
  EXPECT_GE(seen.size(), 3u);
  for (const sample_t& s : samples) {
    if (s.written < layers - qvBuildModelOnMachineThread_t::unwaitedLastLayers) {
      EXPECT_LE(s.written, s.machine + cachedLayers) << "machine at layer " << s.machine;
    }
  }

  // The model ends on the machine and the job leaves the queue.
  EXPECT_TRUE(waitUntil([&] { return queue().empty(); }, 120000)) << serverLog();
  EXPECT_NE(emulatorLog().find("file done"), std::string::npos);
}

TEST_F(dynamicSlicingTest, ACancelRemovesTheWaitingJobAndEndsTheFile) {
  // The door is open: the job waits in the queue and the build waits for the printer.
  startMachine("127.0.0.62", {"--fault", "door open"});
  auto build = makeBuild(3.0);
  build->start();
  ASSERT_TRUE(waitUntil([&] { return fs::exists(zsFile()) && layersIn(zsFile()) == cachedLayers; }, 60000));
  ASSERT_TRUE(waitUntil([&] { return queue().size() == 1; }, 20000)) << serverLog();
  build->cancel();
  ASSERT_TRUE(waitUntil([&] { return sink.ended(); }, 30000));
  build->wait();
  EXPECT_EQ(sink.count(buildCancelledMessage), 1);
  EXPECT_TRUE(waitUntil([&] { return queue().empty(); }, 30000)) << serverLog();
  const std::string zs = readAll(zsFile());
  EXPECT_EQ(zs.substr(zs.size() - 2), "$\n");
  // The link server tries to send the job once, and the printer refuses it behind its door
  // while it reports standing at layer 1: a build that saw the job being sent before the
  // cancel wrote one more layer, still no further ahead of the machine than the cache allows.
  const int layers = static_cast<int>(layerBlocks(zs).size());
  EXPECT_GE(layers, cachedLayers);
  EXPECT_LE(layers, machineLayer() + cachedLayers) << "machine at layer " << machineLayer();
}

TEST_F(dynamicSlicingTest, AJobTheLinkServerRemovedEndsTheBuild) {
  // A slow printer: the build waits for it while another client deletes the job, which the
  // machine ends at the end of its layer.
  startMachine("127.0.0.63", {"--layer-seconds", "8"});
  auto build = makeBuild(3.0);
  build->start();
  ASSERT_TRUE(waitUntil([&] { return fs::exists(zsFile()) && layersIn(zsFile()) > cachedLayers; }, 60000));
  ASSERT_FALSE(sink.ended());
  const int32_t index = build->machineDevice().getAddedFileIndex();

  protocolClient_t client(linkPort);
  ASSERT_TRUE(client.connected());
  client.connect(true, getUserName(), machineNumber);
  outputStream_t remove;
  remove << keywordText(protocolKeyword_t::REMOVEFROMQUEUE) << index;
  EXPECT_EQ(client.request(remove).keyword(), L"REMOVEFROMQUEUE");

  ASSERT_TRUE(waitUntil([&] { return sink.ended(); }, 60000)) << serverLog();
  build->wait();
  EXPECT_EQ(sink.count(buildCancelledMessage), 1);
}

TEST_F(dynamicSlicingTest, WithoutALinkServerTheBuildCannotConnect) {
  output = makeScratchDir("output");
  linkPort = freeLoopbackPort();
  auto build = makeBuild(3.0);
  build->start();
  // Within the time the build gives a connection.
  EXPECT_TRUE(waitUntil([&] { return sink.ended(); }, 10000));
  build->wait();
  EXPECT_EQ(sink.count(buildFailedMessage), 1);
  EXPECT_EQ(build->getErrorText(), L"Cannot establish connection with the machine");
  EXPECT_FALSE(fs::exists(zsFile()));
}

// The machine answers everything but the usage record: the build gives up after its 10 s.
TEST_F(dynamicSlicingTest, WithoutAUsageRecordTheBuildCannotConnect) {
  const fs::path control = makeScratchDir("control") / "emulator.control";
  startMachine("127.0.0.65", {"--control", control.string()});
  ASSERT_TRUE(appendControlLine(control.string(), "nousage on"));
  ASSERT_TRUE(waitUntil([&] { return emulatorLog().find("fault: nousage on") != std::string::npos; }, 20000));
  auto build = makeBuild(3.0);
  build->start();
  ASSERT_TRUE(waitUntil([&] { return sink.ended(); }, 40000));
  build->wait();
  EXPECT_EQ(sink.count(buildFailedMessage), 1);
  EXPECT_EQ(build->getErrorText(), L"Cannot establish connection with the machine");
  EXPECT_NE(emulatorLog().find("no answer: usage record withheld"), std::string::npos);
  EXPECT_FALSE(fs::exists(zsFile()));
}

TEST_F(dynamicSlicingTest, AFullQueueRefusesTheJobAndLeavesNoFile) {
  startMachine("127.0.0.64");
  protocolClient_t client(linkPort);
  ASSERT_TRUE(client.connected());
  client.connect(true, getUserName(), machineNumber);
  const fs::path held = copyJobFile(shareFolder(), "held.zs");
  for (int i = 0; i < 32; ++i) {
    outputStream_t add;
    add << keywordText(protocolKeyword_t::LOCALSLICEFILE) << heldJob(held, getUserName());
    ASSERT_EQ(client.request(add).keyword(), L"ADDEDFILEINDEX") << "job " << i;
  }

  auto build = makeBuild(3.0);
  build->start();
  ASSERT_TRUE(waitUntil([&] { return sink.ended(); }, 60000));
  build->wait();
  EXPECT_EQ(sink.count(buildFailedMessage), 1);
  EXPECT_EQ(build->getErrorText(), L"Failed to send file to the machine");
  EXPECT_FALSE(fs::exists(zsFile()));
}
