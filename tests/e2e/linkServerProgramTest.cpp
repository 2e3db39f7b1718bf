#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <thread>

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

  std::string serverLog() {
    return readTextFile(qvplatform::utf8FromWide(getProgramLogPath()));
  }
  bool logShows(const std::string& text, int milliseconds = 20000) {
    return waitUntil([&] { return serverLog().find(text) != std::string::npos; }, milliseconds);
  }

  std::filesystem::path output;
  emulatorProcess_t emulator;
  std::map<std::string, std::string> environment;
};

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

TEST_F(linkServerProgramTest, CloseOptionEndsTheRunningOneWithinThreeSeconds) {
  programProcess_t server;
  ASSERT_TRUE(startLinkServer(server));
  ASSERT_TRUE(logShows("Connected to machine #4242")) << serverLog();

  programProcess_t closer;
  ASSERT_TRUE(startLinkServer(closer, {"-c"}));
  EXPECT_EQ(closer.waitForExit(10000), 0);
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(server.waitForExit(10000), 0);
  const auto took = std::chrono::steady_clock::now() - asked;
  EXPECT_LT(took, std::chrono::seconds(3));
  EXPECT_NE(serverLog().find("QVM-COMM: Closing due to qvUSB /c option"), std::string::npos);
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

namespace {

protocolGreeting_t readGreeting(const answer_t& answer) {
  inputStream_t stream(answer.bytes.data(), static_cast<int32_t>(answer.bytes.size()));
  std::wstring keyword;
  stream >> keyword;
  protocolGreeting_t greeting;
  if (keyword == L"OrvantaMachinesServer") greeting = readGreetingArguments(stream);
  return greeting;
}

}  // namespace

TEST_F(linkServerProgramTest, TheGreetingListsThePrinterAndASentJobIsBuiltToItsEnd) {
  programProcess_t server;
  ASSERT_TRUE(startLinkServer(server));
  ASSERT_TRUE(logShows("Connected to machine #4242")) << serverLog();
  const int port = std::stoi(environment["QV_LINK_SERVER_PORT"]);

  protocolClient_t client(port);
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
  outputStream_t add;
  add << keywordText(protocolKeyword_t::LOCALSLICEFILE) << params;
  ASSERT_EQ(client.request(add).keyword(), L"ADDEDFILEINDEX");

  // The job leaves the queue once the printer has taken it whole and built it.
  ASSERT_TRUE(waitUntil([&] { return client.queue().empty(); }, 60000)) << serverLog();
  const std::string emulatorLog = readTextFile(output / "emulator.log");
  EXPECT_NE(emulatorLog.find("file done"), std::string::npos) << emulatorLog.substr(emulatorLog.size() > 3000 ? emulatorLog.size() - 3000 : 0);
  EXPECT_TRUE(server.stop());
}
