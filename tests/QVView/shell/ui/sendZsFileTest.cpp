// Send ZS File against the client library's stand-in link server: the waits, the errors, the
// copy into another computer's share and the command running beside the window.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

#include "buildModelChoosers.h"
#include "guiFakes.h"
#include "peerShareFolders.h"
#include "protocolKeywords.h"
#include "registryValues.h"
#include "sendZsFileCommand.h"
#include "shellDialogSupport.h"
#include "standInServer.h"
#include "testEnvironment.h"
#include "testPorts.h"
#include "textEncoding.h"

namespace {

namespace fs = std::filesystem;
using K = protocolKeyword_t;

// Gives the send its message texts from the workbench's resources, as the checks on box texts
// expect.
std::wstring zsSendStringOf(int number) { return qvtest::workbenchResources().loadString(number); }

// Reads the whole file unchanged. A file that cannot be opened gives an empty string.
std::string zsSendReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A link server that takes connections and never says a word.
class zsSendSilentServer_t {
 public:
  // Closes the listening socket, so the port is held only as long as the object lives.
  ~zsSendSilentServer_t() { ::close(handle); }
  // Must stay declared before handle, whose initialiser uses it.
  int32_t port = qvtest::unusedTestPort();
  int handle = qvtest::listeningSocket("127.0.0.1", port, 4);
};

// Each test gets a fresh server, a job file in a scratch folder and a setup that points at both.
// The server's threads record in queued the jobs they receive, and the test reads them through
// queuedJobs. Changes to setup or refuse are made before the send starts.
class SendZsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    clienttest::standInScript_t script;
    script.machineNumber = 2;
    server = std::make_unique<clienttest::standInServer_t>(qvtest::unusedTestPort(), script);
    server->setRequestHandler([this](const std::wstring& keyword, inputStream_t& in, outputStream_t& answer) {
      // Only the request that queues a job is looked into; everything else on the way there gets a
      // plain OK.
      if (keyword != keywordText(K::LOCALSLICEFILE)) {
        answer << keywordText(K::OK);
        return;
      }
      std::unique_ptr<fileSendParams_t> job;
      in >> job;
      // The handler runs on the server's threads while the test thread reads the same list.
      std::lock_guard guard(mutex);
      // A stream that yields no job leaves the pointer null and nothing is recorded. A job is
      // recorded even when refuse is set, so queued shows what arrived, not what was accepted.
      if (job) queued.push_back(*job);
      if (refuse)
        answer << keywordText(K::ADDFILEERROR);
      else
        answer << keywordText(K::ADDEDFILEINDEX) << int32_t{7};
    });
    // Started only now, so that the handler is in place before the first request.
    server->start();
    folder = qvtest::makeScratchDir("zsjobs");
    zsPath = folder / "cube.zs";
    // A header line followed by 70000 bytes, so that a copy cut short would show when the files
    // are compared.
    std::ofstream(zsPath, std::ios::binary) << "$ 200 2200 200 2200 0 300 500 184800 cube\n" << std::string(70000, 'z');
    setup.send.baseFolder = qvplatform::wideFromUtf8(qvtest::makeScratchDir("zsbase").string());
    setup.send.port = server->getPort();
    setup.send.text = zsSendStringOf;
  }

  // Sends as the command does and waits for its end; the boxes it showed.
  std::vector<qvtest::recordingPresenter_t::box_t> sendAndWait(const machineHostIDname_t& machine) {
    // Made anew for each send, so the boxes returned belong to this send alone, and made before
    // the command, so that it catches them all.
    qvtest::recordingPresenter_t presenter;
    sendZsFileCommand_t command(setup);
    command.start(zsPath.wstring(), machine);
    // start returns while the send is still under way; its end shows up only as events are
    // processed.
    EXPECT_TRUE(command.isRunning());
    EXPECT_TRUE(qvtest::processShellEventsUntil([&] { return !command.isRunning(); }));
    return presenter.boxes;
  }

  // Copies the list under the lock, so a test can go through it while the server's threads are
  // still alive.
  std::vector<fileSendParams_t> queuedJobs() {
    std::lock_guard guard(mutex);
    return queued;
  }

  std::mutex mutex;
  // Set by a test to have the server turn the next job down.
  bool refuse = false;
  std::vector<fileSendParams_t> queued;
  // After what its threads answer from, so that it goes, and they end, first.
  std::unique_ptr<clienttest::standInServer_t> server;
  sendZsCommandSetup_t setup;
  fs::path folder;
  fs::path zsPath;
};

TEST_F(SendZsFile, OnThisComputerTheChosenFileItselfIsQueued) {
  const auto boxes = sendAndWait(machineHostIDname_t(L"localhost", 2, L"Alpha", 0, 0));
  EXPECT_TRUE(boxes.empty());
  const std::vector<fileSendParams_t> jobs = queuedJobs();
  ASSERT_EQ(jobs.size(), 1u);
  // The path is the chosen file's own, not a copy's, as this server runs on the same computer.
  EXPECT_EQ(jobs[0].jobFilePath, zsPath.wstring());
  EXPECT_EQ(jobs[0].jobOption, 2);
  EXPECT_EQ(jobs[0].deleteAfterBuild, 0);
  EXPECT_EQ(jobs[0].firstLayer, 1u);
  EXPECT_EQ(jobs[0].lastLayer, 1999u);
  EXPECT_EQ(jobs[0].startTime, 0);
}

TEST_F(SendZsFile, ARefusedFileEndsWithTheSendError) {
  // The connection itself works, and only the queueing is answered with an error. Hence the box
  // speaks of sending and not of connecting.
  refuse = true;
  const auto boxes = sendAndWait(machineHostIDname_t(L"localhost", 2, L"Alpha", 0, 0));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, L"Failed to send file to the machine");
  EXPECT_EQ(boxes[0].type, MB_ICONSTOP);
}

TEST_F(SendZsFile, ASilentServerEndsWithTheConnectionErrorWhileTheWindowGoesOn) {
  // Declared before the command, so the port stays open until the command is gone.
  zsSendSilentServer_t silent;
  ASSERT_NE(silent.port, 0);
  // Has to be set before the command is made from this setup.
  setup.send.port = silent.port;
  qvtest::recordingPresenter_t presenter;
  sendZsFileCommand_t command(setup);
  command.start(zsPath.wstring(), machineHostIDname_t(L"localhost", 2, L"Alpha", 0, 0));
  // The event loop runs while the send waits: a timer of the window still fires.
  int fired = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++fired; });
  timer.start(10);
  // Three firings of a 10 ms timer while the command is still running show that the wait does not
  // block the window's thread.
  ASSERT_TRUE(qvtest::processShellEventsUntil([&] { return fired >= 3; }));
  EXPECT_TRUE(command.isRunning());
  // The server never answers, so the send can end only by giving up on its own.
  ASSERT_TRUE(qvtest::processShellEventsUntil([&] { return !command.isRunning(); }));
  ASSERT_EQ(presenter.boxes.size(), 1u);
  EXPECT_EQ(presenter.boxes[0].text, L"Cannot establish connection with the machine");
}

TEST_F(SendZsFile, AnotherComputersShareGetsACopyUnderANameNoFileHolds) {
  const fs::path mount = qvtest::makeScratchDir("peershare");
  // Maps the host name to a local folder, which plays the other computer's share.
  ASSERT_TRUE(setRegistryString(kPeerSharesKey, L"127.0.0.1", mount.wstring()));
  // Takes the name first, so the copy has to go to cube_2.zs and this file must keep its text.
  std::ofstream(mount / "cube.zs") << "another user's job";
  const auto boxes = sendAndWait(machineHostIDname_t(L"127.0.0.1", 2, L"Alpha", 0, 0));
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(zsSendReadAll(mount / "cube.zs"), "another user's job");
  EXPECT_EQ(zsSendReadAll(mount / "cube_2.zs"), zsSendReadAll(zsPath));
  const std::vector<fileSendParams_t> jobs = queuedJobs();
  ASSERT_EQ(jobs.size(), 1u);
  // The server is sent the path as a network share name, not the local folder through which the
  // copy was written.
  EXPECT_EQ(jobs[0].jobFilePath, L"\\\\127.0.0.1\\QVM_SHARE\\cube_2.zs");
}

TEST_F(SendZsFile, AnotherComputerWithoutAShareQueuesNothing) {
  const fs::path mount = qvtest::makeScratchDir("peershare");
  // A value whose name is no host name maps nothing; 127.0.0.1 has no share.
  ASSERT_TRUE(setRegistryString(kPeerSharesKey, L"../127.0.0.1", mount.wstring()));
  auto boxes = sendAndWait(machineHostIDname_t(L"127.0.0.1", 2, L"Alpha", 0, 0));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, L"Failed to send file to the machine");
  // The send stops before the server hears of the job, and the folder under the unusable name gets
  // no file either.
  EXPECT_TRUE(queuedJobs().empty());
  EXPECT_TRUE(fs::is_empty(mount));
}

TEST(ZsShareCopy, AFileThatCannotBeReadLeavesNothing) {
  const fs::path share = qvtest::makeScratchDir("zsshare");
  // The folder exists but the source does not.
  EXPECT_FALSE(copyZsFileToShare((share / "missing.zs").wstring(), share.wstring()));
  // Here the source is a folder and the target folder does not exist. Neither failed call may
  // leave a file behind, not even an empty one.
  EXPECT_FALSE(copyZsFileToShare(share.wstring(), (share / "nowhere").wstring()));
  EXPECT_TRUE(fs::is_empty(share));
}

TEST(ZsShareCopy, ALinkPlacedUnderTheNameIsNeitherFollowedNorReplaced) {
  const fs::path share = qvtest::makeScratchDir("zsshare");
  const fs::path source = qvtest::makeScratchDir("zssource") / "part.zs";
  const fs::path elsewhere = qvtest::makeScratchDir("zselse") / "target";
  std::ofstream(source) << "layers";
  // The link's target does not exist. A test for existence that follows links would call the name
  // free, and writing to it would then create the target.
  fs::create_symlink(elsewhere, share / "part.zs");
  const std::optional<std::wstring> copy = copyZsFileToShare(source.wstring(), share.wstring());
  ASSERT_TRUE(copy);
  // The link counts as a taken name, so the copy moves on to part_2.zs, and the missing target
  // below shows that nothing was written through the link.
  EXPECT_EQ(*copy, (share / "part_2.zs").wstring());
  EXPECT_FALSE(fs::exists(elsewhere));
}

TEST_F(SendZsFile, TheCommandAsksForTheFileThenThePrinter) {
  qvtest::recordingChooser_t chooser;
  // The first answer is a cancelled file choice. The command must stop there, without asking for a
  // printer.
  chooser.fileAnswers.push_back(std::nullopt);
  std::vector<std::wstring> asked;
  // Notes the path it is asked about and cancels. It is set before the command is made from this
  // setup.
  setup.chooseMachine = [&](const std::wstring& path, QWidget*) -> std::optional<machineHostIDname_t> {
    asked.push_back(path);
    return std::nullopt;
  };
  sendZsFileCommand_t command(setup);
  command.run();
  ASSERT_EQ(chooser.fileRequests.size(), 1u);
  EXPECT_TRUE(chooser.fileRequests[0].open);
  EXPECT_EQ(chooser.fileRequests[0].defaultExtension, L"zs");
  EXPECT_EQ(chooser.fileRequests[0].filter, L"ZS Files (*.zs)|*.zs||");
  EXPECT_TRUE(asked.empty());

  // Now a file is chosen and the printer choice is cancelled: the chooser is asked once, with the
  // chosen path, and no send starts.
  chooser.fileAnswers.push_back(zsPath.wstring());
  command.run();
  EXPECT_EQ(asked, std::vector<std::wstring>{zsPath.wstring()});
  EXPECT_FALSE(command.isRunning());
  EXPECT_TRUE(queuedJobs().empty());
}

}  // namespace

namespace {

TEST(BuildToFileChooser, AsksToSaveAZsFileUnderTheProposedName) {
  qvtest::recordingChooser_t chooser;
  // Only one answer is queued. The first call uses it up, and the last call finds none and returns
  // no path.
  chooser.fileAnswers.push_back(std::wstring(L"/out/part.zs"));
  EXPECT_EQ(chooseBuildToFileOutput(nullptr, L"/jobs/part.zs", qvtest::workbenchResources()),
            std::optional<std::wstring>(L"/out/part.zs"));
  ASSERT_EQ(chooser.fileRequests.size(), 1u);
  // Refers into the chooser's list, which another request can extend, so it is used only before
  // the second call.
  const fileRequest_t& request = chooser.fileRequests[0];
  EXPECT_FALSE(request.open);
  EXPECT_TRUE(request.overwritePrompt);
  EXPECT_EQ(request.defaultExtension, L"zs");
  // The proposed name is handed on with its folder, not shortened to the file name.
  EXPECT_EQ(request.fileName, L"/jobs/part.zs");
  EXPECT_EQ(request.filter, L"ZS Files (*.zs)|*.zs||");
  EXPECT_EQ(request.title, L"Build To File...");
  EXPECT_FALSE(chooseBuildToFileOutput(nullptr, L"/jobs/part.zs", qvtest::workbenchResources()));
}

}  // namespace
