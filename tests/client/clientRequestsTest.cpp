#include <gtest/gtest.h>

#include <fstream>

#include "clientTestSupport.h"
#include "socketTestSupport.h"
#include "standInServer.h"
#include "fileUtilities.h"
#include "systemInfo.h"
#include "textEncoding.h"

using clienttest::archiveBytes;
using clienttest::bytes_t;
using clienttest::kw;
using clienttest::recordingDevice_t;
using clienttest::standInServer_t;
using qvtest::waitUntil;
using K = protocolKeyword_t;

namespace {

// The queued requests, each as the bytes that go on the wire; the queue is emptied.
std::vector<bytes_t> takeRequests(recordingDevice_t& device) { return device.takeQueuedRequests(); }

// Expected bytes are written through the same output stream type, so a comparison checks the
// keyword, the arguments and their order, not the encoding itself.
bytes_t request(const std::function<void(outputStream_t&)>& write) { return archiveBytes(write); }

TEST(ClientRequests, EachRequestCarriesItsArguments) {
  recordingDevice_t device;
  const machineHostIDname_t target(L"LAB2", 4, L"Delta", 0, 0);
  device.requests().requestRemoveFromQueue(4);
  device.requests().requestMoveInQueue(6, 0);
  device.requests().requestPauseQueue(0);
  device.requests().requestResumeQueue(9);
  device.requests().requestBuildPartialModel(3);
  device.requests().requestCancelBuild(-1);
  // The flag is not sent as an argument: it picks the keyword, move for true and copy for false,
  // with the same index and target behind either.
  device.requests().requestMoveFile(12, target, true);
  device.requests().requestMoveFile(12, target, false);
  device.requests().sendSlicerTimeEstimate(3600, 40);
  device.requests().requestMachineLogData(2000);
  device.requests().requestDumpFile(L"job.zs", L"dump.txt");
  device.sendMachineName(L"Lab printer");
  device.requests().requestClearQueue();
  device.requests().requestQueueInfo();
  device.requests().requestFileSenderInfo();
  device.requests().requestCloseServer();
  // Queued although no file is being sent, so stopping does not depend on a running transfer.
  device.stopFileSend();
  const std::vector<bytes_t> expected = {
      request([](outputStream_t& s) { s << kw(K::REMOVEFROMQUEUE) << 4; }),
      request([](outputStream_t& s) { s << kw(K::MOVEFILEINQUEUE) << 6 << 0; }),
      request([](outputStream_t& s) { s << kw(K::PAUSEQUEUE) << 0; }),
      request([](outputStream_t& s) { s << kw(K::RESUMEQUEUE) << 9; }),
      request([](outputStream_t& s) { s << kw(K::BUILDPARTIALMODEL) << 3; }),
      request([](outputStream_t& s) { s << kw(K::CANCELBUILD) << -1; }),
      request([&](outputStream_t& s) { s << kw(K::MOVEFILETOMACHINE) << 12 << target; }),
      request([&](outputStream_t& s) { s << kw(K::COPYFILETOMACHINE) << 12 << target; }),
      request([](outputStream_t& s) { s << kw(K::SLICERSERVERTIMEEST) << 3600 << 40; }),
      request([](outputStream_t& s) { s << kw(K::MACHINELOGDATA) << 2000; }),
      request([](outputStream_t& s) { s << kw(K::CREATEDUMPFILE) << L"job.zs" << L"dump.txt"; }),
      request([](outputStream_t& s) { s << kw(K::SENDMACHINENAME) << L"Lab printer"; }),
      request([](outputStream_t& s) { s << kw(K::CLEARQUEUE); }),
      request([](outputStream_t& s) { s << kw(K::QUEUEINFO); }),
      request([](outputStream_t& s) { s << kw(K::FILESENDERINFO); }),
      request([](outputStream_t& s) { s << kw(K::CLOSEMASTERPROGRAM); }),
      request([](outputStream_t& s) { s << kw(K::SLICEFILESTOP); }),
  };
  // Comparing the whole list also proves that no call queued anything extra and that the calls
  // kept their order.
  EXPECT_EQ(takeRequests(device), expected);
}

TEST(ClientRequests, ControlAccessIsWantedAndAskedForAgain) {
  recordingDevice_t device;
  // The machine asked for; nobody listens, and the thread is stopped before asking.
  ASSERT_TRUE(device.connect(L"", 3, false, sockettest::freePort()));
  // With the thread gone, only the test touches the queue; a running thread could take the request
  // out or add its own before the comparison.
  device.stopThread();
  EXPECT_FALSE(device.isControlWanted());
  device.requestControlAccess();
  EXPECT_TRUE(device.isControlWanted());
  const std::wstring user = getUserName();
  // requestControlAccess() takes no arguments, so the machine number 3 is the one remembered from
  // connect().
  EXPECT_EQ(takeRequests(device), (std::vector<bytes_t>{request([&](outputStream_t& s) {
              s << kw(K::QVMcontrolConnect) << 3 << user << workbenchClientVersion;
            })}));
}

TEST(ClientRequests, EqualRequestsWaitingBehindTheFirstCollapse) {
  recordingDevice_t device;
  device.requests().requestQueueInfo();
  device.requests().requestQueueInfo();
  device.requests().requestQueueInfo();
  device.requests().requestPauseQueue(1);
  device.requests().requestPauseQueue(2);
  // Five requests leave four. The first queue request stays untouched, the second and third become
  // one, and the two pause requests both stay because their arguments differ.
  EXPECT_EQ(takeRequests(device).size(), 4u);
}

std::filesystem::path writeFile(const std::string& name, size_t size) {
  const std::filesystem::path path = qvtest::makeScratchDir("upload") / name;
  std::ofstream out(path, std::ios::binary);
  // The pattern repeats every 256 bytes, which does not divide the block length of 31743. Byte 0
  // is 7 while byte 31743 is 232, so blocks that are swapped or sent twice show up in the
  // comparison.
  for (size_t i = 0; i < size; ++i) out.put(static_cast<char>(i * 31 + 7));
  return path;
}

fileSendParams_t uploadJob(const std::filesystem::path& file) {
  fileSendParams_t job(L"", 1, 1999, 0, 0, file.wstring(), 2, 0, L"");
  // The constructor is given no size, so it is taken from the file on disk.
  job.fileSize = static_cast<int32_t>(std::filesystem::file_size(file));
  return job;
}

struct uploadBlock_t {
  uint32_t position;
  size_t length;
};

// Answers the upload requests as the link server does, and reads back the blocks sent.
struct uploadRun_t {
  explicit uploadRun_t(recordingDevice_t& device) : device(device) {}
  // Builds an answer that holds nothing but the keyword and hands it over as if it had arrived
  // from the server. The device reacts within this call, so its next request is already queued
  // when the call returns.
  void answer(K keyword) {
    const bytes_t bytes = archiveBytes([&](outputStream_t& s) { s << kw(keyword); });
    link.handleServerMessage(device, bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  std::wstring nextRequest(uploadBlock_t& block) {
    std::vector<bytes_t> queued = device.takeQueuedRequests();
    // Anything but exactly one queued request gives an empty string, which fails the caller's
    // comparison. This also enforces that no second block goes out before the first is answered.
    if (queued.size() != 1) return L"";
    inputStream_t in(queued[0].data(), static_cast<int32_t>(queued[0].size()));
    std::wstring keyword;
    in >> keyword;
    if (keyword == kw(K::SENDQVMFILEBLOCK)) {
      in >> block.position;
      // Larger than any block expected here, so the count returned by read() is the true block
      // length and not the limit of the buffer.
      std::vector<char> data(40000);
      block.length = static_cast<size_t>(in.read(data.data(), 40000));
      received.insert(received.end(), data.begin(), data.begin() + static_cast<long>(block.length));
    }
    return keyword;
  }

  recordingDevice_t& device;
  // Never connected; it only serves to pass hand-made messages to the device.
  qvmClientSocket_t link{false, workbenchClientVersion};
  std::vector<char> received;
};

TEST(ClientUpload, BlocksOfAJobFileWithProgress) {
  recordingDevice_t device;
  const std::filesystem::path file = writeFile("part.qvm", 70000);
  // -1 means that no upload was started, which differs from 0, an upload that has not sent a block
  // yet.
  EXPECT_EQ(device.getUploadProgress(), -1);
  ASSERT_TRUE(device.sendRemoteQVMFile(uploadJob(file)));
  EXPECT_EQ(device.getUploadProgress(), 0);
  uploadRun_t run(device);
  uploadBlock_t block{};
  EXPECT_EQ(run.nextRequest(block), kw(K::REMOTEQVMFILE));
  // 70000 bytes make two full blocks of 31743 and a rest of 70000 - 63486 = 6514.
  const uploadBlock_t expected[] = {{0, 31743}, {31743, 31743}, {63486, 6514}};
  // Percentages are rounded down: 31743 of 70000 is 45.3 and 63486 of 70000 is 90.7, giving 45 and
  // 90.
  const int progress[] = {45, 90, 100};
  run.answer(K::REMOTEQVMFILE);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(run.nextRequest(block), kw(K::SENDQVMFILEBLOCK)) << i;
    EXPECT_EQ(block.position, expected[i].position);
    EXPECT_EQ(block.length, expected[i].length);
    // Read before the block is answered, so a block counts as soon as it is queued. Reaching 100
    // therefore does not mean the server has everything; notifyUploadFinished tells that.
    EXPECT_EQ(device.getUploadProgress(), progress[i]);
    run.answer(K::SENDQVMFILEBLOCK);
  }
  EXPECT_EQ(run.nextRequest(block), kw(K::FINISHQVMFILESEND));
  run.answer(K::FINISHQVMFILESEND);
  EXPECT_EQ(device.getUploadProgress(), 100);
  EXPECT_EQ(device.takeCodes(), std::vector<uint32_t>{notifyUploadFinished});
  std::ifstream in(file, std::ios::binary);
  const std::vector<char> original((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  EXPECT_EQ(run.received, original);
  // A late block answer finds no upload and asks for nothing.
  run.answer(K::SENDQVMFILEBLOCK);
  EXPECT_TRUE(device.takeQueuedRequests().empty());
}

TEST(ClientUpload, SmallFileNeverPassesOneHundredPercent) {
  recordingDevice_t device;
  ASSERT_TRUE(device.sendRemoteQVMFile(uploadJob(writeFile("tiny.qvm", 37))));
  uploadRun_t run(device);
  uploadBlock_t block{};
  run.nextRequest(block);
  run.answer(K::REMOTEQVMFILE);
  ASSERT_EQ(run.nextRequest(block), kw(K::SENDQVMFILEBLOCK));
  // The only block has the file's own length and is not padded. Progress counts these 37 bytes;
  // counting a whole block of 31743 would go far beyond 100.
  EXPECT_EQ(block.length, 37u);
  EXPECT_EQ(device.getUploadProgress(), 100);
}

TEST(ClientUpload, EmptyFileFinishesAtTheFirstAnswer) {
  recordingDevice_t device;
  ASSERT_TRUE(device.sendRemoteQVMFile(uploadJob(writeFile("empty.qvm", 0))));
  uploadRun_t run(device);
  uploadBlock_t block{};
  EXPECT_EQ(run.nextRequest(block), kw(K::REMOTEQVMFILE));
  // The announcement is answered here with the block keyword, and the upload moves on just the
  // same. With no bytes left it goes straight to the finish request.
  run.answer(K::SENDQVMFILEBLOCK);
  EXPECT_EQ(run.nextRequest(block), kw(K::FINISHQVMFILESEND));
  // A size of zero has to give 100 without being used as a divisor.
  EXPECT_EQ(device.getUploadProgress(), 100);
}

TEST(ClientUpload, MissingFileSendsNothing) {
  recordingDevice_t device;
  fileSendParams_t job(L"", 1, 1999, 0, 0, L"/nonexistent/part.qvm", 2, 0, L"");
  // A plausible size is set so that the missing file is the only reason to refuse. The refusal
  // comes before anything is queued and leaves the progress at -1.
  job.fileSize = 100;
  EXPECT_FALSE(device.sendRemoteQVMFile(job));
  EXPECT_TRUE(device.takeQueuedRequests().empty());
  EXPECT_EQ(device.getUploadProgress(), -1);
}

// The upload through a server that keeps the blocks, as the link server writes them to its
// share folder.
TEST(ClientUpload, ArrivesWholeAtTheServer) {
  standInServer_t server(sockettest::freePort());
  // The handler runs while the test thread is waiting elsewhere, so the stored bytes are shared
  // and both sides lock.
  std::mutex mutex;
  std::vector<uint8_t> stored;
  server.setRequestHandler(
      [&](const std::wstring& keyword, inputStream_t& in, outputStream_t& answer) {
        if (keyword == kw(K::SENDQVMFILEBLOCK)) {
          // The position is read only to reach the data behind it. Blocks are appended as they
          // come, so the final comparison also proves that they arrived in order.
          int32_t position = 0;
          in >> position;
          std::vector<uint8_t> block(31744);
          const int32_t got = in.read(block.data(), 31744);
          std::lock_guard guard(mutex);
          // Only the bytes really read are kept, since the last block is shorter than the buffer.
          stored.insert(stored.end(), block.begin(), block.begin() + got);
        }
        // This request is answered with a fileInfo_t behind the keyword; the bare keyword is
        // enough for the others.
        if (keyword == kw(K::FILESENDERINFO)) {
          answer << keyword << fileInfo_t();
        } else {
          answer << keyword;
        }
      });
  server.start();
  recordingDevice_t device;
  device.connect(L"", 3, true, server.getPort());
  ASSERT_TRUE(waitUntil([&] { return device.isEstablished(); }));
  const std::filesystem::path file = writeFile("whole.qvm", 70000);
  ASSERT_TRUE(device.sendRemoteQVMFile(uploadJob(file)));
  ASSERT_TRUE(waitUntil([&] { return device.sawCode(notifyUploadFinished); }));
  EXPECT_EQ(device.getUploadProgress(), 100);
  std::ifstream in(file, std::ios::binary);
  const std::vector<uint8_t> original((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
  std::lock_guard guard(mutex);
  EXPECT_EQ(stored, original);
}

TEST(ClientRequests, OnlyTheLastJobSentBeforeTheThreadRunsGoesOut) {
  standInServer_t server(sockettest::freePort());
  server.setRequestHandler([](const std::wstring& keyword, inputStream_t&, outputStream_t& answer) {
    if (keyword == kw(K::LOCALSLICEFILE)) {
      // The index 21 appears nowhere else in the test, so the device can only have it from this
      // answer.
      answer << kw(K::ADDEDFILEINDEX) << 21;
    } else {
      answer << kw(K::OK);
    }
  });
  server.start();
  recordingDevice_t device;
  // Both jobs are handed over before connect(), while no thread can send them, and the second
  // replaces the first.
  device.sendFile(L"first.zs", 2, 0, L"first", 1, 1999, 0, 0, L"");
  device.sendFile(L"second.zs", 2, 0, L"second", 1, 1999, 0, 0, L"dave");
  device.connect(L"", 3, true, server.getPort());
  ASSERT_TRUE(waitUntil([&] { return device.sawCode(notifyFileAdded); }));
  EXPECT_EQ(device.getAddedFileIndex(), 21);
  ASSERT_EQ(server.countRequests(kw(K::LOCALSLICEFILE)), 1);
  for (const auto& r : server.requests()) {
    if (r.keyword != kw(K::LOCALSLICEFILE)) continue;
    inputStream_t in(r.bytes.data(), static_cast<int32_t>(r.bytes.size()));
    std::wstring keyword;
    std::unique_ptr<fileSendParams_t> job;
    in >> keyword >> job;
    ASSERT_TRUE(job);
    // Only the name is compared, which leaves open what folder the sent path carries.
    EXPECT_EQ(getFileName(job->jobFilePath), L"second.zs");
    EXPECT_EQ(job->owner, L"dave");
    EXPECT_EQ(job->lastLayer, 1999u);
  }
}

}  // namespace

namespace {

// Every request goes out in its turn, each after the answer to the one before.
TEST(ClientRequests, EveryRequestIsAnsweredInTurnThroughTheServer) {
  standInServer_t server(sockettest::freePort());
  // Requests whose result the test waits for get their own keyword back, with data where there is
  // some. A plain OK is enough to let the next request go.
  server.setRequestHandler([](const std::wstring& keyword, inputStream_t&, outputStream_t& answer) {
    if (keyword == kw(K::QUEUEINFO)) {
      answer << keyword << std::vector<fileSendParams_t>{};
    } else if (keyword == kw(K::FILESENDERINFO)) {
      answer << keyword << fileInfo_t();
    } else if (keyword == kw(K::MACHINELOGDATA)) {
      answer << keyword << L"line one\r\nline two\r\n";
    } else if (keyword == kw(K::REMOVEFROMQUEUE) || keyword == kw(K::CANCELBUILD)) {
      answer << keyword;
    } else {
      answer << kw(K::OK);
    }
  });
  server.start();
  recordingDevice_t device;
  device.connect(L"", 3, true, server.getPort());
  ASSERT_TRUE(waitUntil([&] { return device.isEstablished(); }));
  clientRequests_t& requests = device.requests();
  requests.requestPauseQueue(1);
  requests.requestResumeQueue(1);
  requests.requestBuildPartialModel(1);
  requests.requestMoveInQueue(1, 0);
  requests.requestRemoveFromQueue(1);
  requests.requestCancelBuild(0);
  requests.requestMachineLogData(100);
  requests.requestQueueInfo();
  requests.sendSlicerTimeEstimate(60, 10);
  device.sendMachineName(L"Lab");
  // The machine name is queued last, so its arrival means that everything before it has gone out.
  ASSERT_TRUE(waitUntil([&] { return server.countRequests(kw(K::SENDMACHINENAME)) == 1; }));
  // The server records a request before the device has handled the answer, so the notification
  // codes need a wait of their own.
  ASSERT_TRUE(waitUntil([&] {
    return device.sawCode(notifyRemovedFromQueue) && device.sawCode(notifyBuildCancelled) &&
           device.sawCode(notifyMachineLogText) && device.sawCode(notifyQueueInfo);
  }));
  EXPECT_EQ(device.getServerData().getMachineLogText(), L"line one\r\nline two\r\n");
  std::vector<std::wstring> order;
  for (const auto& r : server.requests()) {
    // The test never asks for these two; the device sends them by itself at moments that cannot be
    // predicted, so they are left out of the order.
    if (r.keyword != kw(K::CMND) && r.keyword != kw(K::FILESENDERINFO)) order.push_back(r.keyword);
  }
  // The control request leads because connect() was called with control wanted; the rest follows
  // the order of the calls above.
  const std::vector<std::wstring> expected = {
      kw(K::QVMcontrolConnect),   kw(K::PAUSEQUEUE),      kw(K::RESUMEQUEUE),
      kw(K::BUILDPARTIALMODEL),   kw(K::MOVEFILEINQUEUE), kw(K::REMOVEFROMQUEUE),
      kw(K::CANCELBUILD),         kw(K::MACHINELOGDATA),  kw(K::QUEUEINFO),
      kw(K::SLICERSERVERTIMEEST), kw(K::SENDMACHINENAME)};
  EXPECT_EQ(order, expected);
}

}  // namespace
