// Build Model and Send ZS File driven through the real workbench's window, with the keys a user
// types: the service keys that show Build To File and Send ZS File, the focus moved to the
// Build Model button, the dialogs' default buttons.

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "linkServerComputer.h"
#include "workbenchDriver.h"

using namespace qvtest;

namespace {

using workbenchBuildFixture_t = workbenchOn_t<slicingServerFixture_t>;
using workbenchPrinterFixture_t = workbenchOn_t<emulatedPrinterFixture_t>;

// This computer's link server without a printer, and another computer on an address of its own
// with the same port, searched by the build dialog and its share mounted here.
struct workbenchTwoComputersFixture_t : workbenchBuildFixture_t {
  void SetUp() override {
    workbenchBuildFixture_t::SetUp();
    if (IsSkipped()) return;
    startLinkServer();
    other = std::make_unique<linkServerComputer_t>("127.0.0.54", 902, linkPort);
    ASSERT_TRUE(other->start()) << other->diagnosis();
    const std::filesystem::path servers = qvplatform::utf8FromWide(getSearchedServersListPath());
    std::filesystem::create_directories(servers.parent_path());
    std::ofstream(servers) << "127.0.0.54\n";
    ASSERT_TRUE(setRegistryString(kPeerSharesKey, L"127.0.0.54", other->share().wstring()));
  }
  void TearDown() override {
    workbenchBuildFixture_t::TearDown();
    if (other) {
      other->resume();
      other->stop();
    }
  }
  bool otherPrinterFinishesAFile() {
    return waitUntil([&] { return other->emulatorLog().find("file done") != std::string::npos; }, 180000);
  }
  std::unique_ptr<linkServerComputer_t> other;
};

TEST_F(workbenchBuildFixture_t, buildToFileOfACubeWritesItsZsFileAndShowsSlicingIsCompleted) {
  startLinkServer();
  const std::filesystem::path cube = job("cube_10mm.qvm", "cube.qvm");
  const Window frame = startWorkbench({cube.string()}, "cube.qvm - QVview");
  ASSERT_NE(frame, 0u) << readTextFile(output / "QVView.out") << x11.titles();
  showServiceCommands(frame);
  const Window dialog = openBuildDialog(frame);
  ASSERT_NE(dialog, 0u) << x11.titles();
  // The service keys showed the Build To File box; the proposed name is replaced by a path of
  // the user's.
  const std::filesystem::path zs = output / "built.zs";
  const Window box = buildToFile(dialog, zs, "workbench-build-to-file");
  ASSERT_NE(box, 0u) << x11.titles() << readTextFile(output / "QVView.out");
  ASSERT_TRUE(std::filesystem::exists(zs));
  EXPECT_FALSE(std::filesystem::exists(jobs / "cube.zs"));
  EXPECT_EQ(serverLayerCount(readTextFile(zs)), 60u);
  // The box tells the end of the build; another text would draw another box.
  // Other tests' windows may cover it for a moment: it is raised and looked at again.
  EXPECT_TRUE(waitUntil([&] {
    x11.raise(box);
    return boxDifference(x11, box, L"Slicing is completed.", MB_ICONINFORMATION) < 0.01;
  }, 30000));
  saveWindowPicture(x11, frame, "workbench-slicing-completed");
  EXPECT_GT(boxDifference(x11, box, L"Slicing was cancelled.", MB_ICONINFORMATION), 0.05);
  x11.key(box, XK_Return);
  ASSERT_TRUE(waitUntil([&] { return gone(box); }, 10000));
  x11.close(frame);
  EXPECT_EQ(workbench.waitForExit(30000), 0) << x11.titles();
}

TEST_F(workbenchPrinterFixture_t, buildModelOnThisComputersPrinterSlicesBuildsAndOpensTheStatusProgram) {
  const std::filesystem::path cube = job("cube_10mm.qvm", "cube.qvm");
  const std::filesystem::path recorded = installStatusStandIn(output);
  const Window frame = startWorkbench({cube.string()}, "cube.qvm - QVview");
  ASSERT_NE(frame, 0u) << readTextFile(output / "QVView.out") << x11.titles();
  const Window dialog = openBuildDialog(frame);
  ASSERT_NE(dialog, 0u) << x11.titles();
  // The search lists the emulated printer of the test's link server and chooses it.
  ASSERT_TRUE(confirmBuildDialog(dialog)) << x11.titles();
  // The slicing server the workbench starts builds the job to its end on the printer.
  ASSERT_TRUE(waitUntil([] { return serverSlicerLog().find("Slicing completed.") != std::string::npos; }, 180000))
      << serverSlicerLog() << x11.titles();
  ASSERT_TRUE(printerFinishesAFile()) << readTextFile(output / "emulator.log") << serverLinkLog();
  ASSERT_TRUE(waitUntil([&] { return statusStandInHasRun(recorded); }, 20000));
  EXPECT_EQ(readTextFile(recorded), "localhost\n900\n" + cube.string() + "\n");
  // The workbench itself shows no box and stays usable.
  EXPECT_EQ(x11.find("QVview", workbench.pid()), 0u) << x11.titles();
  x11.close(frame);
  EXPECT_EQ(workbench.waitForExit(30000), 0) << x11.titles();
}

TEST_F(workbenchPrinterFixture_t, sendZsFileToThisComputersPrinterQueuesTheChosenFileItselfAndItIsBuilt) {
  const std::filesystem::path zs = slicedCube();
  ASSERT_FALSE(zs.empty()) << serverSlicerLog();
  // The build dialog in its form for a file lists the printer; OK sends.
  Window frame = 0;
  const Window dialog = sendZsFileDialog(zs, frame);
  ASSERT_NE(dialog, 0u) << readTextFile(output / "QVView.out") << x11.titles();
  ASSERT_TRUE(confirmBuildDialog(dialog)) << x11.titles();
  ASSERT_TRUE(printerFinishesAFile()) << readTextFile(output / "emulator.log") << serverLinkLog();
  // Queued as it stands: nothing was copied into the share, and no box came.
  EXPECT_TRUE(zsFilesInShare().empty()) << zsFilesInShare().front();
  EXPECT_EQ(x11.find("QVview", workbench.pid()), 0u) << x11.titles();
  x11.close(frame);
  EXPECT_EQ(workbench.waitForExit(30000), 0) << x11.titles();
}

TEST_F(workbenchTwoComputersFixture_t, buildModelOnAnotherComputersPrinterUploadsTheJobThereAndOpensTheStatusProgram) {
  const std::filesystem::path cube = job("cube_10mm.qvm", "cube.qvm");
  const std::filesystem::path recorded = installStatusStandIn(output);
  const Window frame = startWorkbench({cube.string()}, "cube.qvm - QVview");
  ASSERT_NE(frame, 0u) << readTextFile(output / "QVView.out") << x11.titles();
  const Window dialog = openBuildDialog(frame);
  ASSERT_NE(dialog, 0u) << x11.titles();
  // The search lists the other computer's printer only, and chooses it.
  ASSERT_TRUE(confirmBuildDialog(dialog)) << x11.titles();
  const Window session = waitForWindow("Starting Network Build Session...", 30000);
  ASSERT_NE(session, 0u) << x11.titles();
  // The upload is quick; the other computer's slicing server then takes its time to answer,
  // and the session says so meanwhile.
  bool starting = false;
  waitUntil([&] {
    starting = windowShowsText(x11, session, L"Starting Slicer Server...");
    return starting || gone(session);
  }, 60000);
  EXPECT_TRUE(starting);
  saveWindowPicture(x11, session, "workbench-network-build");
  // The other computer slices the uploaded job; its slicing server's answer ends the session,
  // which starts the status program here.
  ASSERT_TRUE(waitUntil([&] { return statusStandInHasRun(recorded); }, 180000)) << other->diagnosis() << x11.titles();
  EXPECT_EQ(readTextFile(recorded), "127.0.0.54\n902\n" + cube.string() + "\n");
  EXPECT_TRUE(waitUntil([&] { return gone(session); }, 30000)) << x11.titles();
  ASSERT_TRUE(otherPrinterFinishesAFile()) << other->diagnosis();
  EXPECT_EQ(x11.find("QVview", workbench.pid()), 0u) << x11.titles();
  x11.close(frame);
  EXPECT_EQ(workbench.waitForExit(30000), 0) << x11.titles();
}

TEST_F(workbenchTwoComputersFixture_t, sendZsFileToAnotherComputerCopiesUnderANewNameIntoItsShareAndItIsBuilt) {
  const std::filesystem::path zs = slicedCube();
  ASSERT_FALSE(zs.empty()) << serverSlicerLog();
  // Another user's job already holds the file's name in the other computer's share.
  std::ofstream(other->share() / "sent.zs") << "another user's job";
  Window frame = 0;
  const Window dialog = sendZsFileDialog(zs, frame);
  ASSERT_NE(dialog, 0u) << readTextFile(output / "QVView.out") << x11.titles();
  ASSERT_TRUE(confirmBuildDialog(dialog)) << x11.titles();
  ASSERT_TRUE(otherPrinterFinishesAFile()) << other->diagnosis();
  EXPECT_EQ(readTextFile(other->share() / "sent.zs"), "another user's job");
  EXPECT_EQ(readTextFile(other->share() / "sent_2.zs"), readTextFile(zs));
  EXPECT_EQ(x11.find("QVview", workbench.pid()), 0u) << x11.titles();
  x11.close(frame);
  EXPECT_EQ(workbench.waitForExit(30000), 0) << x11.titles();
}

TEST_F(workbenchTwoComputersFixture_t, sendZsFileStaysDisabledWhileASendWaitsForTheMachine) {
  const std::filesystem::path zs = slicedCube();
  ASSERT_FALSE(zs.empty()) << serverSlicerLog();
  Window frame = 0;
  const Window dialog = sendZsFileDialog(zs, frame);
  ASSERT_NE(dialog, 0u) << readTextFile(output / "QVView.out") << x11.titles();
  // Once the other computer's printer is listed and chosen, its link server stops answering.
  ASSERT_TRUE(waitUntil([&] { return highlightedFromBottom(x11, dialog) >= 0; }, 60000)) << x11.titles();
  ASSERT_TRUE(other->pause());
  ASSERT_TRUE(confirmBuildDialog(dialog)) << x11.titles();
  // While the send waits for the machine's greeting, the window keeps working and the item is
  // drawn disabled: its text is not in the menu's enabled colour. The key may reach the window
  // while the dialog's own loop ends, before the send has started, and the menu then opens with
  // the item enabled and draws it again as the send starts; well within the five seconds.
  // Tests beside this one may cover the menu: only the looks that see it whole count, until the
  // box closes it.
  const Window menu = openToolsMenu(frame, false);
  ASSERT_NE(menu, 0u) << x11.titles();
  bool seen = false;
  bool disabled = false;
  waitUntil([&] {
    if (gone(menu)) return true;
    const std::optional<bool> enabled = textShown(x11, menu, L"Send ZS");
    seen = seen || enabled.has_value();
    return disabled = enabled == false;
  }, 10000);
  EXPECT_TRUE(disabled || !seen) << "the item was drawn enabled at every look while the send waited";
  if (!seen) std::cerr << "The menu was never seen uncovered while the send waited.\n";
  // The menu closes when the box comes.
  saveWindowPicture(x11, menu, "workbench-send-zs-running", 1000);
  x11.key(menu, XK_Escape);
  ASSERT_TRUE(waitUntil([&] { return gone(menu); }, 10000));
  // The five seconds end with the box, and the item comes back.
  const Window box = waitForWindow("QVview", 30000);
  ASSERT_NE(box, 0u) << x11.titles();
  EXPECT_TRUE(waitUntil([&] {
    x11.raise(box);
    return boxDifference(x11, box, L"Cannot establish connection with the machine", MB_ICONSTOP) < 0.01;
  }, 30000));
  x11.key(box, XK_Return);
  ASSERT_TRUE(waitUntil([&] { return gone(box); }, 10000));
  const Window again = openToolsMenu(frame);
  ASSERT_NE(again, 0u) << x11.titles();
  EXPECT_TRUE(waitUntil([&] { return windowShowsText(x11, again, L"Send ZS"); }, 10000));
  x11.key(again, XK_Escape);
  // Nothing reached the other computer.
  ASSERT_TRUE(other->resume());
  EXPECT_FALSE(std::filesystem::exists(other->share() / "sent.zs"));
  x11.close(frame);
  EXPECT_EQ(workbench.waitForExit(30000), 0) << x11.titles();
}

}  // namespace
