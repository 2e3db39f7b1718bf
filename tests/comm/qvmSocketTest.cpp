/*
 * Runs qvmSocket_t over loopback connections and checks that messages arrive whole however their
 * bytes are split. serverSocket_t greets on connect, answers by keyword and notes what it received
 * in a shared served_t, while clientSocket_t leaves a received message for the test thread to
 * collect. Where a test must control the single writes, a raw socket plays one of the two peers. A
 * client has to take the greeting before it can read an answer, and the test bodies lock served_t
 * before they read it, because requests are handled while the test thread runs on.
 */
#include <gtest/gtest.h>
#include <netinet/tcp.h>

#include <mutex>
#include <string>
#include <vector>

#include "hostAddress.h"
#include "machineHostIDname.h"
#include "mfcStream.h"
#include "protocolGreeting.h"
#include "protocolKeywords.h"
#include "qvmSocket.h"
#include "socketTestSupport.h"

using sockettest::freePort;
using sockettest::rawClient_t;

namespace {

using bytes_t = std::vector<uint8_t>;

const std::vector<machineHostIDname_t> oneMachine = {{L"", 3, L"Alpha", 3600, 75}};

// Byte i is seed + 7 * i modulo 256, so seed 3 gives 3, 10, 17 and so on. As 7 is odd, the values
// repeat only after 256 bytes, and a lost or shifted byte shows up in a comparison.
bytes_t patternBytes(size_t count, uint8_t seed) {
  bytes_t bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

// The copy owns its bytes and stays usable after the stream is gone.
bytes_t streamBytes(outputStream_t& stream) {
  return bytes_t(stream.getData(), stream.getData() + stream.getLength());
}

// What the serving side of a test saw.
struct served_t {
  // Guards the fields below, which processMessage() writes while the test thread may be reading
  // them.
  std::mutex mutex;
  std::vector<std::wstring> keywords;
  std::vector<int32_t> lengths;
  std::wstring clientName;
  double clientVersion = 0;
  // Starts true and can only be cleared, so one bad message is remembered. It is also true when no
  // message came at all, hence a test has to check the lengths as well.
  bool zerosBehindEveryMessage = true;
};

// Answers as a link server does: greets, answers the connect request with the machine and
// a machine command with two notices and the machine's reply.
class serverSocket_t : public qvmSocket_t {
 public:
  explicit serverSocket_t(served_t& served) : served(served) {}
  // A child socket takes over its listener's record, so the connections of one server all report
  // into the same served_t.
  serverSocket_t(int handle, serverSocket_t* listener)
      : qvmSocket_t(handle, listener), served(listener->served) {}
  // Closing has to happen in this body: once it ends, virtual calls no longer reach the overrides
  // of this class, and the served reference is gone too.
  ~serverSocket_t() override { closeAll(); }

  int32_t getMaxChildThreads() override { return 25; }
  std::unique_ptr<basicSocket_t> createChildSocket(int handle) override {
    return std::make_unique<serverSocket_t>(handle, this);
  }
  // The greeting goes out unasked, so it is the first message on a connection, ahead of any
  // answer.
  void onConnect() override {
    outputStream_t greeting;
    writeGreeting(greeting, oneMachine);
    sendStream(greeting);
  }
  // Reads the keyword, records the request, then builds one answer according to the keyword. A
  // keyword without a branch of its own is answered with ERROR, which the tests use as a plain
  // sign that a request was taken.
  void processMessage() override {
    inputStream_t request(getReceivedBytes(), getReceivedLength());
    std::wstring keyword;
    request >> keyword;
    {
      // Recorded before the answer is sent, so a peer that has read the answer is sure to find its
      // request in the lists. The block releases the lock before the answer is built and sent.
      std::lock_guard lock(served.mutex);
      served.keywords.push_back(keyword);
      served.lengths.push_back(getReceivedLength());
      // These two bytes lie just past the received length. The receive buffer therefore has to be
      // at least two bytes longer than the longest message.
      const uint8_t* end = getReceivedBytes() + getReceivedLength();
      if (end[0] != 0 || end[1] != 0) served.zerosBehindEveryMessage = false;
    }
    outputStream_t answer;
    if (keyword == keywordText(protocolKeyword_t::QVMnormalConnect)) {
      int32_t machine = -1;
      std::wstring clientName;
      double version = 0;
      // The order has to match the writer's: machine number, client name, version.
      request >> machine >> clientName >> version;
      {
        std::lock_guard lock(served.mutex);
        served.clientName = clientName;
        served.clientVersion = version;
      }
      setAccepted(true);
      answer << keywordText(protocolKeyword_t::QVMnormalConnect) << machine << L"Alpha";
    } else if (keyword == keywordText(protocolKeyword_t::CMND)) {
      uint8_t command[64] = {};
      // count is what was really read, at most 64 bytes. A poll of {1, 1} gives 2, and its second
      // byte then seeds the reply pattern.
      const int32_t count = request.read(command, sizeof command);
      answer << keywordText(protocolKeyword_t::HASQUEUECHANGEDRESP) << int32_t{count};
      answer << keywordText(protocolKeyword_t::SENDNVM);
      const bytes_t nvm = patternBytes(4096, 3);
      // write() puts the bare bytes into the stream with no length in front, so the reader has to
      // know that 4096 bytes follow this keyword.
      answer.write(nvm.data(), static_cast<int32_t>(nvm.size()));
      answer << keywordText(protocolKeyword_t::RESP);
      bytes_t reply = patternBytes(64, command[1]);
      answer.write(reply.data(), static_cast<int32_t>(reply.size()));
    } else if (keyword == keywordText(protocolKeyword_t::FINISHQVMFILESEND)) {
      // An answer whose stream fails on the way.
      answer << keywordText(protocolKeyword_t::FINISHQVMFILESEND);
      answer.write(nullptr, -1);
    } else {
      answer << keywordText(protocolKeyword_t::ERROR);
    }
    // Reached from every branch, the one with the failed stream included.
    sendStream(answer);
  }

 private:
  // Only a reference: the record must outlive the socket. In the tests it is a member of the
  // fixture, while the sockets are locals of the test body and go first.
  served_t& served;
};

// A client program's socket: the test thread takes each message, as a device thread does.
class clientSocket_t : public qvmSocket_t {
 public:
  ~clientSocket_t() override { closeAll(); }

  // Waits for the next message and takes a copy of it.
  bytes_t takeMessage() {
    // After 20 seconds without a message the result is empty, which then fails the caller's
    // comparison instead of hanging the test.
    if (!waitForMessage(20000)) return {};
    getMessageEvent().reset();
    return bytes_t(getReceivedBytes(), getReceivedBytes() + getReceivedLength());
  }
};

// Switches off the joining of small writes, which would otherwise hold single bytes back until
// earlier ones are acknowledged.
void noDelay(int handle) {
  int on = 1;
  setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool sendBytewise(int handle, const bytes_t& bytes) {
  noDelay(handle);
  for (uint8_t byte : bytes) {
    // MSG_NOSIGNAL turns a connection closed by the peer into a failed send; without it SIGPIPE
    // would end the whole test program.
    if (::send(handle, &byte, 1, MSG_NOSIGNAL) != 1) return false;
  }
  return true;
}

class QvmSocketTest : public testing::Test {
 protected:
  // The address is set outside the fixture object, so TearDown() has to put the empty one back for
  // the tests that follow.
  void SetUp() override { setOwnHostAddress("127.0.0.2"); }
  void TearDown() override { setOwnHostAddress(""); }
  served_t served;
};

// Checks the defaults on a socket that was never connected. The child limit is the largest int32_t
// here, whereas serverSocket_t lowers it to 25.
TEST_F(QvmSocketTest, ProtocolSizes) {
  clientSocket_t socket;
  EXPECT_EQ(socket.getKeepAliveMs(), 5000u);
  EXPECT_EQ(socket.getBufferSize(), 32768u);
  EXPECT_EQ(socket.getMaxChildThreads(), 2147483647);
  EXPECT_FALSE(socket.readsRequests());
}

TEST_F(QvmSocketTest, TwoPeersTalkThroughRequestAndAnswer) {
  const int32_t port = freePort();
  serverSocket_t server(served);
  ASSERT_TRUE(server.listen(port));
  ASSERT_TRUE(server.waitUntilListening(20000));

  clientSocket_t client;
  ASSERT_TRUE(client.connect(L"", port));
  const bytes_t greetingMessage = client.takeMessage();
  inputStream_t greeting(greetingMessage.data(), static_cast<int32_t>(greetingMessage.size()));
  std::wstring keyword;
  greeting >> keyword;
  ASSERT_EQ(keyword, L"OrvantaMachinesServer");
  // Goes on in the same stream right behind the keyword, so the keyword has to be read first.
  const protocolGreeting_t versions = readGreetingArguments(greeting);
  ASSERT_EQ(checkGreetingVersions(versions.oldestClientVersion, versions.serverVersion, 12.21),
            greetingVerdict_t::accepted);
  ASSERT_EQ(versions.machines.size(), 1u);

  outputStream_t connectRequest;
  // The number comes from the greeting, so the 3 in the answer has travelled to the client, back
  // to the server and out again.
  connectRequest << L"QVMnormalConnect" << versions.machines[0].machineNumber
                 << std::wstring(L"tester") << protocolVersion;
  client.sendStream(connectRequest);
  const bytes_t connectAnswer = client.takeMessage();
  inputStream_t answer(connectAnswer.data(), static_cast<int32_t>(connectAnswer.size()));
  int32_t machine = 0;
  std::wstring machineName;
  answer >> keyword >> machine >> machineName;
  EXPECT_EQ(keyword, L"QVMnormalConnect");
  EXPECT_EQ(machine, 3);
  EXPECT_EQ(machineName, L"Alpha");

  // A status poll: the answer carries notices, the parameter memory and the reply.
  outputStream_t poll;
  poll << L"CMND";
  const uint8_t command[] = {1, 1};
  poll.write(command, sizeof command);
  client.sendStream(poll);
  const bytes_t pollAnswer = client.takeMessage();
  inputStream_t notices(pollAnswer.data(), static_cast<int32_t>(pollAnswer.size()));
  int32_t commandLength = 0;
  notices >> keyword >> commandLength;
  EXPECT_EQ(keyword, L"HASQUEUECHANGEDRESP");
  EXPECT_EQ(commandLength, 2);
  notices >> keyword;
  EXPECT_EQ(keyword, L"SENDNVM");
  bytes_t nvm(4096);
  EXPECT_EQ(notices.read(nvm.data(), 4096), 4096);
  EXPECT_EQ(nvm, patternBytes(4096, 3));
  notices >> keyword;
  EXPECT_EQ(keyword, L"RESP");
  // Room for 100 bytes although 64 are expected: surplus bytes behind the reply would make the
  // vector longer and fail the comparison. The short read itself must not mark the stream as
  // failed.
  bytes_t reply(100);
  reply.resize(static_cast<size_t>(notices.read(reply.data(), 100)));
  EXPECT_EQ(reply, patternBytes(64, 1));
  EXPECT_FALSE(notices.isFailed());

  std::lock_guard lock(served.mutex);
  ASSERT_EQ(served.keywords, (std::vector<std::wstring>{L"QVMnormalConnect", L"CMND"}));
  EXPECT_EQ(served.clientName, L"tester");
  // An exact comparison of doubles, which holds only if the version travels without rounding.
  EXPECT_EQ(served.clientVersion, 12.21);
  EXPECT_EQ(served.lengths[0], connectRequest.getLength());
  EXPECT_EQ(served.lengths[1], poll.getLength());
}

TEST_F(QvmSocketTest, RequestWrittenOneBytePerWriteIsReadWhole) {
  const int32_t port = freePort();
  serverSocket_t server(served);
  ASSERT_TRUE(server.listen(port));
  ASSERT_TRUE(server.waitUntilListening(20000));

  rawClient_t client("127.0.0.1", port);
  outputStream_t greeting;
  writeGreeting(greeting, oneMachine);
  // The lambda is called on the spot, just to turn the expected bytes into the std::string that
  // receiveExactly() is compared with.
  ASSERT_EQ(client.receiveExactly(static_cast<size_t>(greeting.getLength())), [&] {
    const bytes_t b = streamBytes(greeting);
    return std::string(b.begin(), b.end());
  }());

  outputStream_t request;
  request << L"QVMnormalConnect" << int32_t{0} << std::wstring(L"a user with a long name") << 12.21;
  ASSERT_TRUE(sendBytewise(client.handle, streamBytes(request)));
  outputStream_t expected;
  expected << L"QVMnormalConnect" << int32_t{0} << L"Alpha";
  const bytes_t answer = streamBytes(expected);
  EXPECT_EQ(client.receiveExactly(answer.size()), std::string(answer.begin(), answer.end()));

  std::lock_guard lock(served.mutex);
  // One entry of full length means that no first part of the request was taken for a message.
  ASSERT_EQ(served.keywords.size(), 1u);
  EXPECT_EQ(served.lengths[0], request.getLength());
  EXPECT_EQ(served.clientName, L"a user with a long name");
  EXPECT_EQ(served.clientVersion, 12.21);
}

TEST_F(QvmSocketTest, GreetingWrittenOneBytePerWriteIsReadWhole) {
  const int32_t port = freePort();
  rawClient_t listener;  // a hand-made server
  ASSERT_TRUE(listener.listenOn("127.0.0.1", port));

  clientSocket_t client;
  // The system completes the connection while it waits in the listener's queue, so one thread can
  // connect first and accept afterwards.
  ASSERT_TRUE(client.connect(L"127.0.0.1", port));
  rawClient_t accepted;
  accepted.handle = ::accept(listener.handle, nullptr, nullptr);
  ASSERT_GE(accepted.handle, 0);
  outputStream_t greeting;
  writeGreeting(greeting, {{L"", 3, L"Alpha", 3600, 75}, {L"", 7, L"Beta", 0, 100}});
  const bytes_t bytes = streamBytes(greeting);
  ASSERT_TRUE(sendBytewise(accepted.handle, bytes));
  EXPECT_EQ(client.takeMessage(), bytes);
  EXPECT_TRUE(client.isLocal());
}

}  // namespace

namespace {

TEST_F(QvmSocketTest, ReplyTailsAreGatheredWhole) {
  const int32_t port = freePort();
  rawClient_t listener;
  ASSERT_TRUE(listener.listenOn("127.0.0.1", port));
  clientSocket_t client;
  ASSERT_TRUE(client.connect(L"127.0.0.1", port));
  rawClient_t server;
  server.handle = ::accept(listener.handle, nullptr, nullptr);
  ASSERT_GE(server.handle, 0);
  noDelay(server.handle);

  // A machine reply of 64 bytes behind its keyword, which comes one byte per write: whole
  // when its 64th byte is in. The reply goes in one write, so that a stalled test thread
  // cannot open a gap inside the open tail.
  outputStream_t keyword;
  keyword << L"RESP";
  const bytes_t keywordBytes = streamBytes(keyword);
  const bytes_t reply = patternBytes(64, 1);
  ASSERT_TRUE(sendBytewise(server.handle, keywordBytes));
  ASSERT_TRUE(server.sendAll(std::string(reply.begin(), reply.end())));
  bytes_t fullReply = keywordBytes;
  fullReply.insert(fullReply.end(), reply.begin(), reply.end());
  EXPECT_EQ(client.takeMessage(), fullReply);

  outputStream_t next;
  next << L"CMND";
  const uint8_t command[] = {1, 1};
  next.write(command, sizeof command);
  client.sendStream(next);
  // Takes the request off the connection, so that the second reply follows a request as it would
  // from a machine.
  ASSERT_EQ(server.receiveExactly(static_cast<size_t>(next.getLength())).size(),
            static_cast<size_t>(next.getLength()));

  // The cached status of 61 bytes, sent after its keyword: whole once nothing more comes.
  // One write, so that a stalled test thread cannot open a gap inside the message.
  bytes_t cached = streamBytes(keyword);
  // Three bytes short of the full 64, so the count alone cannot end this message.
  const bytes_t status = patternBytes(61, 1);
  cached.insert(cached.end(), status.begin(), status.end());
  ASSERT_TRUE(server.sendAll(std::string(cached.begin(), cached.end())));
  EXPECT_EQ(client.takeMessage(), cached);
}

}  // namespace

namespace {

TEST_F(QvmSocketTest, MessageOfTheWholeBufferSizeKeepsItsTwoZeroBytes) {
  const int32_t port = freePort();
  serverSocket_t server(served);
  ASSERT_TRUE(server.listen(port));
  ASSERT_TRUE(server.waitUntilListening(20000));
  rawClient_t client("127.0.0.1", port);
  outputStream_t greeting;
  writeGreeting(greeting, oneMachine);
  ASSERT_EQ(client.receiveExactly(static_cast<size_t>(greeting.getLength())).size(),
            static_cast<size_t>(greeting.getLength()));

  outputStream_t header;
  header << L"SENDQVMFILEBLOCK" << int32_t{0};
  bytes_t message = streamBytes(header);
  // Fills up whatever the header leaves, which makes the message exactly as long as
  // getBufferSize() reports.
  const bytes_t data = patternBytes(32768 - message.size(), 9);
  message.insert(message.end(), data.begin(), data.end());
  ASSERT_EQ(message.size(), 32768u);
  ASSERT_TRUE(client.sendAll(std::string(message.begin(), message.end())));
  outputStream_t error;
  error << L"ERROR";
  const bytes_t errorBytes = streamBytes(error);
  EXPECT_EQ(client.receiveExactly(errorBytes.size()),
            std::string(errorBytes.begin(), errorBytes.end()));

  std::lock_guard lock(served.mutex);
  // A single length of 32768 shows that the message was not split. The two zero bytes then lie at
  // offsets 32768 and 32769, behind the nominal buffer size.
  ASSERT_EQ(served.lengths, std::vector<int32_t>{32768});
  EXPECT_TRUE(served.zerosBehindEveryMessage);
}

}  // namespace

namespace {

TEST_F(QvmSocketTest, AFailedAnswerSendsNothingAndTheNextRequestIsTaken) {
  const int32_t port = freePort();
  serverSocket_t server(served);
  ASSERT_TRUE(server.listen(port));
  ASSERT_TRUE(server.waitUntilListening(20000));
  rawClient_t client("127.0.0.1", port);
  outputStream_t greeting;
  writeGreeting(greeting, oneMachine);
  ASSERT_EQ(client.receiveExactly(static_cast<size_t>(greeting.getLength())).size(),
            static_cast<size_t>(greeting.getLength()));

  outputStream_t finish;
  finish << L"FINISHQVMFILESEND";
  const bytes_t finishBytes = streamBytes(finish);
  ASSERT_TRUE(client.sendAll(std::string(finishBytes.begin(), finishBytes.end())));
  // Waits at least 20 seconds in steps of 1 ms until the first request is recorded. Sent earlier,
  // the second request could run together with the first, as TCP keeps no message borders. A
  // timeout is not reported here but shows in the final comparison.
  for (int attempt = 0; attempt < 20000; ++attempt) {
    {
      std::lock_guard lock(served.mutex);
      if (!served.keywords.empty()) break;
    }
    usleep(1000);
  }
  // The failed answer went out as the empty message and released the receive loop.
  outputStream_t next;
  next << L"QUEUEINFO";
  const bytes_t nextBytes = streamBytes(next);
  ASSERT_TRUE(client.sendAll(std::string(nextBytes.begin(), nextBytes.end())));
  outputStream_t error;
  error << L"ERROR";
  const bytes_t errorBytes = streamBytes(error);
  // The first bytes to arrive must already be those of ERROR; anything sent for the failed answer
  // would come before them and break the match.
  EXPECT_EQ(client.receiveExactly(errorBytes.size()),
            std::string(errorBytes.begin(), errorBytes.end()));

  std::lock_guard lock(served.mutex);
  EXPECT_EQ(served.keywords, (std::vector<std::wstring>{L"FINISHQVMFILESEND", L"QUEUEINFO"}));
}

}  // namespace
