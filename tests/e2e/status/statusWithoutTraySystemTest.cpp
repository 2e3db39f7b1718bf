// QVstatus on a desktop without a notification area: openbox on an X server of the test's own,
// the emulated printer behind a real link server. Hidden, the window is minimised and drops the
// printer; restored as a task bar or a window list restores it, it shows the printer again.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QPoint>
#include <QRect>
#include <QStringList>
#include <QTabBar>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "clientSystem.h"
#include "programProcess.h"
#include "waitUntil.h"
// Last: Xlib defines names such as None and Status.
#include "workbenchDriver.h"
#include "privateDisplay.h"
#include <X11/extensions/XTest.h>

using cliente2e::clientSystem_t;
using cliente2e::machineNumber;
using qvtest::programProcess_t;
using qvtest::readTextFile;
using qvtest::waitUntil;
using qvtest::workbenchX11_t;

namespace {

// A text as a widget of this program draws it, in the same style and font: the widget's pixels,
// and those of them that are the text's ink (where it differs from the widget without text).
// Texts cannot be read from outside the program: they are looked for in its window.
struct drawnText_t {
  QImage picture;
  std::vector<QPoint> ink;
  QRect inkBox;
};

drawnText_t drawText(QWidget& widget, const std::function<void()>& clearText) {
  widget.setAttribute(Qt::WA_DontShowOnScreen);
  widget.adjustSize();
  widget.show();
  drawnText_t drawn;
  drawn.picture = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
  clearText();
  const QImage blank = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < blank.height(); ++y)
    for (int x = 0; x < blank.width(); ++x)
      if (!qvtest::samePixel(blank.pixel(x, y), drawn.picture.pixel(x, y) & 0xFFFFFFu)) {
        drawn.ink.emplace_back(x, y);
        drawn.inkBox |= QRect(x, y, 1, 1);
      }
  return drawn;
}

// A selector entry.
drawnText_t drawEntry(const QString& text) {
  QComboBox combo;
  combo.addItem(text);
  return drawText(combo, [&] { combo.setItemText(0, QString()); });
}

// A value of the Printer Info page, in bold.
drawnText_t drawValue(const QString& text) {
  QLabel label(text);
  QFont font = label.font();
  font.setBold(true);
  label.setFont(font);
  return drawText(label, [&] { label.setText(QString()); });
}

// A tab's name on a tab bar of these tabs, the first one current: a centred name may stand between
// pixels, which a label's does not. Its ink is its dark pixels.
drawnText_t drawTab(const QStringList& tabs, int index) {
  QTabBar bar;
  for (const QString& tab : tabs) bar.addTab(tab);
  bar.setAttribute(Qt::WA_DontShowOnScreen);
  bar.adjustSize();
  bar.show();
  drawnText_t drawn;
  drawn.picture = bar.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRect tab = bar.tabRect(index);
  for (int y = tab.top(); y <= tab.bottom(); ++y)
    for (int x = tab.left(); x <= tab.right(); ++x)
      if (qGray(drawn.picture.pixel(x, y)) < 100) {
        drawn.ink.emplace_back(x, y);
        drawn.inkBox |= QRect(x, y, 1, 1);
      }
  return drawn;
}

// The middle of the text's ink in the window; none when the window does not show it.
std::optional<QPoint> findText(workbenchX11_t& x11, Window window, const drawnText_t& text) {
  int width = 0;
  int height = 0;
  const std::vector<unsigned int> shown = x11.pixels(window, width, height);
  if (shown.empty() || text.ink.empty()) return std::nullopt;
  for (int top = -text.inkBox.top(); top + text.inkBox.bottom() < height; ++top) {
    for (int left = -text.inkBox.left(); left + text.inkBox.right() < width; ++left) {
      bool found = true;
      for (auto p = text.ink.begin(); p != text.ink.end() && found; ++p)
        found = qvtest::samePixel(text.picture.pixel(*p),
                                  shown[size_t(top + p->y()) * size_t(width) + size_t(left + p->x())]);
      if (found) return QPoint(left, top) + text.inkBox.center();
    }
  }
  return std::nullopt;
}

bool showsText(workbenchX11_t& x11, Window window, const drawnText_t& text) {
  return findText(x11, window, text).has_value();
}

// What the test's Xlib helper does not do: a minimise as the title bar's button asks for it, a
// map request as a task bar of old restores a window, a click; and the window manager's ping,
// which a program answers once it has handled what the X server sent it before.
class windowRequests_t {
 public:
  explicit windowRequests_t(const std::string& displayName) : display_(XOpenDisplay(displayName.c_str())) {
    // The answers to pings go to the root window.
    if (display_ != nullptr) XSelectInput(display_, DefaultRootWindow(display_), StructureNotifyMask);
  }
  ~windowRequests_t() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  windowRequests_t(const windowRequests_t&) = delete;
  windowRequests_t& operator=(const windowRequests_t&) = delete;
  bool open() const { return display_ != nullptr; }
  void minimise(Window window) {
    XIconifyWindow(display_, window, DefaultScreen(display_));
    XFlush(display_);
  }
  void map(Window window) {
    XMapWindow(display_, window);
    XFlush(display_);
  }
  // A click of the mouse's first button at that point of the screen.
  void click(int x, int y) {
    XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XFlush(display_);
  }
  // True once the window's program has answered a ping sent now.
  bool answersPing(Window window, int milliseconds) {
    const Atom protocols = XInternAtom(display_, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display_, "_NET_WM_PING", False);
    const long serial = ++pings_;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(ping);
    event.xclient.data.l[1] = serial;
    event.xclient.data.l[2] = long(window);
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
    return waitUntil([&] {
      bool answered = false;
      while (XPending(display_) > 0) {
        XEvent got{};
        XNextEvent(display_, &got);
        answered |= got.type == ClientMessage && got.xclient.message_type == protocols &&
                    got.xclient.data.l[0] == long(ping) && got.xclient.data.l[1] == serial;
      }
      return answered;
    }, milliseconds);
  }

 private:
  Display* display_;
  long pings_ = 0;
};

class StatusWithoutTray : public ::testing::Test {
 protected:
  void TearDown() override {
    if (HasFailure() && x11.open()) qvtest::saveWindowPicture(x11, x11.screen(), "failed-qvstatus-without-tray");
    status.stop();
    x11.close();
    display.stop();
  }

  bool minimised(Window window) {
    const std::vector<std::string> states = x11.states(window);
    return std::find(states.begin(), states.end(), "_NET_WM_STATE_HIDDEN") != states.end() ||
           x11.onScreen(window).width == 0;
  }
  std::string output() const { return readTextFile(system.output / "QVstatus.out"); }

  clientSystem_t system{"127.0.75.1"};
  qvtest::privateDisplay_t display;
  workbenchX11_t x11;
  programProcess_t status;
};

// A way the user hides the window, and a way the desktop gives it back.
struct hideAndRestore_t {
  const char* what;
  std::function<void()> hide;
  std::function<void()> restore;
};

TEST_F(StatusWithoutTray, ARestoredWindowShowsItsPrinterAgain) {
  ASSERT_TRUE(system.startWithPrinter());
  ASSERT_TRUE(display.start(system.output)) << display.log();
  ASSERT_TRUE(display.startWindowManager(system.output)) << readTextFile(system.output / "openbox.out");
  ASSERT_TRUE(x11.reopen(display.name()));
  windowRequests_t requests(display.name());
  ASSERT_TRUE(requests.open());

  std::map<std::string, std::string> environment = system.environment;
  environment["DISPLAY"] = display.name();
  ASSERT_TRUE(status.start("QVstatus", {"localhost", std::to_string(machineNumber)}, environment,
                           system.output / "QVstatus.out", {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY"}));
  Window window = 0;
  ASSERT_TRUE(waitUntil([&] {
    window = x11.findStartingWith("QV900 Status", status.pid());
    return window != 0 && x11.onScreen(window).width > 0;
  }, 60000)) << output() << x11.titles();
  // No notification area on this desktop: the title carries the tip.
  EXPECT_EQ(x11.findStartingWith("QV900 Status - 3D Printer Status - You have 0 job(s)", status.pid()), window);

  const drawnText_t entry = drawEntry(QStringLiteral("#%1, Free").arg(machineNumber));
  ASSERT_FALSE(entry.ink.empty());
  ASSERT_TRUE(waitUntil([&] { return showsText(x11, window, entry); }, 60000))
      << output() << system.serverLog();

  const auto closeBox = [&] { x11.closeThroughWindowManager(window); };
  const auto escape = [&] { x11.key(window, XK_Escape); };
  const auto minimiseButton = [&] { requests.minimise(window); };
  const auto activate = [&] { x11.activate(window); };
  const auto map = [&] { requests.map(window); };
  const hideAndRestore_t cases[] = {
      {"the close box, then activated", closeBox, activate},
      {"Escape, then mapped", escape, map},
      {"the minimise button, then activated", minimiseButton, activate},
      {"the close box, then mapped", closeBox, map},
  };
  for (const hideAndRestore_t& c : cases) {
    SCOPED_TRACE(c.what);
    c.hide();
    ASSERT_TRUE(waitUntil([&] { return minimised(window); }, 30000)) << output();
    // Restored only once the program has seen its window minimised, as a person restores it.
    ASSERT_TRUE(requests.answersPing(window, 30000));

    c.restore();
    ASSERT_TRUE(waitUntil([&] { return !minimised(window); }, 30000)) << output();
    EXPECT_TRUE(waitUntil([&] { return showsText(x11, window, entry); }, 30000)) << output();
    // The printer is the selected one again: each status it sends flips the communication
    // light, so the window does not stay as it is.
    int width = 0;
    int height = 0;
    const std::vector<unsigned int> first = x11.pixels(window, width, height);
    EXPECT_TRUE(waitUntil([&] {
      int nowWidth = 0;
      int nowHeight = 0;
      return x11.pixels(window, nowWidth, nowHeight) != first;
    }, 30000));
  }
  qvtest::saveWindowPicture(x11, window, "qvstatus-restored-without-tray");

  // Printer Info shows the printer's state, not "Waiting For Connection...".
  const std::optional<QPoint> tab =
      findText(x11, window, drawTab({QStringLiteral("Queue"), QStringLiteral("Printer Info")}, 1));
  ASSERT_TRUE(tab.has_value());
  const XRectangle onScreen = x11.onScreen(window);
  requests.click(onScreen.x + tab->x(), onScreen.y + tab->y());
  const drawnText_t ready = drawValue(QStringLiteral("Ready"));
  EXPECT_TRUE(waitUntil([&] { return showsText(x11, window, ready); }, 30000));
  qvtest::saveWindowPicture(x11, window, "qvstatus-restored-without-tray-printer-info");
  EXPECT_EQ(output(), "");
}

}  // namespace
