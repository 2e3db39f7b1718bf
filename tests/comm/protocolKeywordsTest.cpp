/*
 * Pins down the protocol's fixed parts: the keyword table, the version check on the greeting, and
 * the choice and order of notices. The table is compared with lists written out here by hand, so a
 * changed, moved or dropped entry shows up as a failure. Ids, texts, argument forms and raw sizes
 * are covered by separate tests that meet in the same table entries.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "protocolKeywords.h"

TEST(ProtocolKeywords, TableHoldsTheKeywordsInOrder) {
  // The position in this list is the expected id of the keyword, so a new keyword put in the
  // middle would shift the ids of those behind it.
  const wchar_t* expected[] = {L"OrvantaMachinesServer",
                               L"OK",
                               L"ERROR",
                               L"ADDFILEERROR",
                               L"BUSY",
                               L"CMND",
                               L"RESP",
                               L"HASNEWLOGRESP",
                               L"CREATEDUMPFILE",
                               L"HASREOPENEDRESP",
                               L"HASQUEUECHANGEDRESP",
                               L"HASNEWFILESENDER",
                               L"HASNEWMODELINFO",
                               L"HASNEWTIMEEST",
                               L"QVMnormalConnect",
                               L"QVMcontrolConnect",
                               L"LOCALSLICEFILE",
                               L"REMOTEQVMFILE",
                               L"SENDQVMFILEBLOCK",
                               L"FINISHQVMFILESEND",
                               L"SLICERSERVEROK",
                               L"SLICERSERVERSTATUS",
                               L"SLICERSERVERERROR",
                               L"SLICERSERVERTIMEEST",
                               L"SLICEFILESTOP",
                               L"ZS",
                               L"BZS",
                               L"QUEUEINFO",
                               L"GETLOGFILENAMES",
                               L"CLOSEMASTERPROGRAM",
                               L"MOVEFILETOMACHINE",
                               L"COPYFILETOMACHINE",
                               L"WAITFORCONNECTION",
                               L"DEVICENOTCONNECTED",
                               L"CANCELBUILD",
                               L"NOPERMISSION",
                               L"MACHINELOGDATA",
                               L"FILESENDERINFO",
                               L"DISCONNECT",
                               L"ERRORLOGINFO",
                               L"TEXTMESSAGE",
                               L"PAUSEQUEUE",
                               L"RESUMEQUEUE",
                               L"REMOVEFROMQUEUE",
                               L"SENDMACHINENAME",
                               L"SENDEMBEDDEDVERSIONSTRING",
                               L"SENDNVM",
                               L"PASSWORD",
                               L"HASPASSWORD",
                               L"WRONGPASSWORD",
                               L"MOVEFILEINQUEUE",
                               L"CLEARQUEUE",
                               L"BUILDPARTIALMODEL",
                               L"PAUSEMACHINE",
                               L"PAUSEMACHINEUSER",
                               L"MODELHASENDED",
                               L"ADDEDFILEINDEX",
                               L"___________"};
  // The loop runs over the table's size and indexes `expected` with it, so the sizes must agree
  // before it starts.
  ASSERT_EQ(std::size(expected), protocolKeywordTable.size());
  std::set<std::wstring> seen;
  for (size_t i = 0; i < protocolKeywordTable.size(); ++i) {
    const auto& entry = protocolKeywordTable[i];
    EXPECT_EQ(std::wstring(entry.text), expected[i]) << i;
    EXPECT_EQ(static_cast<size_t>(entry.id), i);
    // insert reports false in `second` when the text is already in the set. Two entries with one
    // text would leave the second unreachable by lookup.
    EXPECT_TRUE(seen.insert(entry.text).second) << "twice: " << i;
    // Compares addresses: the lookup has to return the entry in the table itself, not an equal one
    // elsewhere.
    EXPECT_EQ(findProtocolKeyword(entry.text), &entry);
  }
}

TEST(ProtocolKeywords, LookupIsExact) {
  // Case counts, as does a trailing blank below, and the empty text finds nothing. Received text
  // is therefore not trimmed or folded before the comparison.
  EXPECT_EQ(findProtocolKeyword(L"ok"), nullptr);
  EXPECT_EQ(findProtocolKeyword(L"RESP "), nullptr);
  EXPECT_EQ(findProtocolKeyword(L""), nullptr);
  EXPECT_EQ(std::wstring(keywordText(protocolKeyword_t::QVMcontrolConnect)), L"QVMcontrolConnect");
}

TEST(ProtocolKeywords, ArgumentsOfTheGreetingAndTheConnectKeywords) {
  const auto& greeting = keywordEntry(protocolKeyword_t::OrvantaMachinesServer);
  EXPECT_FALSE(greeting.fromClient.used);
  // The two reals are the oldest client version served and the server's version; the list holds
  // the machines.
  ASSERT_EQ(greeting.fromServer.count, 3);
  EXPECT_EQ(greeting.fromServer.args[0].kind, protocolArgKind_t::real);
  EXPECT_EQ(greeting.fromServer.args[1].kind, protocolArgKind_t::real);
  EXPECT_EQ(greeting.fromServer.args[2].kind, protocolArgKind_t::recordList);
  // recordClass is a C string, so STREQ is needed to compare the characters and not the pointers.
  EXPECT_STREQ(greeting.fromServer.args[2].recordClass, "machineHostIDname_t");

  // Both ways to connect share one form. The client adds its version as a real, while the answer
  // has a number and a text and no version, as the greeting has already told it.
  for (auto k : {protocolKeyword_t::QVMnormalConnect, protocolKeyword_t::QVMcontrolConnect}) {
    const auto& entry = keywordEntry(k);
    ASSERT_EQ(entry.fromClient.count, 3);
    EXPECT_EQ(entry.fromClient.args[0].kind, protocolArgKind_t::number);
    EXPECT_EQ(entry.fromClient.args[1].kind, protocolArgKind_t::text);
    EXPECT_EQ(entry.fromClient.args[2].kind, protocolArgKind_t::real);
    ASSERT_EQ(entry.fromServer.count, 2);
    EXPECT_EQ(entry.fromServer.args[0].kind, protocolArgKind_t::number);
    EXPECT_EQ(entry.fromServer.args[1].kind, protocolArgKind_t::text);
  }
}

// Raw bytes carry no type or general length, so the table has to say where they end. With
// lengthByte the first byte tells it, with fixed exactly `limit` bytes are awaited, and with rest
// the bytes at hand are taken up to `limit`.
TEST(ProtocolKeywords, RawBytesRules) {
  struct Case {
    protocolKeyword_t keyword;
    bool fromClient;
    // Position among the arguments: 1 for SENDQVMFILEBLOCK, whose raw bytes come behind a number.
    int index;
    rawSize_t size;
    int32_t limit;
  };
  const Case cases[] = {
      {protocolKeyword_t::CMND, true, 0, rawSize_t::lengthByte, 64},
      {protocolKeyword_t::RESP, false, 0, rawSize_t::rest, 64},
      {protocolKeyword_t::SENDNVM, false, 0, rawSize_t::fixed, 4096},
      {protocolKeyword_t::SENDQVMFILEBLOCK, true, 1, rawSize_t::rest, 31743},
  };
  for (const auto& c : cases) {
    const auto& entry = keywordEntry(c.keyword);
    const auto& form = c.fromClient ? entry.fromClient : entry.fromServer;
    // Guards the access to args[c.index]; a form with too few arguments ends the test here.
    ASSERT_GT(form.count, c.index);
    const auto& arg = form.args[c.index];
    EXPECT_EQ(arg.kind, protocolArgKind_t::rawBytes) << entry.text;
    EXPECT_EQ(arg.rawSize, c.size) << entry.text;
    EXPECT_EQ(arg.limit, c.limit) << entry.text;
  }
}

TEST(ProtocolKeywords, KeywordsNeverSent) {
  // Unused in both directions means that no message starts with the keyword. PASSWORD does go over
  // the wire, but inside other requests, between their keyword and their arguments.
  for (auto k : {protocolKeyword_t::BUSY, protocolKeyword_t::ZS, protocolKeyword_t::BZS,
                 protocolKeyword_t::DEVICENOTCONNECTED, protocolKeyword_t::PASSWORD,
                 protocolKeyword_t::HASPASSWORD, protocolKeyword_t::unusedKeyword}) {
    EXPECT_FALSE(keywordEntry(k).fromServer.used) << keywordText(k);
    EXPECT_FALSE(keywordEntry(k).fromClient.used) << keywordText(k);
  }
}

TEST(GreetingVersions, ClientVerdicts) {
  struct Case {
    double oldestServed, server, client;
    greetingVerdict_t verdict;
  };
  // The columns are the oldest client served, the server and the client. A client equal to the
  // oldest one served is accepted, and 12.21 against 12.22 is too old. On the other side a server
  // of 1.0 is accepted and one of 0.9 is too old, so the client's own lower limit lies above 0.9
  // and not above 1.0.
  const Case cases[] = {
      {1.0, 12.21, 12.21, greetingVerdict_t::accepted},
      {12.22, 12.21, 12.21, greetingVerdict_t::clientTooOld},
      {1.0, 0.9, 12.21, greetingVerdict_t::serverTooOld},
      {12.21, 1.0, 12.21, greetingVerdict_t::accepted},
      {12.21, 12.21, 12.2, greetingVerdict_t::clientTooOld},
      {1.0, 12.21, 12.2, greetingVerdict_t::accepted},
  };
  for (const auto& c : cases)
    EXPECT_EQ(checkGreetingVersions(c.oldestServed, c.server, c.client), c.verdict)
        << c.oldestServed << " " << c.server << " " << c.client;
  // The greeting's hex listing contains both values, so a new version number needs that listing
  // changed as well.
  EXPECT_EQ(greetingOldestClientVersion, 1.0);
  EXPECT_EQ(protocolVersion, 12.21);
}

TEST(Notices, BitsAndKeywords) {
  struct Case {
    noticeBit_t bit;
    const wchar_t* keyword;
  };
  // The rows stand in bit order, which is not the order in which notices are written.
  const Case cases[] = {
      {noticeNewLog, L"HASNEWLOGRESP"},
      {noticeReopened, L"HASREOPENEDRESP"},
      {noticeQueueChanged, L"HASQUEUECHANGEDRESP"},
      {noticeErrorLog, L"ERRORLOGINFO"},
      {noticeMachineName, L"SENDMACHINENAME"},
      {noticeNewFileSender, L"HASNEWFILESENDER"},
      {noticeNewModelInfo, L"HASNEWMODELINFO"},
      {noticePauseUser, L"PAUSEMACHINEUSER"},
      {noticeModelEnded, L"MODELHASENDED"},
      {noticeNVM, L"SENDNVM"},
      {noticeEmbeddedVersion, L"SENDEMBEDDEDVERSIONSTRING"},
      {noticeTimeEstimate, L"HASNEWTIMEEST"},
  };
  // Doubles with each row, so the twelve notices must take the bits from 1 to 0x800 without a gap.
  // Together they make the 0xFFF used in the next test.
  uint32_t value = 1;
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<uint32_t>(c.bit), value);
    EXPECT_EQ(std::wstring(keywordText(noticeKeyword(c.bit))), c.keyword);
    value <<= 1;
  }
}

TEST(Notices, WrittenInTheirFixedOrder) {
  // The writing order is set apart from the bit values: the error log has bit 8 and comes first,
  // while the new log has bit 1 and comes seventh.
  const std::vector<noticeBit_t> all = {
      noticeErrorLog,        noticeReopened,  noticeQueueChanged, noticeMachineName,
      noticeEmbeddedVersion, noticeNVM,       noticeNewLog,       noticeNewFileSender,
      noticeNewModelInfo,    noticePauseUser, noticeModelEnded,   noticeTimeEstimate};
  EXPECT_EQ(noticesToWrite(0xFFF, true, 12.21), all);
  // Bits above the twelfth belong to no notice and are passed over.
  EXPECT_EQ(noticesToWrite(0xFFFFFFFF, true, 12.21), all);
  EXPECT_TRUE(noticesToWrite(0, true, 12.21).empty());
  // The order in which the bits are joined here plays no part. None of these three depends on the
  // second argument, so false drops nothing.
  EXPECT_EQ(noticesToWrite(noticeTimeEstimate | noticeNewLog | noticeQueueChanged, false, 12.21),
            (std::vector<noticeBit_t>{noticeQueueChanged, noticeNewLog, noticeTimeEstimate}));
}

TEST(Notices, ConditionsDropTheirNotice) {
  const uint32_t pending = noticeErrorLog | noticeEmbeddedVersion | noticeNewLog;
  // False as the second argument takes out the error log and leaves the other two.
  EXPECT_EQ(noticesToWrite(pending, false, 12.21),
            (std::vector<noticeBit_t>{noticeEmbeddedVersion, noticeNewLog}));
  // The last argument is a version that decides on the embedded version notice: 11.0 drops it and
  // 11.011, checked below, keeps it. The limit lies between them.
  EXPECT_EQ(noticesToWrite(pending, true, 11.0),
            (std::vector<noticeBit_t>{noticeErrorLog, noticeNewLog}));
  EXPECT_EQ(noticesToWrite(pending, true, 11.011),
            (std::vector<noticeBit_t>{noticeErrorLog, noticeEmbeddedVersion, noticeNewLog}));
}

namespace {

// One direction's arguments as a short text: "-" never sent, "" nothing after the keyword,
// else the arguments in order: n number, d real, t text, R(class) record, L(class) record
// list, B raw bytes; a trailing ? marks an argument that may be missing.
std::string formText(const protocolForm_t& form) {
  // Kept apart from the empty text, which stands for a keyword that is sent with nothing behind
  // it.
  if (!form.used) return "-";
  std::string text;
  for (int i = 0; i < form.count; ++i) {
    const protocolArg_t& arg = form.args[i];
    // The blank goes in front of the second and later arguments, so a text neither starts nor ends
    // with one.
    if (!text.empty()) text += ' ';
    switch (arg.kind) {
      case protocolArgKind_t::number:
        text += 'n';
        break;
      case protocolArgKind_t::real:
        text += 'd';
        break;
      case protocolArgKind_t::text:
        text += 't';
        break;
      case protocolArgKind_t::record:
        // The std::string is needed for the joining, as a literal and a const char* cannot be
        // added.
        text += std::string("R(") + arg.recordClass + ")";
        break;
      case protocolArgKind_t::recordList:
        text += std::string("L(") + arg.recordClass + ")";
        break;
      case protocolArgKind_t::rawBytes:
        text += 'B';
        break;
    }
    // Set after the argument's own letters, so an optional list reads L(class)? without a blank.
    if (arg.optional) text += '?';
  }
  return text;
}

TEST(ProtocolKeywords, ArgumentsOfEveryKeywordInBothDirections) {
  struct Case {
    protocolKeyword_t keyword;
    const char* fromClient;
    const char* fromServer;
  };
  using K = protocolKeyword_t;
  // The request column comes first. QUEUEINFO reads "" and "L(fileSendParams_t)": a client sends
  // the bare keyword and the server answers with the queue.
  const Case cases[] = {
      {K::OrvantaMachinesServer, "-", "d d L(machineHostIDname_t)"},
      {K::OK, "-", ""},
      {K::ERROR, "-", ""},
      {K::ADDFILEERROR, "-", ""},
      {K::BUSY, "-", "-"},
      {K::CMND, "B", "-"},
      {K::RESP, "-", "B"},
      {K::HASNEWLOGRESP, "-", ""},
      {K::CREATEDUMPFILE, "t t", "-"},
      {K::HASREOPENEDRESP, "-", ""},
      {K::HASQUEUECHANGEDRESP, "-", "n"},
      {K::HASNEWFILESENDER, "-", "R(fileInfo_t)"},
      {K::HASNEWMODELINFO, "-", "R(qvmHostModelInfo_t)"},
      {K::HASNEWTIMEEST, "-", "n n"},
      {K::QVMnormalConnect, "n t d", "n t"},
      {K::QVMcontrolConnect, "n t d", "n t"},
      {K::LOCALSLICEFILE, "R(fileSendParams_t)", "-"},
      {K::REMOTEQVMFILE, "R(fileSendParams_t)", ""},
      {K::SENDQVMFILEBLOCK, "n B", ""},
      {K::FINISHQVMFILESEND, "", ""},
      {K::SLICERSERVEROK, "", "t"},
      {K::SLICERSERVERSTATUS, "", "t"},
      {K::SLICERSERVERERROR, "-", "t"},
      {K::SLICERSERVERTIMEEST, "n n", "-"},
      {K::SLICEFILESTOP, "", "-"},
      {K::ZS, "-", "-"},
      {K::BZS, "-", "-"},
      {K::QUEUEINFO, "", "L(fileSendParams_t)"},
      {K::GETLOGFILENAMES, "", "t t"},
      {K::CLOSEMASTERPROGRAM, "", "-"},
      {K::MOVEFILETOMACHINE, "n R(machineHostIDname_t)", "-"},
      {K::COPYFILETOMACHINE, "n R(machineHostIDname_t)", "-"},
      {K::WAITFORCONNECTION, "-", ""},
      {K::DEVICENOTCONNECTED, "-", "-"},
      {K::CANCELBUILD, "n", ""},
      {K::NOPERMISSION, "-", ""},
      {K::MACHINELOGDATA, "n", "t"},
      {K::FILESENDERINFO, "", "R(fileInfo_t)"},
      {K::DISCONNECT, "-", "L(machineHostIDname_t)?"},
      {K::ERRORLOGINFO, "", "R(errorHistory_t)"},
      {K::TEXTMESSAGE, "R(textMessage_t)", "-"},
      {K::PAUSEQUEUE, "n", "-"},
      {K::RESUMEQUEUE, "n", "-"},
      {K::REMOVEFROMQUEUE, "n", ""},
      {K::SENDMACHINENAME, "t", "t"},
      {K::SENDEMBEDDEDVERSIONSTRING, "-", "t t"},
      {K::SENDNVM, "-", "B"},
      {K::PASSWORD, "-", "-"},
      {K::HASPASSWORD, "-", "-"},
      {K::WRONGPASSWORD, "-", ""},
      {K::MOVEFILEINQUEUE, "n n", "-"},
      {K::CLEARQUEUE, "", "-"},
      {K::BUILDPARTIALMODEL, "n", "-"},
      {K::PAUSEMACHINE, "", "-"},
      {K::PAUSEMACHINEUSER, "-", "t"},
      {K::MODELHASENDED, "-", ""},
      {K::ADDEDFILEINDEX, "-", "n"},
      {K::unusedKeyword, "-", "-"},
  };
  // A keyword added to the table without a row here fails at this point.
  ASSERT_EQ(std::size(cases), protocolKeywordTable.size());
  for (const Case& c : cases) {
    const protocolKeywordEntry_t& entry = keywordEntry(c.keyword);
    // The text shows the kinds of arguments but not the size rule or limit of raw bytes.
    // RawBytesRules checks those for the four keywords marked B.
    EXPECT_EQ(formText(entry.fromClient), c.fromClient) << "request " << entry.text;
    EXPECT_EQ(formText(entry.fromServer), c.fromServer) << "answer " << entry.text;
  }
}

}  // namespace
