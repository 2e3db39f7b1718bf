/*
 * Runs a link server and talks to it over real connections, as view-only and control clients, from
 * this computer and from another address. A client first connects and is told which rights it got;
 * the first keyword of later answers says whether a request was allowed. Raw commands serve as
 * polls and bring waiting notices before the closing "RESP". A server lasts for one test, so state
 * such as the queue carries over between the clients of that test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "fileSendParams.h"
#include "linkServerTestSupport.h"
#include "registryValues.h"
#include "testEnvironment.h"

using namespace qvtest;
using K = protocolKeyword_t;

namespace {

// googletest makes a new fixture for each test, so each gets its own server. A server that is not
// ready ends the test before its body runs.
struct clientConnectionsTest : ::testing::Test {
  void SetUp() override { ASSERT_TRUE(server.ready()); }
  linkServer_t server;
};

std::wstring text(K keyword) { return keywordText(keyword); }

// The four kinds of client of the rights table.
struct clientKind_t {
  // from is the address the client connects from; by it the server judges whether a client is here
  // or elsewhere.
  const char* label;
  bool control;
  const char* from;
};
const clientKind_t clientKinds[] = {
    {"view-only here", false, thisComputer},
    {"control here", true, thisComputer},
    {"view-only elsewhere", false, otherComputer},
    {"control elsewhere", true, otherComputer},
};

// One request and its four answers. send is a function and not a fixed message, so the request is
// built afresh for each connection.
struct rightsCase_t {
  const char* label;
  std::function<answer_t(protocolClient_t&)> send;
  // The answer for each kind of client, in the order of clientKinds.
  K expected[4];
};

answer_t keywordOnly(protocolClient_t& client, K keyword) { return client.request(keyword); }

answer_t withNumber(protocolClient_t& client, K keyword, int32_t number) {
  outputStream_t message;
  message << keywordText(keyword) << number;
  return client.request(message);
}

TEST_F(clientConnectionsTest, EveryRequestIsAnsweredAsTheClientsRightsAllow) {
  // A job file is offered from two places, since clients from elsewhere may add only files inside
  // the shared folder.
  const std::filesystem::path inShare = copyJobFile(shareFolder(), "shared.zs");
  const std::filesystem::path outside = copyJobFile(makeScratchDir("private"), "private.zs");
  auto addJob = [](const std::filesystem::path& file) {
    return [file](protocolClient_t& client) {
      outputStream_t message;
      message << keywordText(K::LOCALSLICEFILE) << heldJob(file, L"alice");
      return client.request(message);
    };
  };
  // Rows run from top to bottom on one connection, and the order counts: a job must be added
  // before job 0 can be paused. The two local clients come first and clear the queue near the end,
  // so job 0 is from elsewhere when the remote clients pause it. Asking for control from elsewhere
  // gives no more than viewing, so the last two columns are the same in every row.
  const std::vector<rightsCase_t> cases = {
      {"job in the share", addJob(inShare),
       {K::ADDEDFILEINDEX, K::ADDEDFILEINDEX, K::ADDEDFILEINDEX, K::ADDEDFILEINDEX}},
      {"job outside the share", addJob(outside),
       {K::ADDEDFILEINDEX, K::ADDEDFILEINDEX, K::ERROR, K::ERROR}},
      {"queue", [](auto& c) { return keywordOnly(c, K::QUEUEINFO); },
       {K::QUEUEINFO, K::QUEUEINFO, K::QUEUEINFO, K::QUEUEINFO}},
      {"file sender", [](auto& c) { return keywordOnly(c, K::FILESENDERINFO); },
       {K::FILESENDERINFO, K::FILESENDERINFO, K::FILESENDERINFO, K::FILESENDERINFO}},
      {"log names", [](auto& c) { return keywordOnly(c, K::GETLOGFILENAMES); },
       {K::GETLOGFILENAMES, K::GETLOGFILENAMES, K::GETLOGFILENAMES, K::GETLOGFILENAMES}},
      {"machine log", [](auto& c) { return withNumber(c, K::MACHINELOGDATA, 100); },
       {K::MACHINELOGDATA, K::MACHINELOGDATA, K::MACHINELOGDATA, K::MACHINELOGDATA}},
      {"error log wish", [](auto& c) { return keywordOnly(c, K::ERRORLOGINFO); },
       {K::OK, K::OK, K::OK, K::OK}},
      {"pause machine", [](auto& c) { return keywordOnly(c, K::PAUSEMACHINE); },
       {K::OK, K::OK, K::NOPERMISSION, K::NOPERMISSION}},
      // The first job is the client's own: elsewhere, the queue holds only jobs from there.
      {"pause job", [](auto& c) { return withNumber(c, K::PAUSEQUEUE, 0); },
       {K::OK, K::OK, K::OK, K::OK}},
      {"release job", [](auto& c) { return withNumber(c, K::RESUMEQUEUE, 999); },
       {K::OK, K::OK, K::WRONGPASSWORD, K::WRONGPASSWORD}},
      {"partial build", [](auto& c) { return withNumber(c, K::BUILDPARTIALMODEL, 999); },
       {K::OK, K::OK, K::WRONGPASSWORD, K::WRONGPASSWORD}},
      {"time estimate",
       [](auto& c) {
         outputStream_t m;
         m << keywordText(K::SLICERSERVERTIMEEST) << int32_t{60} << int32_t{5};
         return c.request(m);
       },
       {K::OK, K::OK, K::OK, K::OK}},
      {"block without upload",
       [](auto& c) {
         // No upload was begun on this connection, so this and the three requests below fail
         // whatever the client's rights are.
         outputStream_t m;
         m << keywordText(K::SENDQVMFILEBLOCK) << int32_t{0};
         m.write("abc", 3);
         return c.request(m);
       },
       {K::ERROR, K::ERROR, K::ERROR, K::ERROR}},
      {"finish without upload", [](auto& c) { return keywordOnly(c, K::FINISHQVMFILESEND); },
       {K::ERROR, K::ERROR, K::ERROR, K::ERROR}},
      {"status without upload", [](auto& c) { return keywordOnly(c, K::SLICERSERVERSTATUS); },
       {K::ERROR, K::ERROR, K::ERROR, K::ERROR}},
      {"slicer done without upload", [](auto& c) { return keywordOnly(c, K::SLICERSERVEROK); },
       {K::ERROR, K::ERROR, K::ERROR, K::ERROR}},
      {"stop file send", [](auto& c) { return keywordOnly(c, K::SLICEFILESTOP); },
       {K::ERROR, K::OK, K::ERROR, K::ERROR}},
      {"dump file",
       [inShare](auto& c) {
         outputStream_t m;
         m << keywordText(K::CREATEDUMPFILE) << inShare.wstring()
           << (inShare.parent_path() / "shared.dump").wstring();
         return c.request(m);
       },
       {K::NOPERMISSION, K::OK, K::NOPERMISSION, K::NOPERMISSION}},
      {"machine name",
       [](auto& c) {
         outputStream_t m;
         m << keywordText(K::SENDMACHINENAME) << std::wstring(L"Bench");
         return c.request(m);
       },
       {K::NOPERMISSION, K::OK, K::NOPERMISSION, K::NOPERMISSION}},
      {"remove unknown job", [](auto& c) { return withNumber(c, K::REMOVEFROMQUEUE, 999); },
       {K::WRONGPASSWORD, K::WRONGPASSWORD, K::WRONGPASSWORD, K::WRONGPASSWORD}},
      {"move unknown job",
       [](auto& c) {
         outputStream_t m;
         m << keywordText(K::MOVEFILEINQUEUE) << int32_t{999} << int32_t{0};
         return c.request(m);
       },
       {K::WRONGPASSWORD, K::WRONGPASSWORD, K::WRONGPASSWORD, K::WRONGPASSWORD}},
      {"clear queue", [](auto& c) { return keywordOnly(c, K::CLEARQUEUE); },
       {K::OK, K::OK, K::WRONGPASSWORD, K::WRONGPASSWORD}},
      {"raw command 2", [](auto& c) { return c.command({1, 2}); },
       {K::NOPERMISSION, K::RESP, K::NOPERMISSION, K::NOPERMISSION}},
      {"raw command 12", [](auto& c) { return c.command({1, 12}); },
       {K::RESP, K::RESP, K::RESP, K::RESP}},
      {"raw command without a code", [](auto& c) { return c.command({0}); },
       {K::ERROR, K::ERROR, K::ERROR, K::ERROR}},
      {"text message once attached",
       [](auto& c) {
         // The same keyword is accepted from a client that has not attached, as
         // BeforeAttachingOnlyConnectAndTextMessagesAreServed shows.
         outputStream_t m;
         m << keywordText(K::TEXTMESSAGE) << textMessage_t(L"PC", L"eve", L"hi");
         return c.request(m);
       },
       {K::ERROR, K::ERROR, K::ERROR, K::ERROR}},
      {"keyword never handled", [](auto& c) { return keywordOnly(c, K::BUSY); },
       {K::ERROR, K::ERROR, K::ERROR, K::ERROR}},
      {"close the program", [](auto& c) { return keywordOnly(c, K::CLOSEMASTERPROGRAM); },
       {K::NOPERMISSION, K::OK, K::NOPERMISSION, K::NOPERMISSION}},
  };
  // The server stays the same for the four kinds. The control client here ends by sending
  // CLOSEMASTERPROGRAM and gets OK, yet the next two must still connect, so in this test that
  // request does not take the server down.
  for (size_t kind = 0; kind < 4; ++kind) {
    const clientKind_t& client = clientKinds[kind];
    protocolClient_t connection(server.port(), client.from);
    ASSERT_TRUE(connection.connected()) << client.label;
    // Control is answered only to this computer; elsewhere the client is view only.
    const bool controlGiven = client.control && client.from == thisComputer;
    EXPECT_EQ(connection.connect(client.control, L"alice", testMachineNumber).keyword(),
              text(controlGiven ? K::QVMcontrolConnect : K::QVMnormalConnect))
        << client.label;
    for (const rightsCase_t& row : cases) {
      answer_t answer = row.send(connection);
      std::wstring got = answer.keyword();
      // A poll answer may begin with notices: what counts is that it reaches "RESP".
      if (row.expected[kind] == K::RESP) got = answer.noticeKeywords().back();
      EXPECT_EQ(got, text(row.expected[kind])) << client.label << ": " << row.label;
    }
  }
}

TEST_F(clientConnectionsTest, AComputerNamedInTheSettingsGetsControl) {
  // The server is already running, so the setting has to take effect after its start. The entries
  // are parted by semicolons, and the second is the address this client connects from.
  setRegistryString(kLinkServerKey, kControlComputersValue, L"192.0.2.9; 127.0.0.2");
  protocolClient_t connection(server.port(), otherComputer);
  EXPECT_EQ(connection.connect(true, L"alice").keyword(), text(K::QVMcontrolConnect));
  // Shows that control is really held and not just announced: in the rights table a view-only
  // client gets ERROR for this request.
  EXPECT_EQ(connection.request(K::SLICEFILESTOP).keyword(), text(K::OK));
}

TEST_F(clientConnectionsTest, AFirstPollCarriesTheNoticesOfANewClientInTheirOrder) {
  struct pollCase_t {
    const char* label;
    const char* from;
    double version;
    std::vector<std::wstring> notices;
  };
  // Compared with a client here, one from another computer is also sent SENDNVM, and one of
  // version 11.0 is not sent SENDEMBEDDEDVERSIONSTRING. RESP ends each list, after the notices.
  const std::vector<pollCase_t> cases = {
      {"another computer", otherComputer, 12.21,
       {L"HASQUEUECHANGEDRESP", L"SENDEMBEDDEDVERSIONSTRING", L"SENDNVM", L"HASNEWLOGRESP",
        L"HASNEWMODELINFO", L"HASNEWTIMEEST", L"RESP"}},
      {"this computer", thisComputer, 12.21,
       {L"HASQUEUECHANGEDRESP", L"SENDEMBEDDEDVERSIONSTRING", L"HASNEWLOGRESP",
        L"HASNEWMODELINFO", L"HASNEWTIMEEST", L"RESP"}},
      {"an old client", thisComputer, 11.0,
       {L"HASQUEUECHANGEDRESP", L"HASNEWLOGRESP", L"HASNEWMODELINFO", L"HASNEWTIMEEST",
        L"RESP"}},
  };
  for (const pollCase_t& row : cases) {
    protocolClient_t client(server.port(), row.from);
    ASSERT_EQ(client.connect(false, L"bob", 0, row.version).keyword(), text(K::QVMnormalConnect));
    // A status poll of a view-only client is answered from the last status.
    const answer_t first = client.command({1, 1});
    EXPECT_EQ(first.noticeKeywords(), row.notices) << row.label;
    // The old client's version notice is dropped, not kept for later.
    const std::vector<std::wstring> second = client.command({1, 1}).noticeKeywords();
    EXPECT_EQ(std::count(second.begin(), second.end(), L"SENDEMBEDDEDVERSIONSTRING"), 0)
        << row.label;
  }
}

TEST_F(clientConnectionsTest, AStatusPollOfAViewOnlyClientIsAWholeReplyFromTheCache) {
  protocolClient_t client(server.port());
  client.connect(false, L"bob");
  // The first poll takes the notices meant for a new client, so that they do not crowd the answer
  // looked at below.
  client.command({1, 1});
  const answer_t answer = client.command({1, 1});
  // "RESP" as the archive writes it (a 0xFF 0xFE 0xFF mark, a count of 4, UTF-16 letters),
  // then the 64 bytes of a machine reply and nothing more; notices may come before.
  const uint8_t resp[12] = {0xFF, 0xFE, 0xFF, 4, 'R', 0, 'E', 0, 'S', 0, 'P', 0};
  // The 12 bytes of "RESP" and the 64 of the reply make 76. They are found by counting back from
  // the end, since the length of the notices before them is not known.
  ASSERT_GE(answer.bytes.size(), 76u);
  EXPECT_TRUE(std::equal(resp, resp + 12, answer.bytes.end() - 76));
  const uint8_t* reply = answer.bytes.data() + answer.bytes.size() - 64;
  EXPECT_EQ(reply[0], 1);
  // The status record begins with the machine's number; its other bytes change as it runs.
  int32_t machine = 0;
  // Copied with memcpy because the number starts at offset 1 of the reply, which need not be
  // aligned for an int32_t.
  std::memcpy(&machine, reply + 1, 4);
  EXPECT_EQ(machine, testMachineNumber);
  EXPECT_EQ(reply[61] | reply[62] | reply[63], 0);
}

TEST_F(clientConnectionsTest, AMachineReplyGoesOnlyToTheClientThatAsked) {
  protocolClient_t asking(server.port());
  protocolClient_t watching(server.port());
  asking.connect(true, L"alice");
  watching.connect(true, L"bob");
  const answer_t answer = asking.command({1, 1});
  ASSERT_EQ(answer.noticeKeywords().back(), L"RESP");
  // The watching client has asked for nothing, so nothing may arrive, not even a notice. The poll
  // after it shows that its connection still works and the silence was real.
  EXPECT_EQ(watching.receive(500).bytes.size(), 0u);
  EXPECT_EQ(watching.command({1, 1}).noticeKeywords().back(), L"RESP");
}

TEST_F(clientConnectionsTest, AConnectToAMachineThatIsNotHereEndsTheConnection) {
  protocolClient_t client(server.port());
  const answer_t answer = client.connect(false, L"bob", testMachineNumber + 1);
  inputStream_t stream(answer.bytes.data(), static_cast<int32_t>(answer.bytes.size()));
  std::wstring keyword;
  std::vector<machineHostIDname_t> machines;
  // The refusal carries more than a keyword: after DISCONNECT comes the list of machines that are
  // here, so the client can learn which number would have been right.
  stream >> keyword >> machines;
  EXPECT_EQ(keyword, text(K::DISCONNECT));
  ASSERT_EQ(machines.size(), 1u);
  EXPECT_EQ(machines[0].machineNumber, testMachineNumber);
  EXPECT_TRUE(client.seesEnd());
}

TEST_F(clientConnectionsTest, BeforeAttachingOnlyConnectAndTextMessagesAreServed) {
  protocolClient_t talker(server.port(), otherComputer);
  // Reads what may have come at connecting, so that it isn't taken for the answer to the message
  // below.
  talker.receive();
  outputStream_t message;
  message << keywordText(K::TEXTMESSAGE) << textMessage_t(L"BOSS-PC", L"boss", L"lunch");
  EXPECT_EQ(talker.request(message).keyword(), text(K::OK));
  {
    // The server fills the message list while it runs, so the list is read under the manager's
    // mutex. The block gives the mutex back before the next request, which the server must be free
    // to handle.
    std::lock_guard guard(server.manager.mutex);
    ASSERT_EQ(server.manager.messages.size(), 1u);
    // The computer's name is the sender's claim; the address beside it is what was seen.
    EXPECT_EQ(server.manager.messages[0].computerName, L"BOSS-PC [127.0.0.2]");
    EXPECT_EQ(server.manager.messages[0].text, L"lunch");
  }
  // QUEUEINFO needs an attached client, so it is answered with DISCONNECT and the server ends the
  // connection.
  EXPECT_EQ(talker.request(K::QUEUEINFO).keyword(), text(K::DISCONNECT));
  EXPECT_TRUE(talker.seesEnd());
}

TEST_F(clientConnectionsTest, ParameterWritesMustLieInsideTheParameterMemory) {
  protocolClient_t writer(server.port());
  protocolClient_t other(server.port());
  writer.connect(true, L"alice");
  other.connect(true, L"bob");
  // These first polls take the notices for new clients, so that the counts at the end tell only of
  // the write.
  writer.command({1, 1});
  other.command({1, 1});
  // Command 3: offset 4092 is the last word; 4094 reaches past the memory.
  EXPECT_EQ(writer.command({8, 3, 0xFE, 0x0F, 1, 0, 0, 0, 0}).keyword(), text(K::ERROR));
  // Command 8: 8 bytes at offset 4092 reach past it; so do more bytes than were sent.
  EXPECT_EQ(writer.command({14, 8, 8, 0, 0, 0xFC, 0x0F, 1, 2, 3, 4, 5, 6, 7, 8}).keyword(),
            text(K::ERROR));
  // This is the second case named above: the command claims 0x88 = 136 bytes at offset 16 but
  // brings 4. In each command the first byte counts those after it, here 10.
  EXPECT_EQ(writer.command({10, 8, 0x88, 0, 0, 0x10, 0, 1, 2, 3, 4}).keyword(), text(K::ERROR));
  // The last word, marked as the last change of a series.
  const answer_t written = writer.command({8, 3, 0xFC, 0x0F, 0x78, 0x56, 0x34, 0x12, 1});
  EXPECT_EQ(written.noticeKeywords().back(), L"RESP");
  // Offset 0x0FFC = 4092 is word 4092 / 4 = 1023, and the bytes 78 56 34 12 are read low byte
  // first.
  EXPECT_EQ(server.device().parameterStore().getParamValue(1023), 0x12345678);
  // The writer is not told of its own change; the other client is.
  const std::vector<std::wstring> own = writer.command({1, 12}).noticeKeywords();
  EXPECT_EQ(std::count(own.begin(), own.end(), L"SENDNVM"), 0);
  const std::vector<std::wstring> notices = other.command({1, 12}).noticeKeywords();
  EXPECT_EQ(std::count(notices.begin(), notices.end(), L"SENDNVM"), 1);
}

}  // namespace
