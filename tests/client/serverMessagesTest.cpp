/*
 * Tests how the client takes in messages from the link server. Bytes, written with the archive
 * stream or read from a hex listing, go to handleServerMessage, which updates the device's copy of
 * the server data, posts notification codes and returns a result. In these tests 0 follows an
 * accepted greeting or the first connect answer, 2 follows WAITFORCONNECTION, and the other cases
 * give 1. The recording device collects the codes and takeCodes empties the collection, so each
 * check sees just what was posted since the last one.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "clientTestSupport.h"
#include "hexListing.h"
#include "qvmClientSocket.h"
#include "systemInfo.h"
#include "textEncoding.h"

using clienttest::archiveBytes;
using clienttest::bytes_t;
using clienttest::kw;
using clienttest::recordingDevice_t;
using K = protocolKeyword_t;

namespace {

// Each test gets a fresh device and link, neither of them connected yet. Tests that need an
// attached server call establish first.
struct serverMessages : testing::Test {
  int handle(const bytes_t& bytes) {
    return link.handleServerMessage(device, bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  int handle(const std::function<void(outputStream_t&)>& write) {
    return handle(archiveBytes(write));
  }
  // Sends the server's connect answer and drops the codes it posts, so later checks start from
  // none. It may be called again with another number to change the machine.
  void establish(int32_t machine = 4, bool control = true) {
    handle([&](outputStream_t& s) {
      s << kw(control ? K::QVMcontrolConnect : K::QVMnormalConnect) << machine << L"Machine";
    });
    device.takeCodes();
  }

  recordingDevice_t device;
  qvmClientSocket_t link{true, workbenchClientVersion};
};

// Builds a 64-byte machine reply with the machine number in bytes 1 to 4, the flags in 13 to 16
// and the mode in 51. Both numbers are stored lowest byte first, so machine 5 gives 5, 0, 0, 0.
// The cast to unsigned keeps the shift free of sign effects.
bytes_t statusReply(int32_t machine, uint32_t flags, uint8_t mode) {
  bytes_t reply(64, 0);
  reply[0] = 1;
  for (int i = 0; i < 4; ++i) {
    reply[1 + i] = static_cast<uint8_t>(static_cast<uint32_t>(machine) >> (8 * i));
    reply[13 + i] = static_cast<uint8_t>(flags >> (8 * i));
  }
  reply[51] = mode;
  return reply;
}

struct greetingCase_t {
  double clientVersion;
  double oldestServed;
  double serverVersion;
  int result;
  uint32_t code;
};

TEST(ServerGreeting, VersionsDecideAcceptance) {
  // Either side can be too old. The workbench client passes when the oldest served version is
  // 12.21 but not when it is 12.22; the status program's client already fails at 12.21. A server
  // at version 0.9 is refused, one at 1.0 is accepted.
  const greetingCase_t cases[] = {
      {workbenchClientVersion, 1.0, 12.21, 0, notifyGreetingAccepted},
      {workbenchClientVersion, 12.22, 12.21, 1, notifyClientTooOld},
      {workbenchClientVersion, 1.0, 0.9, 1, notifyServerTooOld},
      {workbenchClientVersion, 12.21, 1.0, 0, notifyGreetingAccepted},
      {statusProgramClientVersion, 12.21, 12.21, 1, notifyClientTooOld},
      {statusProgramClientVersion, 1.0, 12.21, 0, notifyGreetingAccepted},
  };
  for (const greetingCase_t& c : cases) {
    // A new device and link for each row, so a refused greeting can't show data from an earlier
    // accepted one.
    recordingDevice_t device(c.clientVersion);
    qvmClientSocket_t link(false, c.clientVersion);
    const bytes_t greeting = archiveBytes([&](outputStream_t& s) {
      s << kw(K::OrvantaMachinesServer) << c.oldestServed << c.serverVersion
        << std::vector<machineHostIDname_t>{{L"", 3, L"Alpha", 10, 50}};
    });
    EXPECT_EQ(
        link.handleServerMessage(device, greeting.data(), static_cast<int32_t>(greeting.size())),
        c.result)
        << c.oldestServed << " " << c.serverVersion;
    EXPECT_EQ(device.takeCodes(), std::vector<uint32_t>{c.code});
    const bool accepted = c.code == notifyGreetingAccepted;
    // A refused greeting leaves nothing behind: the version stays 0 and the machine list empty.
    EXPECT_EQ(device.getServerData().getServerVersion(), accepted ? c.serverVersion : 0.0);
    EXPECT_EQ(device.getServerData().getMachineList().size(), accepted ? 1u : 0u);
    // Even an accepted greeting does not attach the client; that takes the connect answer.
    EXPECT_FALSE(link.isEstablished());
  }
}

TEST(ServerGreeting, HandWrittenGreetingFillsTheMachineList) {
  recordingDevice_t device;
  qvmClientSocket_t link(true, workbenchClientVersion);
  // These bytes do not come from the client's own stream writer, so a format change made alike in
  // writing and reading still fails here.
  const bytes_t greeting = qvtest::hexListingFile("greeting_two_machines.hex");
  EXPECT_EQ(
      link.handleServerMessage(device, greeting.data(), static_cast<int32_t>(greeting.size())), 0);
  const std::vector<machineHostIDname_t> machines = device.getServerData().getMachineList();
  ASSERT_EQ(machines.size(), 2u);
  EXPECT_EQ(machines[0].machineNumber, 3);
  EXPECT_EQ(machines[1].machineName, L"Beta");
  EXPECT_DOUBLE_EQ(device.getServerData().getServerVersion(), 12.21);
}

TEST_F(serverMessages, FirstConnectAnswerEstablishesALaterOneAnswers) {
  const bytes_t answer = qvtest::hexListingFile("server_connect_answer_control.hex");
  EXPECT_EQ(handle(answer), 0);
  EXPECT_TRUE(link.isEstablished());
  EXPECT_TRUE(link.hasControlAccess());
  EXPECT_EQ(device.getMachineNumber(), 3);
  EXPECT_EQ(device.getMachineName(), L"Alpha");
  EXPECT_EQ(device.takeCodes().front(), notifyControlAccess);
  // The machine's folders are there and the device asks for the job progress.
  EXPECT_TRUE(std::filesystem::is_directory(
      qvplatform::utf8FromWide(device.getMachineFolders().getSettingsFolder())));
  const auto requests = device.queuedRequestKeywords();
  EXPECT_NE(std::find(requests.begin(), requests.end(), kw(K::FILESENDERINFO)), requests.end());
  // The same answer again gives 1, because the link is already established and the message now
  // ends an ordinary request.
  EXPECT_EQ(handle(answer), 1);
}

TEST_F(serverMessages, ViewOnlyAnswerOverridesTheWish) {
  // The fixture's link was built with true, but the keyword of the answer decides the access that
  // is granted.
  EXPECT_EQ(handle([](outputStream_t& s) { s << kw(K::QVMnormalConnect) << 7 << L"Seven"; }), 0);
  EXPECT_FALSE(link.hasControlAccess());
  EXPECT_EQ(device.takeCodes().front(), notifyViewOnly);
  EXPECT_EQ(device.getMachineNumber(), 7);
}

TEST_F(serverMessages, ChangedMachineNumberPostsReopened) {
  establish(4);
  establish(6);
  EXPECT_EQ(device.getMachineNumber(), 6);
  // establish throws its codes away, so this third change of machine goes through handle directly
  // and its code can be checked.
  handle([](outputStream_t& s) { s << kw(K::QVMnormalConnect) << 8 << L"Eight"; });
  EXPECT_TRUE(device.sawCode(notifyReopened));
}

TEST_F(serverMessages, PollAnswerWithTwoNoticesCompletesWithTheMachineReply) {
  establish(5);
  EXPECT_EQ(handle(qvtest::hexListingFile("server_poll_answer_queue_changed_new_log.hex")), 1);
  EXPECT_EQ(device.getServerData().getQueueChangeValue(), 3);
  EXPECT_EQ(device.takeCodes(), std::vector<uint32_t>{notifyNewLog});
  const auto requests = device.queuedRequestKeywords();
  // A changed queue posts no code of its own. It stores the change value and queues exactly one
  // request for the new queue.
  EXPECT_EQ(std::count(requests.begin(), requests.end(), std::wstring(kw(K::QUEUEINFO))), 1);
  // What follows the RESP keyword is kept as the machine's reply; byte 1 holds machine number 5.
  const messageBuffer_t& reply = link.getReplyBuffer();
  ASSERT_EQ(reply.getLength(), 64);
  EXPECT_EQ(reply.getData()[0], 1);
  EXPECT_EQ(reply.getData()[1], 5);
  EXPECT_EQ(reply.getData()[51], 7);
}

// Every notice in the order the link server writes them, then "RESP".
bytes_t allNotices(const bytes_t& memory, const bytes_t& reply) {
  return archiveBytes([&](outputStream_t& s) {
    errorHistory_t history;
    history.machineNumber = 5;
    history.errorText = L"Jam";
    qvmHostModelInfo_t model;
    model.setInt(1, 1);
    model.setModelName(L"Gear");
    s << kw(K::ERRORLOGINFO) << history << kw(K::HASREOPENEDRESP) << kw(K::HASQUEUECHANGEDRESP)
      << 90 << kw(K::SENDMACHINENAME) << L"Bravo" << kw(K::SENDEMBEDDEDVERSIONSTRING) << L"1120"
      << L"Dec 13 2026, 10:00:00" << kw(K::SENDNVM);
    // The next keyword follows the memory at once. Reading too few or too many bytes here would
    // lose HASNEWLOGRESP and all notices after it.
    s.write(memory.data(), static_cast<int32_t>(memory.size()));
    s << kw(K::HASNEWLOGRESP) << kw(K::HASNEWFILESENDER) << fileInfo_t(10, 100, 20, 2, 60)
      << kw(K::HASNEWMODELINFO) << model << kw(K::PAUSEMACHINEUSER) << L"carol"
      << kw(K::MODELHASENDED) << kw(K::HASNEWTIMEEST) << 600 << 40 << kw(K::RESP);
    s.write(reply.data(), static_cast<int32_t>(reply.size()));
  });
}

TEST_F(serverMessages, EveryNoticeInOrderIsHandled) {
  establish(5);
  bytes_t memory(parameterMemoryBytes, 0);
  // Parameter n starts at byte 4 * n, lowest byte first: 0x10 + 0x27 * 256 = 16 + 9984 = 10000.
  memory[4 * 65] = 0x10;      // Y step size 16
  memory[4 * 65 + 1] = 0x27;  // 10000
  const bytes_t reply = statusReply(5, statusFlagLayerRecordsComplete, 7);
  EXPECT_EQ(handle(allNotices(memory, reply)), 1);
  // Twelve notices give nine codes, in the order written. The queue change, the version strings
  // and the pausing user are stored without a code, so they are checked by value below.
  EXPECT_EQ(device.takeCodes(),
            (std::vector<uint32_t>{notifyErrorHistory, notifyReopened, notifyMachineName,
                                   notifyParametersReceived, notifyNewLog, notifyFileProgress,
                                   notifyModelInfo, notifyModelEnded, notifyTimeEstimates}));
  EXPECT_EQ(device.getServerData().getErrorHistory().errorText, L"Jam");
  EXPECT_EQ(device.getServerData().getQueueChangeValue(), 90);
  EXPECT_EQ(device.getMachineName(), L"Bravo");
  EXPECT_EQ(device.getEmbeddedVersionString(), L"1120");
  EXPECT_EQ(device.getServerData().getServerBuildText(), L"Dec 13 2026, 10:00:00");
  EXPECT_EQ(device.getParamValue(machineParams::yStepSize()), 10000);
  EXPECT_EQ(device.getFileInfo().bytesRead, 10u);
  EXPECT_EQ(device.getHostModelInfo().getModelName(), L"Gear");
  EXPECT_EQ(device.getPausingUser(), L"carol");
  EXPECT_EQ(device.getTimeEstimate1(), 600);
  EXPECT_EQ(device.getTimeEstimate2(), 40);
  EXPECT_EQ(link.getReplyBuffer().getLength(), 64);
}

TEST_F(serverMessages, NoticeOutOfOrderLosesTheRest) {
  establish(5);
  const bytes_t reply = statusReply(5, 0, 7);
  // The reopened notice belongs before the new-log notice. Coming after it, it is not recognized,
  // and reading stops there: the time estimates and the reply behind RESP are lost, while the
  // result is still 1.
  EXPECT_EQ(handle([&](outputStream_t& s) {
              s << kw(K::HASNEWLOGRESP) << kw(K::HASREOPENEDRESP) << kw(K::HASNEWTIMEEST) << 1 << 2
                << kw(K::RESP);
              s.write(reply.data(), 64);
            }),
            1);
  EXPECT_EQ(device.takeCodes(), std::vector<uint32_t>{notifyNewLog});
  EXPECT_EQ(link.getReplyBuffer().getLength(), 0);
  EXPECT_EQ(device.getTimeEstimate1(), 0);
}

TEST_F(serverMessages, ParameterMemoryIsTakenOnlyWholeAndOnlyFromTheAttachedServer) {
  const bytes_t reply = statusReply(5, 0, 7);
  bytes_t memory(parameterMemoryBytes, 0);
  memory[4 * 66] = 0x33;  // Z step size 0x33
  // Writes the keyword and just the first bytes of the memory, so the same helper makes both cut
  // and whole messages.
  const auto withMemory = [&](size_t bytes) {
    return archiveBytes([&](outputStream_t& s) {
      s << kw(K::SENDNVM);
      s.write(memory.data(), static_cast<int32_t>(bytes));
    });
  };
  // Remembered so that the cut message can be shown to change no value at all.
  const int32_t before = device.getParamValue(machineParams::zStepSize());
  // Not yet attached: a server that has not answered the connect request.
  handle(withMemory(memory.size()));
  EXPECT_FALSE(device.sawCode(notifyParametersReceived));
  establish(5);
  // 4000 bytes are less than the whole memory. The message is dropped entirely, even though
  // parameter 66 at byte 264 lies within the part that arrived.
  handle(withMemory(4000));
  EXPECT_FALSE(device.sawCode(notifyParametersReceived));
  EXPECT_EQ(device.getParamValue(machineParams::zStepSize()), before);
  handle(withMemory(memory.size()));
  EXPECT_TRUE(device.sawCode(notifyParametersReceived));
  EXPECT_EQ(device.getParamValue(machineParams::zStepSize()), 0x33);
  (void)reply;
}

TEST_F(serverMessages, MachineLogTextIsKeptWhole) {
  // The text itself begins with the keyword's name, which must not be stripped or read as a second
  // keyword.
  handle([](outputStream_t& s) { s << kw(K::MACHINELOGDATA) << L"MACHINELOGDATA abc"; });
  EXPECT_EQ(device.getServerData().getMachineLogText(), L"MACHINELOGDATA abc");
  EXPECT_EQ(device.takeCodes(), std::vector<uint32_t>{notifyMachineLogText});
  // An empty text posts nothing and leaves the earlier text in place.
  handle([](outputStream_t& s) { s << kw(K::MACHINELOGDATA) << L""; });
  EXPECT_TRUE(device.takeCodes().empty());
  EXPECT_EQ(device.getServerData().getMachineLogText(), L"MACHINELOGDATA abc");
}

TEST_F(serverMessages, LogFileNamesOnlyWhenTheFirstIsGiven) {
  // Without the first name the message is ignored, even though the second is given. The reverse is
  // accepted, and the second name is then empty.
  EXPECT_EQ(handle([](outputStream_t& s) { s << kw(K::GETLOGFILENAMES) << L"" << L"m.LOG"; }), 1);
  EXPECT_TRUE(device.takeCodes().empty());
  handle([](outputStream_t& s) { s << kw(K::GETLOGFILENAMES) << L"d.LOG" << L""; });
  EXPECT_EQ(device.takeCodes(), std::vector<uint32_t>{notifyLogFileNames});
  EXPECT_EQ(device.getServerData().getLogFileName(0), L"d.LOG");
  EXPECT_EQ(device.getServerData().getLogFileName(1), L"");
}

TEST_F(serverMessages, DisconnectPostsOnlyWhenItNamesAMachine) {
  // Neither a message without a list nor a list whose one entry has number 0 and no name counts as
  // a disconnect. One real machine among blank entries is enough.
  EXPECT_EQ(handle([](outputStream_t& s) { s << kw(K::DISCONNECT); }), 1);
  handle([](outputStream_t& s) {
    s << kw(K::DISCONNECT) << std::vector<machineHostIDname_t>{{L"", 0, L"", 0, 0}};
  });
  EXPECT_TRUE(device.takeCodes().empty());
  handle([](outputStream_t& s) {
    s << kw(K::DISCONNECT)
      << std::vector<machineHostIDname_t>{{L"", 0, L"", 0, 0}, {L"", 3, L"Alpha", 0, 0}};
  });
  EXPECT_EQ(device.takeCodes(), std::vector<uint32_t>{notifyServerDisconnect});
}

TEST_F(serverMessages, TerminalKeywordsAndTheirCodes) {
  struct row_t {
    K keyword;
    int result;
    std::vector<uint32_t> codes;
  };
  // No connect answer has been handled in this test, so these keywords take effect without an
  // established link. Rows with no codes still end the request with 1.
  const row_t rows[] = {
      {K::WAITFORCONNECTION, 2, {}},
      {K::WRONGPASSWORD, 1, {notifyWrongPassword}},
      {K::CANCELBUILD, 1, {notifyBuildCancelled}},
      {K::FINISHQVMFILESEND, 1, {notifyUploadFinished}},
      {K::REMOVEFROMQUEUE, 1, {notifyRemovedFromQueue}},
      {K::DEVICENOTCONNECTED, 1, {}},
      {K::NOPERMISSION, 1, {notifyNoPermission}},
      {K::ERROR, 1, {}},
      {K::ADDFILEERROR, 1, {notifyAddFileError}},
      {K::OK, 1, {}},
      {K::SENDQVMFILEBLOCK, 1, {}},
  };
  // All rows run on the same link and device. Each takeCodes call clears the codes for the next
  // row, and the reply buffer must stay empty throughout.
  for (const row_t& row : rows) {
    EXPECT_EQ(handle([&](outputStream_t& s) { s << kw(row.keyword); }), row.result)
        << kw(row.keyword);
    EXPECT_EQ(device.takeCodes(), row.codes) << kw(row.keyword);
    EXPECT_EQ(link.getReplyBuffer().getLength(), 0);
  }
  // The mark set by the second row outlasts the messages after it.
  EXPECT_TRUE(device.getServerData().hasWrongPassword());
  // Neither the empty message nor the six-byte one below posts a code, and both give 1 like an
  // answered request.
  EXPECT_EQ(handle(bytes_t{}), 1);
  EXPECT_EQ(handle(bytes_t{0xff, 0xfe, 0xff, 0x30, 'R', 0}), 1);
  EXPECT_TRUE(device.takeCodes().empty());
}

TEST_F(serverMessages, AnswersThatCarryData) {
  handle([](outputStream_t& s) { s << kw(K::ADDEDFILEINDEX) << 17; });
  EXPECT_EQ(device.getAddedFileIndex(), 17);
  handle([](outputStream_t& s) { s << kw(K::SLICERSERVERSTATUS) << L"Layer 3"; });
  EXPECT_EQ(device.getServerData().getSlicerServerText(), L"Layer 3");
  handle([](outputStream_t& s) { s << kw(K::SLICERSERVEROK) << L"done"; });
  // The slicing server's three keywords share one text, so the last message replaces "done" and
  // "Layer 3"; only the codes tell the states apart.
  handle([](outputStream_t& s) { s << kw(K::SLICERSERVERERROR) << L"bad model"; });
  EXPECT_EQ(device.getServerData().getSlicerServerText(), L"bad model");
  handle([](outputStream_t& s) { s << kw(K::FILESENDERINFO) << fileInfo_t(5, 50, 9, 1, 30); });
  EXPECT_EQ(device.getFileInfo().fileSize, 50u);
  // The step from active to empty progress is still posted, which is how a listener learns that
  // the transfer is over.
  handle([](outputStream_t& s) { s << kw(K::FILESENDERINFO) << fileInfo_t(); });
  EXPECT_EQ(
      device.takeCodes(),
      (std::vector<uint32_t>{notifyFileAdded, notifySlicerServerStatus, notifySlicerServerOk,
                             notifySlicerServerError, notifyFileProgress, notifyFileProgress}));
  // Neither the old nor the new progress is active.
  handle([](outputStream_t& s) { s << kw(K::FILESENDERINFO) << fileInfo_t(); });
  EXPECT_TRUE(device.takeCodes().empty());
}

TEST_F(serverMessages, QueueInfoReplacesTheCopyAndCountsOwnJobs) {
  // A job is counted as one's own by its user name. The list below holds this job twice and the
  // other once, which gives 3 jobs and 2 own ones.
  fileSendParams_t mine(L"a.zs", 1, 1999, 0, 0, L"a", 2, 0, getUserName());
  fileSendParams_t theirs(L"b.zs", 1, 1999, 0, 0, L"b", 2, 0, L"somebody else");
  handle([&](outputStream_t& s) {
    s << kw(K::QUEUEINFO) << std::vector<fileSendParams_t>{mine, theirs, mine};
  });
  EXPECT_EQ(device.getQueue().size(), 3u);
  EXPECT_EQ(device.getOwnJobsCount(), 2);
  EXPECT_EQ(device.takeCodes(), std::vector<uint32_t>{notifyQueueInfo});
  bytes_t cut = archiveBytes([&](outputStream_t& s) {
    s << kw(K::QUEUEINFO) << std::vector<fileSendParams_t>{mine, theirs};
  });
  // Without its last 10 bytes the list can't be read completely, and the copy with three jobs is
  // kept instead of a partial one.
  cut.resize(cut.size() - 10);
  EXPECT_EQ(handle(cut), 1);
  EXPECT_EQ(device.getQueue().size(), 3u);
  // The code is posted although the cut list was not taken over, so code that reacts to
  // notifyQueueInfo may find the queue unchanged.
  EXPECT_EQ(device.takeCodes(), std::vector<uint32_t>{notifyQueueInfo});
  // An empty list is a valid answer, unlike a cut one: it clears the queue and the count of own
  // jobs.
  handle([&](outputStream_t& s) { s << kw(K::QUEUEINFO) << std::vector<fileSendParams_t>{}; });
  EXPECT_EQ(device.getOwnJobsCount(), 0);
  EXPECT_TRUE(device.getQueue().empty());
}

}  // namespace
