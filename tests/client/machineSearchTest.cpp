#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "clientTestSupport.h"
#include "hostAddress.h"
#include "machineSearch.h"
#include "socketTestSupport.h"
#include "standInServer.h"
#include "systemInfo.h"
#include "textEncoding.h"
#include "textMessage.h"
#include "textUtilities.h"

using clienttest::kw;
using clienttest::standInScript_t;
using clienttest::standInServer_t;
using qvtest::waitUntil;
using K = protocolKeyword_t;

namespace {

// Binary mode keeps the line ends exactly as given, so a test decides between \r\n and \n. The
// list gets a scratch folder of its own.
std::wstring writeList(const std::string& bytes) {
  const std::filesystem::path path = qvtest::makeScratchDir("list") / "searchedServersList.txt";
  std::ofstream(path, std::ios::binary) << bytes;
  return path.wstring();
}

TEST(SearchedServers, LinesAreTrimmedAndNoHostIsTakenTwice) {
  const std::wstring list = writeList(
      "lab2\r\n\r\nLAB2\r\n  lab3 \r\nThisBox\r\nLOCALHOST\r\n\r\nlab4");
  // Names are compared without regard to case: LAB2 repeats lab2, and ThisBox is the computer name
  // passed in. Empty lines are skipped, and the last line counts without a line end.
  EXPECT_EQ(readSearchedServers(list, L"THISBOX"),
            (std::vector<std::wstring>{L"lab2", L"lab3", L"lab4"}));
  EXPECT_TRUE(readSearchedServers(list + L".missing", L"THISBOX").empty());
}

// The local link server is always searched: any other name of this computer would list its
// printers twice.
TEST(SearchedServers, EveryFormOfThisComputerIsLeftOut) {
  const std::string own = ownHostAddress();
  const std::wstring list = writeList("127.0.0.1\r\nlab2\r\n" + own + "\r\nlocalhost\r\n" +
                                      qvplatform::utf8FromWide(getComputerName()) + "\r\n");
  EXPECT_EQ(readSearchedServers(list, getComputerName()), (std::vector<std::wstring>{L"lab2"}));
}

// A server that takes connections and never greets.
class silentServer_t {
 public:
  // The constructor cannot return a failure, so it records it in listening. Tests must check that
  // first: with the port taken, nothing would be there to keep a search waiting.
  silentServer_t(const char* address, int32_t port) {
    handle = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, address, &where.sin_addr);
    // accept() is never called. The system completes connections to a listening socket by itself,
    // up to the backlog, so a client sees an open connection on which no byte arrives.
    listening = ::bind(handle, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0 &&
                ::listen(handle, 4) == 0;
  }
  ~silentServer_t() { ::close(handle); }
  bool listening = false;

 private:
  int handle = -1;
};

TEST(MachineSearch, FindsTheServersThatAnswerEachOnce) {
  standInScript_t script;
  script.machineNumber = 5;
  script.machineName = L"Bravo";
  standInServer_t server(sockettest::freePort(), script);
  server.start();
  silentServer_t silent("127.0.0.3", server.getPort());
  ASSERT_TRUE(silent.listening);
  // The local server by its address (searched once, as the local one), one that never
  // greets and an address nobody listens on.
  machineSearch_t search(writeList("127.0.0.1\n127.0.0.3\n127.0.0.2\nlocalhost\n"),
                         server.getPort());
  EXPECT_EQ(search.getSearchText(), L"");
  search.start();
  // The limit has to be well above the 5 s that a silent server is given before the search drops
  // it.
  ASSERT_TRUE(waitUntil([&] { return search.isFinished(); }, 20000));
  std::vector<std::wstring> hosts;
  for (const machineHostIDname_t& machine : search.getResults()) {
    hosts.push_back(machine.hostName);
    EXPECT_EQ(machine.machineNumber, 5);
    EXPECT_EQ(machine.machineName, L"Bravo");
  }
  std::sort(hosts.begin(), hosts.end());
  EXPECT_EQ(hosts, (std::vector<std::wstring>{L"localhost"}));
  EXPECT_EQ(search.openSocketCount(), 0u);
  EXPECT_TRUE(search.getRoomEvent().isSet());
  // Nothing was asked of the servers: the greeting is all a search reads.
  EXPECT_TRUE(server.requests().empty());
}

TEST(MachineSearch, StopEndsTheSearchWithoutWaitingForSilentServers) {
  const int32_t port = sockettest::freePort();
  silentServer_t first("127.0.0.3", port);
  silentServer_t second("127.0.0.4", port);
  ASSERT_TRUE(first.listening && second.listening);
  machineSearch_t search(writeList("127.0.0.3\n127.0.0.4\n"), port);
  // The third socket is for this computer's own server, which the search adds although the list
  // does not name it.
  search.start();
  // All three opened: the search now waits for greetings that never come.
  ASSERT_TRUE(waitUntil([&] { return search.openSocketCount() == 3; }));
  // Taken after the sockets are open, so that the time spent connecting does not count towards
  // stop().
  const auto asked = std::chrono::steady_clock::now();
  search.stop();
  // Each silent server would have been given 5 s, one after the other.
  EXPECT_LT(std::chrono::steady_clock::now() - asked,
            std::chrono::milliseconds(enumMachinesSocket_t::doneWaitMs));
  // Checked without waiting: stop() returns only when the search has ended and its sockets are
  // closed.
  EXPECT_TRUE(search.isFinished());
  EXPECT_TRUE(search.isStopRequested());
  EXPECT_TRUE(search.getResults().empty());
  EXPECT_EQ(search.openSocketCount(), 0u);
}

TEST(MachineSearch, CollectingBeforeAnyAnswerTakesNothing) {
  machineSearch_t search(writeList(""), sockettest::freePort());
  // The search was never started, so there are no sockets to read. Both calls have to cope with
  // that and leave the results and the text empty.
  search.collectResults(false);
  EXPECT_TRUE(search.getResults().empty());
  search.pickSearchText();
  EXPECT_EQ(search.getSearchText(), L"");
}

TEST(TextMessage, ReachesTheServerWithItsSender) {
  standInServer_t server(sockettest::freePort());
  server.start();
  ASSERT_TRUE(sendTextMessage(L"127.0.0.1", L"Roll is out on printer 5", server.getPort()));
  // Also read without waiting. This holds only if sendTextMessage returns true after the server
  // has taken the request, not merely after sending it.
  ASSERT_EQ(server.countRequests(kw(K::TEXTMESSAGE)), 1);
  const auto requests = server.requests();
  // The request is an archive message: the keyword first, then the message as an object, which the
  // stream creates and the unique_ptr owns. The local copy of the requests keeps the bytes alive
  // while they are read.
  inputStream_t in(requests[0].bytes.data(), static_cast<int32_t>(requests[0].bytes.size()));
  std::wstring keyword;
  std::unique_ptr<textMessage_t> message;
  in >> keyword >> message;
  ASSERT_TRUE(message);
  EXPECT_EQ(message->computerName, toUpper(getComputerName()));
  EXPECT_EQ(message->senderName, getUserName());
  EXPECT_EQ(message->text, L"Roll is out on printer 5");
}

TEST(TextMessage, NoServerMeansNotDelivered) {
  // freePort() gives a port on which nothing listens, so the connection fails and the result must
  // say so.
  EXPECT_FALSE(sendTextMessage(L"127.0.0.1", L"hello", sockettest::freePort()));
}

}  // namespace
