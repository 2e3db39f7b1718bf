#pragma once
// The real workbench window driven as a user drives it, by X key events: its build dialog,
// Build To File, the Tools menu; and its windows looked at against texts this program draws.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QImage>
#include <QLabel>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "qtMessagePresenter.h"
#include "screenshots.h"
#include "slicingServerFixture.h"
#include "workbenchX11.h"

namespace qvtest {

// This program draws the texts it looks for on the X server of the test run, as the workbench
// draws them there.
inline void ensureQtApplication() {
  static int argc = 1;
  static char name[] = "e2e_workbench_tests";
  static char* argv[] = {name, nullptr};
  if (QApplication::instance() == nullptr) new QApplication(argc, argv);
}

// The window as it is on the screen, as build/screenshots/<name>.png for people to look at.
// Tests running beside this one show their windows on the same screen: the picture is taken
// at a moment none of them lies over this window (its program's own may), once its program has
// drawn all of it since it was raised; a test whose next step is timed waits less for that.
inline void saveWindowPicture(workbenchX11_t& x11, Window window, const std::string& name,
                              int drawnWithinMs = 60000) {
  ensureQtApplication();
  int width = 0;
  int height = 0;
  std::vector<unsigned int> shown;
  if (window == x11.screen()) {
    shown = x11.pixels(window, width, height);
  } else {
    // The screen as it is, for a window that closes before it is drawn again.
    int firstWidth = 0;
    int firstHeight = 0;
    std::vector<unsigned int> first = x11.pixels(window, firstWidth, firstHeight);
    bool marked = false;
    const auto unmarked = [](const std::vector<unsigned int>& pixels) {
      return !pixels.empty() && std::find(pixels.begin(), pixels.end(), workbenchX11_t::markColour) == pixels.end();
    };
    const auto isDrawn = [&] { return unmarked(shown); };
    // A loaded machine draws slowly under the sanitizers.
    waitUntil([&] {
      if (x11.onScreen(window).width == 0) return true;
      if (!marked || x11.coveredByOthers(window)) {
        for (const Window raised : x11.raiseWithItsOwnAbove(window)) x11.markForRedrawing(raised);
        marked = true;
        return false;
      }
      // Each look copies the whole window through the X server, which draws the programs too.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      shown = x11.pixelsUncovered(window, width, height);
      return isDrawn();
    }, drawnWithinMs);
    if (!isDrawn()) {
      // What lay under a raised window shows until its program draws it: another test's marks too.
      if (!unmarked(first)) {
        std::cerr << "No picture " << name << ": its window closed or was not drawn again in time.\n";
        return;
      }
      std::cerr << "The picture " << name << " is of the screen before the window was raised: the window"
                << " closed or was not drawn again in time.\n";
      shown = std::move(first);
      width = firstWidth;
      height = firstHeight;
    }
  }
  if (width == 0 || height == 0) return;
  QImage picture(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) picture.setPixel(x, y, QRgb(0xFF000000u | shown[size_t(y) * size_t(width) + size_t(x)]));
  std::error_code ignored;
  std::filesystem::create_directories(screenshotFolder(), ignored);
  picture.save(QString::fromStdString((screenshotFolder() / (name + ".png")).string()));
}

// The whole screen as build/screenshots/<name>.png, once the window and its program's windows
// above it have drawn all of themselves again: a screen of the test's own, where what a window
// left behind when it moved must not show in the picture.
inline void saveScreenPicture(workbenchX11_t& x11, Window window, const std::string& name) {
  for (const Window raised : x11.raiseWithItsOwnAbove(window)) x11.markForRedrawing(raised);
  waitUntil([&] {
    int width = 0;
    int height = 0;
    const std::vector<unsigned int> shown = x11.pixels(x11.screen(), width, height);
    return std::find(shown.begin(), shown.end(), workbenchX11_t::markColour) == shown.end();
  }, 30000);
  saveWindowPicture(x11, x11.screen(), name);
}

// A pixel of this program's drawing and one of the screen (0xRRGGBB), equal but for rounding.
inline bool samePixel(QRgb want, unsigned int got) {
  return std::abs(qRed(want) - int((got >> 16) & 0xFF)) + std::abs(qGreen(want) - int((got >> 8) & 0xFF)) +
             std::abs(qBlue(want) - int(got & 0xFF)) <= 48;
}

// The text of a message box cannot be read from outside, so the box on the screen is compared
// with the same box drawn by this program: one toolkit, one font, one screen. The share of
// differing pixels above the buttons; 1 when the sizes differ or another test's window lies over it.
inline double boxDifference(workbenchX11_t& x11, Window box, const std::wstring& text, unsigned type) {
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
  const std::vector<unsigned int> shown = x11.pixelsOnTop(box, width, height);
  if (shown.empty() || width != reference.width() || height != reference.height() || textBottom <= 0) return 1.0;
  int differing = 0;
  for (int y = 0; y < textBottom; ++y) {
    for (int x = 0; x < width; ++x) {
      if (!samePixel(reference.pixel(x, y), shown[size_t(y) * size_t(width) + size_t(x)])) ++differing;
    }
  }
  return double(differing) / double(width * textBottom);
}

// Whether the window shows the text: its ink, as a label of this program draws it, is found
// pixel for pixel somewhere in the window. The window is raised first, and read only while no
// other test's window lies over it; nothing is known (no value) while one does.
inline std::optional<bool> textShown(workbenchX11_t& x11, Window window, const std::wstring& text) {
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
  const std::vector<unsigned int> shown = x11.pixelsOnTop(window, width, height);
  if (shown.empty()) return std::nullopt;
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

inline bool windowShowsText(workbenchX11_t& x11, Window window, const std::wstring& text) {
  return textShown(x11, window, text) == true;
}

// The highlighted item of an open menu, counted from its last item (0); -1 when none is.
// The highlight is the band of rows drawn in the selection blue.
inline int highlightedFromBottom(workbenchX11_t& x11, Window menu) {
  int width = 0;
  int height = 0;
  const std::vector<unsigned int> shown = x11.pixelsOnTop(menu, width, height);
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
    // The screen as the failure left it, since the test's folders go with the test. A test of a
    // parameter has a "/" in its name, which is no folder of the pictures.
    if (::testing::Test::HasFailure() && x11.open()) {
      std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
      std::replace(name.begin(), name.end(), '/', '-');
      saveWindowPicture(x11, x11.screen(), "failed-" + name);
    }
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

  // Build To File from the build dialog the service keys opened: the box ticked (after the
  // printer list, the first of the options), OK, and the output typed over the name the chooser
  // proposes. The box that tells the build's end, or 0. The dialog with the box ticked goes to
  // the picture of that name, when one is given.
  Window buildToFile(Window dialog, const std::filesystem::path& zs, const std::string& picture = "") {
    if (!waitUntil([&] {
          return windowShowsText(x11, dialog, L"Build To File");
        }, 30000))
      return 0;
    int width = 0;
    int height = 0;
    const std::vector<unsigned int> unticked = x11.pixels(dialog, width, height);
    x11.key(dialog, XK_Tab);
    x11.key(dialog, XK_space);
    waitUntil([&] { return x11.pixels(dialog, width, height) != unticked; }, 10000);
    if (!picture.empty()) saveWindowPicture(x11, dialog, picture);
    x11.key(dialog, XK_Return);
    const Window chooser = waitForWindow("Build To File...", 30000);
    if (chooser == 0) return 0;
    x11.key(chooser, XK_a, ControlMask);
    x11.type(chooser, zs.string());
    x11.key(chooser, XK_Return);
    return waitForWindow("QVview", 120000);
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
  // A test whose next look is timed takes the menu as soon as it is open, not once it is drawn.
  Window openToolsMenu(Window frame, bool untilDrawn = true) { return openMenu(frame, XK_t, untilDrawn); }
  // The menu of the menu bar whose key (with Alt) is that letter, as openToolsMenu opens it.
  Window openMenu(Window frame, KeySym letter, bool untilDrawn = true) {
    Window menu = 0;
    if (!waitUntil([&] {
          x11.key(frame, letter, Mod1Mask);
          return waitUntil([&] { return (menu = x11.findPopup(workbench.pid())) != 0; }, 3000);
        }, 60000))
      return 0;
    if (untilDrawn) waitUntil([&] { return highlightedFromBottom(x11, menu) >= 0; }, 10000);
    return menu;
  }

  // Send ZS File from the Tools menu, shown by the service keys: the third item from the menu's
  // end. The open chooser, or 0.
  Window openSendZsFile(Window frame) { return openServiceCommand(frame, 2); }
  // View ZS File, the fourth item from the Tools menu's end, as Send ZS File.
  Window openViewZsFile(Window frame) { return openServiceCommand(frame, 3); }

  // The service command that many items from the Tools menu's end (0: the last), the menu shown
  // by the service keys: the chooser it opens, or 0. A menu that closes on the way (another
  // test's window took the focus) is opened again.
  Window openServiceCommand(Window frame, int fromEnd) {
    showServiceCommands(frame);
    Window chooser = 0;
    waitUntil([&] {
      const Window menu = openToolsMenu(frame);
      if (menu == 0) return false;
      // A key sent before the last one is drawn would move the highlight past the item unseen: a
      // slow menu is closed and opened again instead.
      for (int keys = 0; keys < 40 && !gone(menu) && highlightedFromBottom(x11, menu) != fromEnd; ++keys) {
        const int was = highlightedFromBottom(x11, menu);
        x11.key(menu, XK_Up);
        if (!waitUntil([&] { return gone(menu) || highlightedFromBottom(x11, menu) != was; }, 30000)) break;
      }
      if (gone(menu) || highlightedFromBottom(x11, menu) != fromEnd) {
        if (!gone(menu)) x11.key(menu, XK_Escape);
        return false;
      }
      x11.key(menu, XK_Return);
      if ((chooser = waitForWindow("Open", 10000)) != 0) return true;
      // On a loaded screen the key has been seen to take the item below, whose dialog is modal:
      // the menu would never open again behind it.
      closeWindowsBeside(frame);
      return false;
    }, 180000);
    return chooser;
  }

  // Escape to every window of the workbench on the screen but frame, until none is left.
  void closeWindowsBeside(Window frame) {
    waitUntil([&] {
      bool none = true;
      for (const std::string& title : x11.shownTitles(workbench.pid())) {
        const Window window = x11.find(title, workbench.pid());
        if (window == 0 || window == frame) continue;
        none = false;
        x11.key(window, XK_Escape);
      }
      return none;
    }, 30000);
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

}  // namespace qvtest
