#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "connectionLimits.h"
#include "handles.h"
#include "fileSendParams.h"
#include "linkServerTestSupport.h"
#include "sharedNames.h"
#include "testEnvironment.h"
#include "textEncoding.h"
#include "waitUntil.h"

using namespace qvtest;
using K = protocolKeyword_t;

namespace {

struct hostileClientsTest : ::testing::Test {
  void SetUp() override { ASSERT_TRUE(server.ready()); }

  // The server's end of the connection that comes from the address, once it is in the group.
  qvmMasterSocket_t* serverEndFrom(const char* address) {
    qvmMasterSocket_t* found = nullptr;
    waitUntil([&] {
      qvplatform::scopedLock_t guard(server.group().getLock());
      for (basicSocket_t* child : server.group().getChildren())
        if (child->getHost() == qvplatform::wideFromUtf8(address)) found = static_cast<qvmMasterSocket_t*>(child);
      return found != nullptr;
    });
    return found;
  }

  std::string deviceLogText() {
    std::ifstream file(qvplatform::utf8FromWide(server.device().getLogFileNames().first));
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }

  linkServer_t server;
};

answer_t hostileSendJob(protocolClient_t& client, const fileSendParams_t& job) {
  outputStream_t message;
  message << keywordText(K::LOCALSLICEFILE) << job;
  return client.request(message);
}

TEST_F(hostileClientsTest, AClientThatReadsNothingIsDroppedWhileTheOthersAreServed) {
  protocolClient_t local(server.port());
  ASSERT_EQ(local.connect(true, L"alice").keyword(), keywordText(K::QVMcontrolConnect));
  // Jobs whose model names make every queue answer large.
  const std::filesystem::path file = copyJobFile(shareFolder(), "large.zs");
  for (int i = 0; i < 8; ++i) {
    fileSendParams_t job = heldJob(file, L"alice");
    job.sourceModelFile = L"/models/" + std::wstring(14000, static_cast<wchar_t>(L'a' + i)) + L".qvm";
    ASSERT_EQ(hostileSendJob(local, job).keyword(), keywordText(K::ADDEDFILEINDEX));
  }

  protocolClient_t silent(server.port(), otherComputer);
  silent.limitReceiveBuffer(4096);
  ASSERT_EQ(silent.connect(false, L"mallory").keyword(), keywordText(K::QVMnormalConnect));
  qvmMasterSocket_t* silentEnd = serverEndFrom(otherComputer);
  ASSERT_NE(silentEnd, nullptr);
  // Asks for the queue again and again and reads nothing, one request at a time, until the
  // server takes no further request: its answers have filled every buffer on the way.
  bool stalled = false;
  for (int sent = 0; sent < 400 && !stalled; ++sent) {
    const uint64_t before = silentEnd->getMessageCount();
    outputStream_t ask;
    ask << keywordText(K::QUEUEINFO);
    ASSERT_TRUE(silent.sendOnly(ask));
    stalled = !waitUntil([&] { return silentEnd->getMessageCount() > before; }, 2000);
  }
  ASSERT_TRUE(stalled);

  // Meanwhile the printer's other clients are served as always.
  for (int poll = 0; poll < 20; ++poll) {
    EXPECT_EQ(local.request(K::FILESENDERINFO).keyword(), keywordText(K::FILESENDERINFO)) << poll;
  }
  EXPECT_EQ(local.queue().size(), 8u);

  // Dropped once its deadline passed: what was sent is still there to read, then the end.
  EXPECT_TRUE(waitUntil([&] { return deviceLogText().find("read no answer") != std::string::npos; },
                        qvmMasterSocket_t::sendDeadlineMs + 20000));
  while (!silent.receive(5000).bytes.empty()) {
  }
  EXPECT_TRUE(silent.seesEnd(1000));
}

TEST_F(hostileClientsTest, AConnectionThatNeverAsksToConnectIsClosed) {
  protocolClient_t idle(server.port(), otherComputer);
  EXPECT_EQ(idle.receive().keyword(), L"OrvantaMachinesServer");
  EXPECT_TRUE(idle.seesEnd(qvmMasterSocket_t::connectRequestDeadlineMs + 20000));
  // An attached client may stay silent as long as it likes: only the connect request has a
  // deadline.
  protocolClient_t attached(server.port());
  ASSERT_EQ(attached.connect(false, L"bob").keyword(), keywordText(K::QVMnormalConnect));
  EXPECT_FALSE(attached.seesEnd(qvmMasterSocket_t::connectRequestDeadlineMs + 1000));
  EXPECT_EQ(attached.request(K::FILESENDERINFO).keyword(), keywordText(K::FILESENDERINFO));
}

TEST_F(hostileClientsTest, AConnectionWhoseThreadCannotStartIsClosedAndForgotten) {
  masterListener_t& listener = server.listenerSocket();
  // No idle pool thread is left to take the connection without a new thread.
  listener.setPoolIdleEndMs(1);
  ASSERT_TRUE(waitUntil([&] { return listener.poolThreadCount() == 0; }));
  const uint32_t listening = listener.getSocketThreadId();
  ASSERT_NE(listening, 0u);
  struct refusal_t {
    ~refusal_t() { qvplatform::setThreadStartRefusal({}); }
  } restore;
  qvplatform::setThreadStartRefusal([listening] { return qvplatform::currentThreadId() == listening; });

  protocolClient_t refused(server.port(), otherComputer);
  EXPECT_TRUE(refused.receive(5000).keyword().empty());
  EXPECT_TRUE(refused.seesEnd(5000));
  EXPECT_TRUE(waitUntil([&] { return listener.childCount() == 0 && listener.getLimits()->connectionCount() == 0; }));

  qvplatform::setThreadStartRefusal({});
  protocolClient_t served(server.port(), otherComputer);
  EXPECT_EQ(served.connect(false, L"bob").keyword(), keywordText(K::QVMnormalConnect));
  EXPECT_EQ(served.request(K::FILESENDERINFO).keyword(), keywordText(K::FILESENDERINFO));
}

TEST_F(hostileClientsTest, PoolThreadsLeftIdleEndAndNewOnesServeTheNextClients) {
  masterListener_t& listener = server.listenerSocket();
  listener.setPoolIdleEndMs(200);
  {
    protocolClient_t first(server.port());
    ASSERT_EQ(first.connect(true, L"alice").keyword(), keywordText(K::QVMcontrolConnect));
    EXPECT_GE(listener.poolThreadCount(), 1u);
  }
  EXPECT_TRUE(waitUntil([&] { return listener.poolThreadCount() == 0; }));
  protocolClient_t second(server.port());
  ASSERT_EQ(second.connect(true, L"alice").keyword(), keywordText(K::QVMcontrolConnect));
  EXPECT_EQ(second.request(K::FILESENDERINFO).keyword(), keywordText(K::FILESENDERINFO));
}

TEST_F(hostileClientsTest, SilentConnectionsFromOneAddressLeaveRoomForTheOthers) {
  std::vector<std::unique_ptr<protocolClient_t>> silent;
  for (int i = 0; i < 40; ++i) silent.push_back(std::make_unique<protocolClient_t>(server.port(), otherComputer));
  // Those beyond the address's share are closed at once, before any greeting.
  int closed = 0;
  for (auto& connection : silent) {
    if (connection->receive(5000).keyword().empty()) ++closed;
  }
  EXPECT_EQ(closed, 40 - connectionLimits_t::maxWaitingPerAddress);
  protocolClient_t local(server.port());
  EXPECT_EQ(local.connect(true, L"alice").keyword(), keywordText(K::QVMcontrolConnect));
  EXPECT_EQ(local.request(K::FILESENDERINFO).keyword(), keywordText(K::FILESENDERINFO));
}

TEST_F(hostileClientsTest, AnotherComputersClientSeesOnlyTheFileNamesOfJobsNotItsOwn) {
  const std::filesystem::path file = copyJobFile(shareFolder(), "names.zs");
  const std::filesystem::path privateFile = copyJobFile(makeScratchDir("alice-private"), "mine.zs");
  protocolClient_t local(server.port());
  ASSERT_EQ(local.connect(true, L"alice").keyword(), keywordText(K::QVMcontrolConnect));
  fileSendParams_t alices = heldJob(privateFile, L"alice");
  alices.sourceModelFile = L"/home/alice/secret/bracket.qvm";
  ASSERT_EQ(hostileSendJob(local, alices).keyword(), keywordText(K::ADDEDFILEINDEX));
  protocolClient_t remote(server.port(), otherComputer);
  ASSERT_EQ(remote.connect(false, L"bob").keyword(), keywordText(K::QVMnormalConnect));
  fileSendParams_t bobs = heldJob(file, L"bob");
  bobs.sourceModelFile = L"C:\\work\\bob\\lever.qvm";
  ASSERT_EQ(hostileSendJob(remote, bobs).keyword(), keywordText(K::ADDEDFILEINDEX));

  const std::vector<fileSendParams_t> seenRemotely = remote.queue();
  ASSERT_EQ(seenRemotely.size(), 2u);
  EXPECT_EQ(seenRemotely[0].sourceModelFile, L"bracket.qvm");
  // A bare name reads as a name in the reader's share.
  EXPECT_EQ(seenRemotely[0].jobFilePath, getShareFolder() + L"/mine.zs");
  EXPECT_EQ(seenRemotely[0].getDisplayName(), L"bracket");
  EXPECT_EQ(seenRemotely[1].sourceModelFile, L"C:\\work\\bob\\lever.qvm");
  EXPECT_EQ(seenRemotely[1].jobFilePath, file.wstring());
  // This computer's user sees every path.
  const std::vector<fileSendParams_t> seenHere = local.queue();
  ASSERT_EQ(seenHere.size(), 2u);
  EXPECT_EQ(seenHere[0].sourceModelFile, L"/home/alice/secret/bracket.qvm");
  EXPECT_EQ(seenHere[0].jobFilePath, privateFile.wstring());
}

TEST(ConnectionLimits, AnAddressKeepsItsShareAndTheServerItsTotal) {
  auto limits = std::make_shared<connectionLimits_t>();
  std::vector<std::unique_ptr<connectionLimits_t::ticket_t>> waiting;
  for (int i = 0; i < connectionLimits_t::maxWaitingPerAddress; ++i)
    waiting.push_back(connectionLimits_t::admit(limits, "10.0.0.1"));
  for (const auto& ticket : waiting) ASSERT_NE(ticket, nullptr);
  EXPECT_EQ(connectionLimits_t::admit(limits, "10.0.0.1"), nullptr);
  // Another address is not held up by the first one's waiting connections.
  EXPECT_NE(connectionLimits_t::admit(limits, "10.0.0.2"), nullptr);
  // Attached, a connection waits no more, but it still counts towards the address's limit.
  std::vector<std::unique_ptr<connectionLimits_t::ticket_t>> attached;
  while (static_cast<int32_t>(waiting.size() + attached.size()) < connectionLimits_t::maxPerAddress) {
    waiting.back()->markAttached();
    attached.push_back(std::move(waiting.back()));
    waiting.pop_back();
    waiting.push_back(connectionLimits_t::admit(limits, "10.0.0.1"));
    ASSERT_NE(waiting.back(), nullptr);
  }
  for (auto& ticket : waiting) ticket->markAttached();
  EXPECT_EQ(connectionLimits_t::admit(limits, "10.0.0.1"), nullptr);
  // A connection that ends gives its place back.
  attached.pop_back();
  EXPECT_NE(connectionLimits_t::admit(limits, "10.0.0.1"), nullptr);
  EXPECT_EQ(limits->connectionCount(), connectionLimits_t::maxPerAddress - 1);
  // This computer's clients only count towards the total.
  std::vector<std::unique_ptr<connectionLimits_t::ticket_t>> here;
  for (int i = 0; i < connectionLimits_t::maxPerAddress + 1; ++i) {
    here.push_back(connectionLimits_t::admit(limits, "127.0.0.1", true));
    ASSERT_NE(here.back(), nullptr);
  }
  here.clear();

  // The total, over many addresses: other computers leave this computer its places.
  std::vector<std::unique_ptr<connectionLimits_t::ticket_t>> many;
  for (int i = 0; limits->connectionCount() < connectionLimits_t::maxConnections - connectionLimits_t::keptForThisComputer; ++i) {
    many.push_back(connectionLimits_t::admit(limits, "10.1.0." + std::to_string(i / 4)));
    ASSERT_NE(many.back(), nullptr);
  }
  EXPECT_EQ(connectionLimits_t::admit(limits, "10.2.0.1"), nullptr);
  while (limits->connectionCount() < connectionLimits_t::maxConnections) {
    many.push_back(connectionLimits_t::admit(limits, "127.0.0.1", true));
    ASSERT_NE(many.back(), nullptr);
  }
  EXPECT_EQ(connectionLimits_t::admit(limits, "127.0.0.1", true), nullptr);
  many.clear();
  waiting.clear();
  attached.clear();
  EXPECT_EQ(limits->connectionCount(), 0);
}

}  // namespace
