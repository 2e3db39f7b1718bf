/*
 * Sends jobs and requests from a connected client through the link server to the emulated printer,
 * and checks the outcome at both ends. connectedClient_t does the shared work: start brings up the
 * emulator and server and connects the device, and sendJob queues a fixture file and returns its
 * id. The tests then act on the device and wait for codes, machine modes or queue contents, with
 * the emulator's log as the second witness. Emulated layer times are lengthened where a job has to
 * stay in the building state long enough to be acted on.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "clientSystem.h"
#include "linkServerTestSupport.h"
#include "systemInfo.h"

using cliente2e::clientSystem_t;
using cliente2e::machineNumber;
using cliente2e::timedDevice_t;
using qvtest::waitUntil;

namespace {

// These two are compared with getMachineMode(): 1 while a job builds, 5 once device.pause() has
// taken effect.
constexpr uint8_t modeBuildingNow = 1;
constexpr uint8_t modeService = 5;

// Declare it after the clientSystem_t it is started with, so that the device is gone before the
// server and emulator are stopped.
struct connectedClient_t {
  // The emulator with the arguments, the link server and this client connected to them.
  ::testing::AssertionResult start(clientSystem_t& system,
                                   const std::vector<std::string>& emulatorArguments = {}) {
    ::testing::AssertionResult started = system.startWithPrinter(emulatorArguments);
    // A failed start is passed on with its own message, and no connection is tried.
    return started ? cliente2e::connectToMachine(device, system) : started;
  }
  // Sends the fixture job; its id in the queue, 0 when it was not added.
  int32_t sendJob(const std::string& name = "cube.zs") {
    const auto job = qvtest::copyJobFile(qvplatform::utf8FromWide(getShareFolder()), name);
    // A notifyFileAdded left over from an earlier job would end the wait at once and return that
    // job's id.
    device.takeCodes();
    // The result is not looked at here: a send that fails shows up as the timeout below, and so as
    // id 0.
    device.sendFile(job.wstring(), 2, 0, job.wstring(), 1, 1999, 0, 0, L"");
    if (!waitUntil([&] { return device.sawCode(notifyFileAdded); }, 20000)) return 0;
    return device.getAddedFileIndex();
  }
  timedDevice_t device;
};

TEST(ClientJobs, AJobSentWithSendFileIsBuiltToItsEnd) {
  clientSystem_t system("127.0.0.36");
  connectedClient_t client;
  ASSERT_TRUE(client.start(system));
  const int32_t id = client.sendJob();
  ASSERT_NE(id, 0) << system.serverLog();
  EXPECT_TRUE(waitUntil([&] { return client.device.sawCode(notifyModelEnded); }, 60000))
      << system.emulatorLogTail();
  EXPECT_TRUE(system.emulatorLogShows("file done")) << system.emulatorLogTail();
  client.device.requests().requestQueueInfo();
  EXPECT_TRUE(waitUntil([&] { return client.device.getQueue().empty(); }, 20000));
}

TEST(ClientJobs, AQvmUploadArrivesWholeWithProgressFromZeroToAHundred) {
  clientSystem_t system("127.0.0.37");
  connectedClient_t client;
  ASSERT_TRUE(client.start(system));

  std::string content(70000, '\0');
  // The i / 251 term shifts the pattern, which would otherwise repeat every 256 bytes: byte 0 is
  // 0, while byte 256 is (1792 + 1) & 0xFF = 1. A lost or swapped block therefore changes the
  // content.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  const auto local = qvtest::makeScratchDir("upload") / "part.qvm";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the upload reads it.
  std::ofstream(local, std::ios::binary) << content;
  fileSendParams_t job(L"", 1, 1999, 0, 0, local.wstring(), 2, 0, L"");
  job.fileSize = static_cast<int32_t>(content.size());
  // Before an upload the progress is -1, which keeps "none yet" apart from a started upload at 0.
  EXPECT_EQ(client.device.getUploadProgress(), -1);
  ASSERT_TRUE(client.device.sendRemoteQVMFile(job));
  // Starting with one value keeps seen.back() valid in the loop, which adds a value only when it
  // has changed.
  std::vector<int> seen{client.device.getUploadProgress()};
  ASSERT_TRUE(waitUntil(
      [&] {
        const int progress = client.device.getUploadProgress();
        if (progress != seen.back()) seen.push_back(progress);
        return client.device.sawCode(notifyUploadFinished);
      },
      30000))
      << system.serverLog();
  // The device thread may have sent blocks before the first look, so the look may miss the 0.
  EXPECT_GE(seen.front(), 0);
  // Read again here because the loop looks at the progress before the finish code and so may end
  // without having seen 100.
  EXPECT_EQ(client.device.getUploadProgress(), 100);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));

  std::vector<std::filesystem::path> arrived;
  for (const auto& entry : std::filesystem::directory_iterator(qvplatform::utf8FromWide(getShareFolder())))
    if (entry.path().filename().string().find("part_tempQVMfile") == 0) arrived.push_back(entry.path());
  // One match is required before arrived[0] is used; a second would mean that the upload was
  // stored twice.
  ASSERT_EQ(arrived.size(), 1u);
  EXPECT_EQ(qvtest::readTextFile(arrived[0]), content);
}

TEST(ClientJobs, EveryRequestGetsItsAnswer) {
  clientSystem_t system("127.0.0.38");
  connectedClient_t client;
  // Slow layers keep the first job building while the others wait behind it.
  ASSERT_TRUE(client.start(system, {"--layer-seconds", "20"}));
  timedDevice_t& device = client.device;
  const int32_t building = client.sendJob();
  ASSERT_NE(building, 0);
  // Until the first job is building, the next two cannot be relied on to stay in the queue behind
  // it.
  ASSERT_TRUE(waitUntil([&] { return device.getMachineMode() == modeBuildingNow; }, 30000))
      << system.emulatorLogTail();
  const int32_t second = client.sendJob("cube2.zs");
  const int32_t third = client.sendJob("cube3.zs");
  ASSERT_NE(second, 0);
  ASSERT_NE(third, 0);

  // Fetches a fresh queue: the codes are taken first so that only a new notifyQueueInfo ends the
  // wait. A timeout is not reported; the queue the device last held is returned instead.
  const auto queueOf = [&] {
    device.takeCodes();
    device.requests().requestQueueInfo();
    waitUntil([&] { return device.sawCode(notifyQueueInfo); }, 20000);
    return device.getQueue();
  };
  const auto jobIn = [](const std::vector<fileSendParams_t>& queue, int32_t id) {
    for (const auto& job : queue)
      if (job.jobId == id) return job;
    // An id that is not found gives a default job, whose jobId of 0 is what the removal check
    // further down relies on.
    return fileSendParams_t();
  };
  // A request that any answer completes: the queue empties once it is answered.
  const auto answered = [&] { return waitUntil([&] { return device.queueIdle(); }, 20000); };

  device.requests().requestPauseQueue(third);
  ASSERT_TRUE(answered());
  // The queue names the user who paused a job, and resuming empties that field again.
  EXPECT_EQ(jobIn(queueOf(), third).pausingUser, getUserName());
  device.requests().requestResumeQueue(third);
  ASSERT_TRUE(answered());
  EXPECT_EQ(jobIn(queueOf(), third).pausingUser, L"");

  device.requests().requestBuildPartialModel(second);
  EXPECT_TRUE(answered());
  device.requests().requestMoveInQueue(third, 0);
  EXPECT_TRUE(answered());
  device.requests().sendSlicerTimeEstimate(600, 10);
  EXPECT_TRUE(answered());
  device.sendMachineName(L"Bench");
  EXPECT_TRUE(answered());
  // The answer to the request and the device's own copy of the name are separate things, so the
  // name gets its own wait.
  EXPECT_TRUE(waitUntil([&] { return device.getMachineName() == L"Bench"; }, 20000));
  device.requests().requestDumpFile(L"cube.zs", L"cube.dump");
  EXPECT_TRUE(answered());
  device.requests().requestMoveFile(second, machineHostIDname_t(), true);
  EXPECT_TRUE(answered());
  device.requests().requestMoveFile(second, machineHostIDname_t(), false);
  EXPECT_TRUE(answered());
  device.stopFileSend();
  EXPECT_TRUE(answered());

  device.takeCodes();
  device.requests().requestFileSenderInfo();
  EXPECT_TRUE(answered());
  device.requests().requestMachineLogData(2000);
  EXPECT_TRUE(waitUntil([&] { return device.sawCode(notifyMachineLogText); }, 20000));
  EXPECT_FALSE(device.getServerData().getMachineLogText().empty());

  device.requests().requestRemoveFromQueue(third);
  EXPECT_TRUE(waitUntil([&] { return device.sawCode(notifyRemovedFromQueue); }, 20000));
  EXPECT_EQ(jobIn(queueOf(), third).jobId, 0);
  // Cancelled only now, since the building job is what kept the others waiting for the requests
  // above.
  device.requests().requestCancelBuild(-1);
  EXPECT_TRUE(waitUntil([&] { return device.sawCode(notifyBuildCancelled); }, 20000));
  device.requests().requestClearQueue();
  EXPECT_TRUE(answered());

  // Has to come last: the server ends itself on this request, with exit code 0, and can answer
  // nothing more.
  device.requests().requestCloseServer();
  EXPECT_EQ(system.server.waitForExit(20000), 0) << system.serverLog();
}

TEST(ClientJobs, PauseAndResumeReachTheMachine) {
  clientSystem_t system("127.0.0.39");
  connectedClient_t client;
  // This comes after the default of 0.1 and replaces it, leaving time to pause during the build.
  ASSERT_TRUE(client.start(system, {"--layer-seconds", "2"}));
  timedDevice_t& device = client.device;
  ASSERT_NE(client.sendJob(), 0);
  ASSERT_TRUE(waitUntil([&] { return device.getMachineMode() == modeBuildingNow; }, 30000))
      << system.emulatorLogTail();

  device.pause();
  EXPECT_TRUE(system.emulatorLogShows("pause (4)")) << system.emulatorLogTail();
  ASSERT_TRUE(waitUntil([&] { return device.getMachineMode() == modeService; }, 20000))
      << system.emulatorLogTail();
  // Paused for service, a command that waits goes out and is answered.
  EXPECT_EQ(device.sendCommandAndWait(20, 4, 1000), commandWaitResult_t::answered);

  // The maintenance pause is left in two steps: to the pause, then to building.
  device.sendCommand(132);
  EXPECT_TRUE(system.emulatorLogShows("resume (132)")) << system.emulatorLogTail();
  EXPECT_TRUE(waitUntil([&] { return device.getMachineMode() == modePaused; }, 20000));
  device.sendCommand(132);
  // The mode is the evidence for the second step, as the log already holds "resume (132)" from the
  // first.
  EXPECT_TRUE(waitUntil([&] { return device.getMachineMode() == modeBuildingNow; }, 20000));
  // The same call that was answered during the pause is turned down while the machine builds.
  EXPECT_EQ(device.sendCommandAndWait(20, 4, 1000), commandWaitResult_t::notPaused);
  EXPECT_TRUE(waitUntil([&] { return device.sawCode(notifyModelEnded); }, 90000))
      << system.emulatorLogTail();
}

}  // namespace
