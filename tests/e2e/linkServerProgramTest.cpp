#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "emulatorJobStream.h"
#include "emulatorProcess.h"
#include "fileSendParams.h"
#include "linkServerTestSupport.h"
#include "mfcStream.h"
#include "protocolGreeting.h"
#include "protocolKeywords.h"
#include "printerQueue.h"
#include "programProcess.h"
#include "registryValues.h"
#include "sharedNames.h"
#include "testEnvironment.h"
#include "textEncoding.h"

using namespace qvtest;

namespace {

struct linkServerProgramTest : ::testing::Test {
  void SetUp() override {
    output = makeScratchDir("output");
    startEmulator({});
    environment["QV_LINK_SERVER_PORT"] = std::to_string(freeLoopbackPort());
  }

  void startEmulator(const std::vector<std::string>& extra) {
    emulator.stop();
    std::vector<std::string> arguments = {"--machine", "4242", "--log",
                                          (output / "emulator.log").string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    std::string problem;
    ASSERT_TRUE(emulator.start(emulatorProcess_t::programBesideThisOne(), arguments, &problem))
        << problem;
    environment["QV_EMULATOR_PORT"] = std::to_string(emulator.port());
  }

  bool startLinkServer(programProcess_t& server, std::vector<std::string> arguments = {"-e",
                                                                                      "127.0.0.1"}) {
    return server.start("qvUSB", arguments, environment, output / "qvUSB.out");
  }

  int32_t linkServerPort() { return std::stoi(environment["QV_LINK_SERVER_PORT"]); }
  // The listener starts on a thread of its own, so the printer may be found before it listens.
  std::unique_ptr<protocolClient_t> connectClient() {
    std::unique_ptr<protocolClient_t> client;
    waitUntil([&] {
      client = std::make_unique<protocolClient_t>(linkServerPort());
      return client->connected();
    }, 20000);
    return client;
  }

  std::string serverLog() {
    return readTextFile(qvplatform::utf8FromWide(getProgramLogPath()));
  }
  bool logShows(const std::string& text, int milliseconds = 20000) {
    return logShowsTimes(text, 1, milliseconds);
  }
  // The text at least that many times: a restarted server writes to the same log.
  bool logShowsTimes(const std::string& text, int times, int milliseconds = 20000) {
    return waitUntil(
        [&] {
          const std::string log = serverLog();
          int found = 0;
          for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++found;
          return found >= times;
        },
        milliseconds);
  }

  std::filesystem::path output;
  emulatorProcess_t emulator;
  std::map<std::string, std::string> environment;
};

protocolGreeting_t readGreeting(const answer_t& answer) {
  inputStream_t stream(answer.bytes.data(), static_cast<int32_t>(answer.bytes.size()));
  std::wstring keyword;
  stream >> keyword;
  protocolGreeting_t greeting;
  if (keyword == L"OrvantaMachinesServer") greeting = readGreetingArguments(stream);
  return greeting;
}

// Reads the greeting and asks for control of the printer; the answer's keyword, or what
// went wrong before it.
std::string takeControl(protocolClient_t& client, int32_t machine) {
  if (!client.connected()) return "no connection";
  const std::wstring greeting = client.receive().keyword();
  if (greeting != L"OrvantaMachinesServer") return "greeting " + qvplatform::utf8FromWide(greeting);
  outputStream_t connect;
  connect << keywordText(protocolKeyword_t::QVMcontrolConnect) << machine << std::wstring(L"alice")
          << protocolVersion;
  return qvplatform::utf8FromWide(client.request(connect).keyword());
}

bool addJob(protocolClient_t& client, const fileSendParams_t& job) {
  outputStream_t add;
  add << keywordText(protocolKeyword_t::LOCALSLICEFILE) << job;
  return client.request(add).keyword() == L"ADDEDFILEINDEX";
}

struct queuedJob_t {
  int32_t id;
  std::wstring file;
  std::wstring owner;
  bool operator==(const queuedJob_t&) const = default;
};

std::vector<queuedJob_t> summary(const std::vector<fileSendParams_t>& jobs) {
  std::vector<queuedJob_t> result;
  for (const fileSendParams_t& job : jobs) result.push_back({job.jobId, job.jobFilePath, job.owner});
  return result;
}

void PrintTo(const queuedJob_t& job, std::ostream* out) {
  *out << job.id << " " << qvplatform::utf8FromWide(job.file) << " "
       << qvplatform::utf8FromWide(job.owner);
}

}  // namespace

TEST_F(linkServerProgramTest, FindsTheEmulatedPrinterAndASecondInstanceEndsAtOnce) {
  programProcess_t server;
  ASSERT_TRUE(startLinkServer(server));
  ASSERT_TRUE(logShows("QVusb sockets server started, version: 2.21"))
      << readTextFile(output / "qvUSB.out");
  ASSERT_TRUE(logShows("Connected to machine #4242")) << serverLog();

  programProcess_t second;
  ASSERT_TRUE(startLinkServer(second));
  EXPECT_EQ(second.waitForExit(10000), 0);
  EXPECT_TRUE(server.isRunning());
  EXPECT_TRUE(server.stop());
}

TEST_F(linkServerProgramTest, CloseOptionEndsTheRunningOneWithinThreeSecondsAndTheQueueStays) {
  programProcess_t server;
  ASSERT_TRUE(startLinkServer(server));
  ASSERT_TRUE(logShows("Connected to machine #4242")) << serverLog();

  // Two jobs that wait, held, so that neither starts before the close.
  std::vector<queuedJob_t> queued;
  {
    const auto connection = connectClient();
    protocolClient_t& client = *connection;
    ASSERT_EQ(takeControl(client, 4242), "QVMcontrolConnect");
    const std::filesystem::path share = qvplatform::utf8FromWide(getShareFolder());
    ASSERT_TRUE(addJob(client, heldJob(copyJobFile(share, "first.zs"), L"alice")));
    ASSERT_TRUE(addJob(client, heldJob(copyJobFile(share, "second.zs"), L"bob")));
    queued = summary(queueOf(client));
    ASSERT_EQ(queued.size(), 2u);
  }

  programProcess_t closer;
  ASSERT_TRUE(startLinkServer(closer, {"-c"}));
  EXPECT_EQ(closer.waitForExit(10000), 0);
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(server.waitForExit(10000), 0);
  const auto took = std::chrono::steady_clock::now() - asked;
  EXPECT_LT(took, std::chrono::seconds(3));
  EXPECT_NE(serverLog().find("QVM-COMM: Closing due to qvUSB /c option"), std::string::npos);

  programProcess_t next;
  ASSERT_TRUE(startLinkServer(next));
  ASSERT_TRUE(logShowsTimes("Connected to machine #4242", 2)) << serverLog();
  const auto connection = connectClient();
  protocolClient_t& client = *connection;
  ASSERT_EQ(takeControl(client, 4242), "QVMcontrolConnect") << serverLog();
  std::vector<queuedJob_t> after;
  EXPECT_TRUE(waitUntil([&] {
    after = summary(queueOf(client));
    return after.size() >= queued.size();
  }, 20000));
  EXPECT_EQ(after, queued);
  EXPECT_TRUE(next.stop());
}

TEST_F(linkServerProgramTest, TerminationClosesInOrder) {
  programProcess_t server;
  ASSERT_TRUE(startLinkServer(server));
  ASSERT_TRUE(logShows("Connected to machine #4242")) << serverLog();
  ASSERT_TRUE(server.signal(SIGTERM));
  EXPECT_EQ(server.waitForExit(10000), 0);
  EXPECT_NE(serverLog().find("QVM-COMM: Closing because windows is shutting-down / logging-off"),
            std::string::npos);
}

TEST_F(linkServerProgramTest, TheHotKeySignalWritesTheCommunicationCheck) {
  programProcess_t server;
  ASSERT_TRUE(startLinkServer(server));
  ASSERT_TRUE(logShows("Connected to machine #4242")) << serverLog();
  ASSERT_TRUE(server.signal(SIGUSR1));
  EXPECT_TRUE(logShows("Machine #4242: Device is not an USB device.")) << serverLog();
  EXPECT_TRUE(server.stop());
}

TEST_F(linkServerProgramTest, WithoutPrintersItStartsAndFindsNone) {
  programProcess_t server;
  ASSERT_TRUE(startLinkServer(server, {}));
  ASSERT_TRUE(logShows("QVusb sockets server started")) << readTextFile(output / "qvUSB.out");
  ASSERT_TRUE(server.signal(SIGUSR1));
  EXPECT_TRUE(logShows("No USB devices are attached.")) << serverLog();
  EXPECT_TRUE(server.isRunning());
  EXPECT_TRUE(server.stop());
}


TEST_F(linkServerProgramTest, TheGreetingListsThePrinterAndASentJobIsBuiltToItsEnd) {
  programProcess_t server;
  ASSERT_TRUE(startLinkServer(server));
  ASSERT_TRUE(logShows("Connected to machine #4242")) << serverLog();
  const auto connection = connectClient();
  protocolClient_t& client = *connection;
  const protocolGreeting_t greeting = readGreeting(client.receive());
  ASSERT_EQ(greeting.machines.size(), 1u);
  EXPECT_EQ(greeting.machines[0].machineNumber, 4242);
  EXPECT_DOUBLE_EQ(greeting.serverVersion, 12.21);

  outputStream_t connect;
  connect << keywordText(protocolKeyword_t::QVMcontrolConnect) << int32_t{4242}
          << std::wstring(L"alice") << protocolVersion;
  ASSERT_EQ(client.request(connect).keyword(), L"QVMcontrolConnect") << "control rights on this computer";

  const auto job = copyJobFile(qvplatform::utf8FromWide(getShareFolder()), "cube.zs");
  fileSendParams_t params(job.wstring(), 1, 1999, 0, 0, job.wstring(), 2, 0, L"alice");
  ASSERT_TRUE(addJob(client, params));

  // The job leaves the queue once the printer has taken it whole and built it.
  ASSERT_TRUE(waitUntil([&] { return queueOf(client).empty(); }, 60000)) << serverLog();
  // The machine took the job's block stream as the format has it, the header first.
  const std::vector<messageLogEntry_t> entries = readMessageLog((output / "emulator.log").string());
  EXPECT_EQ(compareMasked(withoutModelRequests(maskedHexListingFile("zs_every_record.blocks.hex")),
                          jobStreamInLog(entries)),
            "");
  EXPECT_EQ(blocksTaken(entries).size(), 3u);
  EXPECT_TRUE(server.stop());
}

namespace {

// A ZS job of the layers from first to last, each a one-point pen path in a block of its own;
// the header's height promises six layers of 0.1 mm unless told otherwise, and only a job that
// reaches the last layer ends the model.
std::string zsLayers(int first, int last, bool withEnd, int headerLayers = 6) {
  std::string text = "$ 0 2000 0 1500 0 " + std::to_string((headerLayers - 1) * 10) + " 500 100000 cube\n";
  for (int layer = first; layer <= last; ++layer) text += "@ 500\nT 4\nP 0\nL 1000 1000\n#\n";
  if (withEnd) text += "$\n";
  return text;
}

void writeText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The value after the option in the argument list, one argument a line; "" without it.
std::string argumentAfter(const std::string& lines, const std::string& option) {
  std::istringstream in(lines);
  std::string line;
  while (std::getline(in, line))
    if (line == option && std::getline(in, line)) return line;
  return "";
}

// A status reply of the machine in its model-end mode at that layer.
bool modelEndedInLayer(const std::filesystem::path& emulatorLog, int layer) {
  const std::string ending = ", layer " + std::to_string(layer);
  for (const messageLogEntry_t& entry : readMessageLog(emulatorLog.string())) {
    if (entry.direction == logDirection_t::toHost && entry.text.find("status: mode 4,") != std::string::npos &&
        entry.text.size() >= ending.size() &&
        entry.text.compare(entry.text.size() - ending.size(), ending.size(), ending) == 0)
      return true;
  }
  return false;
}

}  // namespace

// A link server that ends in the middle of a job's send, and the next start that resumes it:
// the slicing server it starts for the rest is a stand-in that notes what it was asked, and the
// test hands the rest back as the slicing server would.
struct linkServerResumeTest : linkServerProgramTest {
  void SetUp() override {
    linkServerProgramTest::SetUp();
    slicerCalls = output / "slicer.args";
    share = qvplatform::utf8FromWide(getShareFolder());
    const std::filesystem::path slicer = output / "slicer.sh";
    writeText(slicer, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + slicerCalls.string() +
                          ".new'\nmv '" + slicerCalls.string() + ".new' '" +
                          slicerCalls.string() + "'\n");
    ASSERT_EQ(chmod(slicer.c_str(), 0700), 0);
    ASSERT_TRUE(setRegistryString(kQvViewKey, kSlicerAppValue, slicer.wstring(), HKEY_LOCAL_MACHINE));
    std::filesystem::create_directories(share);
  }

  // The job of the file, from layer 1, with itself as its source model.
  void queueJob(const std::filesystem::path& file) {
    const auto connection = connectClient();
    protocolClient_t& client = *connection;
    ASSERT_EQ(takeControl(client, 4242), "QVMcontrolConnect");
    ASSERT_TRUE(addJob(client, fileSendParams_t(file.wstring(), 1, 1999, 0, 0, file.wstring(), 2, 0,
                                                L"alice")));
  }

  // The restarted server has the rest of the job sliced from the layer; the rest (to the last
  // layer, under the job's own header) continues the model that the machine holds to its end,
  // and the job leaves the queue.
  void expectResumedToTheEnd(const std::filesystem::path& job, int layer, int lastLayer, int headerLayers) {
    // The machine may still be silent after a fault when the server starts again.
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(slicerCalls); }, 60000)) << serverLog();
    const std::string asked = readTextFile(slicerCalls);
    EXPECT_EQ(argumentAfter(asked, "-l"), std::to_string(layer)) << asked;
    EXPECT_EQ(argumentAfter(asked, "-s"), job.string()) << asked;
    EXPECT_EQ(argumentAfter(asked, "-m"), "4242") << asked;

    const std::filesystem::path rest = share / "cube_rest.zs";
    writeText(rest, zsLayers(layer, lastLayer, true, headerLayers));
    const auto connection = connectClient();
    protocolClient_t& client = *connection;
    ASSERT_EQ(takeControl(client, 4242), "QVMcontrolConnect");
    ASSERT_TRUE(addJob(client, fileSendParams_t(rest.wstring(), static_cast<uint32_t>(layer), 1999, 0, 0,
                                                job.wstring(), 2, 0, L"alice")));

    // Built to its end: the machine reports the model ended in its last layer, and the queue
    // empties once the model is lifted off.
    EXPECT_TRUE(waitUntil([&] { return modelEndedInLayer(output / "emulator.log", lastLayer); }, 60000))
        << readTextFile(output / "emulator.log");
    // The machine kept the header it had: the rest came after "continue", not as a new job.
    int headers = 0, continues = 0;
    for (const messageLogEntry_t& entry : readMessageLog((output / "emulator.log").string())) {
      if (entry.direction != logDirection_t::fromHost || entry.bytes.size() < 2) continue;
      headers += entry.bytes[1] == 112;
      continues += entry.bytes[1] == 116;
    }
    EXPECT_EQ(headers, 1);
    EXPECT_EQ(continues, 1);
    EXPECT_TRUE(waitUntil([&] { return queueOf(client).empty(); }, 30000)) << serverLog();
  }

  std::filesystem::path slicerCalls;
  std::filesystem::path share;
};

TEST_F(linkServerResumeTest, TerminationDuringAJobClosesCleanlyAndTheNextStartResumesIt) {
  // Slow layers keep the model building across the restart.
  startEmulator({"--layer-seconds", "1", "--removal-seconds", "0.5"});
  programProcess_t server;
  ASSERT_TRUE(startLinkServer(server));
  ASSERT_TRUE(logShows("Connected to machine #4242")) << serverLog();

  // The job file is still being written: three of its six layers are there.
  const std::filesystem::path job = share / "cube.zs";
  writeText(job, zsLayers(1, 3, false));
  queueJob(job);
  ASSERT_TRUE(waitUntil(
      [&] { return readTextFile(output / "emulator.log").find("layers in 3") != std::string::npos; },
      20000));

  ASSERT_TRUE(server.signal(SIGTERM));
  EXPECT_EQ(server.waitForExit(10000), 0);
  EXPECT_NE(serverLog().find("QVM-COMM: Closing because windows is shutting-down / logging-off"),
            std::string::npos);

  // The next start finds the model half received and has the rest sliced from layer 4.
  programProcess_t next;
  ASSERT_TRUE(startLinkServer(next));
  expectResumedToTheEnd(job, 4, 6, 6);
  EXPECT_TRUE(next.stop());
}

// The job's blocks carry 40 layers where its header's height gives 5. The machine has built the
// 8 layers it took when the server is killed, and waits for the ninth, past its header's model.
TEST_F(linkServerResumeTest, AServerKilledWhileItSendsLayersPastTheHeadersModelHasTheRestResumed) {
  constexpr char printerAddress[] = "127.0.82.2";
  // The ninth layer's block goes unanswered, and its resends too for a while: the send stands
  // half done until the kill.
  startEmulator({"--address", printerAddress, "--layer-seconds", "0.1", "--removal-seconds", "2", "--fault",
                 "silent 10 block 8"});
  programProcess_t server;
  ASSERT_TRUE(startLinkServer(server, {"-e", printerAddress}));
  ASSERT_TRUE(logShows("Connected to machine #4242")) << serverLog();

  const std::filesystem::path job = share / "cube.zs";
  writeText(job, zsLayers(1, 40, true, 5));
  queueJob(job);
  ASSERT_TRUE(waitUntil(
      [&] { return readTextFile(output / "emulator.log").find("fault: silent from block 8") != std::string::npos; },
      20000));
  ASSERT_TRUE(server.signal(SIGKILL));
  EXPECT_EQ(server.waitForExit(10000), -1);
  const int taken = layersTaken(readMessageLog((output / "emulator.log").string()));
  ASSERT_EQ(taken, 8);

  programProcess_t next;
  ASSERT_TRUE(startLinkServer(next, {"-e", printerAddress}));
  expectResumedToTheEnd(job, taken + 1, 40, 5);
  EXPECT_TRUE(next.stop());
}
