// Build Model and Send ZS File driven through the real workbench's window, with the keys a user
// types: the service keys that show Build To File and Send ZS File, the focus moved to the
// Build Model button, the dialogs' default buttons.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QImage>
#include <QLabel>
#include <X11/keysym.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "linkServerComputer.h"
#include "qtMessagePresenter.h"
#include "screenshots.h"
#include "slicingServerFixture.h"
#include "workbenchX11.h"

using namespace qvtest;

namespace {

// This program draws the texts it looks for on the X server of the test run, as the workbench
// draws them there.
void ensureQtApplication() {
  static int argc = 1;
  static char name[] = "e2e_workbench_tests";
  static char* argv[] = {name, nullptr};
  if (QApplication::instance() == nullptr) new QApplication(argc, argv);
}

// The window as it is on the screen, as build/screenshots/<name>.png for people to look at.
void saveWindowPicture(workbenchX11_t& x11, Window window, const std::string& name) {
  ensureQtApplication();
  int width = 0;
  int height = 0;
  const std::vector<unsigned int> shown = x11.pixels(window, width, height);
  if (width == 0 || height == 0) return;
  QImage picture(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) picture.setPixel(x, y, QRgb(0xFF000000u | shown[size_t(y) * size_t(width) + size_t(x)]));
  std::error_code ignored;
  std::filesystem::create_directories(screenshotFolder(), ignored);
  picture.save(QString::fromStdString((screenshotFolder() / (name + ".png")).string()));
}

// A pixel of this program's drawing and one of the screen (0xRRGGBB), equal but for rounding.
bool samePixel(QRgb want, unsigned int got) {
  return std::abs(qRed(want) - int((got >> 16) & 0xFF)) + std::abs(qGreen(want) - int((got >> 8) & 0xFF)) +
             std::abs(qBlue(want) - int(got & 0xFF)) <= 48;
}

// The text of a message box cannot be read from outside, so the box on the screen is compared
// with the same box drawn by this program: one toolkit, one font, one screen. The share of
// differing pixels above the buttons; 1 when the sizes differ.
double boxDifference(workbenchX11_t& x11, Window box, const std::wstring& text, unsigned type) {
  ensureQtApplication();
  const std::unique_ptr<QMessageBox> drawn = qtMessagePresenter_t::buildBox(nullptr, L"QVview", text, type);
  drawn->setAttribute(Qt::WA_DontShowOnScreen);
  drawn->show();
  const QImage reference = drawn->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const auto* buttons = drawn->findChild<QDialogButtonBox*>();
  const int textBottom = buttons != nullptr ? buttons->geometry().top() : reference.height();
  drawn->hide();
  int width = 0;
  int height = 0;
  const std::vector<unsigned int> shown = x11.pixels(box, width, height);
  if (width != reference.width() || height != reference.height() || textBottom <= 0) return 1.0;
  int differing = 0;
  for (int y = 0; y < textBottom; ++y) {
    for (int x = 0; x < width; ++x) {
      if (!samePixel(reference.pixel(x, y), shown[size_t(y) * size_t(width) + size_t(x)])) ++differing;
    }
  }
  return double(differing) / double(width * textBottom);
}

// True when the window shows the text: its ink, as a label of this program draws it, is found
// pixel for pixel somewhere in the window.
bool windowShowsText(workbenchX11_t& x11, Window window, const std::wstring& text) {
  ensureQtApplication();
  QLabel label(QString::fromStdWString(text));
  label.setAttribute(Qt::WA_DontShowOnScreen);
  label.adjustSize();
  label.show();
  const QImage drawn = label.grab().toImage().convertToFormat(QImage::Format_RGB32);
  label.hide();
  const QRgb paper = drawn.pixel(0, 0);
  QRect ink;
  for (int y = 0; y < drawn.height(); ++y)
    for (int x = 0; x < drawn.width(); ++x)
      if (drawn.pixel(x, y) != paper) ink |= QRect(x, y, 1, 1);
  if (ink.isEmpty()) return false;
  const QImage glyphs = drawn.copy(ink);
  int width = 0;
  int height = 0;
  const std::vector<unsigned int> shown = x11.pixels(window, width, height);
  for (int top = 0; top + glyphs.height() <= height; ++top) {
    for (int left = 0; left + glyphs.width() <= width; ++left) {
      bool found = true;
      for (int y = 0; y < glyphs.height() && found; ++y)
        for (int x = 0; x < glyphs.width() && found; ++x)
          found = samePixel(glyphs.pixel(x, y), shown[size_t(top + y) * size_t(width) + size_t(left + x)]);
      if (found) return true;
    }
  }
  return false;
}

// The highlighted item of an open menu, counted from its last item (0); -1 when none is.
// The highlight is the band of rows drawn in the selection blue.
int highlightedFromBottom(workbenchX11_t& x11, Window menu) {
  int width = 0;
  int height = 0;
  x11.raise(menu);
  const std::vector<unsigned int> shown = x11.pixels(menu, width, height);
  int top = -1;
  int bottom = -1;
  for (int y = 0; y < height; ++y) {
    int blue = 0;
    for (int x = 0; x < width; ++x) {
      const unsigned int pixel = shown[size_t(y) * size_t(width) + size_t(x)];
      const int r = int((pixel >> 16) & 0xFF);
      const int g = int((pixel >> 8) & 0xFF);
      const int b = int(pixel & 0xFF);
      if (b > 150 && r < 110 && g > 90 && g < 190) ++blue;
    }
    if (blue > width / 2) {
      if (top < 0) top = y;
      bottom = y;
    }
  }
  if (top < 0) return -1;
  return (height - 1 - bottom) / (bottom - top + 1);
}

// The workbench of a test on the X server of the test run, with the test's link server.
template <class base_t>
struct workbenchOn_t : base_t {
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0) GTEST_SKIP() << "needs the X server of the test run";
    ASSERT_TRUE(x11.open());
    base_t::SetUp();
  }
  void TearDown() override {
    // The screen as the failure left it, since the test's folders go with the test.
    if (::testing::Test::HasFailure() && x11.open())
      saveWindowPicture(x11, x11.screen(),
                        std::string("failed-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    workbench.stop();
    this->linkServer.stop();
  }

  // A viewable window of the workbench with that title, or 0 after the time.
  Window waitForWindow(const std::string& title, int milliseconds) {
    Window window = 0;
    waitUntil([&] { return (window = x11.find(title, workbench.pid())) != 0 && x11.onScreen(window).width > 0; },
              milliseconds);
    return x11.onScreen(window).width > 0 ? window : 0;
  }
  bool gone(Window window) { return x11.onScreen(window).width == 0; }

  // The window of the workbench started with the job, once it has drawn the models.
  Window startWorkbench(const std::vector<std::string>& arguments, const std::string& title) {
    if (!workbench.start("QVView", arguments, this->environment, this->output / "QVView.out")) return 0;
    const Window window = waitForWindow(title, 60000);
    if (window != 0 && !arguments.empty()) waitUntil([&] { return x11.yellowPixels(window) > 20; }, 30000);
    return window;
  }

  // The keys of the service commands go to the view, which has the focus as the window opens.
  void showServiceCommands(Window frame) { x11.type(frame, "kq7418"); }

  // Tab takes the focus from the view to the Build Model button, Space presses it.
  Window openBuildDialog(Window frame) {
    Window dialog = 0;
    waitUntil([&] {
      x11.key(frame, XK_Tab);
      x11.key(frame, XK_space);
      return (dialog = waitForWindow("Build Model", 3000)) != 0;
    }, 60000);
    return dialog;
  }

  // A cube sliced into "sent.zs" by the slicing server without a window; empty when it failed.
  std::filesystem::path slicedCube() {
    const std::filesystem::path cube = this->job("cube_10mm.qvm", "cube.qvm");
    const std::filesystem::path zs = this->output / "sent.zs";
    return this->runSlicingServer({"-S", "-s", cube.string(), "-z", zs.string(), "-q"}) == 0 ? zs
                                                                                             : std::filesystem::path();
  }

  // The workbench without a document, Send ZS File and the file typed into its chooser: the
  // build dialog in its form for a file, or 0. The workbench's window in frame.
  Window sendZsFileDialog(const std::filesystem::path& zs, Window& frame) {
    frame = startWorkbench({}, "Untitled - QVview");
    if (frame == 0) return 0;
    const Window chooser = openSendZsFile(frame);
    if (chooser == 0) return 0;
    x11.type(chooser, zs.string());
    x11.key(chooser, XK_Return);
    return waitForWindow("Build Model", 30000);
  }

  // The Tools menu, opened by its key, once it is drawn with its first item highlighted; 0 when
  // it did not open. The key acts on the active window only: tried again while another test's
  // window holds the focus.
  Window openToolsMenu(Window frame) {
    Window menu = 0;
    if (!waitUntil([&] {
          x11.key(frame, XK_t, Mod1Mask);
          return waitUntil([&] { return (menu = x11.findPopup(workbench.pid())) != 0; }, 3000);
        }, 60000))
      return 0;
    waitUntil([&] { return highlightedFromBottom(x11, menu) >= 0; }, 10000);
    return menu;
  }

  // Send ZS File from the Tools menu, shown by the service keys: the third item from the menu's
  // end. The open chooser, or 0. A menu that closes on the way (another test's window took the
  // focus) is opened again.
  Window openSendZsFile(Window frame) {
    showServiceCommands(frame);
    Window chooser = 0;
    waitUntil([&] {
      const Window menu = openToolsMenu(frame);
      if (menu == 0) return false;
      for (int keys = 0; keys < 40 && !gone(menu) && highlightedFromBottom(x11, menu) != 2; ++keys) {
        const int was = highlightedFromBottom(x11, menu);
        x11.key(menu, XK_Up);
        waitUntil([&] { return gone(menu) || highlightedFromBottom(x11, menu) != was; }, 5000);
      }
      if (gone(menu) || highlightedFromBottom(x11, menu) != 2) {
        if (!gone(menu)) x11.key(menu, XK_Escape);
        return false;
      }
      x11.key(menu, XK_Return);
      return (chooser = waitForWindow("Open", 10000)) != 0;
    }, 180000);
    return chooser;
  }

  // OK through the default button. While the search has not chosen a printer yet, the dialog
  // asks for one: that box is closed and OK tried again.
  bool confirmBuildDialog(Window dialog) {
    return waitUntil([&] {
      x11.key(dialog, XK_Return);
      Window box = 0;
      waitUntil([&] { return gone(dialog) || (box = waitForWindow("QVview", 0)) != 0; }, 5000);
      if (box != 0 && !gone(dialog)) {
        x11.key(box, XK_Return);
        waitUntil([&] { return gone(box); }, 5000);
      }
      return gone(dialog);
    }, 90000);
  }

  workbenchX11_t x11;
  programProcess_t workbench;
};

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
  // After the printer list, the first box of the options is Build To File.
  // The service keys showed the Build To File box.
  EXPECT_TRUE(waitUntil([&] {
    x11.raise(dialog);
    return windowShowsText(x11, dialog, L"Build To File");
  }, 30000));
  int width = 0;
  int height = 0;
  const std::vector<unsigned int> unticked = x11.pixels(dialog, width, height);
  x11.key(dialog, XK_Tab);
  x11.key(dialog, XK_space);
  waitUntil([&] { return x11.pixels(dialog, width, height) != unticked; }, 10000);
  saveWindowPicture(x11, dialog, "workbench-build-to-file");
  x11.key(dialog, XK_Return);
  const Window chooser = waitForWindow("Build To File...", 30000);
  ASSERT_NE(chooser, 0u) << x11.titles();
  // The proposed name is replaced by a path of the user's.
  const std::filesystem::path zs = output / "built.zs";
  x11.key(chooser, XK_a, ControlMask);
  x11.type(chooser, zs.string());
  x11.key(chooser, XK_Return);
  const Window box = waitForWindow("QVview", 120000);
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
    x11.raise(session);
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
  const Window menu = openToolsMenu(frame);
  ASSERT_NE(menu, 0u) << x11.titles();
  EXPECT_TRUE(waitUntil([&] { return !windowShowsText(x11, menu, L"Send ZS"); }, 3000));
  saveWindowPicture(x11, menu, "workbench-send-zs-running");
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
