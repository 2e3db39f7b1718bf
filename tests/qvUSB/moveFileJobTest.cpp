#include "moveFileJob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>

#include "emulatorProcess.h"
#include "fileUtilities.h"
#include "peerShares.h"
#include "peerStandIn.h"
#include "printerEmulator.h"
#include "qvmEmuComm.h"
#include "qvmMasterManager.h"
#include "registryValues.h"
#include "senderTestSupport.h"
#include "sharedNames.h"
#include "testEnvironment.h"
#include "testPorts.h"
#include "textEncoding.h"
#include "waitUntil.h"

using namespace qvtest;
namespace fs = std::filesystem;

namespace {

// A printer of an emulator of its own, with its machine number.
struct printer_t {
  // Leaves started false when the emulator does not start or the device is not ready in time. In
  // the first case there is no device at all, so callers must check started before they use it.
  printer_t(int32_t machineNumber, const fs::path& folder) {
    emulatorOptions_t options;
    // Port 0 lets the system pick a free one, so several emulators can run side by side; the
    // device asks for the chosen port below.
    options.port = 0;
    options.machine.machineNumber = machineNumber;
    options.machine.secondsPerLayer = 0.05;
    options.logPath = (folder / ("emulator" + std::to_string(machineNumber) + ".log")).string();
    emulator = std::make_unique<printerEmulator_t>(options);
    std::string problem;
    started = emulator->start(&problem);
    if (!started) return;
    device = std::make_unique<qvmEmuComm_t>(nullptr, nullptr, emulator->port(), L"127.0.0.1",
                                            qvplatform::sharedCriticalSection_t(), getBaseFolder());
    // Being connected is not enough. The machine number must have arrived, because targets are
    // matched against it, and the log must be open, because one test reads a message from it.
    started = device->start() && waitUntil([&] {
                return device->isConnected() && device->getMachineNumber() == machineNumber &&
                       device->getMachineLogData(100) != L"Machine log file is not open";
              }, 20000);
  }
  // The device goes before the emulator it is connected to, and its thread is stopped before it is
  // destroyed. It may be null when the constructor gave up early.
  ~printer_t() {
    if (device) device->stopThread();
    device.reset();
    emulator.reset();
  }
  std::vector<int32_t> ids() const {
    std::vector<int32_t> found;
    for (const fileSendParams_t& job : device->getQueue()) found.push_back(job.jobId);
    return found;
  }
  // Returns a copy of the job as it was when the queue was read, or nothing when the id is not in
  // the queue.
  std::optional<fileSendParams_t> job(int32_t id) const {
    for (const fileSendParams_t& job : device->getQueue())
      if (job.jobId == id) return job;
    return std::nullopt;
  }

  bool started = false;
  std::unique_ptr<printerEmulator_t> emulator;
  std::unique_ptr<qvmEmuComm_t> device;
};

// A second loopback address: it stays on this computer but differs from the host name that stands
// for it, so the move takes the way to a peer.
constexpr const wchar_t* peerHost = L"127.0.0.2";

// Each test gets a fresh source printer, number 101, and starts the local target 202 or the peer's
// 303 when it needs them.
struct moveFileJobTest : ::testing::Test {
  void SetUp() override {
    folder = makeScratchDir("move");
    fs::create_directories(qvplatform::utf8FromWide(getShareFolder()));
    source = std::make_unique<printer_t>(101, folder);
    ASSERT_TRUE(source->started);
    context.findDevice = [this](const machineHostIDname_t& target) -> qvmMasterDev_t* {
      for (printer_t* p : {source.get(), local.get()})
        if (p && p->device->isSameMachine(target)) return p->device.get();
      return nullptr;
    };
    context.answerWaitMs = 1500;
  }
  void TearDown() override {
    standIn.reset();
    local.reset();
    source.reset();
  }
  void startLocalPrinter() {
    local = std::make_unique<printer_t>(202, folder);
    ASSERT_TRUE(local->started);
  }
  // The peer's printer, reached through a stand-in for its link server on 127.0.0.2, whose
  // share is mounted here as a folder named in the peers' setting. Its port is held for the
  // test: once the stand-in is gone, nothing answers there.
  void startPeer(peerStandIn_t::behaviour_t behaviour = {}) {
    peerPrinter = std::make_unique<printer_t>(303, folder);
    ASSERT_TRUE(peerPrinter->started);
    peerShare = folder / "peer_share";
    fs::create_directories(peerShare);
    // Ties the peer's host name to the folder where its share is mounted. A host without such an
    // entry is no peer, as a test below shows.
    ASSERT_TRUE(setRegistryString(kPeerSharesKey, peerHost, peerShare.wstring()));
    qvmMasterDev_t& device = *peerPrinter->device;
    peerStandIn_t::printer_t printer;
    printer.machineNumber = 303;
    printer.addJob = [&device](const fileSendParams_t& job) { return device.addFileToQueue(job, true); };
    printer.queue = [&device] { return device.getQueue(); };
    standIn = std::make_unique<peerStandIn_t>("127.0.0.2", peerHost, peerShare.wstring(), printer, behaviour);
    ASSERT_TRUE(standIn->start(unusedTestPort()));
    // The port is known just after the start. A runner is given the context when it is made, so
    // the tests start the peer before that.
    context.peerPort = standIn->port();
  }
  // Copies the data file once and returns its path. A later call with the same name gives the path
  // again and leaves the existing file alone, which lets the checks use it to name the expected
  // path.
  std::wstring jobFile(const std::string& name) {
    const fs::path path = folder / name;
    if (!fs::exists(path)) fs::copy_file(dataFile("zs_every_record.zs"), path);
    return path.wstring();
  }
  // Writes the data file up to a point before its end, so that the job counts as still being
  // written. The text searched for has to occur in the data file, since its position is used as
  // the cut without a check.
  std::wstring growingJobFile(const std::string& name) {
    const std::string whole = readFileText(dataFile("zs_every_record.zs"));
    const fs::path path = folder / name;
    writeFileBytes(path, bytes_t(whole.begin(), whole.begin() + static_cast<long>(whole.find("L 1000 1000\n#"))));
    return path.wstring();
  }
  // A job that waits for its start time, far ahead; its id.
  int32_t queueJob(printer_t& printer, const std::wstring& path, const std::wstring& owner = L"ann",
                   int32_t deleteAfterBuild = 0) {
    // About 28 hours ahead, so the printer does not begin to send the job while a test runs.
    const int32_t later = static_cast<int32_t>(std::time(nullptr)) + 100000;
    if (!printer.device->sendFile(path, 2, deleteAfterBuild, L"/models/part.qvm", 1, 1999, 0, later, owner))
      return 0;
    // A new job joins at the end of the queue, so the last id is its own. The 0 returned above for
    // a failure is never given out as a job id.
    return printer.ids().back();
  }
  // By default the request comes from ann, the owner that queueJob gives to jobs, on another
  // computer. Tests of rights change the client or where it sits.
  moveFileJob_t request(int32_t id, const std::wstring& host, int32_t machine, bool move,
                        const std::wstring& client = L"ann", bool localClient = false) {
    moveFileJob_t job;
    job.device = source->device.get();
    job.target = machineHostIDname_t(host, machine, L"", 0, 0);
    job.jobId = id;
    job.clientName = client;
    job.localClient = localClient;
    job.move = move;
    return job;
  }
  // Gives bare names, sorted because a directory is listed in no fixed order.
  std::vector<fs::path> filesIn(const fs::path& where) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(where)) found.push_back(entry.path().filename());
    std::sort(found.begin(), found.end());
    return found;
  }

  fs::path folder;
  fs::path peerShare;
  moveFileContext_t context;
  std::unique_ptr<printer_t> source;
  std::unique_ptr<printer_t> local;
  std::unique_ptr<printer_t> peerPrinter;
  // Declared after the peer's printer, so it is also destroyed before it if TearDown has not reset
  // it.
  std::unique_ptr<peerStandIn_t> standIn;
};

}  // namespace

TEST_F(moveFileJobTest, MoveToAPrinterOfThisComputerLeavesTheSourceQueue) {
  startLocalPrinter();
  const int32_t kept = queueJob(*source, jobFile("a.zs"));
  const int32_t moved = queueJob(*source, jobFile("b.zs"));
  // The pause gives the move something to clear; without it, the checks for no pause on arrival
  // would prove nothing.
  ASSERT_EQ(source->device->pauseQueue(L"ann", moved), true);
  EXPECT_EQ(moveFileToMachine(request(moved, loopbackHostName, 202, true), context), moveOutcome_t::done);
  EXPECT_EQ(source->ids(), std::vector<int32_t>{kept});
  ASSERT_EQ(local->device->getQueue().size(), 1u);
  const fileSendParams_t arrived = local->device->getQueue().front();
  EXPECT_EQ(arrived.jobFilePath, jobFile("b.zs"));
  EXPECT_EQ(arrived.owner, L"ann");
  // It starts afresh there: no pause, waiting to be sent.
  EXPECT_EQ(arrived.pauseTime, 0);
  EXPECT_EQ(arrived.pausingUser, L"");
  EXPECT_EQ(arrived.waiting, 1);
}

TEST_F(moveFileJobTest, CopyToAPrinterOfThisComputerLeavesBoth) {
  startLocalPrinter();
  const int32_t id = queueJob(*source, jobFile("a.zs"));
  // An empty host name also means this computer. The copy is asked for by bob, who does not own
  // the job, and both jobs then share one file.
  EXPECT_EQ(moveFileToMachine(request(id, L"", 202, false, L"bob"), context), moveOutcome_t::done);
  EXPECT_EQ(source->ids(), std::vector<int32_t>{id});
  ASSERT_EQ(local->device->getQueue().size(), 1u);
  EXPECT_EQ(local->device->getQueue().front().jobFilePath, jobFile("a.zs"));
}

TEST_F(moveFileJobTest, CopyOfAJobDeletedAfterItsBuildGetsAFileOfItsOwn) {
  startLocalPrinter();
  const fs::path share = qvplatform::utf8FromWide(getShareFolder());
  fs::copy_file(dataFile("zs_every_record.zs"), share / "a.zs");
  // The last argument has the file deleted after the build. If both jobs named the same file, the
  // printer that finished first would take it from the other.
  const int32_t id = queueJob(*source, (share / "a.zs").wstring(), L"ann", 1);
  EXPECT_EQ(moveFileToMachine(request(id, loopbackHostName, 202, false), context), moveOutcome_t::done);
  // The name is taken by the original, which is never overwritten.
  EXPECT_EQ(local->device->getQueue().front().jobFilePath, (share / "a_2.zs").wstring());
  EXPECT_EQ(readFileText(share / "a_2.zs"), readFileText(dataFile("zs_every_record.zs")));
  EXPECT_EQ(source->job(id)->jobFilePath, (share / "a.zs").wstring());
}

// Runs one request per row. Moving takes the job from its owner's queue and so needs ownership or
// a client on this computer; copying does not. A file still growing may be copied to a printer
// here but not moved, even by its owner.
TEST_F(moveFileJobTest, RightsAndStateDecideWhetherAJobMayGo) {
  startLocalPrinter();
  struct case_t {
    const char* what;
    bool growing;
    const wchar_t* client;
    bool localClient;
    bool move;
    moveOutcome_t outcome;
  } cases[] = {
      {"another user's job from another computer", false, L"bob", false, true, moveOutcome_t::refused},
      {"another user's job by a client of this computer", false, L"bob", true, true, moveOutcome_t::done},
      {"a copy needs no rights", false, L"bob", false, false, moveOutcome_t::done},
      {"a growing file is not moved", true, L"ann", true, true, moveOutcome_t::refused},
      {"a growing file is copied here", true, L"ann", false, false, moveOutcome_t::done},
  };
  int index = 0;
  for (const case_t& c : cases) {
    // The rows share both queues, and jobs of earlier rows stay in them. Each row therefore has
    // its own file name and compares the target's queue with its size just before.
    const std::string name = "case" + std::to_string(++index) + ".zs";
    const int32_t id = queueJob(*source, c.growing ? growingJobFile(name) : jobFile(name));
    ASSERT_NE(id, 0) << c.what;
    const size_t before = local->device->getQueue().size();
    EXPECT_EQ(moveFileToMachine(request(id, loopbackHostName, 202, c.move, c.client, c.localClient), context),
              c.outcome)
        << c.what;
    const bool went = c.outcome == moveOutcome_t::done;
    EXPECT_EQ(local->device->getQueue().size(), before + (went ? 1 : 0)) << c.what;
    // The job has left the source just when the request succeeded and was a move. A successful
    // copy and a refused move both leave it there.
    EXPECT_EQ(source->job(id).has_value(), !(went && c.move)) << c.what;
  }
}

TEST_F(moveFileJobTest, TheJobBeingSentStaysAndAMoveToItsOwnPrinterDoesNothing) {
  startLocalPrinter();
  const int32_t id = queueJob(*source, jobFile("a.zs"));
  source->device->changeQueue([](masterJobQueue_t& queue) { queue.jobs().front().waiting = 0; });
  EXPECT_EQ(moveFileToMachine(request(id, loopbackHostName, 202, true), context), moveOutcome_t::refused);
  // Set back to waiting, so that the second refusal comes from the target being the job's own
  // printer and not from its being sent.
  source->device->changeQueue([](masterJobQueue_t& queue) { queue.jobs().front().waiting = 1; });
  EXPECT_EQ(moveFileToMachine(request(id, loopbackHostName, 101, true), context), moveOutcome_t::refused);
  EXPECT_EQ(source->ids(), std::vector<int32_t>{id});
  EXPECT_TRUE(local->device->getQueue().empty());
}

TEST_F(moveFileJobTest, AMoveThatFindsNoPrinterPutsTheJobBackAtTheEnd) {
  const int32_t first = queueJob(*source, jobFile("a.zs"));
  const int32_t second = queueJob(*source, jobFile("b.zs"));
  // No printer has number 999. This is found out after the job was taken from the queue, so it
  // comes back behind the second one instead of keeping its place.
  EXPECT_EQ(moveFileToMachine(request(first, loopbackHostName, 999, true), context), moveOutcome_t::rolledBack);
  EXPECT_EQ(source->ids(), (std::vector<int32_t>{second, first}));
}

TEST_F(moveFileJobTest, AMoveThatThrowsIsLoggedAndPutsTheJobBack) {
  const int32_t first = queueJob(*source, jobFile("a.zs"));
  const int32_t second = queueJob(*source, jobFile("b.zs"));
  // The message carries an escape character, which could control a terminal showing the log. The
  // log must spell it out as the text \x1b.
  context.findDevice = [](const machineHostIDname_t&) -> qvmMasterDev_t* { throw std::runtime_error("no memory\x1b[2J"); };
  moveFileJobs_t moves(context);
  ASSERT_TRUE(moves.start(request(first, loopbackHostName, 202, true)));
  // The move runs on another thread, so the queue and the log are read after it has ended.
  ASSERT_TRUE(waitUntil([&] { return moves.runningCount() == 0; }));
  EXPECT_EQ(source->ids(), (std::vector<int32_t>{second, first}));
  const std::wstring log = source->device->getMachineLogData(100000);
  EXPECT_NE(log.find(L"MASTER-DEVICE: Moving job " + std::to_wstring(first) + L" failed: no memory\\x1b[2J."),
            std::wstring::npos)
      << qvplatform::utf8FromWide(log);
}

TEST_F(moveFileJobTest, MoveToAPeerCopiesTheFileIntoItsShareAndHandsTheJobOver) {
  startPeer();
  const int32_t id = queueJob(*source, jobFile("a.zs"));
  EXPECT_EQ(moveFileToMachine(request(id, peerHost, 303, true), context), moveOutcome_t::done);
  EXPECT_TRUE(source->ids().empty());
  EXPECT_EQ(filesIn(peerShare), std::vector<fs::path>{"a.zs"});
  ASSERT_EQ(peerPrinter->device->getQueue().size(), 1u);
  const fileSendParams_t arrived = peerPrinter->device->getQueue().front();
  EXPECT_EQ(arrived.jobFilePath, (peerShare / "a.zs").wstring());
  // The job was queued without this flag. The copy in the peer's share was made for this job
  // alone, so it has to go after the build.
  EXPECT_EQ(arrived.deleteAfterBuild, 1);
  EXPECT_EQ(arrived.owner, L"ann");
  // The peer was told the job by its share's name and greeted as a view-only client.
  EXPECT_EQ(standIn->receivedPaths(), std::vector<std::wstring>{L"\\\\127.0.0.2/QVM_SHARE/a.zs"});
  EXPECT_EQ(standIn->connectKeywords(), std::vector<std::wstring>{L"QVMnormalConnect"});
  // The source file was not the link server's to delete.
  EXPECT_TRUE(fs::exists(folder / "a.zs"));
}

// The file was to be deleted after the build, but the source printer will no longer build it. The
// move has to remove it once the peer has the job and its copy.
TEST_F(moveFileJobTest, MoveOfAJobDeletedAfterItsBuildTakesItsFileAlong) {
  startPeer();
  fs::copy_file(dataFile("zs_every_record.zs"), peerShare / "a.zs");  // the name is taken there
  const int32_t id = queueJob(*source, jobFile("a.zs"), L"ann", 1);
  EXPECT_EQ(moveFileToMachine(request(id, peerHost, 303, true), context), moveOutcome_t::done);
  EXPECT_EQ(filesIn(peerShare), (std::vector<fs::path>{"a.zs", "a_2.zs"}));
  EXPECT_FALSE(fs::exists(folder / "a.zs"));
}

TEST_F(moveFileJobTest, APeerShareWithoutAFreeNameFailsTheMoveAndKeepsItsFiles) {
  startPeer();
  // a.zs and a_2.zs up to a_199.zs: every name the move may give is taken.
  writeFileBytes(peerShare / "a.zs", bytes_t{'x'});
  // Together with a.zs this makes 199 files: the plain name and the numbers 2 to 199.
  for (int i = 2; i < 200; ++i) writeFileBytes(peerShare / ("a_" + std::to_string(i) + ".zs"), bytes_t{'x'});
  const int32_t id = queueJob(*source, jobFile("a.zs"));
  EXPECT_EQ(moveFileToMachine(request(id, peerHost, 303, true), context), moveOutcome_t::rolledBack);
  EXPECT_EQ(source->ids(), std::vector<int32_t>{id});
  EXPECT_EQ(filesIn(peerShare).size(), 199u);
  EXPECT_EQ(readFileText(peerShare / "a.zs"), "x");
  // The copy fails before the peer is contacted, so the peer never hears of the job.
  EXPECT_EQ(standIn->connectionCount(), 0);
}

TEST_F(moveFileJobTest, CopyToAPeerLeavesBothAndAGrowingFileStays) {
  startPeer();
  const int32_t id = queueJob(*source, jobFile("a.zs"));
  const int32_t growing = queueJob(*source, growingJobFile("g.zs"));
  EXPECT_EQ(moveFileToMachine(request(id, peerHost, 303, false, L"bob"), context), moveOutcome_t::done);
  // A growing file may be copied to a printer here, where both jobs can read the same file. A peer
  // would get a copy of the part written so far, so it is refused, and refusing leaves no partial
  // file in the share.
  EXPECT_EQ(moveFileToMachine(request(growing, peerHost, 303, false), context), moveOutcome_t::refused);
  EXPECT_EQ(source->ids(), (std::vector<int32_t>{id, growing}));
  EXPECT_EQ(peerPrinter->device->getQueue().size(), 1u);
  EXPECT_EQ(filesIn(peerShare), std::vector<fs::path>{"a.zs"});
}

// The copy is made before the peer is asked, so a refusal has to undo both steps: the job returns
// to the end of the source queue and the copy leaves the share. The original file is not touched.
TEST_F(moveFileJobTest, AFullPeerQueueSendsTheJobBackAndTheCopyIsRemoved) {
  peerStandIn_t::behaviour_t behaviour;
  behaviour.refuseJobs = true;
  startPeer(behaviour);
  const int32_t first = queueJob(*source, jobFile("a.zs"));
  const int32_t second = queueJob(*source, jobFile("b.zs"));
  EXPECT_EQ(moveFileToMachine(request(first, peerHost, 303, true), context), moveOutcome_t::rolledBack);
  EXPECT_EQ(source->ids(), (std::vector<int32_t>{second, first}));
  EXPECT_TRUE(filesIn(peerShare).empty());
  EXPECT_TRUE(fs::exists(folder / "a.zs"));
}

TEST_F(moveFileJobTest, APeerThatAnswersAfterTheWaitKeepsItsJobAndItsFile) {
  peerStandIn_t::behaviour_t behaviour;
  // The wait is 1,500 ms, so the answer comes too late to be read as a yes.
  behaviour.answerDelayMs = 4000;  // past the wait
  startPeer(behaviour);
  const int32_t id = queueJob(*source, jobFile("a.zs"));
  // No answer in time does not mean the job was not taken. The move asks for the peer's queue and
  // finds the job there, so it counts as done. Rolling back would print the job twice and delete
  // the file the peer needs.
  EXPECT_EQ(moveFileToMachine(request(id, peerHost, 303, true), context), moveOutcome_t::done);
  EXPECT_TRUE(source->ids().empty());
  EXPECT_EQ(peerPrinter->device->getQueue().size(), 1u);
  EXPECT_EQ(filesIn(peerShare), std::vector<fs::path>{"a.zs"});
  EXPECT_GE(standIn->queueQueries(), 1);
}

// Here too the wait runs out, but nothing shows that the peer has the job. The move is undone: the
// job returns and the copy is removed.
TEST_F(moveFileJobTest, APeerThatNeverAnswersGetsNothing) {
  peerStandIn_t::behaviour_t behaviour;
  behaviour.silent = true;
  startPeer(behaviour);
  const int32_t id = queueJob(*source, jobFile("a.zs"));
  EXPECT_EQ(moveFileToMachine(request(id, peerHost, 303, true), context), moveOutcome_t::rolledBack);
  EXPECT_EQ(source->ids(), std::vector<int32_t>{id});
  EXPECT_TRUE(filesIn(peerShare).empty());
}

TEST_F(moveFileJobTest, AHostThatIsNoPeerIsRefused) {
  startPeer();
  const int32_t id = queueJob(*source, jobFile("a.zs"));
  for (const wchar_t* host : {L"127.0.0.3", L"elsewhere.invalid"}) {
    EXPECT_EQ(moveFileToMachine(request(id, host, 303, true), context), moveOutcome_t::refused) << host;
    EXPECT_EQ(moveFileToMachine(request(id, host, 303, false), context), moveOutcome_t::refused) << host;
  }
  EXPECT_EQ(source->ids(), std::vector<int32_t>{id});
  EXPECT_EQ(standIn->connectionCount(), 0);
}

TEST_F(moveFileJobTest, StoppingTheMovesEndsTheWaitAndPutsTheJobBack) {
  peerStandIn_t::behaviour_t behaviour;
  behaviour.silent = true;
  startPeer(behaviour);
  // Ten minutes, far longer than the test should take, so that stopAll and not the end of the wait
  // finishes the move.
  context.answerWaitMs = 600000;
  const int32_t id = queueJob(*source, jobFile("a.zs"));
  moveFileJobs_t moves(context);
  moves.start(request(id, peerHost, 303, true));
  // Stopping before the peer was contacted would not test the wait.
  ASSERT_TRUE(waitUntil([&] { return standIn->connectionCount() == 1; }));
  moves.stopAll();
  // stopAll comes back after the moves have ended and cleaned up, so the queue and the share can
  // be checked at once, without waiting.
  EXPECT_EQ(moves.runningCount(), 0u);
  EXPECT_EQ(source->ids(), std::vector<int32_t>{id});
  EXPECT_TRUE(filesIn(peerShare).empty());
}

TEST_F(moveFileJobTest, OnlySoManyMovesRunAtOnce) {
  peerStandIn_t::behaviour_t behaviour;
  behaviour.silent = true;
  startPeer(behaviour);
  context.answerWaitMs = 600000;
  std::vector<int32_t> ids;
  // One job more than may run at once; the last is the one refused.
  for (size_t i = 0; i <= moveFileJobs_t::maxRunningMoves; ++i)
    ids.push_back(queueJob(*source, jobFile("job" + std::to_string(i) + ".zs")));
  moveFileJobs_t moves(context);
  // The silent peer keeps these moves waiting, so none ends and frees its place before the extra
  // one is tried.
  for (size_t i = 0; i < moveFileJobs_t::maxRunningMoves; ++i) EXPECT_TRUE(moves.start(request(ids[i], peerHost, 303, true)));
  EXPECT_FALSE(moves.start(request(ids.back(), peerHost, 303, true)));
  EXPECT_EQ(moves.runningCount(), moveFileJobs_t::maxRunningMoves);
  ASSERT_TRUE(waitUntil([&] { return standIn->connectionCount() == static_cast<int>(moveFileJobs_t::maxRunningMoves); }));
  moves.stopAll();
  // The refused one never left the queue; the others came back.
  std::vector<int32_t> queued = source->ids();
  // The moves end on separate threads and put their jobs back in no fixed order. The ids were
  // given out in rising order, so the sorted queue can be compared with them directly.
  std::sort(queued.begin(), queued.end());
  EXPECT_EQ(queued, ids);
}

TEST_F(moveFileJobTest, MovesRunOnThreadsOfTheirOwn) {
  startLocalPrinter();
  const int32_t id = queueJob(*source, jobFile("a.zs"));
  moveFileJobs_t moves(context);
  moves.start(request(id, loopbackHostName, 202, true));
  // The job reaches the target's queue before the move has finished its work, so both conditions
  // are awaited before the source is checked.
  EXPECT_TRUE(waitUntil([&] { return local->device->getQueue().size() == 1 && moves.runningCount() == 0; }, 20000));
  EXPECT_TRUE(source->ids().empty());
}

TEST(LinkServerMoves, AJobMovesBetweenTwoPrintersOfOneManager) {
  const fs::path folder = makeScratchDir("manager");
  // Declared before the manager and so destroyed after it. The factory below refers to this map,
  // and the devices it makes connect to these emulators.
  std::map<std::wstring, std::unique_ptr<printerEmulator_t>> emulators;
  for (auto [address, machine] : {std::pair{L"first", 111}, std::pair{L"second", 222}}) {
    emulatorOptions_t options;
    options.port = 0;
    options.machine.machineNumber = machine;
    options.logPath = (folder / (std::to_string(machine) + ".log")).string();
    auto emulator = std::make_unique<printerEmulator_t>(options);
    std::string problem;
    ASSERT_TRUE(emulator->start(&problem)) << problem;
    emulators[address] = std::move(emulator);
  }
  masterDeviceFactory_t factory;
  factory.makeEmulated = [&](masterDeviceManager_t* manager, int32_t, const std::wstring& address,
                             const qvplatform::sharedCriticalSection_t& lock) -> std::unique_ptr<qvmMasterDev_t> {
    // The address picks the emulator. It has to be one of the names used as keys above, since at()
    // throws for any other.
    return std::make_unique<qvmEmuComm_t>(nullptr, manager, emulators.at(address)->port(), L"127.0.0.1", lock,
                                          getBaseFolder());
  };
  // Both searches for USB devices find nothing, so a printer attached to the computer running the
  // test cannot join the list and upset the count of two.
  factory.enumerateHid = [] { return std::vector<usbDeviceEntry_t>(); };
  factory.enumerateD2xx = [] { return std::vector<usbDeviceEntry_t>(); };
  qvmMasterManager_t manager(getBaseFolder(), factory);
  manager.addEmulationAddress(L"first");
  manager.addEmulationAddress(L"second");
  manager.findDevices(false);
  ASSERT_TRUE(waitUntil([&] { return manager.getMachineList().size() == 2; }, 20000));
  // The printers are looked up by machine number, which is possible once the manager lists them
  // both. The pointers belong to the manager and are not to be deleted here.
  qvmMasterDev_t* first = manager.findDeviceFor(machineHostIDname_t(L"", 111, L"", 0, 0));
  qvmMasterDev_t* second = manager.findDeviceFor(machineHostIDname_t(L"", 222, L"", 0, 0));
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(waitUntil([&] { return first->getMachineLogData(100) != L"Machine log file is not open"; }, 20000));
  const fs::path file = folder / "a.zs";
  fs::copy_file(dataFile("zs_every_record.zs"), file);
  // As in the fixture, a start time far ahead keeps the job waiting and therefore free to move.
  const int32_t later = static_cast<int32_t>(std::time(nullptr)) + 100000;
  ASSERT_TRUE(first->sendFile(file.wstring(), 2, 0, L"/models/a.qvm", 1, 1999, 0, later, L"ann"));

  // The context comes from the manager instead of the fixture's lambda, so the target is looked up
  // the way the link server does it.
  moveFileJobs_t moves(linkServerMoveContext(manager));
  moveFileJob_t job;
  job.device = first;
  job.target = machineHostIDname_t(loopbackHostName, 222, L"", 0, 0);
  job.jobId = first->getQueue().front().jobId;
  job.clientName = L"ann";
  job.move = true;
  moves.start(job);
  EXPECT_TRUE(waitUntil([&] { return second->getQueue().size() == 1 && first->getQueue().empty(); }, 20000));
  // The moves work on devices of the manager, so they are ended before it shuts down.
  moves.stopAll();
  manager.shutDown(L"");
}

TEST_F(moveFileJobTest, APeerWhoseLinkServerIsDownGetsNothing) {
  startPeer();
  // The port is no longer served but is not free for another program either, so the connection
  // fails for certain.
  standIn.reset();  // its port is closed now
  const int32_t first = queueJob(*source, jobFile("a.zs"));
  const int32_t second = queueJob(*source, jobFile("b.zs"));
  // The file was copied into the share before the connection failed. The job goes back to the end
  // of its queue and the copy is removed, as after a refusal by the peer.
  EXPECT_EQ(moveFileToMachine(request(first, peerHost, 303, true), context), moveOutcome_t::rolledBack);
  EXPECT_EQ(source->ids(), (std::vector<int32_t>{second, first}));
  EXPECT_TRUE(filesIn(peerShare).empty());
}
