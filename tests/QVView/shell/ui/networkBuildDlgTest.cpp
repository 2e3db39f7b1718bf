// The network build dialog against the client library's stand-in link server, its timer
// ticked by the test.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "guiFakes.h"
#include "messageBox.h"
#include "networkBuildDlg.h"
#include "protocolKeywords.h"
#include "screenshots.h"
#include "shellDialogSupport.h"
#include "standInServer.h"
#include "testEnvironment.h"
#include "testPorts.h"
#include "textEncoding.h"

namespace {

using K = protocolKeyword_t;

// Looks each keyword's text up once and returns a reference into the map. A std::map never moves
// its entries, so a reference taken earlier stays good when later keywords are added.
const std::wstring& netDlgKeyword(K keyword) {
  static std::map<K, std::wstring> texts;
  auto found = texts.find(keyword);
  if (found == texts.end()) found = texts.emplace(keyword, keywordText(keyword)).first;
  return found->second;
}

// One call of the dialog's launchStatus callback, with the machine and the model path it passed.
struct netDlgLaunch_t {
  machineHostIDname_t machine;
  std::wstring model;
};

// The fixture runs the dialog with its own timer off, so the dialog's time passes only through
// tick(). A test calls startServer before makeDialog, because the dialog's setup takes the port
// from the running server. Then reachWaiting drives the upload through, setAnswer chooses what the
// server says to later status polls, and the end shows up in presenter.boxes and launches.
class NetworkBuildDialog : public ::testing::Test {
 protected:
  // The version decides whether the dialog goes on: 11.18 is turned away while 11.1825 and the
  // default 12.21 get as far as the upload. Machine number 4 is the one makeDialog names.
  void startServer(double version = 12.21) {
    clienttest::standInScript_t script;
    script.serverVersion = version;
    script.machineNumber = 4;
    server = std::make_unique<clienttest::standInServer_t>(qvtest::unusedTestPort(), script);
    server->addNotices(noticeMachineName);
    // The server's threads may still answer while the fixture goes: what they answer from is
    // theirs too.
    server->setRequestHandler([answers = answers](const std::wstring& keyword, inputStream_t&,
                                                  outputStream_t& answer) {
      // The server's threads read the answers while the test thread changes them through
      // setAnswer.
      std::lock_guard guard(answers->mutex);
      // The upload requests are acknowledged with their own keyword. While holdUpload is set, a
      // block falls through to the plain OK below, which keeps the dialog in its sending state.
      if (keyword == netDlgKeyword(K::REMOTEQVMFILE) || keyword == netDlgKeyword(K::FINISHQVMFILESEND) ||
          (keyword == netDlgKeyword(K::SENDQVMFILEBLOCK) && !answers->holdUpload)) {
        answer << keyword;
      } else if (keyword == netDlgKeyword(K::SLICERSERVERSTATUS) && !answers->statusText.empty()) {
        // Only a non-empty statusText counts as a status answer. Until setAnswer is called, each
        // poll gets the plain OK below, and the dialog goes on waiting for its first answer.
        answer << netDlgKeyword(answers->statusKeyword) << answers->statusText;
      } else {
        answer << netDlgKeyword(K::OK);
      }
    });
    // Started last, so that no request can arrive before the handler is in place.
    server->start();
  }

  // Writes a job of jobBytes bytes and opens a dialog for it. A second call in one test replaces
  // the first dialog and leaves the server running.
  void makeDialog(int jobBytes = 1000) {
    jobPath = qvplatform::wideFromUtf8((qvtest::makeScratchDir("netjob") / "cube.QVM").string());
    // The stream is a temporary, closed at the end of this statement, so the job is complete on
    // disk before the dialog is created.
    std::ofstream(qvplatform::utf8FromWide(jobPath), std::ios::binary) << std::string(jobBytes, 'q');
    networkBuildSetup_t setup;
    setup.resources = &qvtest::workbenchResources();
    setup.baseFolder = qvplatform::wideFromUtf8(qvtest::makeScratchDir("netbase").string());
    setup.port = server->getPort();
    setup.runTimer = false;
    // Stands in for starting the status program: the call is only recorded.
    setup.launchStatus = [this](const machineHostIDname_t& machine, const std::wstring& model) {
      launches.push_back({machine, model});
    };
    const fileSendParams_t job(jobPath, 1, 1999, 0);
    dialog = std::make_unique<networkBuildDlg_t>(job, machineHostIDname_t(L"localhost", 4, L"Alpha", 0, 0), setup);
    dialog->initDialog();
    dialog->show();
  }

  // Keyword and text change under one lock, so a poll never gets the new keyword with the old
  // text. The change shows only after the dialog's next poll.
  void setAnswer(K keyword, const std::wstring& text) {
    std::lock_guard guard(answers->mutex);
    answers->statusKeyword = keyword;
    answers->statusText = text;
  }

  // Up to the slicing server's wait: connected, sent, received.
  void reachWaiting() {
    // The state is looked at before each tick, so no tick is spent once the wait has begun. That
    // is why the full firstAnswerTicks are still left below.
    ASSERT_TRUE(qvtest::processShellEventsUntil([&] {
      if (dialog->buildState() == networkBuildDlg_t::waitingForServer) return true;
      dialog->tick();
      return false;
    }));
    EXPECT_EQ(dialog->ticksLeft(), networkBuildDlg_t::firstAnswerTicks);
  }

  // Ticks once round the poll, so that one status request goes out after the answer was
  // set, then waits until the dialog shows that answer (or has ended on it).
  void tickUntilShown(const std::wstring& text) {
    tickTimes(networkBuildDlg_t::pollEveryTicks);
    ASSERT_TRUE(qvtest::processShellEventsUntil([&] { return dialog->hasEnded() || dialog->shownText() == text; }));
  }

  // Events are processed after each tick, so that what the tick or an arrived answer has posted
  // reaches the dialog before the next one.
  void tickTimes(int count) {
    for (int i = 0; i < count; ++i) {
      dialog->tick();
      QApplication::processEvents();
    }
  }

  // Declared before the dialog, so it is there for every box the dialog shows and is destroyed
  // after it.
  qvtest::recordingPresenter_t presenter;
  // Declared before the dialog, so the dialog goes first and its server is still there meanwhile.
  std::unique_ptr<clienttest::standInServer_t> server;
  std::unique_ptr<networkBuildDlg_t> dialog;
  std::wstring jobPath;
  std::vector<netDlgLaunch_t> launches;
  // What the request handler answers from, shared between the test thread and the server's
  // threads.
  struct answers_t {
    std::mutex mutex;
    bool holdUpload = false;
    K statusKeyword = K::SLICERSERVERSTATUS;
    std::wstring statusText;
  };
  std::shared_ptr<answers_t> answers = std::make_shared<answers_t>();
};

TEST_F(NetworkBuildDialog, AnOldServerGetsTheOldVersionBoxAndNoJob) {
  startServer(11.18);
  makeDialog();
  EXPECT_EQ(dialog->shownText(), L"Connecting to Server...");
  // No tick is given here: the refusal comes from the connection alone, before any upload request.
  ASSERT_TRUE(qvtest::processShellEventsUntil([&] { return dialog->hasEnded(); }));
  ASSERT_EQ(presenter.boxes.size(), 1u);
  EXPECT_EQ(presenter.boxes[0].text,
            L"Server computer has an old version of QVview. Please update the server computer.");
  EXPECT_EQ(presenter.boxes[0].type, MB_ICONSTOP);
  EXPECT_EQ(server->countRequests(netDlgKeyword(K::REMOTEQVMFILE)), 0);
}

TEST_F(NetworkBuildDialog, NoAnswerTenSecondsAfterTheJobArrivedTimesOut) {
  startServer(11.1825);
  makeDialog(100000);
  reachWaiting();
  EXPECT_EQ(dialog->shownText(), L"Starting Slicer Server...");
  EXPECT_EQ(dialog->barPosition(), 100);
  // Four requests for 100000 bytes, so a block carries at least 25000 bytes.
  EXPECT_EQ(server->countRequests(netDlgKeyword(K::SENDQVMFILEBLOCK)), 4);
  // One tick short of the limit the dialog must still be open; the single tick further down ends
  // it. The OK answers to the polls in between do not count as the slicing server's answer.
  tickTimes(networkBuildDlg_t::firstAnswerTicks - 1);
  EXPECT_FALSE(dialog->hasEnded());
  // Polled with the bare keyword.
  ASSERT_TRUE(qvtest::processShellEventsUntil(
      [&] { return server->countRequests(netDlgKeyword(K::SLICERSERVERSTATUS)) >= 1; }));
  for (const clienttest::receivedRequest_t& request : server->requests())
    if (request.keyword == netDlgKeyword(K::SLICERSERVERSTATUS)) {
      // Writes the keyword alone to learn its length on the wire. A request of the same length
      // carries nothing after the keyword.
      outputStream_t bare;
      bare << netDlgKeyword(K::SLICERSERVERSTATUS);
      EXPECT_EQ(request.bytes.size(), static_cast<size_t>(bare.getLength()));
    }
  dialog->tick();
  ASSERT_TRUE(qvtest::processShellEventsUntil([&] { return dialog->hasEnded(); }));
  ASSERT_EQ(presenter.boxes.size(), 1u);
  EXPECT_EQ(presenter.boxes[0].text, L"Timeout waiting for slicer server");
  EXPECT_EQ(presenter.boxes[0].type, MB_ICONSTOP);
  EXPECT_TRUE(launches.empty());
}

TEST_F(NetworkBuildDialog, AnAnswerThenTheSameTextEndsTheDialogWithoutABox120SecondsLater) {
  startServer();
  makeDialog();
  reachWaiting();
  setAnswer(K::SLICERSERVERSTATUS, L"Loading model...");
  tickUntilShown(L"Loading model...");
  EXPECT_EQ(dialog->buildState(), networkBuildDlg_t::serverAnswering);
  EXPECT_EQ(dialog->shownText(), L"Loading model...");
  // Later polls bring the same text again, and that does not restart the count, which began when
  // the text first appeared. The dialog stays open for answeringTicks - 1 ticks and ends on the
  // next.
  tickTimes(networkBuildDlg_t::answeringTicks - 1);
  EXPECT_FALSE(dialog->hasEnded());
  dialog->tick();
  ASSERT_TRUE(qvtest::processShellEventsUntil([&] { return dialog->hasEnded(); }));
  EXPECT_TRUE(presenter.boxes.empty());
  EXPECT_TRUE(launches.empty());
}

TEST_F(NetworkBuildDialog, AChangingTextKeepsTheDialogOpenThenTheStartStartsTheStatusProgram) {
  startServer();
  makeDialog();
  reachWaiting();
  constexpr int ticksPerChange = 50;  // 10 s
  int ticked = 0;
  // 1500 ticks at 50 for each change make 30 changes over 300 s, well past the 120 s an unchanged
  // text is given.
  for (int change = 0; ticked < 1500; ++change) {
    const std::wstring text = L"Slicing layer " + std::to_wstring(change);
    setAnswer(K::SLICERSERVERSTATUS, text);
    tickUntilShown(text);
    // tickUntilShown has already used pollEveryTicks of this change's 50 ticks.
    tickTimes(ticksPerChange - networkBuildDlg_t::pollEveryTicks);
    ticked += ticksPerChange;
    ASSERT_FALSE(dialog->hasEnded()) << ticked;
  }
  setAnswer(K::SLICERSERVEROK, L"Slicer server started");
  tickUntilShown(L"Slicer server started");
  ASSERT_TRUE(dialog->hasEnded());
  EXPECT_TRUE(presenter.boxes.empty());
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].machine.hostName, L"localhost");
  EXPECT_EQ(launches[0].machine.machineNumber, 4);
  // The dialog was opened with the name "Alpha", but the status program is given only the host and
  // the number.
  EXPECT_EQ(launches[0].machine.machineName, L"");
  EXPECT_EQ(launches[0].model, jobPath);
}

TEST_F(NetworkBuildDialog, ASlicingServerErrorShowsItsText) {
  startServer();
  makeDialog();
  reachWaiting();
  setAnswer(K::SLICERSERVERERROR, L"Bad configuration file. Please re-install.");
  // This may return before the end, so the wait for hasEnded below is the one that decides.
  tickUntilShown(L"");
  ASSERT_TRUE(qvtest::processShellEventsUntil([&] { return dialog->hasEnded(); }));
  ASSERT_EQ(presenter.boxes.size(), 1u);
  EXPECT_EQ(presenter.boxes[0].text, L"Slicer Server Error: Bad configuration file. Please re-install.");
}

TEST_F(NetworkBuildDialog, CancelWhileSendingAsksAndWhileWaitingEndsAtOnce) {
  startServer();
  answers->holdUpload = true;
  makeDialog(100000);
  // Stops at the first progress, in the middle of the upload; the held blocks keep it from
  // finishing.
  ASSERT_TRUE(qvtest::processShellEventsUntil([&] {
    dialog->tick();
    return dialog->buildState() == networkBuildDlg_t::sending && dialog->barPosition() > 0;
  }));
  EXPECT_EQ(dialog->shownText(), L"Sending QVM File...");
  qvtest::saveScreenshot(dialog.get(), "network-build");
  // The scripted value is the answer the next box returns, so No comes first and must leave the
  // dialog open.
  presenter.script({IDNO});
  dialog->reject();
  ASSERT_EQ(presenter.boxes.size(), 1u);
  EXPECT_EQ(presenter.boxes[0].text, L"You've requested to cancel the building of this model. Are you sure?");
  EXPECT_EQ(presenter.boxes[0].type, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
  EXPECT_FALSE(dialog->hasEnded());
  presenter.script({IDYES});
  dialog->reject();
  EXPECT_TRUE(dialog->hasEnded());

  {
    // Lets blocks be acknowledged again, or the second dialog would never get past its upload.
    std::lock_guard guard(answers->mutex);
    answers->holdUpload = false;
  }
  // Drops the two questions of the first dialog, so that the last check sees only boxes of the
  // second.
  presenter.boxes.clear();
  makeDialog();
  reachWaiting();
  dialog->reject();
  EXPECT_TRUE(dialog->hasEnded());
  EXPECT_TRUE(presenter.boxes.empty());
}

TEST_F(NetworkBuildDialog, AJobThatCannotBeReadFailsTheSend) {
  startServer();
  makeDialog();
  // Removed after the dialog has opened but before the first tick, so the failure comes up while
  // sending and not when the dialog is made.
  std::filesystem::remove(qvplatform::utf8FromWide(jobPath));
  ASSERT_TRUE(qvtest::processShellEventsUntil([&] {
    dialog->tick();
    return dialog->hasEnded();
  }));
  ASSERT_EQ(presenter.boxes.size(), 1u);
  EXPECT_EQ(presenter.boxes[0].text, L"Failed to send file to the machine");
}

}  // namespace
