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

// Reads the greeting and asks for control of the printer; false when either failed.
bool takeControl(protocolClient_t& client, int32_t machine) {
  if (!client.connected() || client.receive().keyword() != L"OrvantaMachinesServer") return false;
  outputStream_t connect;
  connect << keywordText(protocolKeyword_t::QVMcontrolConnect) << machine << std::wstring(L"alice")
          << protocolVersion;
  return client.request(connect).keyword() == L"QVMcontrolConnect";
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
    protocolClient_t client(linkServerPort());
    ASSERT_TRUE(takeControl(client, 4242));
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
  protocolClient_t client(linkServerPort());
  ASSERT_TRUE(takeControl(client, 4242)) << serverLog();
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
  protocolClient_t client(linkServerPort());
  ASSERT_TRUE(client.connected());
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

// A ZS job of the layers from first to last, each a one-point pen path; the header's height
// promises six layers, and only a job that reaches the last one ends the model.
std::string zsLayers(int first, int last, bool withEnd) {
  std::string text = "$ 0 2000 0 1500 0 50 500 100000 cube\n";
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

TEST_F(linkServerProgramTest, TerminationDuringAJobClosesCleanlyAndTheNextStartResumesIt) {
  // Slow layers keep the model building across the restart.
  startEmulator({"--layer-seconds", "1", "--removal-seconds", "0.5"});

  // The slicing server, as the link server starts it for a resume: it notes what it was asked.
  const std::filesystem::path slicerCalls = output / "slicer.args";
  const std::filesystem::path slicer = output / "slicer.sh";
  writeText(slicer, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + slicerCalls.string() +
                        ".new'\nmv '" + slicerCalls.string() + ".new' '" +
                        slicerCalls.string() + "'\n");
  ASSERT_EQ(chmod(slicer.c_str(), 0700), 0);
  ASSERT_TRUE(setRegistryString(kQvViewKey, kSlicerAppValue, slicer.wstring(), HKEY_LOCAL_MACHINE));

  programProcess_t server;
  ASSERT_TRUE(startLinkServer(server));
  ASSERT_TRUE(logShows("Connected to machine #4242")) << serverLog();

  // The job file is still being written: three of its six layers are there.
  const std::filesystem::path share = qvplatform::utf8FromWide(getShareFolder());
  std::filesystem::create_directories(share);
  const std::filesystem::path job = share / "cube.zs";
  writeText(job, zsLayers(1, 3, false));
  {
    protocolClient_t client(linkServerPort());
    ASSERT_TRUE(takeControl(client, 4242));
    ASSERT_TRUE(addJob(client, fileSendParams_t(job.wstring(), 1, 1999, 0, 0, job.wstring(), 2, 0,
                                                L"alice")));
  }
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
  ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(slicerCalls); }, 20000))
      << serverLog();
  const std::string asked = readTextFile(slicerCalls);
  EXPECT_EQ(argumentAfter(asked, "-l"), "4") << asked;
  EXPECT_EQ(argumentAfter(asked, "-s"), job.string()) << asked;
  EXPECT_EQ(argumentAfter(asked, "-m"), "4242") << asked;

  const std::filesystem::path rest = share / "cube_rest.zs";
  writeText(rest, zsLayers(4, 6, true));
  protocolClient_t client(linkServerPort());
  ASSERT_TRUE(takeControl(client, 4242));
  ASSERT_TRUE(addJob(client, fileSendParams_t(rest.wstring(), 4, 1999, 0, 0, job.wstring(), 2, 0,
                                              L"alice")));

  // Built to its end: the machine reports the model ended in its sixth layer, and the queue
  // empties once the model is lifted off.
  EXPECT_TRUE(waitUntil([&] { return modelEndedInLayer(output / "emulator.log", 6); }, 60000))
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
  EXPECT_TRUE(next.stop());
}
