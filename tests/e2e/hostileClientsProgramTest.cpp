/*
 * Runs the real link server program against an emulated printer and drives it over its socket
 * protocol with clients that stall, crowd it with connections, or name files and jobs they may not
 * use. The fixture starts the emulator first, because the emulator's port and a free server port
 * go into the environment map that a server is later launched with. The tests then start the
 * server themselves and connect as this computer or as another one. They judge the server by its
 * answer keywords, and by the server's log, the emulator's log and the files on disk where no
 * answer shows the effect.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "emulatorProcess.h"
#include "fileSendParams.h"
#include "linkServerTestSupport.h"
#include "mfcStream.h"
#include "printerQueue.h"
#include "programProcess.h"
#include "protocolKeywords.h"
#include "registryValues.h"
#include "machineCommands.h"
#include "sharedNames.h"
#include "testEnvironment.h"
#include "textEncoding.h"

using namespace qvtest;
using K = protocolKeyword_t;

namespace {

// The emulator, the clients' connect messages and the log line that startServer waits for all use
// this number, so they must agree.
constexpr int32_t hostileMachine = 4343;

// The server is not a member: each test holds its own process object, so a test can kill one
// server and start a second with the same port and environment.
struct hostileServerTest : ::testing::Test {
  void SetUp() override {
    // Must come first, since the emulator's log path is built from this folder.
    output = makeScratchDir("output");
    startHostileEmulator({});
    environment["QV_LINK_SERVER_PORT"] = std::to_string(freeLoopbackPort());
  }

  // May be called again after emulator.stop(), with further arguments for the emulator. It
  // overwrites QV_EMULATOR_PORT, so it has to run before the server is started: a running process
  // does not see later changes to the map. It returns void because ASSERT_TRUE needs that.
  void startHostileEmulator(const std::vector<std::string>& extra) {
    std::vector<std::string> arguments = {"--machine", std::to_string(hostileMachine), "--log",
                                          (output / "emulator.log").string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    std::string problem;
    ASSERT_TRUE(emulator.start(emulatorProcess_t::programBesideThisOne(), arguments, &problem)) << problem;
    environment["QV_EMULATOR_PORT"] = std::to_string(emulator.port());
  }

  // The real link server with the emulated printer, once it has found the printer.
  bool startServer(programProcess_t& server) {
    // The log line tells that the printer was found, not that the listener takes clients, so a
    // client made after this still has to retry. If the program does not start, the log is not
    // waited for.
    return server.start("qvUSB", {"-e", "127.0.0.1"}, environment, output / "qvUSB.out") &&
           serverLogShows("Connected to machine #" + std::to_string(hostileMachine));
  }
  // Read back from the map the server is started with, so that clients and server use the same
  // port.
  int32_t serverPort() { return std::stoi(environment["QV_LINK_SERVER_PORT"]); }

  std::string serverLogText() { return readTextFile(qvplatform::utf8FromWide(getProgramLogPath())); }
  // The whole log is read and searched at each try, so a line written before the call counts too.
  bool serverLogShows(const std::string& text, int milliseconds = 20000) {
    return waitUntil([&] { return serverLogText().find(text) != std::string::npos; }, milliseconds);
  }

  // The server started and, once its listener takes it, this computer's control client.
  std::unique_ptr<protocolClient_t> startServerAndControlClient(programProcess_t& server) {
    // Null when either step failed; the callers assert on it before they use the client.
    return startServer(server) ? controlClient() : nullptr;
  }
  // A client of this computer's user with control rights, once the listener takes it.
  std::unique_ptr<protocolClient_t> controlClient() {
    return connectedClient(thisComputer, true, L"alice", K::QVMcontrolConnect);
  }
  // A view-only client of another computer.
  std::unique_ptr<protocolClient_t> remoteClient(const std::wstring& name) {
    // The server sees this client under another loopback address than the local one, which is how
    // one machine can play both computers.
    return connectedClient(otherComputer, false, name, K::QVMnormalConnect);
  }
  // Each try opens a new connection and repeats the whole handshake, and only the expected keyword
  // ends the wait. A server that is not listening yet and one that grants other rights both look
  // like a failed try.
  std::unique_ptr<protocolClient_t> connectedClient(const char* from, bool control, const std::wstring& name,
                                                    K granted) {
    std::unique_ptr<protocolClient_t> client;
    if (!waitUntil([&] {
          client = std::make_unique<protocolClient_t>(serverPort(), from);
          return client->connected() && client->connect(control, name, hostileMachine).keyword() == keywordText(granted);
        }))
      client.reset();
    return client;
  }

  std::filesystem::path output;
  emulatorProcess_t emulator;
  // Handed over at each server start; a change made later reaches only the next server.
  std::map<std::string, std::string> environment;
};

// True only when the job was added. The answer is consumed here, so the next receive on this
// client belongs to the next request.
bool hostileQueueJob(protocolClient_t& client, const fileSendParams_t& job, int timeoutMs = 20000) {
  outputStream_t add;
  add << keywordText(K::LOCALSLICEFILE) << job;
  return client.sendOnly(add) && client.receive(timeoutMs).keyword() == keywordText(K::ADDEDFILEINDEX);
}

// Compares the path text exactly, without looking at the disk, so the job must have been queued
// with the same spelling of the path.
bool hostileHoldsJobFile(const std::vector<fileSendParams_t>& queue, const std::filesystem::path& file) {
  return std::any_of(queue.begin(), queue.end(),
                     [&](const fileSendParams_t& job) { return job.jobFilePath == file.wstring(); });
}

TEST_F(hostileServerTest, AClientThatNeverReadsIsDroppedWhileTheLocalClientsPollsAndJobGoOn) {
  programProcess_t server;
  const auto local = startServerAndControlClient(server);
  ASSERT_TRUE(local) << serverLogText();
  // Held jobs with long model names: every queue answer is large.
  const std::filesystem::path share = qvplatform::utf8FromWide(getShareFolder());
  const std::filesystem::path held = copyJobFile(share, "held.zs");
  // Eight names of 14000 characters come to 112000 characters for the whole queue; the letters a
  // to h tell the jobs apart.
  for (int i = 0; i < 8; ++i) {
    fileSendParams_t job = heldJob(held, L"alice");
    job.sourceModelFile = L"/models/" + std::wstring(14000, static_cast<wchar_t>(L'a' + i)) + L".qvm";
    ASSERT_TRUE(hostileQueueJob(*local, job));
  }

  // Another computer's client asks for the machine log and the queue again and again and
  // reads nothing.
  protocolClient_t silent(serverPort(), otherComputer);
  // With so small a buffer the unread answers soon back up into the server, and its writes to this
  // client stall early in the test.
  silent.limitReceiveBuffer(4096);
  // The last answer this client reads; from here on it only sends.
  ASSERT_EQ(silent.connect(false, L"mallory", hostileMachine).keyword(), keywordText(K::QVMnormalConnect));
  std::atomic<bool> stopAsking{false};
  // From here on only this thread uses the silent client. It ends when a send fails or when the
  // flag is set, and it must be joined before the client and the flag it refers to go out of
  // scope.
  std::thread asking([&] {
    for (int i = 0; !stopAsking; ++i) {
      outputStream_t ask;
      if (i % 2 == 0) {
        ask << keywordText(K::MACHINELOGDATA) << int32_t{100000};
      } else {
        ask << keywordText(K::QUEUEINFO);
      }
      if (!silent.sendOnly(ask)) break;  // dropped
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });

  // Meanwhile the local client polls every 350 ms and sends a job, which is built to its end.
  const std::filesystem::path job = copyJobFile(share, "built.zs");
  ASSERT_TRUE(hostileQueueJob(*local, fileSendParams_t(job.wstring(), 1, 1999, 0, 0, job.wstring(), 2, 0, L"alice")));
  std::vector<double> latencies;
  bool built = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  auto next = std::chrono::steady_clock::now();
  // Ends early once the job is built and the drop is logged, otherwise after 90 seconds. Both
  // conditions are therefore checked again after the loop.
  while (std::chrono::steady_clock::now() < until &&
         !(built && serverLogText().find("read no answer") != std::string::npos)) {
    // The schedule is fixed, not counted from the last answer: after a poll of 100 ms the next
    // sleep is about 250 ms, so slow answers do not thin out the polls.
    next += std::chrono::milliseconds(350);
    std::this_thread::sleep_until(next);
    const auto asked = std::chrono::steady_clock::now();
    const answer_t status = local->command({1, 1});
    latencies.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count());
    ASSERT_FALSE(status.noticeKeywords().empty()) << "poll " << latencies.size() << " unanswered";
    ASSERT_EQ(status.noticeKeywords().back(), L"RESP");
    // Every fourth poll, about every 1.4 seconds, also fetches the queue; a job that has left it
    // counts as built. This request lies outside the measured time.
    if (latencies.size() % 4 == 0) built = !hostileHoldsJobFile(queueOf(*local), job);
  }
  stopAsking = true;
  asking.join();

  EXPECT_TRUE(built) << serverLogText();
  EXPECT_NE(serverLogText().find("[127.0.0.2] read no answer"), std::string::npos) << serverLogText();
  std::sort(latencies.begin(), latencies.end());
  // With 200 polls this is index 198, the second slowest; with 50 it is index 49, the slowest. The
  // loop runs at least once, so the list is not empty.
  const double p99 = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
  RecordProperty("statusPollP99Ms", std::to_string(p99));
  std::cout << "status polls: " << latencies.size() << ", 99th percentile " << p99 << " ms\n";
  // Every poll came back in its usual time, never held up behind the silent client; the
  // precise figure is the benchmark's.
  EXPECT_LT(p99, 1000.0);
  EXPECT_TRUE(server.stop());
}

TEST_F(hostileServerTest, SilentConnectionsNeverLockTheLocalClientOut) {
  programProcess_t server;
  ASSERT_TRUE(startServer(server)) << serverLogText();
  // Waits until the listener takes clients, then closes this client at once, as it is a temporary.
  ASSERT_TRUE(controlClient());
  std::vector<std::unique_ptr<protocolClient_t>> silent;
  // The connections add up: 25 are opened first, then 175 more, and the vector keeps them all open
  // while the local client tries.
  for (const int count : {25, 200}) {
    while (static_cast<int>(silent.size()) < count)
      silent.push_back(std::make_unique<protocolClient_t>(serverPort(), otherComputer));
    // Made by hand instead of with controlClient, whose retries would hide a delay. Each answer
    // below has to come within one second on the first attempt.
    protocolClient_t local(serverPort());
    ASSERT_TRUE(local.connected()) << count;
    // The server's greeting comes before any request, so it has to be read first or it would be
    // taken for the connect answer.
    EXPECT_EQ(local.receive(1000).keyword(), L"OrvantaMachinesServer") << count;
    outputStream_t connect;
    connect << keywordText(K::QVMcontrolConnect) << hostileMachine << std::wstring(L"alice") << protocolVersion;
    ASSERT_TRUE(local.sendOnly(connect));
    EXPECT_EQ(local.receive(1000).keyword(), keywordText(K::QVMcontrolConnect)) << count;
    outputStream_t ask;
    ask << keywordText(K::FILESENDERINFO);
    ASSERT_TRUE(local.sendOnly(ask));
    EXPECT_EQ(local.receive(1000).keyword(), keywordText(K::FILESENDERINFO)) << count;
  }
  EXPECT_TRUE(server.stop());
}

TEST_F(hostileServerTest, AJobPathNamingAnUnknownHostIsRefusedAtOnce) {
  programProcess_t server;
  const auto local = startServerAndControlClient(server);
  ASSERT_TRUE(local) << serverLogText();
  for (const wchar_t* host : {L"no-such-host.invalid", L"printer-room-pc", L"10.255.255.1"}) {
    // Gives, for example, \\printer-room-pc/QVM_SHARE/part.zs: two backslashes before the host,
    // forward slashes after it.
    const std::wstring path = std::wstring(L"\\\\") + host + L"/QVM_SHARE/part.zs";
    outputStream_t add;
    add << keywordText(K::LOCALSLICEFILE) << fileSendParams_t(path, 1, 1999, 0, 0, path, 2, 0, L"alice");
    ASSERT_TRUE(local->sendOnly(add));
    // The one-second limit is the point of the test: a server that waited for a name lookup or a
    // connection to the host would miss it.
    EXPECT_EQ(local->receive(1000).keyword(), keywordText(K::ERROR)) << qvplatform::utf8FromWide(host);
  }
  EXPECT_TRUE(server.stop());
}

// A ZS job of the layers from first to last, each a one-point pen path; the header promises
// six layers.
std::string hostileZsLayers(int first, int last) {
  std::string text = "$ 0 2000 0 1500 0 50 500 100000 cube\n";
  // The layer number only counts the turns: (1, 3) adds three equal blocks, and a first above last
  // leaves the header alone.
  for (int layer = first; layer <= last; ++layer) text += "@ 500\nT 4\nP 0\nL 1000 1000\n#\n";
  return text;
}

TEST_F(hostileServerTest, AJobSentWithoutItsSourceModelNeverStaysQueuedAfterTheServerWasKilled) {
  // The emulator from SetUp is replaced before any server runs, so the server is started with the
  // new emulator's port.
  emulator.stop();
  startHostileEmulator({"--layer-seconds", "1", "--removal-seconds", "0.5"});
  programProcess_t server;
  ASSERT_TRUE(startServer(server)) << serverLogText();
  // The job file is still being written: three of its six layers are there. It has no
  // source model to slice the rest from.
  const std::filesystem::path share = qvplatform::utf8FromWide(getShareFolder());
  std::filesystem::create_directories(share);
  const std::filesystem::path job = share / "cube.zs";
  // The stream is a temporary and closes at the end of this statement, so the three layers are in
  // the file before the job is queued.
  std::ofstream(job, std::ios::binary | std::ios::trunc) << hostileZsLayers(1, 3);
  {
    // Lives only in this block, so its connection is closed before the server is killed.
    const auto local = controlClient();
    ASSERT_TRUE(local);
    ASSERT_TRUE(hostileQueueJob(*local, fileSendParams_t(job.wstring(), 1, 1999, 0, 0, L"", 2, 0, L"alice")));
  }
  // Waits until the printer has taken all three layers the file holds, so the kill falls in the
  // middle of a job.
  ASSERT_TRUE(waitUntil(
      [&] { return readTextFile(output / "emulator.log").find("layers in 3") != std::string::npos; }, 20000));
  // SIGKILL cannot be caught, so the server gets no chance to tidy up, and the next one finds only
  // what was already written.
  ASSERT_TRUE(server.signal(SIGKILL));
  EXPECT_EQ(server.waitForExit(10000), -1);

  programProcess_t next;
  // Same environment, so the second server uses the same port and the same emulator. Its output
  // goes to a file of its own and leaves the first server's readable.
  ASSERT_TRUE(next.start("qvUSB", {"-e", "127.0.0.1"}, environment, output / "qvUSB-next.out"));
  const auto local = controlClient();
  ASSERT_TRUE(local);
  // The job ends, and the clients hear why: it leaves the queue instead of waiting for ever.
  EXPECT_TRUE(waitUntil([&] { return !hostileHoldsJobFile(queueOf(*local), job); }, 60000)) << serverLogText();
  const std::filesystem::path machineFolder =
      std::filesystem::path(qvplatform::utf8FromWide(getShareFolder())).parent_path();
  bool noticed = false;
  // The reason may stand in any file below the share's parent folder; job files are passed over
  // because they hold layers, not notices.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(machineFolder)) {
    if (!entry.is_regular_file() || entry.path().extension() == ".zs") continue;
    if (readTextFile(entry.path()).find("cannot be resumed from layer") != std::string::npos) noticed = true;
  }
  EXPECT_TRUE(noticed);
  EXPECT_TRUE(next.stop());
}

TEST_F(hostileServerTest, ShareNamesThatAreNoPlainFilesAreRefusedAndNothingOutsideIsTouched) {
  programProcess_t server;
  ASSERT_TRUE(startServer(server)) << serverLogText();
  const std::filesystem::path share = qvplatform::utf8FromWide(getShareFolder());
  const std::filesystem::path outside = makeScratchDir("outside");
  std::filesystem::create_directories(share);
  std::ofstream(outside / "secret.zs") << "secret";
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so an
  // answer within a second shows that the server did not get stuck on it.
  ASSERT_EQ(mkfifo((share / "fifo.zs").c_str(), 0600), 0);
  std::filesystem::create_symlink(outside / "secret.zs", share / "link.zs");
  // The name is the one the server gives the upload of part.qvm below, as gear.qvm becomes
  // gear_tempQVMfile.qvm. The target does not exist, so a write through the link would create it.
  std::filesystem::create_symlink(outside / "planted.qvm", share / "part_tempQVMfile.qvm");
  const auto remoteConnection = remoteClient(L"mallory");
  ASSERT_TRUE(remoteConnection);
  protocolClient_t& remote = *remoteConnection;
  // The FIFO when it is opened, the link already as a path that leads out of the share.
  for (const auto& [name, refusal] : {std::pair{"fifo.zs", K::ADDFILEERROR}, std::pair{"link.zs", K::ERROR}}) {
    const std::wstring path = (share / name).wstring();
    outputStream_t add;
    add << keywordText(K::LOCALSLICEFILE) << fileSendParams_t(path, 1, 1999, 0, 0, path, 2, 0, L"mallory");
    ASSERT_TRUE(remote.sendOnly(add));
    EXPECT_EQ(remote.receive(1000).keyword(), keywordText(refusal)) << name;
  }
  // The upload is made beside the dangling link, never through it.
  outputStream_t upload;
  upload << keywordText(K::REMOTEQVMFILE) << fileSendParams_t(L"", 1, 1999, 0, 0, L"part.qvm", 2, 0, L"mallory");
  ASSERT_EQ(remote.request(upload).keyword(), keywordText(K::REMOTEQVMFILE));
  outputStream_t block;
  block << keywordText(K::SENDQVMFILEBLOCK) << int32_t{0};
  // Nine bytes: the text without its terminating zero.
  block.write("qvm bytes", 9);
  EXPECT_EQ(remote.request(block).keyword(), keywordText(K::SENDQVMFILEBLOCK));
  EXPECT_FALSE(std::filesystem::exists(outside / "planted.qvm"));
  // The link itself must also survive, neither replaced by the upload nor removed.
  EXPECT_TRUE(std::filesystem::is_symlink(share / "part_tempQVMfile.qvm"));
  // A queued job whose file is then swapped for a link is never read through it.
  const std::filesystem::path swapped = copyJobFile(share, "swapped.zs");
  ASSERT_TRUE(hostileQueueJob(remote, heldJob(swapped, L"mallory")));
  std::filesystem::remove(swapped);
  std::filesystem::create_symlink(outside / "secret.zs", swapped);
  // Any proper answer will do: it shows that the server still serves this client with the swapped
  // file in its queue.
  EXPECT_EQ(remote.request(K::FILESENDERINFO).keyword(), keywordText(K::FILESENDERINFO));
  EXPECT_EQ(readTextFile(outside / "secret.zs"), "secret");
  EXPECT_EQ(readTextFile(output / "emulator.log").find("secret"), std::string::npos);
  EXPECT_TRUE(server.stop());
}

TEST_F(hostileServerTest, AnUploadFinishedTwentyTimesStartsOneSlicingServer) {
  const std::filesystem::path calls = output / "slicer.calls";
  const std::filesystem::path slicer = output / "slicer.sh";
  // Each launch appends its second argument as one line, so the file shows both how often the
  // slicer was started and for which upload.
  std::ofstream(slicer) << "#!/bin/sh\necho \"$2\" >> '" << calls.string() << "'\n";
  std::filesystem::permissions(slicer, std::filesystem::perms::owner_all);
  ASSERT_TRUE(setRegistryString(kQvViewKey, kSlicerAppValue, slicer.wstring(), HKEY_LOCAL_MACHINE));
  programProcess_t server;
  ASSERT_TRUE(startServer(server)) << serverLogText();
  const auto remoteConnection = remoteClient(L"mallory");
  ASSERT_TRUE(remoteConnection);
  protocolClient_t& remote = *remoteConnection;
  outputStream_t upload;
  upload << keywordText(K::REMOTEQVMFILE) << fileSendParams_t(L"", 1, 1999, 0, 0, L"gear.qvm", 2, 0, L"mallory");
  ASSERT_EQ(remote.request(upload).keyword(), keywordText(K::REMOTEQVMFILE));
  outputStream_t block;
  block << keywordText(K::SENDQVMFILEBLOCK) << int32_t{0};
  block.write("qvm bytes", 9);
  ASSERT_EQ(remote.request(block).keyword(), keywordText(K::SENDQVMFILEBLOCK));
  // Only the first finish of an upload is accepted; the 19 that follow make up the twenty and are
  // each answered with an error.
  EXPECT_EQ(remote.request(K::FINISHQVMFILESEND).keyword(), keywordText(K::FINISHQVMFILESEND));
  for (int again = 1; again < 20; ++again)
    EXPECT_EQ(remote.request(K::FINISHQVMFILESEND).keyword(), keywordText(K::ERROR)) << again;
  // The first launch must have written its line before the second upload begins, or the order of
  // the lines would prove nothing.
  ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(calls); }));
  // The next upload's launch follows the first: had another of the first come, it would lie
  // between them.
  outputStream_t second;
  second << keywordText(K::REMOTEQVMFILE) << fileSendParams_t(L"", 1, 1999, 0, 0, L"cam.qvm", 2, 0, L"mallory");
  ASSERT_EQ(remote.request(second).keyword(), keywordText(K::REMOTEQVMFILE));
  ASSERT_EQ(remote.request(block).keyword(), keywordText(K::SENDQVMFILEBLOCK));
  EXPECT_EQ(remote.request(K::FINISHQVMFILESEND).keyword(), keywordText(K::FINISHQVMFILESEND));
  std::string lines;
  ASSERT_TRUE(waitUntil([&] {
    lines = readTextFile(calls);
    return std::count(lines.begin(), lines.end(), '\n') >= 2;
  }));
  // Compares the whole text, so an extra launch for gear.qvm before the second one fails the test,
  // as does a wrong path.
  EXPECT_EQ(lines, (shareFolder() / "gear_tempQVMfile.qvm").string() + "\n" + (shareFolder() / "cam_tempQVMfile.qvm").string() + "\n");
  EXPECT_TRUE(server.stop());
}

TEST_F(hostileServerTest, AnotherComputersViewOnlyClientActsOnlyOnItsOwnJobs) {
  programProcess_t server;
  const auto local = startServerAndControlClient(server);
  ASSERT_TRUE(local) << serverLogText();
  const std::filesystem::path share = qvplatform::utf8FromWide(getShareFolder());
  ASSERT_TRUE(hostileQueueJob(*local, heldJob(copyJobFile(share, "alices.zs"), L"alice")));
  // Alice's job is the only one queued so far, so the front is hers; Carol's is added after it and
  // is therefore read from the back.
  const int32_t alicesId = queueOf(*local).front().jobId;
  const auto carolConnection = remoteClient(L"carol");
  ASSERT_TRUE(carolConnection);
  protocolClient_t& carol = *carolConnection;
  ASSERT_TRUE(hostileQueueJob(carol, heldJob(copyJobFile(share, "carols.zs"), L"carol")));
  const int32_t carolsId = queueOf(carol).back().jobId;
  auto withId = [&carol](K keyword, int32_t id) {
    outputStream_t message;
    message << keywordText(keyword) << id;
    return carol.request(message).keyword();
  };
  for (const K keyword : {K::PAUSEQUEUE, K::RESUMEQUEUE, K::BUILDPARTIALMODEL, K::REMOVEFROMQUEUE})
    EXPECT_EQ(withId(keyword, alicesId), keywordText(K::WRONGPASSWORD)) << qvplatform::utf8FromWide(keywordText(keyword));
  EXPECT_EQ(withId(K::PAUSEQUEUE, carolsId), keywordText(K::OK));
  EXPECT_EQ(withId(K::REMOVEFROMQUEUE, carolsId), keywordText(K::REMOVEFROMQUEUE));
  // This request concerns the machine, not a job, so owning a job does not help, and the refusal
  // is a different keyword from the one for another user's job.
  EXPECT_EQ(carol.request(K::PAUSEMACHINE).keyword(), keywordText(K::NOPERMISSION));
  // Shows both outcomes at once: Carol's refused removal left Alice's job in place, and the
  // accepted one took her own away.
  ASSERT_EQ(queueOf(*local).size(), 1u);
  // In the technician's mode only this computer's user or control takes the machine out.
  local->command({1, 146});
  // A view-only client's status comes from the server's copy, on which it decides.
  ASSERT_TRUE(waitUntil([&] {
    const answer_t status = carol.command({1, 1});
    // The status is taken from the last 64 bytes of the answer, whatever comes before them. In an
    // answer of exactly 64 bytes the mode is at index 51. The size check comes first because the
    // unsigned subtraction would wrap on a shorter answer.
    return status.bytes.size() >= 64 && status.bytes[status.bytes.size() - 64 + 1 + 50] == modeTechnician;
  }));
  // Carol has to ask first, while the machine is still in the technician's mode; the local
  // client's same command then takes it out.
  EXPECT_EQ(carol.command({1, cmdResume}).keyword(), keywordText(K::NOPERMISSION));
  EXPECT_EQ(local->command({1, cmdResume}).noticeKeywords().back(), L"RESP");
  EXPECT_TRUE(server.stop());
}

}  // namespace
