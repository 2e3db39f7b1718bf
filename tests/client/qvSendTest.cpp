#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <mutex>

#include "clientTestSupport.h"
#include "fileInfo.h"
#include "jobSendSession.h"
#include "sharedNames.h"
#include "socketTestSupport.h"
#include "standInServer.h"

using clienttest::kw;
using clienttest::standInScript_t;
using clienttest::standInServer_t;
using qvtest::waitUntil;
using K = protocolKeyword_t;
namespace fs = std::filesystem;

namespace {

// The defaults let a refused command line be written as arguments and false; its other fields are
// not compared.
struct optionsCase_t {
  std::vector<std::string> arguments;
  bool valid;
  std::wstring host = L"";
  int32_t port = 0;
  int32_t machine = 0;
  std::wstring jobFile = L"";
};

TEST(QvSendOptions, CommandLines) {
  // "--" ends the options, so a job file may start with a dash. The refused lines cover no job,
  // two jobs, a port out of range or with trailing letters, a negative machine number, an option
  // without its value and an unknown option.
  const std::vector<optionsCase_t> cases = {
      {{"job.zs"}, true, L"localhost", 8722, 0, L"job.zs"},
      {{"--host", "lab2", "--port", "9000", "--machine", "3", "job.qvm"}, true, L"lab2", 9000, 3,
       L"job.qvm"},
      {{"--", "-odd.zs"}, true, L"localhost", 8722, 0, L"-odd.zs"},
      {{}, false},
      {{"--port", "0", "job.zs"}, false},
      {{"--port", "70000", "job.zs"}, false},
      {{"--port", "12x", "job.zs"}, false},
      {{"--machine", "-1", "job.zs"}, false},
      {{"--host"}, false},
      {{"--colour", "job.zs"}, false},
      {{"one.zs", "two.zs"}, false},
  };
  for (const optionsCase_t& c : cases) {
    std::string error;
    const std::optional<sendOptions_t> options = parseSendOptions(c.arguments, error);
    // front() must not be called on the empty argument list, so that case gets a name of its own.
    SCOPED_TRACE(c.arguments.empty() ? std::string("(none)") : c.arguments.front());
    // ASSERT leaves the test on a mismatch, so options is dereferenced below only when it holds a
    // value.
    ASSERT_EQ(options.has_value(), c.valid);
    if (!c.valid) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(options->host, c.host);
    EXPECT_EQ(options->port, c.port);
    EXPECT_EQ(options->machineNumber, c.machine);
    EXPECT_EQ(options->jobFile, c.jobFile);
  }
  std::string error;
  // Help is accepted without a job file, although an empty command line is refused.
  EXPECT_TRUE(parseSendOptions({"--help"}, error)->helpWanted);
}

TEST(QvSendProgress, Lines) {
  EXPECT_EQ(uploadProgressLine(45), "Upload 45%");
  EXPECT_EQ(uploadProgressLine(100), "Upload 100%");
  // A job from layer 5 to 14 is ten layers; layer 7 is its third.
  EXPECT_EQ(buildProgressLine({7, 5, 14, 20, 3725}), "Layer 3 of 10, 20%, 01:02:05 left");
  // Sixty seconds is the least time shown as a clock. The 3725 seconds above are 3600 + 2 * 60 +
  // 5, hence 01:02:05.
  EXPECT_EQ(buildProgressLine({7, 5, 14, 20, 60}), "Layer 3 of 10, 20%, 00:01:00 left");
  // Below a minute the time left is no count of seconds.
  EXPECT_EQ(buildProgressLine({7, 5, 14, 20, 59}), "Layer 3 of 10, 20%, < 1 min left");
  EXPECT_EQ(buildProgressLine({1, 1, 1, 100, 0}), "Layer 1 of 1, 100%, < 1 min left");
  // Before the machine reports its layers nothing negative shows.
  EXPECT_EQ(buildProgressLine({0, 0, -1, -3, -60}), "Layer 0 of 0, 0%, < 1 min left");
}

std::string readAll(const fs::path& path) {
  // Binary mode keeps line ends as they are. A file that can't be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

fs::path writeJob(const fs::path& folder, const std::string& name, const std::string& bytes) {
  fs::create_directories(folder);
  // The unnamed stream closes at the end of this statement, so the bytes are on disk before the
  // path is returned.
  std::ofstream(folder / name, std::ios::binary) << bytes;
  return folder / name;
}

TEST(QvSendShare, JobFileIsCopiedIntoTheShareUnlessItLiesThere) {
  const fs::path share = qvtest::makeScratchDir("share");
  const fs::path outside = writeJob(qvtest::makeScratchDir("jobs"), "cube.zs", "layers");
  std::string error;
  // With true the server is given the full path on this computer; with false, as in the second
  // call, just the file name within the share.
  const auto first = placeInShareFolder(outside.wstring(), share.wstring(), true, error);
  ASSERT_TRUE(first) << error;
  EXPECT_EQ(fs::path(first->pathOnThisComputer), share / "cube.zs");
  EXPECT_EQ(first->nameForServer, first->pathOnThisComputer);
  EXPECT_EQ(readAll(share / "cube.zs"), "layers");
  // A second send of the same name never overwrites the job that may wait in the queue.
  const auto second = placeInShareFolder(outside.wstring(), share.wstring(), false, error);
  ASSERT_TRUE(second) << error;
  EXPECT_EQ(fs::path(second->pathOnThisComputer), share / "cube_2.zs");
  EXPECT_EQ(second->nameForServer, L"cube_2.zs");
  // A job that already lies in the share is used where it is. A copy would have taken the next
  // free name, cube_3.zs, which the check below rules out.
  const auto inPlace = placeInShareFolder((share / "cube.zs").wstring(), share.wstring(), true,
                                          error);
  ASSERT_TRUE(inPlace) << error;
  EXPECT_EQ(fs::path(inPlace->pathOnThisComputer), share / "cube.zs");
  EXPECT_FALSE(fs::exists(share / "cube_3.zs"));

  // A missing job file and a missing share folder both give no result; the share folder is not
  // created on the way.
  EXPECT_FALSE(placeInShareFolder((share / "missing.zs").wstring(), share.wstring(), true, error));
  EXPECT_FALSE(placeInShareFolder(outside.wstring(), (share / "none").wstring(), true, error));
}

// A session on its own thread whose lines the test reads.
class sessionRun_t {
 public:
  // The callback runs while the test thread reads the lists, so both sides take the mutex. A
  // failure line goes into both lists.
  explicit sessionRun_t(sendOptions_t options)
      : session(options, clienttest::freshBaseFolder(),
                [this](const std::string& line, bool failure) {
                  std::lock_guard guard(mutex);
                  lines.push_back(line);
                  if (failure) failures.push_back(line);
                }) {
    // launch::async forces a thread of its own; a deferred run would not start until someone
    // waited for it. The start stands in the body, after every member has been built.
    outcome = std::async(std::launch::async, [this] { return session.run(); });
  }
  // A run that a failed expectation left waiting is ended, so the test ends.
  ~sessionRun_t() {
    // Cancel has to come before the wait, which could otherwise block without end. The future is
    // no longer valid once finish has taken the outcome, hence the check.
    session.cancel();
    if (outcome.valid()) outcome.wait();
  }
  // Compares whole lines, so waiting for "Building" is not satisfied by "Building layer 2 out of
  // 10".
  bool sawLine(const std::string& wanted) {
    std::lock_guard guard(mutex);
    for (const std::string& line : lines)
      if (line == wanted) return true;
    return false;
  }
  std::vector<std::string> allLines() {
    std::lock_guard guard(mutex);
    return lines;
  }
  std::vector<std::string> failureLines() {
    std::lock_guard guard(mutex);
    return failures;
  }
  // The outcome within the deadline, else none.
  std::optional<sendOutcome_t> finish(int milliseconds = 20000) {
    // A timeout leaves the future valid for the destructor. get() uses it up, so finish must not
    // be called again after it has returned an outcome.
    if (outcome.wait_for(std::chrono::milliseconds(milliseconds)) != std::future_status::ready)
      return std::nullopt;
    return outcome.get();
  }

 private:
  // The mutex and the lists are declared before the session whose callback uses them, so they are
  // built earlier and destroyed later.
  std::mutex mutex;
  std::vector<std::string> lines;
  std::vector<std::string> failures;
  jobSendSession_t session;
  std::future<sendOutcome_t> outcome;
};

// Host, machine number and share folder keep the defaults of sendOptions_t unless a test sets them
// afterwards.
sendOptions_t optionsFor(const standInServer_t& server, const fs::path& job) {
  sendOptions_t options;
  options.port = server.getPort();
  options.jobFile = job.wstring();
  return options;
}

// A queue answer with one job in it.
fileSendParams_t queuedJob(int32_t id, bool waiting, const std::wstring& source = L"") {
  // The id has to equal the number the handler gave out for the session to take the job as its
  // own. waiting = false stands for a job whose turn has come, which the session reports as
  // "Building".
  fileSendParams_t job(L"/share/job.zs", 1, 1999, 0, 0, source, 2, 0, L"eve");
  job.jobId = id;
  job.waiting = waiting ? 1 : 0;
  return job;
}

// The jobs the stand-in's queue answers hold, set by the test.
struct scriptedQueue_t {
  std::mutex mutex;
  std::vector<fileSendParams_t> jobs;
  void set(std::vector<fileSendParams_t> now) {
    std::lock_guard guard(mutex);
    jobs = std::move(now);
  }
  // Returns a copy, so the lock is not held while the answer is being written.
  std::vector<fileSendParams_t> get() {
    std::lock_guard guard(mutex);
    return jobs;
  }
};

TEST(QvSendSession, ZsJobIsQueuedFromTheShareAndFollowedToItsEnd) {
  standInServer_t server(sockettest::freePort());
  scriptedQueue_t queue;
  // The job request is answered under a different keyword, ADDEDFILEINDEX, followed by the queue
  // number 21 that the rest of the test relies on.
  server.setRequestHandler([&](const std::wstring& keyword, inputStream_t&, outputStream_t& answer) {
    if (keyword == kw(K::LOCALSLICEFILE)) {
      answer << kw(K::ADDEDFILEINDEX) << 21;
    } else if (keyword == kw(K::QUEUEINFO)) {
      answer << keyword << queue.get();
    } else if (keyword == kw(K::FILESENDERINFO)) {
      answer << keyword << fileInfo_t();
    } else {
      answer << kw(K::OK);
    }
  });
  server.start();
  // Placing a job fails when the share folder is absent, so it is created first.
  fs::create_directories(fs::path(getShareFolder()));
  const fs::path job = writeJob(qvtest::makeScratchDir("jobs"), "bracket.zs", "ZS job bytes");
  sessionRun_t run(optionsFor(server, job));

  ASSERT_TRUE(waitUntil([&] { return run.sawLine("Job queued as number 21"); }));
  const auto requests = server.requests();
  std::unique_ptr<fileSendParams_t> sent;
  for (const auto& r : requests) {
    if (r.keyword != kw(K::LOCALSLICEFILE)) continue;
    // The recorded bytes begin with the request's keyword, which has to be read off before the job
    // behind it.
    inputStream_t in(r.bytes.data(), static_cast<int32_t>(r.bytes.size()));
    std::wstring keyword;
    in >> keyword >> sent;
  }
  ASSERT_TRUE(sent);
  // The server on this computer opens the copy in its share folder by its full path.
  EXPECT_EQ(fs::path(sent->jobFilePath), fs::path(getShareFolder()) / "bracket.zs");
  EXPECT_EQ(readAll(fs::path(sent->jobFilePath)), "ZS job bytes");
  EXPECT_EQ(sent->sourceModelFile, L"bracket");
  EXPECT_EQ(sent->firstLayer, 1u);
  EXPECT_EQ(sent->lastLayer, 1999u);

  // Another job's model ends while this one still waits: not the end of this one.
  queue.set({queuedJob(20, false), queuedJob(21, true)});
  // Counted after the queue was set, so any request beyond this number is answered with the new
  // queue.
  const int queueAnswers = server.countRequests(kw(K::QUEUEINFO));
  server.addNotices(noticeQueueChanged);
  ASSERT_TRUE(waitUntil([&] { return server.countRequests(kw(K::QUEUEINFO)) > queueAnswers; }));
  server.addNotices(noticeModelEnded);
  // A line that must not appear can't be waited for. Three more polls after the notice give the
  // session time to report a wrong end.
  const int polls = server.countRequests(kw(K::CMND));
  ASSERT_TRUE(waitUntil([&] { return server.countRequests(kw(K::CMND)) >= polls + 3; }))
      << testing::PrintToString(run.allLines());
  EXPECT_FALSE(run.sawLine("Model ended"));

  // The status is in place before the job starts building. Layer 3 of a job from 1 to 10 gives
  // "Layer 3 of 10" and 30%, and 5 minutes give 00:05:00.
  server.setStatusField(36, 3, 2);   // current layer
  server.setStatusField(38, 1, 2);   // first layer
  server.setStatusField(40, 10, 2);  // last layer
  server.setStatusField(46, 5, 2);   // minutes left
  queue.set({queuedJob(21, false)});
  server.addNotices(noticeQueueChanged);
  ASSERT_TRUE(waitUntil([&] { return run.sawLine("Building"); }));
  // Without a time estimate the machine's minutes are the time left.
  ASSERT_TRUE(waitUntil([&] { return run.sawLine("Layer 3 of 10, 30%, 00:05:00 left"); }));
  // The queue is emptied before the notice, so a session that looks again finds job 21 gone.
  queue.set({});
  server.addNotices(noticeModelEnded);
  EXPECT_EQ(run.finish(), sendOutcome_t::modelEnded);
  EXPECT_TRUE(run.failureLines().empty());
  EXPECT_EQ(exitCodeOf(sendOutcome_t::modelEnded), 0);
}

TEST(QvSendSession, QvmJobIsUploadedWholeAndTheSlicedJobFollowed) {
  standInServer_t server(sockettest::freePort());
  scriptedQueue_t queue;
  std::mutex mutex;
  std::string stored;
  server.setRequestHandler(
      [&](const std::wstring& keyword, inputStream_t& in, outputStream_t& answer) {
        if (keyword == kw(K::SENDQVMFILEBLOCK)) {
          uint32_t position = 0;
          in >> position;
          // A block is its position followed by at most 31744 bytes. The 70000 bytes below need at
          // least three blocks: 31744, 31744 and 6512.
          std::vector<char> block(31744);
          const int32_t got = in.read(block.data(), 31744);
          std::lock_guard guard(mutex);
          // Only the block that continues the stored bytes is kept. A repeated block changes
          // nothing, and a skipped one leaves a gap that the comparison with the whole file
          // reveals.
          if (position == stored.size()) stored.append(block.data(), static_cast<size_t>(got));
        }
        // File blocks have no branch in this chain, so they reach the last one and are answered
        // with their own keyword.
        if (keyword == kw(K::QUEUEINFO)) {
          answer << keyword << queue.get();
        } else if (keyword == kw(K::FILESENDERINFO)) {
          answer << keyword << fileInfo_t();
        } else if (keyword == kw(K::SLICERSERVERSTATUS)) {
          // As the link server relays its slicing server's status file: the state, then its text.
          answer << keyword << std::wstring(L"Building layer 2 out of 10");
        } else {
          answer << keyword;
        }
      });
  server.start();
  std::string bytes(70000, '\0');
  // 7 is odd, so i * 7 runs through all 256 byte values, zero included, and an upload that treats
  // the job as text would show.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  const fs::path job = writeJob(qvtest::makeScratchDir("jobs"), "gear.qvm", bytes);
  // An older job of the same name is in the queue before the upload.
  queue.set({queuedJob(4, true, L"/share/gear_tempQVMfile.qvm")});
  // The session starts after the older job is in the queue, so it can tell job 4 from the one its
  // own upload produces.
  sessionRun_t run(optionsFor(server, job));

  ASSERT_TRUE(waitUntil([&] { return run.sawLine("Upload finished; the link server slices the job"); }));
  {
    std::lock_guard guard(mutex);
    EXPECT_EQ(stored, bytes);
  }
  EXPECT_TRUE(run.sawLine("Upload 100%"));
  EXPECT_FALSE(run.sawLine("Job queued as number 4"));
  EXPECT_TRUE(waitUntil([&] { return run.sawLine("Building layer 2 out of 10"); }));
  // The new job's source differs from the older one only by the suffix _2. It is no longer
  // waiting, so this one answer leads to both "Job queued as number 5" and "Building".
  queue.set({queuedJob(4, true, L"/share/gear_tempQVMfile.qvm"),
             queuedJob(5, false, L"/share/gear_tempQVMfile_2.qvm")});
  server.addNotices(noticeQueueChanged);
  ASSERT_TRUE(waitUntil([&] { return run.sawLine("Job queued as number 5"); }))
      << testing::PrintToString(run.allLines());
  ASSERT_TRUE(waitUntil([&] { return run.sawLine("Building"); }));
  server.addNotices(noticeModelEnded);
  EXPECT_EQ(run.finish(), sendOutcome_t::modelEnded);

  // Percentages only rise and end at 100.
  int last = -1;
  for (const std::string& line : run.allLines()) {
    // "Upload finished; ..." has the same start but no percent sign and is skipped. An empty line
    // fails the first test, so back() is not reached for it.
    if (line.rfind("Upload ", 0) != 0 || line.back() != '%') continue;
    // Skips the seven characters of "Upload "; stoi stops at the percent sign.
    const int percent = std::stoi(line.substr(7));
    EXPECT_GT(percent, last);
    last = percent;
  }
  EXPECT_EQ(last, 100);
}

TEST(QvSendSession, RefusedJob) {
  standInServer_t server(sockettest::freePort());
  server.setRequestHandler([](const std::wstring& keyword, inputStream_t&, outputStream_t& answer) {
    // Only the job request is refused; the other requests get OK, so the session reaches the point
    // of sending the job.
    answer << (keyword == kw(K::LOCALSLICEFILE) ? kw(K::ADDFILEERROR) : kw(K::OK));
  });
  server.start();
  sendOptions_t options =
      optionsFor(server, writeJob(qvtest::makeScratchDir("jobs"), "full.zs", "x"));
  // A share folder of its own keeps the job out of the folder that getShareFolder names.
  options.shareFolder = qvtest::makeScratchDir("share").wstring();
  sessionRun_t run(options);
  EXPECT_EQ(run.finish(), sendOutcome_t::refused);
  EXPECT_EQ(run.failureLines(), std::vector<std::string>{"the link server refused the job"});
}

TEST(QvSendSession, ServerWithoutThePrinter) {
  standInScript_t script;
  script.refuseConnect = true;
  standInServer_t server(sockettest::freePort(), script);
  server.start();
  sendOptions_t options =
      optionsFor(server, writeJob(qvtest::makeScratchDir("jobs"), "cube.zs", "x"));
  options.shareFolder = qvtest::makeScratchDir("share").wstring();
  options.machineNumber = 9;
  sessionRun_t run(options);
  EXPECT_EQ(run.finish(), sendOutcome_t::noPrinter);
  EXPECT_EQ(run.failureLines(),
            std::vector<std::string>{"the link server has no printer number 9"});
  // The refusal comes before any job is offered, so nothing was put into a queue.
  EXPECT_EQ(server.countRequests(kw(K::LOCALSLICEFILE)), 0);
}

TEST(QvSendSession, NoServerWithinTheConnectTime) {
  sendOptions_t options;
  options.host = L"127.0.0.1";
  // No server is started on this port, and connectSeconds limits the attempt to one second.
  options.port = sockettest::freePort();
  options.connectSeconds = 1;
  options.jobFile = writeJob(qvtest::makeScratchDir("jobs"), "cube.zs", "x").wstring();
  options.shareFolder = qvtest::makeScratchDir("share").wstring();
  sessionRun_t run(options);
  EXPECT_EQ(run.finish(), sendOutcome_t::unreachable);
  EXPECT_EQ(run.failureLines().size(), 1u);
}

TEST(QvSendSession, ServerGoneWhileTheJobWaits) {
  standInServer_t server(sockettest::freePort());
  server.setRequestHandler([](const std::wstring& keyword, inputStream_t&, outputStream_t& answer) {
    if (keyword == kw(K::LOCALSLICEFILE)) {
      answer << kw(K::ADDEDFILEINDEX) << 2;
    } else if (keyword == kw(K::FILESENDERINFO)) {
      answer << keyword << fileInfo_t();
    } else {
      answer << kw(K::OK);
    }
  });
  server.start();
  sendOptions_t options =
      optionsFor(server, writeJob(qvtest::makeScratchDir("jobs"), "cube.zs", "x"));
  options.shareFolder = qvtest::makeScratchDir("share").wstring();
  sessionRun_t run(options);
  ASSERT_TRUE(waitUntil([&] { return run.sawLine("Job queued as number 2"); }));
  // Stopped only once the job is queued, so the loss falls into the wait and not into connecting
  // or sending.
  server.stop();
  EXPECT_EQ(run.finish(), sendOutcome_t::connectionLost);
  EXPECT_NE(exitCodeOf(sendOutcome_t::connectionLost), 0);
}

TEST(QvSendSession, FilesThatAreNoJob) {
  const fs::path folder = qvtest::makeScratchDir("jobs");
  // One file exists but has the wrong ending, the other has a valid ending but does not exist. No
  // server runs on the port, so badJobFile instead of unreachable shows that the file is judged
  // first.
  for (const fs::path& file : {writeJob(folder, "model.stl", "solid"), folder / "absent.qvm"}) {
    sendOptions_t options;
    options.jobFile = file.wstring();
    options.port = sockettest::freePort();
    sessionRun_t run(options);
    EXPECT_EQ(run.finish(), sendOutcome_t::badJobFile);
    EXPECT_EQ(run.failureLines().size(), 1u);
  }
}

}  // namespace
