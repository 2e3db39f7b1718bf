// QVstatus on a desktop without a notification area: openbox on an X server of the test's own,
// the emulated printer behind a real link server. Hidden, the window is minimised and drops the
// printer; restored as a task bar or a window list restores it, it shows the printer again. A
// second start that names the printer it watches, or watched before it was hidden, leaves it
// with one connection to that printer and its job counted once in the title.

#include <arpa/inet.h>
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
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "clientSystem.h"
#include "hostAddress.h"
#include "linkServerTestSupport.h"
#include "machineSearch.h"
#include "programProcess.h"
#include "sharedNames.h"
#include "socketTestSupport.h"
#include "systemInfo.h"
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
  explicit StatusWithoutTray(const char* address = "127.0.75.1") : system(address) {}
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

  clientSystem_t system;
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

// The dotted address of an IPv4 address of the kernel's table of connections.
std::string tableAddress(const std::string& hex) {
  in_addr address{};
  address.s_addr = static_cast<in_addr_t>(std::stoul(hex, nullptr, 16));
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

// The established TCP connections of the process to that port, at the addresses it names or at
// any other, by the inodes of their sockets: the process's descriptors in /proc, looked up in
// the kernel's table of connections.
std::set<unsigned long> connectionsTo(pid_t pid, int port, const std::set<std::string>& addresses, bool atThem) {
  std::set<unsigned long> sockets;
  std::error_code error;
  for (const auto& descriptor : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const std::string target = std::filesystem::read_symlink(descriptor.path(), error).string();
    if (!error && target.rfind("socket:[", 0) == 0) sockets.insert(std::stoul(target.substr(8)));
  }
  std::set<unsigned long> connections;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
    unsigned long inode = 0;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    const size_t colon = remote.find(':');
    if (state != "01" || colon == std::string::npos) continue;  // 01: established
    if (std::stoi(remote.substr(colon + 1), nullptr, 16) == port && sockets.count(inode) != 0 &&
        (addresses.count(tableAddress(remote.substr(0, colon))) != 0) == atThem)
      connections.insert(inode);
  }
  return connections;
}

// What the program shows of the user's jobs (its title, without a notification area) and how
// many connections it keeps to the link server, looked at again and again. The search's own
// connections come and go within moments: a connection counts once it has stayed a while.
// Those to the servers of the search list are the search's alone: they are looked at apart.
class heldOnceWatch_t {
 public:
  static constexpr auto stayed = std::chrono::seconds(3);

  heldOnceWatch_t(workbenchX11_t& x11, pid_t pid, int port, std::set<std::string> listedServers = {})
      : x11_(x11), pid_(pid), port_(port), listedServers_(std::move(listedServers)) {}

  void look() {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastLook_ < std::chrono::milliseconds(100)) return;
    lastLook_ = now;
    const std::set<unsigned long> open = connectionsTo(pid_, port_, listedServers_, false);
    std::erase_if(firstSeen_, [&](const auto& seen) { return open.count(seen.first) == 0; });
    int held = 0;
    for (unsigned long connection : open) {
      const auto first = firstSeen_.try_emplace(connection, now).first->second;
      if (now - first >= stayed) ++held;
    }
    heldNow = held;
    mostHeld = std::max(mostHeld, held);
    searchingNow = !connectionsTo(pid_, port_, listedServers_, true).empty();
    searchSeen |= searchingNow;
    jobsInTitle = -1;
    for (int jobs = 0; jobs < 10 && jobsInTitle < 0; ++jobs)
      if (x11_.findStartingWith("QV900 Status - 3D Printer Status - You have " + std::to_string(jobs) + " job(s)",
                                pid_) != 0)
        jobsInTitle = jobs;
    mostJobsInTitle = std::max(mostJobsInTitle, jobsInTitle);
  }
  bool openNow() { return !connectionsTo(pid_, port_, listedServers_, false).empty(); }

  int heldNow = 0;
  int mostHeld = 0;
  int jobsInTitle = -1;
  int mostJobsInTitle = -1;
  // Whether the search is waiting for a server of its list now, and has been since the test
  // last cleared it.
  bool searchingNow = false;
  bool searchSeen = false;

 private:
  workbenchX11_t& x11_;
  pid_t pid_;
  int port_;
  std::set<std::string> listedServers_;
  std::map<unsigned long, std::chrono::steady_clock::time_point> firstSeen_;
  std::chrono::steady_clock::time_point lastLook_;
};

// One printer and a job of the user building on it while a second start names that printer.
class StatusSecondStart : public StatusWithoutTray {
 protected:
  explicit StatusSecondStart(const char* address) : StatusWithoutTray(address) {}

  // The emulated printer with slow layers, the desktop and QVstatus shown on it with the
  // printer listed and connected.
  void startShowingThePrinter() {
    ASSERT_TRUE(system.startWithPrinter({"--layer-seconds", "10", "--removal-seconds", "1"}));
    startTheDesktop();
    ASSERT_FALSE(HasFatalFailure());
    startTheWindow({});
    ASSERT_FALSE(HasFatalFailure());
    const drawnText_t entry = drawEntry(QStringLiteral("#%1, Free").arg(machineNumber));
    ASSERT_TRUE(waitUntil([&] { return showsText(x11, window, entry); }, 60000)) << output() << system.serverLog();
    ASSERT_TRUE(waitUntil([&] { watch->look(); return watch->heldNow == 1; }, 30000));
  }
  void startTheDesktop() {
    ASSERT_TRUE(display.start(system.output)) << display.log();
    ASSERT_TRUE(display.startWindowManager(system.output)) << readTextFile(system.output / "openbox.out");
    ASSERT_TRUE(x11.reopen(display.name()));
    environment = system.environment;
    environment["DISPLAY"] = display.name();
  }
  // QVstatus started with these arguments, its window shown and watched.
  void startTheWindow(const std::vector<std::string>& arguments) {
    ASSERT_TRUE(status.start("QVstatus", arguments, environment, system.output / "QVstatus.out",
                             {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY"}));
    ASSERT_TRUE(waitUntil([&] {
      window = x11.findStartingWith("QV900 Status", status.pid());
      return window != 0 && x11.onScreen(window).width > 0;
    }, 60000)) << output() << x11.titles();
    watch = std::make_unique<heldOnceWatch_t>(x11, status.pid(), system.port(), silentAddresses);
  }
  // Servers at these addresses, on the link server's port, that take connections and never
  // greet: listed for the search, they keep it waiting for each in turn, and so running for
  // seconds after it has listed the printer. The window's watch leaves their connections apart.
  void startSilentServers(const std::set<std::string>& addresses) {
    for (const std::string& address : addresses) {
      silentServers.push_back(std::make_unique<sockettest::rawClient_t>());
      ASSERT_TRUE(silentServers.back()->listenOn(address.c_str(), system.port())) << address;
    }
    silentAddresses = addresses;
  }
  // The silent servers in the search list, from the next search on.
  void listSilentServers() {
    const std::filesystem::path listPath = qvplatform::utf8FromWide(getSearchedServersListPath());
    std::filesystem::create_directories(listPath.parent_path());
    std::ofstream list(listPath, std::ios::binary);
    for (const std::string& address : silentAddresses) list << address << "\r\n";
  }
  // To the printer of the emulator that writes that log.
  void sendJobAndWaitUntilItBuilds(int32_t printer = machineNumber, const std::filesystem::path& printerLog = {}) {
    const auto job = qvtest::copyJobFile(qvplatform::utf8FromWide(getShareFolder()), "cube.zs");
    ASSERT_TRUE(sender.start("qvSend", {"--port", std::to_string(system.port()), "--machine",
                                        std::to_string(printer), job.string()},
                             system.environment, system.output / "qvSend.out"));
    const std::filesystem::path log = printerLog.empty() ? system.output / "emulator.log" : printerLog;
    ASSERT_TRUE(waitUntil([&] { return readTextFile(log).find("job header") != std::string::npos; }, 60000))
        << [&] {
             const std::string text = readTextFile(log);
             return text.substr(text.size() > 4000 ? text.size() - 4000 : 0);
           }();
  }
  void startAgain(const std::vector<std::string>& arguments) {
    qvtest::programProcess_t again;
    ASSERT_TRUE(again.start("QVstatus", arguments, environment, system.output / "again.out",
                            {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY"}));
    ASSERT_EQ(again.waitForExit(30000), 0) << readTextFile(system.output / "again.out");
  }
  // Watches until the title has counted the job and then, the job built and gone, counts none;
  // the window holds each of the printers once.
  void watchTheJobToItsEnd(const std::string& picture, int printers = 1) {
    EXPECT_TRUE(waitUntil([&] { watch->look(); return watch->jobsInTitle >= 1; }, 60000))
        << output() << x11.titles();
    // The watch goes on while the job builds: the picture waits only a little for its drawing.
    qvtest::saveWindowPicture(x11, window, picture, 5000);
    EXPECT_TRUE(waitUntil([&] { watch->look(); return watch->jobsInTitle == 0; }, 180000))
        << x11.titles() << system.emulatorLogTail();
    EXPECT_EQ(watch->mostJobsInTitle, 1);
    EXPECT_EQ(watch->mostHeld, printers);
  }

  std::map<std::string, std::string> environment;
  Window window = 0;
  std::unique_ptr<heldOnceWatch_t> watch;
  programProcess_t sender;
  std::vector<std::unique_ptr<sockettest::rawClient_t>> silentServers;
  std::set<std::string> silentAddresses;
};

class StatusSecondStartWhileMinimised : public StatusSecondStart {
 protected:
  StatusSecondStartWhileMinimised() : StatusSecondStart("127.0.75.2") {}
};

// Minimised, the window drops the printer; the job sent then is the user's, and a second start
// naming the printer shows the window with that printer, reached once.
TEST_F(StatusSecondStartWhileMinimised, HoldsThePrinterOnceAndCountsItsJobOnce) {
  startShowingThePrinter();
  ASSERT_FALSE(HasFatalFailure());
  windowRequests_t requests(display.name());
  ASSERT_TRUE(requests.open());
  requests.minimise(window);
  ASSERT_TRUE(waitUntil([&] { return minimised(window); }, 30000)) << output();
  ASSERT_TRUE(waitUntil([&] { return !watch->openNow(); }, 30000)) << "the hidden window kept its printer";
  sendJobAndWaitUntilItBuilds();
  ASSERT_FALSE(HasFatalFailure());

  startAgain({"localhost", std::to_string(machineNumber)});
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(waitUntil([&] { watch->look(); return !minimised(window); }, 30000)) << output();
  watchTheJobToItsEnd("qvstatus-second-start-while-minimised");
  EXPECT_EQ(output(), "");
}

class StatusSecondStartByHostName : public StatusSecondStart {
 protected:
  StatusSecondStartByHostName() : StatusSecondStart("127.0.75.3") {}
};

// The window shows the printer as "localhost"; a second start names this computer as a person
// types its name, with the job's model, as a build sent from the workbench starts it.
TEST_F(StatusSecondStartByHostName, HoldsThePrinterOnceAndCountsItsJobOnce) {
  startShowingThePrinter();
  ASSERT_FALSE(HasFatalFailure());
  sendJobAndWaitUntilItBuilds();
  ASSERT_FALSE(HasFatalFailure());

  std::string hostName = qvplatform::utf8FromWide(getComputerName());
  ASSERT_FALSE(hostName.empty());
  std::transform(hostName.begin(), hostName.end(), hostName.begin(), [](unsigned char c) { return std::tolower(c); });
  startAgain({hostName, std::to_string(machineNumber), "cube"});
  ASSERT_FALSE(HasFatalFailure());
  watchTheJobToItsEnd("qvstatus-second-start-by-host-name");
  EXPECT_EQ(output(), "");
}

// A name of the link server that a start gives, and the test's own addresses.
struct addressStart_t {
  const char* what;  // the test's name
  const char* emulatorAddress;
  std::set<std::string> silentAddresses;
  std::function<std::string()> host;
};

void PrintTo(const addressStart_t& start, std::ostream* out) { *out << start.what; }

class StatusSecondStartByAddress : public StatusSecondStart, public ::testing::WithParamInterface<addressStart_t> {
 protected:
  StatusSecondStartByAddress() : StatusSecondStart(GetParam().emulatorAddress) {}
};

// The window shows the printer its first search found as "localhost"; a second start names that
// link server by an address. The search that the second start begins runs on for seconds.
TEST_P(StatusSecondStartByAddress, HoldsThePrinterOnceAndCountsItsJobOnce) {
  startSilentServers(GetParam().silentAddresses);
  ASSERT_FALSE(HasFatalFailure());
  startShowingThePrinter();
  ASSERT_FALSE(HasFatalFailure());
  sendJobAndWaitUntilItBuilds();
  ASSERT_FALSE(HasFatalFailure());

  listSilentServers();
  startAgain({GetParam().host(), std::to_string(machineNumber)});
  ASSERT_FALSE(HasFatalFailure());
  watchTheJobToItsEnd(std::string("qvstatus-second-start-by-") + GetParam().what);
  EXPECT_TRUE(watch->searchSeen);
  EXPECT_EQ(output(), "");
}

// The link server listens on the loopback address and on this computer's own address (that of
// its network interface; the loopback one on a computer without a network).
INSTANTIATE_TEST_SUITE_P(
    Addresses, StatusSecondStartByAddress,
    ::testing::Values(addressStart_t{"Loopback", "127.0.75.4", {"127.0.75.5", "127.0.75.6"}, [] { return std::string("127.0.0.1"); }},
                      addressStart_t{"OwnAddress", "127.0.75.10", {"127.0.75.11", "127.0.75.12"}, [] { return ownHostAddress(); }}),
    [](const ::testing::TestParamInfo<addressStart_t>& info) { return std::string(info.param.what); });

class StatusFirstStartByAddress : public StatusSecondStart {
 protected:
  StatusFirstStartByAddress() : StatusSecondStart("127.0.75.7") {}

  // A second emulated printer beside the first, on its port.
  void startTwoPrinters() {
    ASSERT_TRUE(system.startEmulator({"--layer-seconds", "10", "--removal-seconds", "1"}));
    std::string problem;
    ASSERT_TRUE(otherPrinter.start(emulatorProcess_t::programBesideThisOne(),
                                   {"--address", "127.0.75.14", "--machine", std::to_string(otherMachineNumber),
                                    "--port", std::to_string(system.emulatorPort), "--layer-seconds", "10",
                                    "--removal-seconds", "1", "--log", otherPrinterLog().string()},
                                   &problem))
        << problem;
    system.otherPrinterAddresses = {"127.0.75.14"};
    ASSERT_TRUE(system.startLinkServer());
    ASSERT_TRUE(waitUntil([&] {
      return system.serverLog().find("Connected to machine #" + std::to_string(otherMachineNumber)) != std::string::npos;
    }, 30000)) << system.serverLog();
  }
  std::filesystem::path otherPrinterLog() const { return system.output / "other-emulator.log"; }

  static constexpr int32_t otherMachineNumber = 4243;
  emulatorProcess_t otherPrinter;
};

// Two printers behind the link server. A first start names, by the loopback address, the one the
// window would not pick by itself (the second that the link server lists), while the window's
// search runs on for seconds, having listed both printers as "localhost". The window selects
// it and holds each printer once; the job building on the other is counted once.
TEST_F(StatusFirstStartByAddress, SelectsThePrinterItNamesAndHoldsEachOnce) {
  startSilentServers({"127.0.75.8", "127.0.75.9"});
  ASSERT_FALSE(HasFatalFailure());
  listSilentServers();
  startTwoPrinters();
  ASSERT_FALSE(HasFatalFailure());
  machineSearch_t listing(qvplatform::wideFromUtf8((system.output / "no-list.txt").string()), system.port());
  listing.start();
  ASSERT_TRUE(waitUntil([&] { return listing.isFinished(); }, 30000));
  const std::vector<machineHostIDname_t> listed = listing.getResults();
  ASSERT_EQ(listed.size(), 2u);
  const int32_t named = listed[1].machineNumber;
  const int32_t building = listed[0].machineNumber;
  startTheDesktop();
  ASSERT_FALSE(HasFatalFailure());
  sendJobAndWaitUntilItBuilds(building, building == machineNumber ? std::filesystem::path() : otherPrinterLog());
  ASSERT_FALSE(HasFatalFailure());

  startTheWindow({"127.0.0.1", std::to_string(named)});
  ASSERT_FALSE(HasFatalFailure());
  // The selector shows the printer the start names.
  const drawnText_t entry = drawEntry(QStringLiteral("#%1, Free").arg(named));
  EXPECT_TRUE(waitUntil([&] { watch->look(); return showsText(x11, window, entry); }, 60000)) << output();
  watchTheJobToItsEnd("qvstatus-first-start-by-address", 2);
  EXPECT_TRUE(showsText(x11, window, entry));
  EXPECT_TRUE(watch->searchSeen);
  EXPECT_EQ(output(), "");
}

}  // namespace
