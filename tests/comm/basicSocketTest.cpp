#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <dirent.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "basicSocket.h"
#include "socketListener.h"
#include "hostAddress.h"
#include "socketTestSupport.h"
#include "waitUntil.h"

using sockettest::freePort;
using sockettest::rawClient_t;

namespace {

// What the sockets of one test saw.
struct seen_t {
  std::atomic<int> connects{0};
  std::atomic<int> disconnects{0};
  std::atomic<int> connectFailures{0};
  qvplatform::event_t connectFailed{true, false};
  std::mutex mutex;
  std::vector<basicSocket_t*> children;
  std::function<void()> whenChildEnds;  // runs in an accepted connection's onDisconnect
  // How the accepted connections behave: their keep-alive step and whether they answer.
  uint32_t keepAliveMs = 5000;
  bool echoes = true;
  std::atomic<int> keepAliveSteps{0};
  // The accepted connections are closed before their threads come.
  bool closeChildrenAtOnce = false;
};

// Greets each accepted connection with "HELLO" and L (loopback) or R (own address), then
// echoes every message; a client socket only takes what it receives.
class echoSocket_t : public basicSocket_t {
 public:
  echoSocket_t(seen_t& seen, int32_t maxChildren) : seen(seen), maxChildren(maxChildren) {}
  echoSocket_t(int handle, echoSocket_t* listener)
      : basicSocket_t(handle, listener), seen(listener->seen), maxChildren(listener->maxChildren) {}
  ~echoSocket_t() override { closeAll(); }

  uint32_t getKeepAliveMs() override {
    ++seen.keepAliveSteps;
    return seen.keepAliveMs;
  }
  uint32_t getBufferSize() override { return 1024; }
  int32_t getMaxChildThreads() override { return maxChildren; }
  void onConnect() override {
    ++seen.connects;
    if (getParent() != nullptr) {
      const std::string greeting = isLocal() ? "HELLOL" : "HELLOR";
      send(greeting.data(), static_cast<int32_t>(greeting.size()));
    }
  }
  void onDisconnect() override {
    ++seen.disconnects;
    std::function<void()> hook;
    {
      std::lock_guard lock(seen.mutex);
      hook = seen.whenChildEnds;
    }
    if (getParent() != nullptr && hook) hook();
  }
  void onConnectFailed() override {
    ++seen.connectFailures;
    seen.connectFailed.set();
  }
  void processMessage() override {
    if (getParent() != nullptr && seen.echoes) send(getReceivedBytes(), getReceivedLength());
  }
  std::unique_ptr<basicSocket_t> createChildSocket(int handle) override {
    auto child = std::make_unique<echoSocket_t>(handle, this);
    if (seen.closeChildrenAtOnce) child->disconnect();
    std::lock_guard lock(seen.mutex);
    seen.children.push_back(child.get());
    return child;
  }

 private:
  seen_t& seen;
  int32_t maxChildren;
};

class BasicSocketTest : public testing::Test {
 protected:
  void SetUp() override { setOwnHostAddress("127.0.0.2"); }
  void TearDown() override { setOwnHostAddress(""); }

  std::unique_ptr<echoSocket_t> startListener(int32_t port, int32_t maxChildren = 25) {
    auto listener = std::make_unique<echoSocket_t>(seen, maxChildren);
    EXPECT_TRUE(listener->listen(port));
    return listener;
  }
  // Connects and waits for the greeting.
  // A listener that accepts connections.
  std::unique_ptr<echoSocket_t> startServing(int32_t port, int32_t maxChildren = 25) {
    auto listener = startListener(port, maxChildren);
    EXPECT_TRUE(listener->waitUntilListening(20000));
    return listener;
  }
  static bool served(rawClient_t& client, const char* address, int32_t port,
                     const std::string& greeting = "HELLOL") {
    return client.connectTo(address, port) && client.receiveExactly(6) == greeting;
  }

  seen_t seen;
};

TEST_F(BasicSocketTest, ServesTheLoopbackAndTheOwnAddress) {
  const int32_t port = freePort();
  auto listener = startServing(port);
  rawClient_t viaLoopback, viaOwn;
  ASSERT_TRUE(served(viaLoopback, "127.0.0.1", port));
  ASSERT_TRUE(served(viaOwn, "127.0.0.2", port, "HELLOR"));
  ASSERT_TRUE(viaOwn.sendAll("ping"));
  EXPECT_EQ(viaOwn.receiveExactly(4), "ping");
  EXPECT_EQ(listener->childCount(), 2u);
  EXPECT_TRUE(listener->isServerMode());
  EXPECT_TRUE(listener->isLocal());
  EXPECT_EQ(listener->getHost(), L"localhost");
}

TEST_F(BasicSocketTest, ListenersOnAddressesOfTheirOwnShareOnePort) {
  const int32_t port = freePort();
  echoSocket_t own(seen, 25), other(seen, 25);
  // The first one listens on the own address, the other beside it on the same port.
  ASSERT_TRUE(own.listen(port, L"127.0.0.2"));
  ASSERT_TRUE(own.waitUntilListening(20000));
  ASSERT_TRUE(other.listen(port, L"127.0.0.4"));
  ASSERT_TRUE(other.waitUntilListening(20000));
  rawClient_t toOwn, toOther, toLoopback;
  ASSERT_TRUE(served(toOwn, "127.0.0.2", port));
  ASSERT_TRUE(served(toOther, "127.0.0.4", port));
  EXPECT_FALSE(toLoopback.connectTo("127.0.0.1", port));
  EXPECT_EQ(own.childCount(), 1u);
  EXPECT_EQ(other.childCount(), 1u);
  EXPECT_EQ(own.getHost(), L"127.0.0.2");
}

TEST_F(BasicSocketTest, TwentySixthConnectionIsClosedAtOnce) {
  const int32_t port = freePort();
  auto listener = startServing(port);
  std::vector<std::unique_ptr<rawClient_t>> clients;
  for (int i = 0; i < 25; ++i) {
    clients.push_back(std::make_unique<rawClient_t>());
    ASSERT_TRUE(served(*clients.back(), "127.0.0.1", port)) << i;
  }
  rawClient_t refused("127.0.0.1", port);
  EXPECT_TRUE(refused.seesEnd());
  EXPECT_EQ(listener->childCount(), 25u);
  EXPECT_EQ(listener->poolThreadCount(), 25u);

  // A connection taken out of the listener's children no longer counts; the next one is
  // served, on a thread of its own since every pool thread is busy.
  basicSocket_t* movedOut;
  {
    std::lock_guard lock(seen.mutex);
    movedOut = seen.children.front();
  }
  std::unique_ptr<basicSocket_t> taken = listener->removeChild(movedOut);
  rawClient_t next;
  EXPECT_TRUE(served(next, "127.0.0.1", port));
  EXPECT_EQ(listener->poolThreadCount(), 25u);
  ASSERT_TRUE(next.sendAll("x"));
  EXPECT_EQ(next.receiveExactly(1), "x");
  taken.reset();
}

TEST_F(BasicSocketTest, CloseAllEndsEveryThread) {
  const int threadsBefore = sockettest::threadCount();
  const int32_t port = freePort();
  auto listener = startServing(port, 2);
  std::vector<std::unique_ptr<rawClient_t>> clients;
  for (int i = 0; i < 2; ++i) {
    clients.push_back(std::make_unique<rawClient_t>());
    ASSERT_TRUE(served(*clients.back(), "127.0.0.1", port));
  }
  // One moved out makes room for a connection that runs on its own thread.
  basicSocket_t* movedOut;
  {
    std::lock_guard lock(seen.mutex);
    movedOut = seen.children.front();
  }
  std::unique_ptr<basicSocket_t> taken = listener->removeChild(movedOut);
  clients.push_back(std::make_unique<rawClient_t>());
  ASSERT_TRUE(served(*clients.back(), "127.0.0.1", port));
  taken.reset();
  EXPECT_GT(sockettest::threadCount(), threadsBefore);

  listener->closeAll();
  for (size_t i = 0; i < clients.size(); ++i) EXPECT_TRUE(clients[i]->seesEnd()) << i;
  EXPECT_EQ(listener->childCount(), 0u);
  EXPECT_EQ(listener->poolThreadCount(), 0u);
  EXPECT_EQ(seen.disconnects.load(), 3);
  // A joined thread can stay listed among the process's tasks for a moment after its join.
  EXPECT_TRUE(qvtest::waitUntil([&] { return sockettest::threadCount() == threadsBefore; }, 5000))
      << sockettest::threadCount() << " threads, " << threadsBefore << " before";
  listener.reset();
  EXPECT_TRUE(qvtest::waitUntil([&] { return sockettest::threadCount() == threadsBefore; }, 5000))
      << sockettest::threadCount() << " threads, " << threadsBefore << " before";
}

TEST_F(BasicSocketTest, OwnAddressBindIsRetriedOnTheNextPass) {
  const int32_t port = freePort();
  rawClient_t squatter;  // holds the port on the own address
  ASSERT_TRUE(squatter.listenOn("127.0.0.2", port));

  auto listener = startServing(port);
  rawClient_t first;
  ASSERT_TRUE(served(first, "127.0.0.1", port));
  squatter.close();
  // Each accepted connection ends a pass; the pass after the second accept binds the own
  // address before it accepts the third.
  rawClient_t second, third;
  ASSERT_TRUE(served(second, "127.0.0.1", port));
  ASSERT_TRUE(served(third, "127.0.0.1", port));
  rawClient_t viaOwn;
  EXPECT_TRUE(served(viaOwn, "127.0.0.2", port, "HELLOR"));
}

TEST_F(BasicSocketTest, ListenerFailureIsReported) {
  const int32_t port = freePort();
  rawClient_t squatter;
  ASSERT_TRUE(squatter.listenOn("127.0.0.1", port));

  qvplatform::event_t reported{true, false};
  std::wstring caption, text;
  setSocketFailureReporter([&](const std::wstring& c, const std::wstring& t) {
    caption = c;
    text = t;
    reported.set();
  });
  auto listener = startListener(port);
  ASSERT_TRUE(reported.wait(20000));
  setSocketFailureReporter(nullptr);
  EXPECT_EQ(caption, L"3D Printer TCP/IP Sockets Manager");
  EXPECT_EQ(text.rfind(
                L"Sockets failed: Failed to bind the loopback listener socket\nLast error is: ", 0),
            0u);
  EXPECT_TRUE(text.ends_with(L"\nprogram is non-functional. Please call technical support."));
  EXPECT_EQ(listener->childCount(), 0u);
}

TEST_F(BasicSocketTest, ClientConnectFailureAndRepeatedConnect) {
  echoSocket_t refused(seen, 25);
  ASSERT_TRUE(refused.connect(L"127.0.0.1", freePort()));
  ASSERT_TRUE(seen.connectFailed.wait(20000));
  refused.closeAll();
  EXPECT_TRUE(refused.hasEnded());
  EXPECT_EQ(refused.getConnectError(), ECONNREFUSED);
  EXPECT_EQ(seen.connectFailures.load(), 1);
  EXPECT_FALSE(refused.isConnected());

  const int32_t port = freePort();
  auto listener = startServing(port);
  rawClient_t probe;
  ASSERT_TRUE(served(probe, "127.0.0.1", port));
  echoSocket_t client(seen, 25);
  ASSERT_TRUE(client.connect(L"", port));
  EXPECT_TRUE(client.isLocal());
  // The thread is still running: a second connect returns true and changes nothing.
  EXPECT_TRUE(client.connect(L"127.0.0.2", port + 1));
  EXPECT_EQ(client.getPort(), port);
  EXPECT_EQ(client.getHost(), L"localhost");
  EXPECT_TRUE(client.waitForMessage(20000));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(client.getReceivedBytes())), "HELLOL");
  EXPECT_EQ(seen.connectFailures.load(), 1);
}

TEST_F(BasicSocketTest, ClientOfThisComputerByAddressIsLocal) {
  const int32_t port = freePort();
  auto listener = startServing(port);
  rawClient_t probe;
  ASSERT_TRUE(served(probe, "127.0.0.1", port));
  echoSocket_t client(seen, 25);
  ASSERT_TRUE(client.connect(L"127.0.0.2", port));
  ASSERT_TRUE(client.waitForMessage(20000));
  EXPECT_TRUE(client.isLocal());
  EXPECT_EQ(client.getHost(), L"localhost");
}

TEST_F(BasicSocketTest, AClientSpeaksFromItsSourceAddress) {
  const int32_t port = freePort();
  rawClient_t server;
  ASSERT_TRUE(server.listenOn("127.0.0.1", port));
  echoSocket_t client(seen, 25);
  client.setSourceAddress("127.0.0.5");
  ASSERT_TRUE(client.connect(L"127.0.0.1", port));
  pollfd waiting{server.handle, POLLIN, 0};
  ASSERT_EQ(::poll(&waiting, 1, 20000), 1);
  sockaddr_in from{};
  socklen_t size = sizeof from;
  const int accepted = ::accept(server.handle, reinterpret_cast<sockaddr*>(&from), &size);
  ASSERT_GE(accepted, 0);
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
  EXPECT_STREQ(text, "127.0.0.5");
  ::close(accepted);

  // A source address the computer does not have: the connect fails.
  echoSocket_t stranger(seen, 25);
  stranger.setSourceAddress("198.51.100.250");
  ASSERT_TRUE(stranger.connect(L"127.0.0.1", port));
  ASSERT_TRUE(seen.connectFailed.wait(20000));
  EXPECT_EQ(stranger.getConnectError(), EADDRNOTAVAIL);
}

}  // namespace

namespace {

// The connections to the loopback port that wait for their answer (state SYN_SENT in
// /proc/net/tcp), but for those from the local ports given.
int connectsInProgressTo(int32_t port, const std::set<int>& besides) {
  char remote[32];
  snprintf(remote, sizeof remote, "0100007F:%04X", port);
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  int count = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, peer, state;
    fields >> slot >> local >> peer >> state;
    const size_t colon = local.find(':');
    if (peer != remote || state != "02" || colon == std::string::npos) continue;
    if (besides.count(std::stoi(local.substr(colon + 1), nullptr, 16)) == 0) ++count;
  }
  return count;
}

int localPortOf(int handle) {
  sockaddr_in own{};
  socklen_t size = sizeof own;
  getsockname(handle, reinterpret_cast<sockaddr*>(&own), &size);
  return ntohs(own.sin_port);
}

bool connectedNow(int handle) {
  pollfd state{handle, POLLOUT, 0};
  int error = 0;
  socklen_t size = sizeof error;
  return ::poll(&state, 1, 0) == 1 && (state.revents & POLLOUT) != 0 &&
         getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

TEST_F(BasicSocketTest, CloseAllEndsAConnectStillInProgress) {
  // A listener that never accepts and whose queue is full drops new connection requests, so
  // a connect to it stays in progress.
  rawClient_t deaf;
  deaf.handle = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  ASSERT_EQ(::bind(deaf.handle, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(deaf.handle, 0), 0);
  socklen_t size = sizeof a;
  getsockname(deaf.handle, reinterpret_cast<sockaddr*>(&a), &size);
  const int32_t port = ntohs(a.sin_port);
  std::vector<std::unique_ptr<rawClient_t>> queued;
  std::set<int> queuedPorts;
  for (int i = 0; i < 3; ++i) {
    queued.push_back(std::make_unique<rawClient_t>());
    queued.back()->handle = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(queued.back()->handle, reinterpret_cast<sockaddr*>(&a), sizeof a);
    queuedPorts.insert(localPortOf(queued.back()->handle));
  }
  // The queue holds one connection: once one of these is in it, every later connect waits.
  ASSERT_TRUE(qvtest::waitUntil([&] {
    return std::any_of(queued.begin(), queued.end(), [](const auto& c) { return connectedNow(c->handle); });
  }));

  echoSocket_t client(seen, 25);
  ASSERT_TRUE(client.connect(L"127.0.0.1", port));
  ASSERT_TRUE(qvtest::waitUntil([&] { return connectsInProgressTo(port, queuedPorts) == 1; }));
  client.closeAll();
  EXPECT_TRUE(client.hasEnded());
  EXPECT_FALSE(client.isConnected());
  // Aborted by the shutdown, or given up when the closing was seen first.
  EXPECT_TRUE(client.getConnectError() == ECONNRESET || client.getConnectError() == ECANCELED)
      << client.getConnectError();
  EXPECT_EQ(seen.connectFailures.load(), 1);
}

}  // namespace

namespace {

// Waits until the process's thread count differs from `count`, and returns the new count.
int threadCountOtherThan(int count) {
  for (int attempt = 0; attempt < 20000; ++attempt) {
    const int now = sockettest::threadCount();
    if (now != count) return now;
    usleep(1000);
  }
  return count;
}

TEST_F(BasicSocketTest, CloseAllTakesNoConnectionWhileItDeletesTheChildren) {
  const int32_t port = freePort();
  auto listener = startServing(port);
  rawClient_t first;
  ASSERT_TRUE(served(first, "127.0.0.1", port));
  // The first child's end holds closeAll inside the deletion of the children while another
  // connection comes in.
  qvplatform::event_t deleting{true, false}, goOn{true, false};
  {
    std::lock_guard lock(seen.mutex);
    seen.whenChildEnds = [&] {
      deleting.set();
      goOn.wait(20000);
    };
  }
  std::thread closer([&] { listener->closeAll(); });
  ASSERT_TRUE(deleting.wait(20000));
  const int threads = sockettest::threadCount();
  rawClient_t late("127.0.0.1", port);
  // The listener's thread ends instead of serving the connection on a new pool thread.
  EXPECT_LT(threadCountOtherThan(threads), threads);
  goOn.set();
  EXPECT_TRUE(late.seesEnd());
  late.close();
  closer.join();
  std::lock_guard lock(seen.mutex);
  EXPECT_EQ(seen.children.size(), 1u);
}

}  // namespace

namespace {

int openDescriptorCount() {
  int count = 0;
  if (DIR* descriptors = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(descriptors)) {
      if (entry->d_name[0] != '.') ++count;
    }
    closedir(descriptors);
  }
  return count;
}

TEST_F(BasicSocketTest, ClosingAtOnceLeavesNoDescriptorOpen) {
  // Closed right after it starts, a socket's thread may make its sockets only after
  // closeAll has begun; they are closed all the same.
  const int32_t port = freePort();
  const int before = openDescriptorCount();
  for (int i = 0; i < 50; ++i) {
    echoSocket_t client(seen, 25);
    ASSERT_TRUE(client.connect(L"127.0.0.1", port));
    client.closeAll();
    echoSocket_t listener(seen, 25);
    ASSERT_TRUE(listener.listen(port));
    listener.closeAll();
  }
  EXPECT_EQ(openDescriptorCount(), before);
}

}  // namespace

namespace {

// Waits until the accepted connections have taken at least `count` keep-alive steps.
bool keepAliveStepsReach(seen_t& seen, int count) {
  for (int attempt = 0; attempt < 20000; ++attempt) {
    if (seen.keepAliveSteps.load() >= count) return true;
    usleep(1000);
  }
  return false;
}

TEST_F(BasicSocketTest, UnansweredMessageKeepsALiveConnectionAndEndsWithAGoneOne) {
  seen.keepAliveMs = 1;
  seen.echoes = false;
  qvplatform::event_t ended{true, false};
  seen.whenChildEnds = [&] { ended.set(); };
  const int32_t port = freePort();
  auto listener = startServing(port);
  rawClient_t client;
  ASSERT_TRUE(served(client, "127.0.0.1", port));
  basicSocket_t* child;
  {
    std::lock_guard lock(seen.mutex);
    child = seen.children.front();
  }

  // Probes of a connection whose peer is still there do not end it: a late answer goes out
  // and the next message is taken.
  ASSERT_TRUE(client.sendAll("ping"));
  ASSERT_TRUE(keepAliveStepsReach(seen, 5));
  child->send("late", 4);
  EXPECT_EQ(client.receiveExactly(4), "late");
  ASSERT_TRUE(client.sendAll("again"));
  ASSERT_TRUE(keepAliveStepsReach(seen, seen.keepAliveSteps.load() + 5));
  EXPECT_EQ(seen.disconnects.load(), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(child->getReceivedBytes())), "again");

  // Without an answer the loop would wait for ever; the probe sees that the peer has gone.
  client.close();
  EXPECT_TRUE(ended.wait(20000));
  EXPECT_EQ(seen.disconnects.load(), 1);
  // Answers to a peer that has gone fail quietly; they do not end the process.
  child->send("gone", 4);
  child->send("gone", 4);
  EXPECT_EQ(seen.disconnects.load(), 1);
}

}  // namespace

namespace {

TEST_F(BasicSocketTest, DeleteClosedChildrenTakesOnlyEndedConnections) {
  qvplatform::event_t oneEnded{true, false};
  seen.whenChildEnds = [&] { oneEnded.set(); };
  const int32_t port = freePort();
  auto listener = startServing(port);
  rawClient_t leaving, staying;
  ASSERT_TRUE(served(leaving, "127.0.0.1", port));
  ASSERT_TRUE(served(staying, "127.0.0.1", port));
  basicSocket_t* ending;
  {
    std::lock_guard lock(seen.mutex);
    ending = seen.children.front();
  }
  leaving.close();
  ASSERT_TRUE(oneEnded.wait(20000));
  // The end event follows onDisconnect.
  for (int attempt = 0; attempt < 20000 && !ending->hasEnded(); ++attempt) usleep(1000);
  ASSERT_TRUE(ending->hasEnded());
  EXPECT_EQ(listener->childCount(), 2u);

  listener->deleteClosedChildren();
  EXPECT_EQ(listener->childCount(), 1u);
  EXPECT_FALSE(listener->hasChild(ending));
  ASSERT_TRUE(staying.sendAll("still here"));
  EXPECT_EQ(staying.receiveExactly(10), "still here");
}

TEST_F(BasicSocketTest, DisconnectEndsTheListenerAndDeletesItsConnections) {
  const int32_t port = freePort();
  auto listener = startServing(port);
  rawClient_t one, two;
  ASSERT_TRUE(served(one, "127.0.0.1", port));
  ASSERT_TRUE(served(two, "127.0.0.1", port));

  listener->disconnect();
  EXPECT_TRUE(one.seesEnd());
  EXPECT_TRUE(two.seesEnd());
  EXPECT_EQ(seen.disconnects.load(), 2);
  EXPECT_EQ(listener->childCount(), 0u);
  EXPECT_FALSE(listener->isServerMode());
  EXPECT_FALSE(listener->isConnected());
  // The loopback listener is closed: nothing is accepted there any more.
  rawClient_t late;
  EXPECT_FALSE(late.connectTo("127.0.0.1", port));
  std::lock_guard lock(seen.mutex);
  EXPECT_EQ(seen.children.size(), 2u);
}

}  // namespace

namespace {

TEST_F(BasicSocketTest, AConnectionClosedBeforeItsThreadCameOnlyEnds) {
  seen.closeChildrenAtOnce = true;
  const int32_t port = sockettest::freePort();
  auto listener = startServing(port);
  rawClient_t client("127.0.0.1", port);
  EXPECT_TRUE(client.seesEnd());
  qvtest::waitUntil([&] { return seen.disconnects.load() + seen.connectFailures.load() != 0; });
  // It never tries to connect to where the peer came from.
  EXPECT_EQ(seen.disconnects.load(), 1);
  EXPECT_EQ(seen.connectFailures.load(), 0);
}

TEST_F(BasicSocketTest, ConnectingAgainAfterAFailureLeavesNoDescriptorOpen) {
  const int32_t port = freePort();
  const int before = openDescriptorCount();
  const int threads = sockettest::threadCount();
  {
    echoSocket_t client(seen, 25);
    for (int attempt = 1; attempt <= 3; ++attempt) {
      seen.connectFailed.reset();
      ASSERT_TRUE(client.connect(L"127.0.0.1", port));
      ASSERT_TRUE(seen.connectFailed.wait(20000));
      EXPECT_EQ(seen.connectFailures.load(), attempt);
      // The next connect starts a new attempt only once this one's thread has ended.
      for (int wait = 0; wait < 20000 && sockettest::threadCount() != threads; ++wait) usleep(1000);
    }
  }
  EXPECT_EQ(openDescriptorCount(), before);
}

}  // namespace

namespace {

// Collects what the socket threads report.
class reports_t {
 public:
  reports_t() {
    setSocketFailureReporter([this](const std::wstring& caption, const std::wstring& text) {
      std::lock_guard lock(mutex);
      captions.push_back(caption);
      texts.push_back(text);
      reported.set();
    });
  }
  ~reports_t() { setSocketFailureReporter(nullptr); }

  qvplatform::event_t reported{true, false};
  std::mutex mutex;
  std::vector<std::wstring> captions, texts;
};

TEST_F(BasicSocketTest, AnUnusableOwnAddressEndsTheListenerWithItsReport) {
  reports_t reports;
  setOwnHostAddress("no address");
  const int32_t port = freePort();
  auto listener = startListener(port);
  ASSERT_TRUE(reports.reported.wait(20000));
  listener->closeAll();
  std::lock_guard lock(reports.mutex);
  ASSERT_EQ(reports.texts.size(), 1u);
  EXPECT_EQ(reports.captions[0], L"3D Printer TCP/IP Sockets Manager");
  EXPECT_EQ(
      reports.texts[0].rfind(L"Sockets failed: Failed to get our-host address\nLast error is: ", 0),
      0u);
  EXPECT_TRUE(
      reports.texts[0].ends_with(L"\nprogram is non-functional. Please call technical support."));
}

}  // namespace

TEST(SocketListenerBackOff, AnAcceptWithoutDescriptorsWaitsAndTakesTheConnectionOnceThereAreSome) {
  qvplatform::event_t stop{true, false};
  socketListener_t listener(stop);
  const int32_t port = sockettest::freePort();
  std::atomic<int> accepted{0};
  std::thread listening([&] {
    listener.run(port, [&](int handle, bool) {
      ::close(handle);
      ++accepted;
    });
  });
  ASSERT_TRUE(listener.waitUntilListening(10000));
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  // Every descriptor taken, below a limit lowered for the test: the accept fails with EMFILE.
  rlimit original{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
  rlimit lowered = original;
  lowered.rlim_cur = std::min<rlim_t>(original.rlim_cur, 512);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  std::vector<int> taken;
  for (int fd = ::dup(0); fd >= 0; fd = ::dup(0)) taken.push_back(fd);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  const bool connected = ::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  const bool backedOff = qvtest::waitUntil([&] { return listener.acceptBackOffCount() >= 2; });
  for (int fd : taken) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &original);
  EXPECT_TRUE(connected);
  EXPECT_TRUE(backedOff);
  EXPECT_EQ(accepted, 0);
  // With descriptors free again, the connection waiting in the backlog is taken.
  EXPECT_TRUE(qvtest::waitUntil([&] { return accepted == 1; }));
  stop.set();
  listener.shutDown();
  listening.join();
  ::close(client);
}
