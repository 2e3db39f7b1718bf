#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "errorHistory.h"
#include "hexListing.h"
#include "linkServerTestSupport.h"
#include "machineFolders.h"
#include "messageLog.h"
#include "printerEmulator.h"
#include "registryValues.h"
#include "sharedNames.h"
#include "qvmMasterDev.h"
#include "senderTestSupport.h"
#include "tcpTransport.h"
#include "textEncoding.h"
#include "testEnvironment.h"
#include "waitUntil.h"

using namespace qvtest;

namespace {

// The clients of a printer, as far as the notices they were given.
struct noticedClients_t : masterClientGroup_t {
  void setNotification(uint32_t notices) override { given |= notices; }
  std::atomic<uint32_t> given{0};
};

// A master device that reaches the printer emulator over TCP.
class emulatedMaster_t : public qvmMasterDev_t {
 public:
  emulatedMaster_t(int port, const std::filesystem::path& base, std::unique_ptr<noticedClients_t> group =
                                                                     std::make_unique<noticedClients_t>())
      : qvmMasterDev_t(nullptr, 20, qvplatform::sharedCriticalSection_t(), base.wstring(), nullptr,
                       std::move(group)),
        port(port) {
    setNotifyCallback([this](uint32_t code, basicComm_t*) {
      if (code == notifyJobFileDone) ++filesDone;
      return true;
    });
  }
  ~emulatedMaster_t() override {
    stopThread();
    transport.reset();
  }

  bool openDevice() override {
    transport = std::make_unique<tcpTransport_t>();
    transport->open(L"127.0.0.1", port);
    return true;
  }
  void sendFirstMsg2device() override {
    if (transport && transport->isConnected()) writeFirstMessage(*transport);
  }
  bool pollReceived() override {
    {
      qvplatform::scopedLock_t guard(lock);
      receivePollTick = now();
    }
    if (transport && transport->isConnected() && receiveFrom(*transport, 1)) return true;
    if (transport && transport->hasEnded()) {
      // Lost: the next pass opens the connection again and sends the message in flight again.
      transport.reset();
      setConnectionState(0);
      setDeviceChanged();
      ++connectionsLost;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return false;
  }
  int totalQueueTime() const { return machineRecords().getTotalQueueTime(); }
  // The command codes waiting to go to the machine, in order, taken off the queue.
  std::vector<int> takeQueuedCodes() {
    std::vector<int> codes;
    messageBuffer_t message(64);
    while (!queue.isEmpty()) {
      queue.front(message);
      codes.push_back(message.getData()[1]);
      queue.popFront();
    }
    return codes;
  }
  // The notices given to the clients since the last call.
  uint32_t takeNotices() { return static_cast<noticedClients_t*>(clientGroup())->given.exchange(0); }
  void clearDeviceChanged() { deviceChangedEvent.reset(); }

  int port;
  std::unique_ptr<tcpTransport_t> transport;
  std::atomic<int> filesDone{0};
  std::atomic<int> connectionsLost{0};
};

// What the emulator took of a job, as a dump holds it: the arguments of the model header
// (command 112), then the 60 bytes of each block (command 113), from its message log.
bytes_t jobBytesInEmulatorLog(const std::vector<messageLogEntry_t>& entries) {
  bytes_t job;
  for (const messageLogEntry_t& entry : entries) {
    const bytes_t& message = entry.bytes;
    if (entry.direction != logDirection_t::fromHost || message.size() != 64 || message[0] == 0 || message[0] > 63)
      continue;
    if (message[1] == 112) job.insert(job.end(), message.begin() + 2, message.begin() + 1 + message[0]);
    if (message[1] == 113) job.insert(job.end(), message.begin() + 4, message.end());
  }
  return job;
}

// The block messages of this number the host sent, whole, from the emulator's log.
std::vector<std::vector<uint8_t>> blockMessages(const std::filesystem::path& log, int number) {
  std::vector<std::vector<uint8_t>> found;
  for (const messageLogEntry_t& entry : readMessageLog(log.string()))
    if (entry.direction == logDirection_t::fromHost && entry.bytes.size() == 64 && entry.bytes[1] == 113 &&
        (entry.bytes[2] | entry.bytes[3] << 8) == number)
      found.push_back(entry.bytes);
  return found;
}

std::vector<int32_t> queuedIds(const qvmMasterDev_t& device) {
  std::vector<int32_t> ids;
  for (const fileSendParams_t& job : device.getQueue()) ids.push_back(job.jobId);
  return ids;
}

std::string layersText(int from, int to) {
  std::string text;
  for (int layer = from; layer <= to; ++layer) text += "@ 500\nT 4\nP 1\nL 100 100 200 200\n#\n\n";
  return text;
}

const std::string kTowerHeader = "$ 0 100 0 100 0 100 500 100000 tower\n";

struct masterDeviceTest : ::testing::Test {
  void SetUp() override {
    folder = makeScratchDir("master");
    startEmulator(2010);
  }
  void startEmulator(uint16_t firmware) {
    emulator.reset();
    emulatorOptions_t options;
    options.port = 0;
    options.machine.firmware = firmware;
    options.machine.machineNumber = 7007;
    options.machine.secondsPerLayer = 0.05;
    options.logPath = (folder / "emulator.log").string();
    emulator = std::make_unique<printerEmulator_t>(options);
    std::string problem;
    ASSERT_TRUE(emulator->start(&problem)) << problem;
  }
  void TearDown() override {
    device.reset();
    emulator.reset();
  }
  void startDevice() {
    device = std::make_unique<emulatedMaster_t>(emulator->port(), folder / "base");
    ASSERT_TRUE(device->start());
    ASSERT_TRUE(waitUntil([&] {
      return device->isConnected() && device->getMachineNumber() == 7007 &&
             device->getMachineLogData(100) != L"Machine log file is not open";
    }));
  }
  std::string emulatorLog() { return readFileText(folder / "emulator.log"); }
  std::wstring jobFile(const std::string& name) {
    const auto path = folder / name;
    if (!std::filesystem::exists(path)) std::filesystem::copy_file(dataFile("zs_every_record.zs"), path);
    return path.wstring();
  }
  // A job that waits for its start time, far ahead.
  bool queueLaterJob(const std::string& name, const std::wstring& owner = L"ann") {
    const int32_t later = static_cast<int32_t>(std::time(nullptr)) + 100000;
    return device->sendFile(jobFile(name), 2, 0, L"/models/" + std::wstring(name.begin(), name.end()), 1, 1999, 0,
                            later, owner);
  }

  // The job the tower's ZS file was sliced from, for a resume to slice the rest from.
  std::wstring towerSource() {
    const auto source = folder / "tower.qvm";
    if (!std::filesystem::exists(source)) writeFileBytes(source, bytes_t{'Q', 'V', 'M'});
    return source.wstring();
  }

  // The first four layers of model "tower" sent, the machine building them and waiting for
  // more, then the link server gone. The slicing server of a resume does nothing.
  void sendFourLayersOfTowerThenStop(const std::wstring& source) {
    ASSERT_TRUE(setRegistryString(kQvViewKey, kSlicerAppValue, L"/bin/true", HKEY_LOCAL_MACHINE));
    const auto first = folder / "tower.zs";
    const std::string firstPart = kTowerHeader + layersText(1, 4);
    writeFileBytes(first, bytes_t(firstPart.begin(), firstPart.end()));
    startDevice();
    ASSERT_TRUE(device->sendFile(first.wstring(), 2, 0, source, 1, 1999, 0, 0, L"ann"));
    ASSERT_TRUE(
        waitUntil([&] { return emulator->jobState().blocksTaken == 4 && emulator->jobState().modelActive; }));
    device.reset();
  }

  std::filesystem::path folder;
  std::unique_ptr<printerEmulator_t> emulator;
  std::unique_ptr<emulatedMaster_t> device;
};

}  // namespace

TEST_F(masterDeviceTest, QueueSurvivesARestartOfTheDevice) {
  startDevice();
  for (const char* name : {"a.zs", "b.zs", "c.zs"}) ASSERT_TRUE(queueLaterJob(name));
  ASSERT_TRUE(device->moveFileInQueue(L"ann", 3, 0, true));
  const std::vector<int32_t> before = queuedIds(*device);
  EXPECT_EQ(before, (std::vector<int32_t>{3, 1, 2}));

  device.reset();
  startDevice();
  ASSERT_TRUE(waitUntil([&] { return device->getQueue().size() == 3; }));
  EXPECT_EQ(queuedIds(*device), before);
  EXPECT_EQ(device->getQueue()[0].jobFilePath, jobFile("c.zs"));
  // The ids go on after the restart, also once the queue was emptied.
  device->clearQueue();
  device.reset();
  startDevice();
  ASSERT_TRUE(queueLaterJob("d.zs"));
  EXPECT_EQ(queuedIds(*device), std::vector<int32_t>{4});
}

TEST_F(masterDeviceTest, HeldHeadIsPassedByTheNextJob) {
  startDevice();
  ASSERT_TRUE(queueLaterJob("a.zs"));
  ASSERT_TRUE(device->pauseQueue(L"ann", 1));
  // Job 2 may start at once: it passes the held job and goes to the machine.
  ASSERT_TRUE(device->sendFile(jobFile("b.zs"), 2, 0, L"/models/b.qvm", 1, 1999, 0, 0, L"bob"));
  ASSERT_TRUE(waitUntil([&] { return emulator->jobState().modelName == "cube"; }));
  const std::vector<fileSendParams_t> queue = device->getQueue();
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue[0].jobId, 2);
  EXPECT_EQ(queue[0].waiting, 0);
  EXPECT_EQ(queue[1].jobId, 1);
  EXPECT_TRUE(queue[1].isHeld());
}

TEST_F(masterDeviceTest, JobSentWholeEndsItsModelAndLeavesTheQueue) {
  startDevice();
  ASSERT_TRUE(device->sendFile(jobFile("a.zs"), 2, 0, L"/models/a.qvm", 1, 1999, 0, 0, L"ann"));
  ASSERT_TRUE(waitUntil([&] { return device->filesDone > 0; }));
  EXPECT_EQ(emulator->jobState().layersReceived, 2);
  ASSERT_TRUE(waitUntil([&] { return device->getQueue().empty(); }, 60000));
  EXPECT_FALSE(device->hasFileSender());
  // The job asks for a label ("$W"); the machine's clock was set on the way.
  ASSERT_TRUE(waitUntil([&] { return emulatorLog().find("print text (162)") != std::string::npos; }));
  const std::string log = emulatorLog();
  EXPECT_NE(log.find("print text (162): \"#7007  2 Layers  "), std::string::npos);
  EXPECT_LT(log.find("pause (4)"), log.find("end-of-model print 141"));
  EXPECT_LT(log.find("end-of-model print 130"), log.find("print text (162)"));
  EXPECT_LT(log.find("print text (162)"), log.find("resume (132)"));
  EXPECT_NE(log.find("set clock (20)"), std::string::npos);
  EXPECT_LT(log.find("job header (112)"), log.find("model request (9)", log.find("job header (112)")));
}

// A label is printed only on a model of more than one layer.
TEST_F(masterDeviceTest, AOneLayerModelGetsNoLabel) {
  startDevice();
  const std::string text = "$W 0 100 0 100 0 10 500 100000 flat\n" + layersText(1, 1) + "$\n";
  const auto path = folder / "flat.zs";
  writeFileBytes(path, bytes_t(text.begin(), text.end()));
  device->takeNotices();
  ASSERT_TRUE(device->sendFile(path.wstring(), 2, 0, L"/models/flat.qvm", 1, 1999, 0, 0, L"ann"));
  ASSERT_TRUE(waitUntil([&] { return device->filesDone > 0; }));
  ASSERT_TRUE(waitUntil([&] { return device->getQueue().empty(); }, 60000));
  EXPECT_NE(device->takeNotices() & noticeModelEnded, 0u);
  EXPECT_NE(emulatorLog().find("status: mode 4"), std::string::npos);
  EXPECT_EQ(emulatorLog().find("print text (162)"), std::string::npos);
  EXPECT_EQ(emulatorLog().find("pause (4)"), std::string::npos);
}

// A job with a start time goes once what is left before it is no more than its duration
// estimate (four layers of 120 s here).
TEST_F(masterDeviceTest, AJobStartsItsDurationBeforeItsStartTime) {
  startDevice();
  ASSERT_TRUE(queueLaterJob("later.zs"));
  const int32_t notYet = static_cast<int32_t>(std::time(nullptr)) + 600;
  ASSERT_TRUE(device->sendFile(jobFile("notyet.zs"), 2, 0, L"/models/notyet.qvm", 1, 1999, 0, notYet, L"ann"));
  ASSERT_TRUE(device->moveFileInQueue(L"ann", 2, 0, true));
  const int replies = device->getCounters().repliesReceived;
  ASSERT_TRUE(waitUntil([&] { return device->getCounters().repliesReceived > replies + 5; }));
  EXPECT_FALSE(device->hasFileSender());
  ASSERT_TRUE(device->removeFromQueue(L"ann", 2, false));

  const int32_t soon = static_cast<int32_t>(std::time(nullptr)) + 400;
  ASSERT_TRUE(device->sendFile(jobFile("soon.zs"), 2, 0, L"/models/soon.qvm", 1, 1999, 0, soon, L"ann"));
  ASSERT_TRUE(device->moveFileInQueue(L"ann", 3, 0, true));
  ASSERT_TRUE(waitUntil([&] { return device->filesDone > 0; }));
  const std::vector<fileSendParams_t> queue = device->getQueue();
  ASSERT_FALSE(queue.empty());
  EXPECT_EQ(queue.back().jobId, 1);
  EXPECT_EQ(queue.back().waiting, 1);
  EXPECT_EQ(emulatorLog().find("job header (112)"), emulatorLog().rfind("job header (112)"));
}

// The printer gets exactly the bytes the hand-written streams of the fixtures give.
TEST_F(masterDeviceTest, PrinterTakesTheFixturesStreams) {
  startDevice();
  const auto bzs = folder / "two.bzs";
  writeFileBytes(bzs, hexListingFile("bzs_two_layers.hex"));
  struct job_t {
    std::wstring path;
    const char* dump;
  };
  for (const job_t& job : {job_t{jobFile("a.zs"), "zs_every_record.dump.hex"},
                           job_t{bzs.wstring(), "bzs_two_layers.dump.hex"}}) {
    SCOPED_TRACE(job.dump);
    const int done = device->filesDone;
    const size_t logged = readMessageLog((folder / "emulator.log").string()).size();
    ASSERT_TRUE(device->sendFile(job.path, 2, 0, L"/models/m.qvm", 1, 1999, 0, 0, L"ann"));
    ASSERT_TRUE(waitUntil([&] { return device->filesDone > done; }));
    const std::vector<messageLogEntry_t> entries = readMessageLog((folder / "emulator.log").string());
    EXPECT_EQ(compareMasked(maskedHexListingFile(job.dump),
                            jobBytesInEmulatorLog({entries.begin() + static_cast<long>(logged), entries.end()})),
              "");
    ASSERT_TRUE(waitUntil([&] { return device->getQueue().empty(); }, 60000));
  }
}

// Two jobs queued at once: the first is sent whole and built, its model ends and leaves the
// queue, then the second starts on its own and is sent whole too.
TEST_F(masterDeviceTest, QueuedJobsAreSentWholeOneAfterTheOther) {
  startDevice();
  const auto bzs = folder / "two.bzs";
  writeFileBytes(bzs, hexListingFile("bzs_two_layers.hex"));
  ASSERT_TRUE(device->sendFile(jobFile("a.zs"), 2, 0, L"/models/a.qvm", 1, 1999, 0, 0, L"ann"));
  ASSERT_TRUE(device->sendFile(bzs.wstring(), 2, 0, L"/models/two.qvm", 1, 1999, 0, 0, L"bob"));
  ASSERT_TRUE(waitUntil([&] { return device->filesDone == 1; }));
  EXPECT_EQ(queuedIds(*device), (std::vector<int32_t>{1, 2}));
  ASSERT_TRUE(waitUntil([&] { return device->filesDone == 2; }, 60000));
  EXPECT_EQ(queuedIds(*device), std::vector<int32_t>{2});
  ASSERT_TRUE(waitUntil([&] { return device->getQueue().empty() && !device->hasFileSender(); }, 60000));

  const std::vector<messageLogEntry_t> entries = readMessageLog((folder / "emulator.log").string());
  std::vector<size_t> headers;
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].direction == logDirection_t::fromHost && entries[i].bytes.size() == 64 &&
        entries[i].bytes[1] == 112)
      headers.push_back(i);
  ASSERT_EQ(headers.size(), 2u);
  const auto second = entries.begin() + static_cast<long>(headers[1]);
  EXPECT_EQ(compareMasked(maskedHexListingFile("zs_every_record.dump.hex"),
                          jobBytesInEmulatorLog({entries.begin(), second})),
            "");
  EXPECT_EQ(compareMasked(maskedHexListingFile("bzs_two_layers.dump.hex"),
                          jobBytesInEmulatorLog({second, entries.end()})),
            "");
}

// Acknowledgement 6: the block goes again, the same bytes, once the machine is ready for it.
TEST_F(masterDeviceTest, ResentBlockGoesAgainUnchanged) {
  startDevice();
  ASSERT_TRUE(emulator->applyFault("ack 6 block 1"));
  ASSERT_TRUE(device->sendFile(jobFile("a.zs"), 2, 0, L"/models/a.qvm", 1, 1999, 0, 0, L"ann"));
  ASSERT_TRUE(waitUntil([&] { return device->filesDone > 0; }));
  const std::vector<std::vector<uint8_t>> blockOne = blockMessages(folder / "emulator.log", 1);
  ASSERT_EQ(blockOne.size(), 2u);
  EXPECT_EQ(blockOne[0], blockOne[1]);
  EXPECT_EQ(emulator->jobState().layersReceived, 2);

  // The block went again only after a status had shown the rebuild flag 0x800 and a later
  // one had shown it clear.
  const std::vector<messageLogEntry_t> entries = readMessageLog((folder / "emulator.log").string());
  std::vector<size_t> sent;
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].direction == logDirection_t::fromHost && entries[i].bytes == blockOne[0]) sent.push_back(i);
  ASSERT_EQ(sent.size(), 2u);
  std::vector<bool> rebuildShown;
  for (size_t i = sent[0]; i < sent[1]; ++i) {
    const size_t flags = entries[i].text.find("status: mode ") == std::string::npos ? std::string::npos
                                                                                   : entries[i].text.find("flags 0x");
    if (flags != std::string::npos)
      rebuildShown.push_back((std::stoul(entries[i].text.substr(flags + 8), nullptr, 16) & 0x800) != 0);
  }
  ASSERT_GE(rebuildShown.size(), 2u);
  EXPECT_TRUE(std::find(rebuildShown.begin(), rebuildShown.end(), true) != rebuildShown.end());
  EXPECT_FALSE(rebuildShown.back());
}

TEST_F(masterDeviceTest, ResumeAfterReconnectKnowsAnUnansweredBlock) {
  startDevice();
  ASSERT_TRUE(emulator->applyFault("silent 1 block 1"));
  ASSERT_TRUE(device->sendFile(jobFile("a.zs"), 2, 0, L"/models/a.qvm", 1, 1999, 0, 0, L"ann"));
  ASSERT_TRUE(waitUntil([&] { return !blockMessages(folder / "emulator.log", 1).empty(); }));
  device->resumeFileSendAfterReconnect();
  EXPECT_NE(device->getMachineLogData(100000).find(
                L"MASTER-DEVICE: File sending will resume, send block message is already waiting in queue.\r\n"),
            std::wstring::npos);
  // The block unanswered goes again after the reply time-out, and the job ends.
  ASSERT_TRUE(waitUntil([&] { return device->filesDone > 0; }, 30000));
  EXPECT_EQ(emulator->jobState().layersReceived, 2);
  device->resumeFileSendAfterReconnect();  // no sender any more: nothing happens
}

TEST_F(masterDeviceTest, MachineFilesAndNames) {
  startDevice();
  EXPECT_EQ(device->getMachineName(), L"#7007");
  const std::filesystem::path settings(device->getMachineFolders().getSettingsFolder());
  // The file is made before its line is written: the test waits for the line.
  EXPECT_TRUE(waitUntil([&] {
    return std::filesystem::exists(settings / "EmbeddedVersion.txt") &&
           readFileText(settings / "EmbeddedVersion.txt") == "2010\r\n";
  }));
  ASSERT_TRUE(waitUntil([&] { return !device->getEmbeddedVersionString().empty(); }));
  EXPECT_EQ(device->getEmbeddedVersionString(), L"QV900 firmware version 2010\n");
  device->setMachineName(L"Left printer");
  device.reset();
  startDevice();
  EXPECT_EQ(device->getMachineName(), L"Left printer");
}

// What is logged while the server's lock is held is left for later (the device logs' own
// tests show it is not written then; here the device thread may write it at any moment),
// and it reaches the file once the lock is let go.
TEST_F(masterDeviceTest, ALineLoggedUnderTheServerLockIsWrittenAfterItIsLetGo) {
  startDevice();
  const std::filesystem::path dailyLog(device->getLogFileNames().first);
  ASSERT_FALSE(dailyLog.empty());
  {
    qvplatform::scopedLock_t guard(device->getSenderLock());
    device->log(L"MASTER-DEVICE: logged under the lock\r\n");
  }
  EXPECT_TRUE(waitUntil([&] { return readFileText(dailyLog).find("logged under the lock") != std::string::npos; }));
  EXPECT_NE(device->getMachineLogData(100000).find(L"MASTER-DEVICE: logged under the lock\r\n"), std::wstring::npos);
}

// A queue file whose open waits (a FIFO here, a slow disk elsewhere) holds up only its own
// printer: the server's lock stays free meanwhile.
TEST_F(masterDeviceTest, TheQueueFileOfANewMachineIsReadOutsideTheServerLock) {
  const std::filesystem::path settings(machineFolders_t((folder / "base").wstring(), 7007).getSettingsFolder());
  std::filesystem::create_directories(settings);
  const std::filesystem::path queueFile = settings / "queueFile.txt";
  ASSERT_EQ(::mkfifo(queueFile.c_str(), 0600), 0);
  device = std::make_unique<emulatedMaster_t>(emulator->port(), folder / "base");
  ASSERT_TRUE(device->start());
  const bool waiting = waitUntil(aThreadWaitsInAFifoOpen);
  std::atomic<bool> locked{false};
  std::thread other([&] {
    qvplatform::scopedLock_t guard(device->getSenderLock());
    locked = true;
  });
  const bool lockFree = waitUntil([&] { return locked.load(); }, 5000);
  // A writer lets the open end; the FIFO is no queue file.
  const int writer = ::open(queueFile.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (writer >= 0) ::close(writer);
  other.join();
  ASSERT_TRUE(waiting);
  EXPECT_TRUE(lockFree);
  EXPECT_TRUE(waitUntil([&] {
    return device->getMachineNumber() == 7007 && device->getMachineLogData(100) != L"Machine log file is not open";
  }));
  EXPECT_TRUE(std::filesystem::exists(queueFile.string() + ".bad"));
  EXPECT_TRUE(device->getQueue().empty());
}

TEST_F(masterDeviceTest, DumpConversionRunsBesideARunningJob) {
  startDevice();
  ASSERT_TRUE(queueLaterJob("a.zs"));
  std::promise<dumpResult_t> result;
  device->createDumpFile(jobFile("a.zs"), (folder / "a.dmp").wstring(),
                         [&result](const dumpResult_t& r) { result.set_value(r); });
  std::future<dumpResult_t> done = result.get_future();
  ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_TRUE(done.get().converted);
  EXPECT_EQ(compareMasked(maskedHexListingFile("zs_every_record.dump.hex"), readFileBytes(folder / "a.dmp")), "");
  EXPECT_NE(device->getMachineLogData(100000).find(L"MASTER-DEVICE: File has been successfully converted.\r\n"),
            std::wstring::npos);
  EXPECT_EQ(device->getQueue().size(), 1u);
}

TEST_F(masterDeviceTest, ADumpPathsControlCharactersReachTheLogEscaped) {
  startDevice();
  std::promise<dumpResult_t> result;
  device->createDumpFile(jobFile("a.zs"), (folder / "no such folder\x1b[2J" / "a.dmp").wstring(),
                         [&result](const dumpResult_t& r) { result.set_value(r); });
  std::future<dumpResult_t> done = result.get_future();
  ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_FALSE(done.get().converted);
  const std::wstring log = device->getMachineLogData(100000);
  EXPECT_NE(log.find(L"no such folder\\x1b[2J/a.dmp\r\n"), std::wstring::npos) << qvplatform::utf8FromWide(log);
  EXPECT_EQ(log.find(L'\x1b'), std::wstring::npos);
}

// The connection drops at block 10 of 40, after the machine took it: the job goes on and
// every block is built once.
TEST_F(masterDeviceTest, SendSurvivesADroppedConnection) {
  startDevice();
  std::string text = "$ 0 100 0 100 0 390 500 100000 forty\n";
  for (int layer = 0; layer < 39; ++layer) text += "@ 500\nT 4\nP 1\nL 100 100 200 200\n#\n\n";
  text += "$\n";
  const auto path = folder / "forty.zs";
  writeFileBytes(path, bytes_t(text.begin(), text.end()));
  ASSERT_TRUE(emulator->applyFault("drop after block 10"));
  ASSERT_TRUE(device->sendFile(path.wstring(), 2, 0, L"/models/forty.qvm", 1, 1999, 0, 0, L"ann"));
  ASSERT_TRUE(waitUntil([&] { return device->filesDone > 0; }, 60000));
  EXPECT_GE(device->connectionsLost, 1);
  const machineJobState_t job = emulator->jobState();
  EXPECT_EQ(job.blocksTaken, 40);
  EXPECT_EQ(job.layersReceived, 39);
}

// A job asked to build what it has ends at its last complete layer on the machine too.
TEST_F(masterDeviceTest, PartialBuildEndsTheModelAtTheLastCompleteLayer) {
  startDevice();
  const std::string whole = readFileText(dataFile("zs_every_record.zs"));
  const auto path = folder / "growing.zs";
  writeFileBytes(path, bytes_t(whole.begin(), whole.begin() + static_cast<long>(whole.find("L 1000 1000\n#"))));
  ASSERT_TRUE(device->sendFile(path.wstring(), 2, 0, L"/models/g.qvm", 1, 1999, 0, 0, L"ann"));
  ASSERT_TRUE(waitUntil([&] { return emulator->jobState().blocksTaken == 1; }));
  ASSERT_TRUE(device->buildPartialModel(1));
  ASSERT_TRUE(waitUntil([&] { return emulatorLog().find("end in layer 1") != std::string::npos; }));
  EXPECT_NE(device->getMachineLogData(100000).find(
                L"Base File Sender: Reached end of partial file. Ending in layer 1\r\n"),
            std::wstring::npos);
  ASSERT_TRUE(waitUntil([&] {
    return device->getMachineLogData(100000).find(L"Model completed: 1 layers") != std::wstring::npos;
  }));
  ASSERT_TRUE(waitUntil([&] { return device->getQueue().empty() && !device->hasFileSender(); }, 60000));
}

TEST_F(masterDeviceTest, GrowingJobFileIsWaitedForThenSent) {
  startDevice();
  const std::string whole = readFileText(dataFile("zs_every_record.zs"));
  const size_t cut = whole.find("L 1000 1000\n#");
  const auto path = folder / "growing.zs";
  writeFileBytes(path, bytes_t(whole.begin(), whole.begin() + static_cast<long>(cut)));
  ASSERT_TRUE(device->sendFile(path.wstring(), 2, 0, L"/models/g.qvm", 1, 1999, 0, 0, L"ann"));
  ASSERT_TRUE(waitUntil([&] { return emulator->jobState().blocksTaken == 1; }));
  const int replies = device->getCounters().repliesReceived;
  ASSERT_TRUE(waitUntil([&] { return device->getCounters().repliesReceived > replies + 5; }));
  EXPECT_EQ(emulator->jobState().blocksTaken, 1);
  EXPECT_TRUE(device->hasFileSender());
  appendFileBytes(path, bytes_t(whole.begin() + static_cast<long>(cut), whole.end()));
  ASSERT_TRUE(waitUntil([&] { return device->filesDone > 0; }));
  EXPECT_EQ(emulator->jobState().blocksTaken, 3);
}

// The link server stops while the machine builds and waits for more of the job; a new one
// finds the model on the machine, has it sliced again from the next layer and sends the rest
// without a new header.
TEST_F(masterDeviceTest, HostResumeStartsWhereTheMachineStopped) {
  ASSERT_NO_FATAL_FAILURE(sendFourLayersOfTowerThenStop(towerSource()));
  startDevice();
  ASSERT_TRUE(waitUntil([&] { return device->getHostResume().layer > 0; }));
  const int layer = device->getHostResume().layer;
  EXPECT_EQ(layer, 5);
  EXPECT_NE(device->getMachineLogData(100000).find(L"MASTER-DEVICE: Preparing to do host model resume from layer 5 at "),
            std::wstring::npos);
  ASSERT_TRUE(waitUntil([&] {
    return device->getMachineLogData(100000).find(L"MASTER-DEVICE: Slicer server has been called.") != std::wstring::npos;
  }));

  // What the slicing server hands back: the model from layer 5 on.
  const auto rest = folder / "tower_resumed.zs";
  const std::string restText = kTowerHeader + layersText(5, 6) + "$\n";
  writeFileBytes(rest, bytes_t(restText.begin(), restText.end()));
  const size_t logged = emulatorLog().size();
  ASSERT_TRUE(device->sendFile(rest.wstring(), 2, 0, towerSource(), layer, 1999, 0, 0, L"ann"));
  EXPECT_NE(device->getMachineLogData(100000).find(L"MASTER-DEVICE: Resuming file send after failure in host."),
            std::wstring::npos);
  ASSERT_TRUE(waitUntil([&] { return device->filesDone > 0; }, 30000));
  const std::string resumedLog = emulatorLog().substr(logged);
  EXPECT_NE(resumedLog.find("continue held model (116)"), std::string::npos);
  EXPECT_EQ(resumedLog.find("job header (112)"), std::string::npos);
  EXPECT_EQ(emulator->jobState().layersReceived, 6);
  deleteRegistryValue(kQvViewKey, kSlicerAppValue, HKEY_LOCAL_MACHINE);
}

// A job file sent as it is, whose source only names its model: no slicing server can slice
// the rest from it, so the machine ends the model instead of waiting for ever.
TEST_F(masterDeviceTest, HostResumeOfASourceThatIsNoFileEndsTheModel) {
  ASSERT_NO_FATAL_FAILURE(sendFourLayersOfTowerThenStop(L"tower"));
  startDevice();
  ASSERT_TRUE(waitUntil([&] {
    return device->getMachineLogData(100000).find(L"The model cannot be resumed from layer 5") != std::wstring::npos;
  })) << device->getMachineLogData(100000);
  EXPECT_NE(device->getMachineLogData(100000).find(L"MASTER-DEVICE: Machine's model tower was sent from tower, which "
                                                   L"is no file to slice it from"),
            std::wstring::npos);
  EXPECT_EQ(device->getMachineLogData(100000).find(L"Slicer server has been called"), std::wstring::npos);
  ASSERT_TRUE(waitUntil([&] { return device->getQueue().empty(); }, 30000));
  deleteRegistryValue(kQvViewKey, kSlicerAppValue, HKEY_LOCAL_MACHINE);
}

// The machine lost its model while the host was away. The new host finds the lost model in
// the machine's model record, has it sliced again from the machine's layer, and sends the
// rest as a job of its own; a job of another model meanwhile is only queued behind it.
TEST_F(masterDeviceTest, MachineResumeSendsTheRestOfTheLostModel) {
  ASSERT_NO_FATAL_FAILURE(sendFourLayersOfTowerThenStop(towerSource()));
  ASSERT_TRUE(emulator->applyFault("lostmodel 3 200000 tower"));
  startDevice();
  ASSERT_TRUE(waitUntil([&] { return device->getMachineResume().layer > 0; }));
  EXPECT_EQ(device->getMachineResume().layer, 3);
  EXPECT_EQ(device->getMachineResume().height, 200000);
  EXPECT_EQ(device->getHostResume().layer, 0);
  EXPECT_NE(device->getMachineLogData(100000).find(
                L"MASTER-DEVICE: Preparing to do machine model resume from layer 3 at "),
            std::wstring::npos);
  ASSERT_TRUE(waitUntil([&] {
    return device->getMachineLogData(100000).find(L"MASTER-DEVICE: Slicer server has been called.") != std::wstring::npos;
  }));

  // Same first layer, another model: an ordinary job, and nothing starts while the resume waits.
  ASSERT_TRUE(device->sendFile(jobFile("other.zs"), 2, 0, L"/models/other.qvm", 3, 1999, 0, 0, L"bob"));
  EXPECT_NE(device->getMachineLogData(100000).find(
                L"MASTER-DEVICE: While waiting for resumed model, received another model: /models/other.qvm"),
            std::wstring::npos);
  const int replies = device->getCounters().repliesReceived;
  ASSERT_TRUE(waitUntil([&] { return device->getCounters().repliesReceived > replies + 5; }));
  EXPECT_FALSE(device->hasFileSender());
  EXPECT_FALSE(emulator->jobState().headerHeld);

  const auto rest = folder / "tower_resumed.zs";
  const std::string restText = kTowerHeader + layersText(3, 6) + "$\n";
  writeFileBytes(rest, bytes_t(restText.begin(), restText.end()));
  ASSERT_TRUE(device->sendFile(rest.wstring(), 2, 0, towerSource(), 3, 1999, 0, 0, L"ann"));
  EXPECT_NE(device->getMachineLogData(100000).find(L"MASTER-DEVICE: Resuming model after failure in machine.\r\n"),
            std::wstring::npos);
  EXPECT_EQ(device->getMachineResume().layer, 0);
  const std::vector<fileSendParams_t> queue = device->getQueue();
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue[0].jobFilePath, rest.wstring());
  EXPECT_EQ(queue[1].sourceModelFile, L"/models/other.qvm");

  // The rest goes to the machine as a new model from the resume layer on.
  ASSERT_TRUE(waitUntil([&] { return emulator->jobState().fileComplete; }, 30000));
  EXPECT_EQ(emulator->jobState().firstLayer, 3);
  EXPECT_EQ(emulator->jobState().layersReceived, 4);
  deleteRegistryValue(kQvViewKey, kSlicerAppValue, HKEY_LOCAL_MACHINE);
}

// A machine without a model has nothing to resume and no model to compare.
TEST_F(masterDeviceTest, AnIdleMachineHasNothingToResume) {
  startDevice();
  uint32_t notices = 0;
  ASSERT_TRUE(waitUntil([&] { return ((notices |= device->takeNotices()) & noticeModelInfo) != 0; }));
  const int replies = device->getCounters().repliesReceived;
  ASSERT_TRUE(waitUntil([&] { return device->getCounters().repliesReceived > replies + 5; }));
  EXPECT_EQ(device->getMachineResume().layer, 0);
  EXPECT_EQ(device->getMachineLogData(100000).find(L"Preparing to do"), std::wstring::npos);
  EXPECT_EQ(device->getMachineLogData(100000).find(L"Machine's model is"), std::wstring::npos);
  EXPECT_TRUE(device->getQueue().empty());
}

// Before firmware 2000 the machine cannot take a model back: a lost model only heads the queue.
TEST_F(masterDeviceTest, OlderFirmwareNeverResumes) {
  startEmulator(1990);
  ASSERT_TRUE(emulator->applyFault("lostmodel 3 200000 tower"));
  startDevice();
  ASSERT_TRUE(waitUntil([&] { return device->getQueue().size() == 1; }));
  EXPECT_EQ(device->getQueue()[0].jobFilePath, L"tower");
  EXPECT_EQ(device->getQueue()[0].waiting, 0);
  EXPECT_EQ(device->getMachineResume().layer, 0);
  EXPECT_EQ(device->getHostResume().layer, 0);
  EXPECT_EQ(device->getMachineLogData(100000).find(L"Preparing to do"), std::wstring::npos);
}

TEST_F(masterDeviceTest, WaitForDeviceEndsWhenTheDeviceComesBack) {
  // Not started: the test thread stands in for the device thread that lost its device.
  emulatedMaster_t waiting(emulator->port(), folder / "base");
  waiting.clearDeviceChanged();
  std::atomic<bool> returned{false};
  std::thread transport([&] {
    waiting.waitForDevice();
    returned = true;
  });
  ASSERT_TRUE(waitUntil([&] { return waiting.isWaitingForDevice(); }));
  EXPECT_FALSE(returned);
  waiting.setDeviceChanged();
  ASSERT_TRUE(waitUntil([&] { return returned.load(); }));
  transport.join();
  EXPECT_FALSE(waiting.isWaitingForDevice());
}

TEST_F(masterDeviceTest, FactoryParametersAreTheMachinesCurrentOnes) {
  startDevice();
  const std::filesystem::path settings(device->getMachineFolders().getSettingsFolder());
  ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(settings / "MachineParameters.txt"); }));
  device->saveAsFactoryParameters();
  parameterWords_t words{};
  device->copyNVM(reinterpret_cast<uint8_t*>(words.data()));
  // The first 1520 bytes stand again from word 384 on; no parameter counts as opened.
  for (int i = 0; i < 380; ++i) ASSERT_EQ(words[static_cast<size_t>(384 + i)], words[static_cast<size_t>(i)]) << i;
  for (int i = 764; i < 768; ++i) EXPECT_EQ(words[static_cast<size_t>(i)], 0);
  parameterWords_t factory{};
  EXPECT_EQ(device->readParametersFile((settings / "Factory_Parameters.txt").wstring(), &factory).find(
                L"not a parameters file"),
            std::wstring::npos);
  EXPECT_EQ(factory[17], words[17]);
}

TEST_F(masterDeviceTest, JobsStartOnlyWhileTheMachineIsReadyOrAsleep) {
  startDevice();
  ASSERT_TRUE(emulator->applyFault("mode 2"));
  ASSERT_TRUE(waitUntil([&] { return device->getMachineMode() == 2; }));
  ASSERT_TRUE(device->sendFile(jobFile("a.zs"), 2, 0, L"/models/a.qvm", 1, 1999, 0, 0, L"ann"));
  const int replies = device->getCounters().repliesReceived;
  ASSERT_TRUE(waitUntil([&] { return device->getCounters().repliesReceived > replies + 10; }));
  EXPECT_FALSE(device->hasFileSender());
  EXPECT_EQ(emulatorLog().find("job header (112)"), std::string::npos);
  ASSERT_TRUE(emulator->applyFault("mode 6"));
  ASSERT_TRUE(waitUntil([&] { return emulator->jobState().modelName == "cube"; }));
}

TEST_F(masterDeviceTest, RefusedJobsGoToTheErrorHistories) {
  startDevice();
  struct refusal_t {
    const char* fault;
    int status;
    const wchar_t* text;
  };
  for (const refusal_t& r : {refusal_t{"ack 5 header", 5, L"File header was rejected by the machine."},
                             refusal_t{"ack 4 block 1", 4, L"Bad block was received by the machine."},
                             refusal_t{"ack 7 block 0", 7, L"Machine has received blocks without file header."}}) {
    SCOPED_TRACE(r.fault);
    const size_t before = device->getErrorHistories().size();
    device->takeNotices();
    ASSERT_TRUE(emulator->applyFault(r.fault));
    ASSERT_TRUE(device->sendFile(jobFile("a.zs"), 2, 0, L"/models/a.qvm", 1, 1999, 0, 0, L"ann"));
    ASSERT_TRUE(waitUntil([&] { return device->getErrorHistories().size() == before + 1; }));
    const errorHistory_t entry = device->getErrorHistories().back();
    EXPECT_EQ(entry.errorCode, r.status);
    EXPECT_EQ(entry.errorText.rfind(r.text, 0), 0u);
    EXPECT_EQ(entry.modelName, L"cube");
    // The notice follows the entry.
    uint32_t notices = 0;
    EXPECT_TRUE(waitUntil([&] { return ((notices |= device->takeNotices()) & noticeErrorHistory) != 0; }));
    // The refused job leaves the queue once the machine is ready again.
    ASSERT_TRUE(waitUntil([&] { return device->getQueue().empty() && !device->hasFileSender(); }, 30000));
  }
}

TEST_F(masterDeviceTest, EstimatesFollowTheQueue) {
  startDevice();
  EXPECT_EQ(device->totalQueueTime(), 0);
  ASSERT_TRUE(queueLaterJob("a.zs"));
  // Four layers of 120 s by the job's header.
  EXPECT_EQ(device->totalQueueTime(), 480);
  ASSERT_TRUE(queueLaterJob("b.zs"));
  EXPECT_EQ(device->totalQueueTime(), 960);
  ASSERT_TRUE(device->removeFromQueue(L"ann", 1, false));
  EXPECT_EQ(device->totalQueueTime(), 480);
  EXPECT_FALSE(device->removeFromQueue(L"bob", 2, false));
}

TEST_F(masterDeviceTest, ErrorHistoriesKeepTheLastTen) {
  startDevice();
  for (int code = 1; code <= 11; ++code) {
    ASSERT_TRUE(emulator->applyFault("error " + std::to_string(code) + " fault number " + std::to_string(code)));
    ASSERT_TRUE(waitUntil([&] {
      const auto histories = device->getErrorHistories();
      return !histories.empty() && histories.back().errorCode == code;
    })) << code;
  }
  const std::vector<errorHistory_t> histories = device->getErrorHistories();
  ASSERT_EQ(histories.size(), 10u);
  EXPECT_EQ(histories.front().errorCode, 2);
  EXPECT_EQ(histories.back().errorText, L"fault number 11");
  EXPECT_EQ(histories.back().machineNumber, 7007);
  EXPECT_EQ(device->getLastErrorHistory().errorCode, 11);
}

TEST_F(masterDeviceTest, AThirtyThirdJobIsRefused) {
  startDevice();
  for (int i = 0; i < 32; ++i) ASSERT_TRUE(queueLaterJob("j" + std::to_string(i) + ".zs")) << i;
  EXPECT_FALSE(queueLaterJob("last.zs"));
  EXPECT_EQ(device->getQueue().size(), 32u);
}

TEST_F(masterDeviceTest, UnreadableQueueFileStartsAnEmptyQueue) {
  const auto settings = folder / "base" / "7007" / "Settings";
  std::filesystem::create_directories(settings);
  writeFileBytes(settings / "queueFile.txt", {0x05, 0x00, 0x00});
  startDevice();
  EXPECT_TRUE(device->getQueue().empty());
  EXPECT_TRUE(std::filesystem::exists(settings / "queueFile.txt.bad"));
  EXPECT_NE(device->getMachineLogData(100000).find(L"The queue file could not be read"), std::wstring::npos);
}

// A model request still waiting when a job's header is queued goes out before the header and
// is answered without the new model: the sender's own request after the header must stay.
TEST_F(masterDeviceTest, TheModelRequestAfterAJobHeaderIsQueuedEvenWhenOneWaits) {
  device = std::make_unique<emulatedMaster_t>(emulator->port(), folder / "base");
  device->pollStatus();
  device->requestLayerRecords();
  messageBuffer_t header(8);
  header.appendByte(5);
  device->queueFileCommand(cmdModelHeader, &header);
  device->queueFileCommand(cmdRequestLayerRecords, nullptr);
  messageBuffer_t layers(12);
  layers.appendShort(1);
  device->queueFileCommand(cmdJobLayers, &layers);
  EXPECT_EQ(device->takeQueuedCodes(),
            (std::vector<int>{cmdStatusRequest, cmdRequestLayerRecords, cmdModelHeader, cmdRequestLayerRecords,
                              cmdJobLayers}));
}

// An error of the machine while it builds: a report line and, when the user asks for it, the
// error-history file.
TEST_F(masterDeviceTest, AnErrorWhileBuildingGoesToTheReportAndTheHistoryFile) {
  ASSERT_TRUE(setRegistryInt(kQvmCommKey, kSaveErrorHistoriesValue, 1));
  const auto job = folder / "tower.zs";
  const std::string firstPart = kTowerHeader + layersText(1, 4);
  writeFileBytes(job, bytes_t(firstPart.begin(), firstPart.end()));
  startDevice();
  ASSERT_TRUE(device->sendFile(job.wstring(), 2, 0, L"/models/tower.qvm", 1, 1999, 0, 0, L"ann"));
  ASSERT_TRUE(waitUntil([&] { return emulator->jobState().modelActive && device->isModelActive(); }));
  // The entry names the model the machine reports, which its model record brings a little later.
  ASSERT_TRUE(waitUntil([&] { return device->getHostModelInfo().getModelName() == L"tower"; })) << emulatorLog();
  ASSERT_TRUE(emulator->applyFault("error 28 door jam"));
  ASSERT_TRUE(waitUntil([&] {
    return readFileText(device->getMachineFolders().getMachineReportPath()).find(", Machine Error: ") !=
           std::string::npos;
  }));
  const std::string report = readFileText(device->getMachineFolders().getMachineReportPath());
  const size_t line = report.find("Layer #");
  ASSERT_NE(line, std::string::npos);
  EXPECT_NE(report.find(" - door jam\r\n", line), std::string::npos) << report;
  const errorHistory_t entry = device->getErrorHistories().back();
  EXPECT_EQ(entry.errorCode, 28);
  EXPECT_EQ(entry.modelName, L"tower");
  EXPECT_TRUE(std::filesystem::exists(qvplatform::utf8FromWide(entry.filePath))) << qvplatform::utf8FromWide(entry.filePath);
}

// The header was taken, then the machine dropped the job: it no longer waits for the file,
// so the send ends with the step's line.
TEST_F(masterDeviceTest, TheSendEndsWhenTheMachineNoLongerWaitsForTheFile) {
  const auto job = folder / "header_only.zs";
  writeFileBytes(job, bytes_t(kTowerHeader.begin(), kTowerHeader.end()));
  startDevice();
  ASSERT_TRUE(device->sendFile(job.wstring(), 2, 0, L"/models/tower.qvm", 1, 1999, 0, 0, L"ann"));
  ASSERT_TRUE(waitUntil([&] { return device->hasFileSender() && emulator->jobState().headerHeld; }));
  ASSERT_TRUE(waitUntil([&] { return device->getMachineStatus().getWaitingLayer() != -1; }));
  device->sendCommand(114);  // the machine drops a job whose build has not started
  ASSERT_TRUE(waitUntil([&] { return !device->hasFileSender(); }));
  EXPECT_NE(device->getMachineLogData(100000).find(
                L"MASTER-DEVICE: Problem detected in file-send: header is sent, but machine is not waiting for file.\r\n"),
            std::wstring::npos);
}

// The machine ended the model while its file was still being sent: the send ends.
TEST_F(masterDeviceTest, AModelEndedBeforeItsFileEndsTheSend) {
  const auto job = folder / "tower.zs";
  const std::string firstPart = kTowerHeader + layersText(1, 4);
  writeFileBytes(job, bytes_t(firstPart.begin(), firstPart.end()));
  startDevice();
  ASSERT_TRUE(device->sendFile(job.wstring(), 2, 0, L"/models/tower.qvm", 1, 1999, 0, 0, L"ann"));
  ASSERT_TRUE(waitUntil([&] { return emulator->jobState().blocksTaken == 4 && emulator->jobState().modelActive; }));
  ASSERT_TRUE(emulator->applyFault("modelend"));
  ASSERT_TRUE(waitUntil([&] { return !device->hasFileSender(); }));
  EXPECT_NE(device->getMachineLogData(100000).find(
                L"MASTER-DEVICE: End model reached before file send is complete. Aborting file send.\r\n"),
            std::wstring::npos);
}

// A status reply of the other kind: the device reconnects and goes on.
TEST_F(masterDeviceTest, AReplyOutOfStepReconnectsTheDevice) {
  startDevice();
  const int connections = emulator->connectionsAccepted();
  ASSERT_TRUE(emulator->applyFault("outofstep"));
  ASSERT_TRUE(waitUntil([&] {
    return device->getMachineLogData(100000).find(
               L"MASTER-DEVICE: Re-connecting device due to synchronization problem.\r\n") != std::wstring::npos;
  }));
  ASSERT_TRUE(waitUntil([&] { return emulator->connectionsAccepted() > connections; }));
  const int replies = device->getCounters().repliesReceived;
  EXPECT_TRUE(waitUntil([&] { return device->isConnected() && device->getCounters().repliesReceived > replies + 3; }));
}
