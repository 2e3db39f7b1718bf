// Build Model and Send ZS File driven through the real workbench's window, with the keys a user
// types: the service keys that show Build To File and Send ZS File, the focus moved to the
// Build Model button, the dialogs' default buttons.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QImage>
#include <X11/keysym.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "qtMessagePresenter.h"
#include "slicingServerFixture.h"
#include "workbenchX11.h"

using namespace qvtest;

namespace {

// The text of a message box cannot be read from outside, so the box on the screen is compared
// with the same box drawn by this program: one toolkit, one font, one screen. The share of
// differing pixels above the buttons; 1 when the sizes differ.
double boxDifference(workbenchX11_t& x11, Window box, const std::wstring& text, unsigned type) {
  static int argc = 1;
  static char name[] = "e2e_workbench_tests";
  static char* argv[] = {name, nullptr};
  if (QApplication::instance() == nullptr) new QApplication(argc, argv);
  const std::unique_ptr<QMessageBox> drawn = qtMessagePresenter_t::buildBox(nullptr, L"QVview", text, type);
  drawn->setAttribute(Qt::WA_DontShowOnScreen);
  drawn->show();
  const QImage reference = drawn->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const auto* buttons = drawn->findChild<QDialogButtonBox*>();
  const int textBottom = buttons != nullptr ? buttons->geometry().top() : reference.height();
  drawn->hide();
  int width = 0;
  int height = 0;
  const std::vector<unsigned long> shown = x11.pixels(box, width, height);
  if (width != reference.width() || height != reference.height() || textBottom <= 0) return 1.0;
  int differing = 0;
  for (int y = 0; y < textBottom; ++y) {
    for (int x = 0; x < width; ++x) {
      const QRgb want = reference.pixel(x, y);
      const unsigned long got = shown[size_t(y) * size_t(width) + size_t(x)];
      if (std::abs(qRed(want) - int((got >> 16) & 0xFF)) + std::abs(qGreen(want) - int((got >> 8) & 0xFF)) +
              std::abs(qBlue(want) - int(got & 0xFF)) > 48)
        ++differing;
    }
  }
  return double(differing) / double(width * textBottom);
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
    if (::testing::Test::HasFailure() && x11.open()) x11.saveScreen((this->output / "screen.ppm").string());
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

TEST_F(workbenchBuildFixture_t, buildToFileOfACubeWritesItsZsFileAndShowsSlicingIsCompleted) {
  startLinkServer();
  const std::filesystem::path cube = job("cube_10mm.qvm", "cube.qvm");
  const Window frame = startWorkbench({cube.string()}, "cube.qvm - QVview");
  ASSERT_NE(frame, 0u) << readTextFile(output / "QVView.out") << x11.titles();
  showServiceCommands(frame);
  const Window dialog = openBuildDialog(frame);
  ASSERT_NE(dialog, 0u) << x11.titles();
  // After the printer list, the first box of the options is Build To File.
  x11.key(dialog, XK_Tab);
  x11.key(dialog, XK_space);
  x11.key(dialog, XK_Return);
  const Window chooser = waitForWindow("Build To File...", 30000);
  ASSERT_NE(chooser, 0u) << x11.titles();
  // The proposed name: the job's, with ".zs".
  x11.key(chooser, XK_Return);
  const Window box = waitForWindow("QVview", 120000);
  ASSERT_NE(box, 0u) << x11.titles() << readTextFile(output / "QVView.out");
  const std::filesystem::path zs = jobs / "cube.zs";
  ASSERT_TRUE(std::filesystem::exists(zs));
  EXPECT_EQ(serverLayerCount(readTextFile(zs)), 60u);
  // The box tells the end of the build; another text would draw another box.
  EXPECT_LT(boxDifference(x11, box, L"Slicing is completed.", MB_ICONINFORMATION), 0.01);
  EXPECT_GT(boxDifference(x11, box, L"Slicing was cancelled.", MB_ICONINFORMATION), 0.05);
  x11.key(box, XK_Return);
  ASSERT_TRUE(waitUntil([&] { return gone(box); }, 10000));
  x11.close(frame);
  EXPECT_EQ(workbench.waitForExit(30000), 0) << x11.titles();
}

}  // namespace
