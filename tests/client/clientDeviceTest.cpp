#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "clientTestSupport.h"
#include "hexListing.h"
#include "qvMachineComm.h"
#include "socketTestSupport.h"
#include "standInServer.h"
#include "systemInfo.h"

using clienttest::bytes_t;
using clienttest::kw;
using clienttest::recordingDevice_t;
using clienttest::standInScript_t;
using clienttest::standInServer_t;
using qvtest::waitUntil;
using K = protocolKeyword_t;

namespace {

// The first byte of a machine command is its length and the second its code, so entries of fewer
// than two bytes are passed over.
bool hasCommand(standInServer_t& server, uint8_t code) {
  for (const auto& command : server.machineCommands())
    if (command.size() > 1 && command[1] == code) return true;
  return false;
}

int countCommands(standInServer_t& server, uint8_t code) {
  int count = 0;
  for (const auto& command : server.machineCommands())
    count += command.size() > 1 && command[1] == code;
  return count;
}

TEST(ClientDevice, ConnectsToTheLocalServerAndPollsItsMachine) {
  standInServer_t server(sockettest::freePort());
  server.start();
  recordingDevice_t device;
  // An empty host name stands for this computer, as the check for "localhost" shows. The call
  // returns before the greeting is through, hence the wait that follows.
  ASSERT_TRUE(device.connect(L"", 3, true, server.getPort()));
  ASSERT_TRUE(waitUntil([&] { return device.isEstablished(); }));
  EXPECT_EQ(device.getHost(), L"localhost");
  // A device that already has a connection refuses a second one, and the polls checked further
  // down show that the first goes on.
  EXPECT_FALSE(device.connect(L"", 3, true, server.getPort()));

  const auto requests = server.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].keyword, kw(K::QVMcontrolConnect));
  // The fields have to be read in the order they were written: keyword, machine number, user name,
  // client version.
  inputStream_t connect(requests[0].bytes.data(), static_cast<int32_t>(requests[0].bytes.size()));
  std::wstring keyword, user;
  int32_t machine = 0;
  double version = 0;
  connect >> keyword >> machine >> user >> version;
  EXPECT_EQ(machine, 3);
  EXPECT_EQ(user, getUserName());
  EXPECT_DOUBLE_EQ(version, workbenchClientVersion);

  // Polls keep coming as "CMND" with the status command and its length byte.
  ASSERT_TRUE(waitUntil([&] { return countCommands(server, 1) >= 3; }));
  const bytes_t poll = qvtest::hexListingFile("client_status_poll.hex");
  bool pollSeen = false;
  // Other requests may come between the polls, so the bytes are looked for among all of them and
  // not at a fixed place.
  for (const auto& r : server.requests()) pollSeen = pollSeen || r.bytes == poll;
  EXPECT_TRUE(pollSeen);
  EXPECT_TRUE(waitUntil([&] { return device.getUsageRecord().getFirmwareNumber() == 1120; }));
  EXPECT_EQ(device.getMachineNumber(), 3);
  EXPECT_EQ(device.getMachineName(), L"Alpha");
  EXPECT_EQ(device.getConnectionText(), L"Control Access");
  EXPECT_TRUE(device.isConnected());
  EXPECT_TRUE(device.sawCode(notifyGreetingAccepted));
  EXPECT_TRUE(device.sawCode(notifyControlAccess));
  EXPECT_TRUE(device.sawCode(notifyUsageRecord));
  EXPECT_TRUE(device.commandEventIsSet());
  // Every machine command fits one "CMND": at most 63 bytes with its length byte.
  for (const auto& command : server.machineCommands()) {
    EXPECT_LE(command.size(), 63u);
    // The length byte does not count itself: a command of five bytes in all starts with 4.
    EXPECT_EQ(command.size(), command[0] + 1u);
  }
}

TEST(ClientDevice, NoticesBecomeNotificationCodes) {
  standInServer_t server(sockettest::freePort());
  // The queue request gets an empty listing and any other request a plain OK, so what the device
  // posts does not hang on a particular job.
  server.setRequestHandler([](const std::wstring& keyword, inputStream_t&, outputStream_t& answer) {
    if (keyword == kw(K::QUEUEINFO)) {
      answer << kw(K::QUEUEINFO) << std::vector<fileSendParams_t>{};
    } else {
      answer << kw(K::OK);
    }
  });
  server.start();
  recordingDevice_t device;
  device.connect(L"127.0.0.1", 3, false, server.getPort());
  ASSERT_TRUE(waitUntil([&] { return device.isEstablished(); }));
  EXPECT_EQ(device.getConnectionText(), L"View Only");
  // The notices are bits of one value, so they reach the device together.
  server.addNotices(noticeQueueChanged | noticeNewLog | noticeReopened | noticeNVM |
                    noticeModelEnded | noticeTimeEstimate | noticeNewModelInfo);
  // All codes are awaited in one condition because their order is not fixed. It relies on sawCode
  // still reporting a code seen on an earlier look.
  ASSERT_TRUE(waitUntil([&] {
    return device.sawCode(notifyNewLog) && device.sawCode(notifyParametersReceived) &&
           device.sawCode(notifyModelEnded) && device.sawCode(notifyTimeEstimates) &&
           device.sawCode(notifyModelInfo) && device.sawCode(notifyQueueInfo);
  }));
  EXPECT_EQ(device.getServerData().getQueueChangeValue(), 120);
  // At least one, since the device may ask for the queue on other occasions than the notice.
  EXPECT_GE(server.countRequests(kw(K::QUEUEINFO)), 1);
  EXPECT_EQ(device.getTimeEstimate1(), 3600);
  EXPECT_EQ(device.getHostModelInfo().getModelName(), L"Cube");
}

TEST(ClientDevice, ReadsLayerRecordsInSequence) {
  standInServer_t server(sockettest::freePort());
  // Set before the server starts, so the device never sees a status without an active model, which
  // would make it forget its layer records.
  server.setStatusField(12, statusFlagModelActive | statusFlagLayerRecordsComplete, 4);
  server.start();
  recordingDevice_t device;
  device.connect(L"", 3, true, server.getPort());
  ASSERT_TRUE(waitUntil([&] { return device.isEstablished() && device.isModelActive(); }));
  // Record 7 does not follow 2 and is dropped, while 3 does and is stored. Four of the five are
  // kept, which gives the four codes counted at the end.
  for (uint32_t n : {0u, 1u, 2u, 7u, 3u})
    device.sendCommandWithArgs(cmdReadLayerRecord, 2, n, 0, 0);
  ASSERT_TRUE(waitUntil([&] { return device.getLayerRecords().getLastStored() == 3; }));
  layerRecordTable_t::record_t record{};
  ASSERT_TRUE(device.getLayerRecords().get(2, record));
  EXPECT_EQ(record[0], 2);
  EXPECT_EQ(record[43], 2);
  // Nothing past the last stored record can be read, not even the next number in sequence.
  EXPECT_FALSE(device.getLayerRecords().get(4, record));
  EXPECT_EQ(device.countCode(notifyLayerRecordStored), 4);
}

TEST(ClientDevice, LayerRecordsOutOfSequenceOrBeyondTheTableAreDropped) {
  recordingDevice_t device;
  // Plays one request and its reply without a server. The request must be in flight before the
  // reply comes: the reply's bytes hold only the low byte of the number, 208 for 2000, so the full
  // number stands in the request alone.
  const auto offer = [&](int number) {
    messageBuffer_t arguments(2);
    arguments.appendShort(static_cast<uint16_t>(number));
    device.putInFlight(cmdReadLayerRecord, &arguments);
    bytes_t reply(64, static_cast<uint8_t>(number));
    reply[0] = 9;
    device.handleReply(reply);
  };
  // With records up to 3 stored, only 4 may follow: 5 is dropped and the last stored stays 3.
  device.storeLayerRecordsUpTo(3);
  offer(5);
  EXPECT_EQ(device.getLayerRecords().getLastStored(), 3);
  offer(4);
  EXPECT_EQ(device.getLayerRecords().getLastStored(), 4);
  // One code for two replies: the dropped record posted nothing.
  EXPECT_EQ(device.takeCodes(), std::vector<uint32_t>{notifyLayerRecordStored});
  // Fills the table to its last place. 2000 would be next in sequence, so its refusal comes from
  // the table's limit and not from the order.
  device.storeLayerRecordsUpTo(1999);
  offer(2000);
  EXPECT_EQ(device.getLayerRecords().getLastStored(), 1999);
  EXPECT_TRUE(device.takeCodes().empty());
  // A status without a model active forgets them.
  bytes_t status(64, 0);
  // A reply of type 1 is a status and byte 1 is the machine number. The zeros in the rest leave
  // the flag for an active model unset.
  status[0] = 1;
  status[1] = 3;
  device.handleReply(status);
  // -1 stands for no record at all, since 0 is the number of the first one.
  EXPECT_EQ(device.getLayerRecords().getLastStored(), -1);
}

TEST(ClientDevice, ReconnectsAfterTheServerIsRestarted) {
  standInServer_t server(sockettest::freePort());
  server.start();
  recordingDevice_t device;
  device.connect(L"", 3, true, server.getPort());
  ASSERT_TRUE(waitUntil([&] { return device.isEstablished() && device.isConnected(); }));
  server.stop();
  ASSERT_TRUE(waitUntil([&] { return device.sawCode(notifyConnectionLost); }));
  // Both signs of the loss are awaited before the server starts again. Otherwise the next wait
  // could be met by the old connection's state and prove nothing.
  ASSERT_TRUE(waitUntil([&] { return !device.isEstablished(); }));
  server.start();
  ASSERT_TRUE(waitUntil([&] { return device.isEstablished() && device.isConnected(); }));
  EXPECT_GE(server.connectionCount(), 2);
  // The count includes polls from before the restart, so it is taken again here and has to grow on
  // the new connection.
  const int polls = countCommands(server, 1);
  EXPECT_TRUE(waitUntil([&] { return countCommands(server, 1) > polls; }));
}

TEST(ClientDevice, RefusedGreetingIsRetriedAtTheLinkCheckWithoutAnyCommand) {
  standInScript_t script;
  script.serverVersion = 0.9;
  standInServer_t server(sockettest::freePort(), script);
  server.start();
  // Atomic because the device may read the clock while the test moves it. The count stands still
  // between the steps below, so no timed retry can come unasked.
  std::atomic<uint32_t> ticks{1000};
  recordingDevice_t device(workbenchClientVersion, [&] { return ticks.load(); });
  device.connect(L"", 3, true, server.getPort());
  ASSERT_TRUE(waitUntil([&] { return device.sawCode(notifyServerTooOld); }));
  EXPECT_EQ(server.connectionCount(), 1);
  // The clock moves 2600 ticks in two steps before the second connection is expected, and 2600
  // more before the third. An exact count can be awaited because the clock stands still meanwhile.
  ticks += 2400;
  ticks += 200;
  ASSERT_TRUE(waitUntil([&] { return server.connectionCount() == 2; }));
  ticks += 2600;
  ASSERT_TRUE(waitUntil([&] { return server.connectionCount() == 3; }));
  EXPECT_FALSE(device.isEstablished());
  EXPECT_TRUE(server.machineCommands().empty());
  // The refused greeting does not count as a request: after three connections the list is still
  // empty, so the device asked for nothing on any of them.
  EXPECT_EQ(server.requests().size(), 0u);
}

TEST(ClientDevice, ServerThatServesOnlyNewerClients) {
  standInScript_t script;
  // Here the server sets the limit: it serves clients from 12.22 on, and the device finds itself
  // too old. It posts a different code from the one for a server that is too old.
  script.oldestClientServed = 12.22;
  standInServer_t server(sockettest::freePort(), script);
  server.start();
  recordingDevice_t device;
  device.connect(L"", 3, true, server.getPort());
  ASSERT_TRUE(waitUntil([&] { return device.sawCode(notifyClientTooOld); }));
  EXPECT_FALSE(device.isEstablished());
  EXPECT_TRUE(server.requests().empty());
}

TEST(ClientDevice, ServerWithoutThatMachineDisconnects) {
  standInScript_t script;
  // The greeting is not the obstacle here; the request for machine 9 is turned down. The device
  // reports both the server's disconnect and the failed connect, and must not have sent a machine
  // command by then.
  script.refuseConnect = true;
  standInServer_t server(sockettest::freePort(), script);
  server.start();
  recordingDevice_t device;
  device.connect(L"", 9, true, server.getPort());
  ASSERT_TRUE(waitUntil([&] {
    return device.sawCode(notifyServerDisconnect) && device.sawCode(notifyConnectFailed);
  }));
  EXPECT_FALSE(device.isEstablished());
  EXPECT_TRUE(server.machineCommands().empty());
}

TEST(ClientDevice, NoServerMeansConnectFailed) {
  recordingDevice_t device;
  device.connect(L"127.0.0.1", 3, true, sockettest::freePort());
  ASSERT_TRUE(waitUntil([&] { return device.sawCode(notifyConnectFailed); }));
  // A connection that never stood cannot be lost, so only the failed connect is reported.
  EXPECT_FALSE(device.sawCode(notifyConnectionLost));
}

TEST(ClientDevice, WaitForConnectionSendsTheSameCommandAgain) {
  standInServer_t server(sockettest::freePort());
  server.start();
  recordingDevice_t device;
  device.connect(L"", 3, true, server.getPort());
  ASSERT_TRUE(waitUntil([&] { return device.isEstablished(); }));
  // The test never sends command 12 itself; the device does so on its own. Waiting for it puts it
  // before the count taken below.
  ASSERT_TRUE(waitUntil([&] { return hasCommand(server, 12); }));
  // The server puts off command 133 once, so it has to arrive twice: refused the first time,
  // accepted the second.
  server.answerWaitForConnection(133, 1);
  const size_t before = server.machineCommands().size();
  device.sendCommandWithArgs(133, 0, 0, 0, 0);
  ASSERT_TRUE(waitUntil([&] { return countCommands(server, 133) == 2; }));
  const auto commands = server.machineCommands();
  // Looks only at what came after the earlier count, so commands from the start of the connection
  // play no part.
  std::vector<std::vector<uint8_t>> after(commands.begin() + static_cast<long>(before),
                                          commands.end());
  // The command refused with "WAITFORCONNECTION" is the one that goes out next.
  for (size_t i = 0; i + 1 < after.size(); ++i) {
    // Polls may come before the first 133, but none may slip in between it and its repeat. The two
    // are compared whole, length byte and arguments included.
    if (after[i][1] == 133) {
      EXPECT_EQ(after[i + 1], after[i]);
      break;
    }
  }
}

TEST(MachineComm, ResultsFollowTheConnectionAndTheJob) {
  standInServer_t server(sockettest::freePort());
  server.setRequestHandler([](const std::wstring& keyword, inputStream_t&, outputStream_t& answer) {
    if (keyword == kw(K::LOCALSLICEFILE)) {
      answer << kw(K::ADDEDFILEINDEX) << 5;
    } else if (keyword == kw(K::QUEUEINFO)) {
      fileSendParams_t job(L"job.zs", 1, 1999, 0, 0, L"job", 2, 0, L"someone");
      // Must equal the index 5 given out for the sent file, since that is how the listed job is
      // recognised as this one. A waiting value of 0 marks it as the active job.
      job.jobId = 5;
      job.waiting = 0;
      answer << kw(K::QUEUEINFO) << std::vector<fileSendParams_t>{job};
    } else {
      answer << kw(K::OK);
    }
  });
  server.start();
  qvMachineComm comm(nullptr, qvplatform::sharedCriticalSection_t(), clienttest::freshBaseFolder());
  comm.connect(L"", 3, true, server.getPort());
  EXPECT_TRUE(comm.connected.waitForResult(10000));
  EXPECT_TRUE(comm.usageReceived.waitForResult(10000));
  // Sent only after the connection and the usage record have been reported. The server's answer to
  // the file then carries the index that getAddedFileIndex returns.
  comm.sendFile(L"job.zs", 2, 0, L"job", 1, 1999, 0, 0, L"");
  EXPECT_TRUE(comm.fileAdded.waitForResult(10000));
  EXPECT_EQ(comm.getAddedFileIndex(), 5);
  // The listing is asked for directly, so the test does not depend on the server announcing a
  // change in its queue.
  comm.sendRequestKeyword(kw(K::QUEUEINFO));
  EXPECT_TRUE(comm.jobActiveEvent.wait(10000));
  EXPECT_FALSE(comm.isSendPending());
}

TEST(MachineComm, NoServerGivesNotConnected) {
  qvMachineComm comm(nullptr, qvplatform::sharedCriticalSection_t(), clienttest::freshBaseFolder());
  comm.connect(L"", 3, true, sockettest::freePort());
  ASSERT_TRUE(waitUntil([&] { return comm.connected.hasResult(); }));
  // hasResult tells that an answer is there and waitForResult tells which one: here the answer has
  // come and it is no.
  EXPECT_FALSE(comm.connected.waitForResult(0));
}

// Right after a model ended, the device's status copy still carries the end flag when the next
// job becomes active: only a status taken after that may say the job's model ended.
TEST(MachineComm, StaleModelEndedStatusDoesNotEndTheNewJob) {
  qvMachineComm comm(nullptr, qvplatform::sharedCriticalSection_t(), clienttest::freshBaseFolder());
  qvmClientSocket_t link(false, workbenchClientVersion);
  // Builds a 64-byte machine reply as the server would pass it on: the type in byte 0, the machine
  // number in byte 1 and the status flags in bytes 13 to 16, lowest byte first. It is handled
  // within the call, so results can be checked at once.
  auto machineReply = [&comm](uint8_t type, uint32_t statusFlags) {
    bytes_t reply(64, 0);
    reply[0] = type;
    reply[1] = 5;  // machine 5
    for (int i = 0; i < 4; ++i) reply[13 + i] = static_cast<uint8_t>(statusFlags >> (8 * i));
    messageBuffer_t buffer(64);
    buffer.append(reply.data(), static_cast<int32_t>(reply.size()));
    comm.handleMessage(buffer);
  };
  auto status = [&](uint32_t flags) { machineReply(1, flags); };
  // Takes a message through the link's own decoding and into comm without any connection. The link
  // object serves only as the decoder.
  auto serverSays = [&](const std::function<void(outputStream_t&)>& write) {
    const bytes_t message = clienttest::archiveBytes(write);
    link.handleServerMessage(comm, message.data(), static_cast<int32_t>(message.size()));
  };
  fileSendParams_t active(L"job.zs", 1, 1999, 0, 0, L"job", 2, 0, L"someone");
  // The same number as the index in the server's answer below, which ties this listing to the job
  // that was sent.
  active.jobId = 7;
  active.waiting = 0;

  status(statusFlagModelActive | statusFlagModelEnded);  // the previous model's end
  machineReply(11, 0);  // the usage record, which a build waits for before it sends its job
  // The end flag comes once more just before the job is added. This is the status copy that must
  // not be taken for the new job's end.
  status(statusFlagModelActive | statusFlagModelEnded);
  serverSays([](outputStream_t& s) { s << kw(K::ADDEDFILEINDEX) << 7; });
  ASSERT_TRUE(comm.fileAdded.waitForResult(0));
  EXPECT_FALSE(comm.isJobGone());
  serverSays([&](outputStream_t& s) { s << kw(K::QUEUEINFO) << std::vector<fileSendParams_t>{active}; });
  ASSERT_TRUE(comm.jobActiveEvent.isSet());
  // The job has just become active while the last known status still says ended. That status came
  // before the listing, so it does not count.
  EXPECT_FALSE(comm.isJobGone());

  status(statusFlagModelActive);
  EXPECT_FALSE(comm.isJobGone());
  // The listing again: the job stays active and the fresh status is still trusted.
  serverSays([&](outputStream_t& s) { s << kw(K::QUEUEINFO) << std::vector<fileSendParams_t>{active}; });
  // The flag now comes in a status taken after the job became active, so this time it does mean
  // the job's model has ended.
  status(statusFlagModelActive | statusFlagModelEnded);
  EXPECT_TRUE(comm.isJobGone());
}

}  // namespace

namespace {

// A reopened machine or a new machine number posts code 1 too; only replies arriving make the
// workbench's device count as connected.
TEST(MachineComm, ConnectedFollowsTheConnectionStateNotEveryCodeOne) {
  qvMachineComm comm(nullptr, qvplatform::sharedCriticalSection_t(), clienttest::freshBaseFolder());
  qvmClientSocket_t link(false, workbenchClientVersion);
  // The server's answer that reopening the machine failed. It leads to a result in connected, but
  // the result is no.
  const bytes_t reopened = clienttest::archiveBytes(
      [](outputStream_t& s) { s << kw(K::HASREOPENEDRESP) << kw(K::ERROR); });
  link.handleServerMessage(comm, reopened.data(), static_cast<int32_t>(reopened.size()));
  EXPECT_TRUE(comm.connected.hasResult());
  EXPECT_FALSE(comm.connected.waitForResult(0));
  comm.setConnectionState(1);
  EXPECT_TRUE(comm.connected.waitForResult(0));
  // The same message again must not undo the yes: only a change of the connection state may do
  // that.
  link.handleServerMessage(comm, reopened.data(), static_cast<int32_t>(reopened.size()));
  EXPECT_TRUE(comm.connected.waitForResult(0));
}

}  // namespace

namespace {

// A client that listens for its link server, and the connection it accepted.
class clientListener_t : public qvmSocket_t {
 public:
  // The listener becomes the owner of the returned socket, and accepted keeps a bare pointer to
  // it. That pointer is for looking only, until takeAccepted moves the ownership out.
  std::unique_ptr<basicSocket_t> createChildSocket(int handle) override {
    auto child = std::make_unique<qvmClientSocket_t>(handle, this, true, workbenchClientVersion);
    accepted = child.get();
    return child;
  }
  std::unique_ptr<qvmClientSocket_t> takeAccepted() {
    // To be called once, after a connection has come in: accepted is not cleared here. The cast
    // down is right because createChildSocket makes no other type of child, and release hands over
    // the ownership without a moment in which nobody holds the socket.
    std::unique_ptr<basicSocket_t> taken = removeChild(accepted.load());
    return std::unique_ptr<qvmClientSocket_t>(static_cast<qvmClientSocket_t*>(taken.release()));
  }
  std::atomic<qvmClientSocket_t*> accepted{nullptr};
  // As the last member it is destroyed before accepted and the base class, so the function it
  // holds does not outlive the sockets that closeAll works on.
  qvplatform::threadStopper_t threadStopper{[this] { closeAll(); }};
};

TEST(ClientDevice, AdoptedConnectionIsServedAndNeverReplaced) {
  clientListener_t listener;
  const int32_t port = sockettest::freePort();
  listener.listen(port);
  // The roles are turned round here: the client listens and the server calls. The server may
  // connect only once the port is open, or the call would be refused.
  ASSERT_TRUE(listener.waitUntilListening(10000));
  standInServer_t server(0);
  recordingDevice_t device;
  server.connectTo(L"127.0.0.1", port);
  // Taken over once the listener serves it: the greeting has arrived.
  ASSERT_TRUE(waitUntil([&] {
    qvmClientSocket_t* accepted = listener.accepted.load();
    return accepted != nullptr && accepted->waitForMessage(0);
  }));
  std::unique_ptr<qvmClientSocket_t> accepted = listener.takeAccepted();
  ASSERT_TRUE(accepted);
  ASSERT_TRUE(device.attachAcceptedSocket(std::move(accepted)));
  EXPECT_TRUE(device.isAdopted());
  // A device holds one adopted connection, and a second one offered to it is turned down.
  EXPECT_FALSE(device.attachAcceptedSocket(
      std::make_unique<qvmClientSocket_t>(false, workbenchClientVersion)));
  ASSERT_TRUE(waitUntil([&] { return device.isEstablished() && countCommands(server, 1) >= 2; }));
  EXPECT_EQ(device.getConnectionText(), L"Control Access");
  EXPECT_EQ(device.getMachineNumber(), 3);
  server.stop();
  ASSERT_TRUE(waitUntil([&] { return device.sawCode(notifyAdoptedReset); }));
  // The loss of an adopted connection is reported once with a code of its own. The device did not
  // open the connection and cannot open it again, so the server's count stays at 1.
  EXPECT_EQ(device.countCode(notifyAdoptedReset), 1);
  EXPECT_TRUE(device.isAdopted());
  EXPECT_EQ(server.connectionCount(), 1);
}

}  // namespace

namespace {

TEST(ClientDevice, ControlAccessAskedForAgainIsGranted) {
  standInServer_t server(sockettest::freePort());
  server.start();
  recordingDevice_t device;
  // With false for control the device uses the normal connect request and gets view access only.
  device.connect(L"", 0, false, server.getPort());
  ASSERT_TRUE(waitUntil([&] { return device.isEstablished(); }));
  EXPECT_EQ(device.getConnectionText(), L"View Only");
  device.requestControlAccess();
  ASSERT_TRUE(waitUntil([&] { return device.sawCode(notifyControlAccess); }));
  EXPECT_EQ(device.getConnectionText(), L"Control Access");
  // One request of each kind: control is gained by a single further request, and the normal
  // connect is not repeated.
  EXPECT_EQ(server.countRequests(kw(K::QVMnormalConnect)), 1);
  EXPECT_EQ(server.countRequests(kw(K::QVMcontrolConnect)), 1);
  EXPECT_TRUE(device.isControlWanted());
}

TEST(ClientDevice, ViewOnlyGrantedWhenControlWasAskedAndTheMachineItNames) {
  standInScript_t script;
  script.viewOnly = true;
  script.machineNumber = 6;
  standInServer_t server(sockettest::freePort(), script);
  server.start();
  recordingDevice_t device;
  device.connect(L"", 0, true, server.getPort());
  ASSERT_TRUE(waitUntil([&] { return device.isEstablished(); }));
  // The device asked for control, so the view access checked next is the server's decision.
  EXPECT_EQ(server.requests().front().keyword, kw(K::QVMcontrolConnect));
  EXPECT_EQ(device.getConnectionText(), L"View Only");
  EXPECT_TRUE(device.sawCode(notifyViewOnly));
  // The device now asks for the machine the server attached it to.
  ASSERT_TRUE(waitUntil([&] { return device.getMachineNumberWanted() == 6; }));
  const machineHostIDname_t named = device.getMachineHostIDname();
  // The device was connected with machine number 0; the 6 comes from the server's answer, which is
  // why the wait above has to come first.
  EXPECT_EQ(named.machineNumber, 6);
  EXPECT_EQ(named.machineName, L"Alpha");
  EXPECT_EQ(named.hostName, device.getHost());
  EXPECT_TRUE(device.isSameMachine(named));
  // The host name is compared letter by letter, so capitals make it another machine. In the line
  // after it the machine number alone differs.
  EXPECT_FALSE(device.isSameMachine({L"LOCALHOST", 6, L"Alpha", 0, 0}));
  EXPECT_FALSE(device.isSameMachine({device.getHost(), 7, L"Alpha", 0, 0}));
}

}  // namespace

namespace {

// The status poll is due 350 ms after the last one and looked at every 100 ms: on a quiet
// connection it goes out at every fourth pass, and at no other.
TEST(ClientDevice, StatusPollsFollowTheClock) {
  standInServer_t server(sockettest::freePort());
  server.start();
  std::atomic<uint32_t> ticks{5000};
  recordingDevice_t device(workbenchClientVersion, [&] { return ticks.load(); });
  device.connect(L"", 3, true, server.getPort());
  // Waits until the requests of the start are through and the queue is empty, with the clock still
  // at 5000. After that only polls are left to count.
  ASSERT_TRUE(waitUntil([&] {
    return device.isEstablished() && server.countRequests(kw(K::FILESENDERINFO)) == 1 &&
           device.queueIdle();
  }));
  std::vector<int> pollsAfterPass;
  for (int pass = 1; pass <= 9; ++pass) {
    // Read before the clock moves, so the wait below cannot be met by a pass that ran before the
    // step.
    const int before = device.periodicPasses;
    ticks += 100;
    // A pass must have run since the step and its command must have gone out, or the count would
    // be taken too early.
    ASSERT_TRUE(waitUntil([&] { return device.periodicPasses > before && device.queueIdle(); }));
    pollsAfterPass.push_back(countCommands(server, 1));
  }
  const int first = pollsAfterPass.front();
  // Passes 1 to 3 come 100 to 300 ms after the last poll, too early for 350. Pass 4 at 400 ms
  // sends one and the time counts from there, so the next goes out at pass 8 and pass 9 adds none.
  EXPECT_EQ(pollsAfterPass, (std::vector<int>{first, first, first, first + 1, first + 1, first + 1,
                                              first + 1, first + 2, first + 2}));
}

}  // namespace
