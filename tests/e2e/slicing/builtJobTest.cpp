#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>

#include "buildModels.h"
#include "emulatorProcess.h"
#include "fileSendParams.h"
#include "linkServerTestSupport.h"
#include "mfcStream.h"
#include "printerQueue.h"
#include "programProcess.h"
#include "protocolKeywords.h"
#include "realBuilds.h"
#include "sharedNames.h"
#include "testEnvironment.h"
#include "textEncoding.h"

using namespace qvtest;

namespace {

// The printer of this test; its client speaks from this computer, which has control rights.
constexpr char printerAddress[] = "127.0.0.51";

// Builds the models to a ZS file as "Build To File" does, on a thread of its own; the error
// text, empty on success.
std::wstring buildJob(const std::vector<triangle3d_t>& triangles, const std::filesystem::path& out) {
  qvBuildZSmodelThread_t build(requestFor(triangles, out, L"block.qvm"), realEnvironment());
  build.start();
  build.wait();
  return build.getErrorText();
}

}  // namespace

TEST(BuiltJobOnThePrinter, ABuiltBoxIsSentLayerByLayerToTheModelEnd) {
  const std::filesystem::path output = makeScratchDir("output");
  const std::filesystem::path job = std::filesystem::path(qvplatform::utf8FromWide(getShareFolder())) / "block.zs";
  std::filesystem::create_directories(job.parent_path());
  ASSERT_EQ(buildJob(qvtest::boxTriangles({0, 0, 0}, {20, 20, 3}), job), L"");

  emulatorProcess_t emulator;
  std::string problem;
  ASSERT_TRUE(emulator.start(emulatorProcess_t::programBesideThisOne(),
                             {"--address", printerAddress, "--machine", "4343", "--layer-seconds", "0",
                              "--log", (output / "emulator.log").string()},
                             &problem))
      << problem;
  const int serverPort = freeLoopbackPort();
  programProcess_t server;
  ASSERT_TRUE(server.start("qvUSB", {"-e", printerAddress},
                           {{"QV_EMULATOR_PORT", std::to_string(emulator.port())},
                            {"QV_LINK_SERVER_PORT", std::to_string(serverPort)}},
                           output / "qvUSB.out"));
  const auto serverLog = [] { return readTextFile(qvplatform::utf8FromWide(getProgramLogPath())); };
  ASSERT_TRUE(waitUntil([&] { return serverLog().find("Connected to machine #4343") != std::string::npos; }, 20000))
      << serverLog() << readTextFile(output / "qvUSB.out");

  // The printer may be logged before the server listens for clients.
  std::unique_ptr<protocolClient_t> connection;
  ASSERT_TRUE(waitUntil([&] {
    connection = std::make_unique<protocolClient_t>(serverPort);
    return connection->connected();
  }, 20000));
  protocolClient_t& client = *connection;
  client.receive();  // the greeting
  outputStream_t connect;
  connect << keywordText(protocolKeyword_t::QVMcontrolConnect) << int32_t{4343} << std::wstring(L"alice")
          << protocolVersion;
  ASSERT_EQ(client.request(connect).keyword(), L"QVMcontrolConnect");

  fileSendParams_t params(job.wstring(), 1, 1999, 0, 0, job.wstring(), 2, 0, L"alice");
  outputStream_t add;
  add << keywordText(protocolKeyword_t::LOCALSLICEFILE) << params;
  ASSERT_EQ(client.request(add).keyword(), L"ADDEDFILEINDEX");

  // The printer has the whole file once it built all 18 layers, floor(3 / 0.168) + 1.
  ASSERT_TRUE(waitUntil([&] { return queueOf(client).empty(); }, 120000)) << serverLog();
  const std::string emulatorLog = readTextFile(output / "emulator.log");
  EXPECT_NE(emulatorLog.find("job header (112): \"block\""), std::string::npos) << emulatorLog;
  EXPECT_NE(emulatorLog.find("file done"), std::string::npos) << emulatorLog;
  // The model end (mode 4) reached at the last layer.
  EXPECT_TRUE(std::regex_search(emulatorLog, std::regex("extended status: mode 4, flags 0x[0-9A-F]+, layer 18\n")))
      << emulatorLog;
  EXPECT_TRUE(server.stop());
}
