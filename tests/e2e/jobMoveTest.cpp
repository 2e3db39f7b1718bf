// Jobs moved and copied between two link servers on this computer, each on an address of its
// own with its own printer emulator, share folder, HOME and registry, the other one its peer.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "emulatorProcess.h"
#include "linkServerComputer.h"
#include "fileSendParams.h"
#include "linkServerTestSupport.h"
#include "machineHostIDname.h"
#include "masterJobQueue.h"
#include "mfcStream.h"
#include "peerShares.h"
#include "peerStandIn.h"
#include "programProcess.h"
#include "protocolKeywords.h"
#include "registryValues.h"
#include "sharedNames.h"
#include "testEnvironment.h"
#include "textEncoding.h"

using namespace qvtest;
namespace fs = std::filesystem;
using K = protocolKeyword_t;

namespace {

std::optional<fileSendParams_t> jobIn(const std::vector<fileSendParams_t>& queue, int32_t id) {
  for (const fileSendParams_t& job : queue)
    if (job.jobId == id) return job;
  return std::nullopt;
}

int32_t addedJobId(const answer_t& answer) {
  inputStream_t stream(answer.bytes.data(), static_cast<int32_t>(answer.bytes.size()));
  std::wstring keyword;
  int32_t id = 0;
  stream >> keyword >> id;
  return keyword == keywordText(K::ADDEDFILEINDEX) ? id : 0;
}

// A job of the share that alice paused: it stays in the queue, its file measured whole.
int32_t queuePausedJob(protocolClient_t& client, const fs::path& share, const std::string& name) {
  const fs::path file = copyJobFile(share, name);
  fileSendParams_t job(file.wstring(), 1, 1999, 0, 0, file.wstring(), 2, 0, L"alice");
  job.pauseTime = static_cast<int32_t>(std::time(nullptr));
  job.pausingUser = L"alice";
  outputStream_t message;
  message << keywordText(K::LOCALSLICEFILE) << job;
  const int32_t id = addedJobId(client.request(message));
  if (id == 0) return 0;
  const bool measured = waitUntil([&] {
    const std::optional<fileSendParams_t> queued = jobIn(client.queue(), id);
    return queued && queued->isFileComplete();
  }, 20000);
  return measured ? id : 0;
}

answer_t askToMove(protocolClient_t& client, K keyword, int32_t id, const std::string& host,
                   int32_t machineNumber) {
  outputStream_t message;
  message << keywordText(keyword) << id
          << machineHostIDname_t(qvplatform::wideFromUtf8(host), machineNumber, L"", 0, 0);
  return client.request(message);
}

bool builtOnce(const std::string& emulatorLog) {
  return emulatorLog.find("file done") != std::string::npos;
}

// Two link servers, each the other's peer, on addresses no other test uses.
struct jobMoveTest : ::testing::Test {
  // Both on one port, held for the test on every address.
  void startBoth(const std::string& firstAddress, const std::string& secondAddress) {
    const int port = freeLoopbackPort();
    first = std::make_unique<linkServerComputer_t>(firstAddress, 4301, port);
    second = std::make_unique<linkServerComputer_t>(secondAddress, 4302, port);
    first->addPeer(secondAddress, second->share());
    second->addPeer(firstAddress, first->share());
    ASSERT_TRUE(first->start() && second->start()) << first->diagnosis() << second->diagnosis();
  }
  void TearDown() override {
    for (linkServerComputer_t* computer : {second.get(), first.get()}) {
      if (computer != nullptr) {
        EXPECT_TRUE(computer->stop());
      }
    }
  }

  std::unique_ptr<linkServerComputer_t> first;
  std::unique_ptr<linkServerComputer_t> second;
};

}  // namespace

TEST_F(jobMoveTest, AJobMovedToThePeerIsBuiltThereAndGoneHere) {
  ASSERT_NO_FATAL_FAILURE(startBoth("127.0.0.21", "127.0.0.22"));
  auto alice = first->client(L"alice");
  const int32_t id = queuePausedJob(*alice, first->share(), "cube.zs");
  ASSERT_NE(id, 0) << first->serverLog();

  EXPECT_EQ(askToMove(*alice, K::MOVEFILETOMACHINE, id, second->address, second->machineNumber)
                .keyword(),
            keywordText(K::OK));
  EXPECT_TRUE(waitUntil([&] { return builtOnce(second->emulatorLog()); }, 60000))
      << second->serverLog() << tail(second->emulatorLog());
  EXPECT_TRUE(alice->queue().empty());
  // The job was built from a copy in the peer's share; the original stays where its owner
  // put it.
  EXPECT_TRUE(fs::exists(second->share() / "cube.zs"));
  EXPECT_TRUE(fs::exists(first->share() / "cube.zs"));
  EXPECT_FALSE(builtOnce(first->emulatorLog()));
}

TEST_F(jobMoveTest, AJobCopiedToThePeerIsBuiltThereAndStaysHere) {
  ASSERT_NO_FATAL_FAILURE(startBoth("127.0.0.23", "127.0.0.24"));
  auto alice = first->client(L"alice");
  const int32_t id = queuePausedJob(*alice, first->share(), "cube.zs");
  ASSERT_NE(id, 0) << first->serverLog();

  // A view-only client on another computer copies only its own jobs: bob's request starts
  // nothing; alice's copy is built there once.
  auto bob = first->client(L"bob", "127.0.0.29");
  EXPECT_EQ(askToMove(*bob, K::COPYFILETOMACHINE, id, second->address, second->machineNumber)
                .keyword(),
            keywordText(K::OK));
  EXPECT_EQ(askToMove(*alice, K::COPYFILETOMACHINE, id, second->address, second->machineNumber)
                .keyword(),
            keywordText(K::OK));
  EXPECT_TRUE(waitUntil([&] { return builtOnce(second->emulatorLog()); }, 60000))
      << second->serverLog() << tail(second->emulatorLog());
  const std::optional<fileSendParams_t> kept = jobIn(alice->queue(), id);
  ASSERT_TRUE(kept);
  EXPECT_NE(kept->pauseTime, 0);
  EXPECT_TRUE(fs::exists(first->share() / "cube.zs"));
  EXPECT_FALSE(builtOnce(first->emulatorLog()));
  const std::string built = second->emulatorLog();
  EXPECT_EQ(built.find("file done"), built.rfind("file done")) << "one copy only";
}

namespace {

// A link server with one link server peer that answers a job only after the wait for it, and
// one computer that is no peer: both stand-ins on addresses of their own, the program's port.
struct slowAndUnknownPeerTest : ::testing::Test {
  // Each test on addresses of its own: their clients' ports never take the other's port. The
  // stand-in is the link server's peer when peer is set.
  void startBoth(const std::string& address, const std::string& standInAddress,
                 peerStandIn_t::behaviour_t behaviour, bool peer) {
    const int port = freeLoopbackPort();
    server = std::make_unique<linkServerComputer_t>(address, 4303, port);
    standInShare = makeScratchDir("stand_in_share");
    if (peer) server->addPeer(standInAddress, standInShare);
    ASSERT_TRUE(startStandIn(standInAddress, behaviour, port) && server->start())
        << server->diagnosis();
  }
  bool startStandIn(const std::string& standInAddress, peerStandIn_t::behaviour_t behaviour,
                    int port) {
    peerStandIn_t::printer_t printer;
    printer.machineNumber = 4304;
    printer.addJob = [this](const fileSendParams_t& job) {
      std::lock_guard guard(mutex);
      standInJobs.push_back(job);
      standInJobs.back().jobId = static_cast<int32_t>(standInJobs.size());
      return standInJobs.back().jobId;
    };
    printer.queue = [this] {
      std::lock_guard guard(mutex);
      return standInJobs;
    };
    standIn = std::make_unique<peerStandIn_t>(standInAddress, qvplatform::wideFromUtf8(standInAddress),
                                              standInShare.wstring(), printer, behaviour);
    return standIn->start(port);
  }
  void TearDown() override {
    if (server) server->stop();
    standIn.reset();
  }
  size_t standInJobCount() {
    std::lock_guard guard(mutex);
    return standInJobs.size();
  }

  std::unique_ptr<linkServerComputer_t> server;
  fs::path standInShare;
  std::mutex mutex;
  std::vector<fileSendParams_t> standInJobs;
  std::unique_ptr<peerStandIn_t> standIn;
};

}  // namespace

TEST_F(slowAndUnknownPeerTest, APeerThatAnswersAfterTheWaitKeepsTheJobAndItsFile) {
  const std::string peer = "127.0.0.26";
  peerStandIn_t::behaviour_t late;
  late.answerDelayMs = 13000;  // the link server waits 12 seconds
  ASSERT_NO_FATAL_FAILURE(startBoth("127.0.0.25", peer, late, true));
  auto alice = server->client(L"alice");
  const int32_t id = queuePausedJob(*alice, server->share(), "cube.zs");
  ASSERT_NE(id, 0) << server->serverLog();

  EXPECT_EQ(askToMove(*alice, K::MOVEFILETOMACHINE, id, peer, 4304).keyword(), keywordText(K::OK));
  // Past the wait the link server asks the peer's queue, and decides once that answer is in.
  ASSERT_TRUE(waitUntil([&] {
    return standIn->queueQueries() >= 1 &&
           standIn->endedConnectionCount() == standIn->connectionCount();
  }, 40000)) << server->serverLog();
  ASSERT_TRUE(server->stop());

  EXPECT_EQ(standInJobCount(), 1u);
  EXPECT_TRUE(fs::exists(standInShare / "cube.zs"));
  EXPECT_FALSE(jobIn(server->storedQueue(), id));
}

TEST_F(slowAndUnknownPeerTest, AComputerThatIsNoPeerGetsNoJob) {
  const std::string stranger = "127.0.0.28";
  ASSERT_NO_FATAL_FAILURE(startBoth("127.0.0.27", stranger, {}, false));
  auto alice = server->client(L"alice");
  const int32_t id = queuePausedJob(*alice, server->share(), "cube.zs");
  ASSERT_NE(id, 0) << server->serverLog();

  for (K keyword : {K::MOVEFILETOMACHINE, K::COPYFILETOMACHINE})
    EXPECT_EQ(askToMove(*alice, keyword, id, stranger, 4304).keyword(), keywordText(K::OK));
  // Stopping the link server waits for its moves.
  ASSERT_TRUE(server->stop());

  EXPECT_EQ(standIn->connectionCount(), 0);
  EXPECT_TRUE(fs::is_empty(standInShare));
  EXPECT_TRUE(jobIn(server->storedQueue(), id));
}
