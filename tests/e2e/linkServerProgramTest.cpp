#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <thread>

#include "emulatorJobStream.h"
#include "emulatorProcess.h"
#include "fileSendParams.h"
#include "linkServerTestSupport.h"
#include "mfcStream.h"
#include "protocolGreeting.h"
#include "protocolKeywords.h"
#include "programProcess.h"
#include "sharedNames.h"
#include "testEnvironment.h"
#include "textEncoding.h"

using namespace qvtest;

namespace {

struct linkServerProgramTest : ::testing::Test {
  void SetUp() override {
    output = makeScratchDir("output");
    std::string problem;
    ASSERT_TRUE(emulator.start(emulatorProcess_t::programBesideThisOne(),
                               {"--machine", "4242", "--log", (output / "emulator.log").string()},
                               &problem))
        << problem;
    environment = {{"QV_EMULATOR_PORT", std::to_string(emulator.port())},
                   {"QV_LINK_SERVER_PORT", std::to_string(freeLoopbackPort())}};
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

}  // namespace

namespace {

protocolGreeting_t readGreeting(const answer_t& answer) {
  inputStream_t stream(answer.bytes.data(), static_cast<int32_t>(answer.bytes.size()));
  std::wstring keyword;
  stream >> keyword;
  protocolGreeting_t greeting;
  if (keyword == L"OrvantaMachinesServer") greeting = readGreetingArguments(stream);
  return greeting;
}

std::vector<fileSendParams_t> queueOf(protocolClient_t& client) {
  answer_t answer = client.request(protocolKeyword_t::QUEUEINFO);
  inputStream_t stream(answer.bytes.data(), static_cast<int32_t>(answer.bytes.size()));
  std::wstring keyword;
  stream >> keyword;
  std::vector<fileSendParams_t> jobs;
  stream >> jobs;
  return jobs;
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
