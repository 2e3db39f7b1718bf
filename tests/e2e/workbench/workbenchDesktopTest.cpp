// The workbench started where a new user starts it: from a text console without a display, on a
// display whose OpenGL cannot be set up, and on a desktop whose window manager places and
// decorates its windows. The last two run on an X server of each test's own.

#include <gtest/gtest.h>

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "applicationProfile.h"
#include "privateDisplay.h"
#include "qvFile.h"
#include "workbenchDriver.h"

using namespace qvtest;

namespace {

// The link server of this computer runs in the test's HOME (started by the workbench, say).
bool linkServerRunsHere() {
  for (const pid_t pid : processesOfHome(scratchHome())) {
    std::string name;
    std::ifstream(std::filesystem::path("/proc") / std::to_string(pid) / "comm") >> name;
    if (name == "qvUSB") return true;
  }
  return false;
}

bool linkServerLogExists() { return std::filesystem::exists(qvplatform::utf8FromWide(getProgramLogPath())); }

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool onePlace(const XRectangle& a, const XRectangle& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

std::string placeText(const XRectangle& r) {
  return std::to_string(r.width) + "x" + std::to_string(r.height) + " at (" + std::to_string(r.x) + ", " +
         std::to_string(r.y) + ")";
}

bool inside(const XRectangle& inner, const XRectangle& outer) {
  return inner.width > 0 && inner.x >= outer.x && inner.y >= outer.y &&
         inner.x + inner.width <= outer.x + outer.width && inner.y + inner.height <= outer.y + outer.height;
}

bool holds(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string joined(const std::vector<std::string>& names) {
  std::string all;
  for (const std::string& name : names) all += (all.empty() ? "" : ", ") + name;
  return all;
}

// Keys pressed together on the X server's own keyboard (XTEST), as a person presses them: the
// window manager's key bindings take them before any window does.
void pressOnKeyboard(const std::string& displayName, const std::vector<KeySym>& keys) {
  Display* server = XOpenDisplay(displayName.c_str());
  if (server == nullptr) return;
  for (const KeySym key : keys) XTestFakeKeyEvent(server, XKeysymToKeycode(server, key), True, CurrentTime);
  for (auto key = keys.rbegin(); key != keys.rend(); ++key)
    XTestFakeKeyEvent(server, XKeysymToKeycode(server, *key), False, CurrentTime);
  XSync(server, False);
  XCloseDisplay(server);
}

// The pointer moved to that point of the screen and its left button clicked there, the times
// given one right after the other (two: a double click), as a person clicks.
void clickOnScreen(const std::string& displayName, int x, int y, int times = 1) {
  Display* server = XOpenDisplay(displayName.c_str());
  if (server == nullptr) return;
  XTestFakeMotionEvent(server, DefaultScreen(server), x, y, CurrentTime);
  for (int click = 0; click < times; ++click) {
    XTestFakeButtonEvent(server, 1, True, CurrentTime);
    XTestFakeButtonEvent(server, 1, False, CurrentTime);
  }
  XSync(server, False);
  XCloseDisplay(server);
}

// Lines of the program's output that tell of OpenGL drawing gone wrong.
std::vector<std::string> openGlWarnings(const std::string& output) {
  std::vector<std::string> warnings;
  for (const std::string& line : linesOf(output))
    if (line.find("QOpenGLContext") != std::string::npos || line.find("QRhi") != std::string::npos ||
        line.find("OpenGL") != std::string::npos)
      warnings.push_back(line);
  return warnings;
}

// The ways a person closes a window.
enum class closing_t { closeButton, altF4, fileExit };

struct closingWay_t {
  const char* name;
  closing_t way;
};

const closingWay_t kClosingWays[] = {
    {"the close button", closing_t::closeButton},
    {"Alt+F4", closing_t::altF4},
    {"File > Exit", closing_t::fileExit},
};

// A tool with a panel of its own, and its key (none: the panel comes from the Move panel).
struct toolPanel_t {
  const char* title;
  KeySym key;
};

const toolPanel_t kToolPanels[] = {
    {"Move Model", XK_F2}, {"Rotate Model", XK_F3}, {"Scale Model", XK_F4}, {"Chop", XK_F7}, {"Align Models", 0},
};

const std::vector<std::string> kDisplayNames{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};

// The workbench without any display named: no X server is needed.
struct workbenchWithoutDisplay_t : slicingServerFixture_t {
  void SetUp() override {
    environment["QV_LINK_SERVER_ADDRESS"] = "127.0.81.1";
    // A link server the workbench would start takes its own port, never another test's.
    environment["QV_LINK_SERVER_PORT"] = std::to_string(unusedTestPort());
  }
};

// Every start but the slicing server's says so in one line and ends before it has started
// anything; the slicing server, which the link server starts on such a computer, builds its job.
TEST_F(workbenchWithoutDisplay_t, onlyTheSlicingServerStarts) {
  const std::filesystem::path cube = job("cube_10mm.qvm", "cube.qvm");
  const std::vector<std::vector<std::string>> starts{{}, {"--help"}, {cube.string()}};
  for (size_t start = 0; start < starts.size(); ++start) {
    const std::vector<std::string>& arguments = starts[start];
    const std::string shown = arguments.empty() ? "no arguments" : arguments.front();
    const std::filesystem::path out = output / ("QVView-" + std::to_string(start) + ".out");
    programProcess_t workbench;
    ASSERT_TRUE(workbench.start("QVView", arguments, environment, out, kDisplayNames));
    EXPECT_EQ(workbench.waitForExit(60000), 1) << shown << ": " << readTextFile(out);
    EXPECT_EQ(linesOf(readTextFile(out)),
              std::vector<std::string>{"QVView: could not connect to display: neither DISPLAY nor WAYLAND_DISPLAY is set"})
        << shown;
    EXPECT_FALSE(linkServerRunsHere()) << shown;
    EXPECT_FALSE(linkServerLogExists()) << shown;
  }

  startLinkServer();
  const std::filesystem::path zs = output / "cube.zs";
  programProcess_t server;
  ASSERT_TRUE(server.start("QVView", {"-S", "-s", cube.string(), "-z", zs.string(), "-q"}, environment,
                           output / "QVView-S.out", kDisplayNames));
  EXPECT_EQ(server.waitForExit(120000), 0) << readTextFile(output / "QVView-S.out");
  EXPECT_GT(serverLayerCount(readTextFile(zs)), 0u) << serverSlicerLog();
}

// The status, control and network options programs end the same way, instead of Qt's abort;
// the control program starts no link server either.
TEST_F(workbenchWithoutDisplay_t, theStatusAndControlProgramsSaySoInOneLineToo) {
  for (const std::string program : {"QVstatus", "QVMove", "qvmNetworkOptions"}) {
    const std::filesystem::path out = output / (program + ".out");
    programProcess_t started;
    ASSERT_TRUE(started.start(program, {}, environment, out, kDisplayNames));
    EXPECT_EQ(started.waitForExit(60000), 1) << program << ": " << readTextFile(out);
    EXPECT_EQ(linesOf(readTextFile(out)),
              std::vector<std::string>{program + ": could not connect to display: neither DISPLAY nor WAYLAND_DISPLAY is set"});
    EXPECT_FALSE(linkServerRunsHere()) << program;
  }
}

// A display that no X server serves (as after an ssh session's forwarding has gone): no socket
// or lock of its number. The numbers are far above those that test servers take.
std::string unansweredDisplay() {
  for (int number = 4700;; ++number) {
    const std::string n = std::to_string(number);
    if (!std::filesystem::exists("/tmp/.X11-unix/X" + n) && !std::filesystem::exists("/tmp/.X" + n + "-lock"))
      return ":" + n;
  }
}

// Every GUI program on a display named but not answering says which in one line and ends before
// it has started anything; the slicing server builds its job off-screen.
TEST_F(workbenchWithoutDisplay_t, aDisplayThatDoesNotAnswerEndsEveryProgramWithOneLine) {
  const std::filesystem::path cube = job("cube_10mm.qvm", "cube.qvm");
  const std::string x = unansweredDisplay();
  struct start_t {
    std::string program;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> display;
    std::string named;
  };
  const std::vector<start_t> starts{
      {"QVView", {}, {{"DISPLAY", x}}, x},
      {"QVView", {cube.string()}, {{"DISPLAY", x}}, x},
      {"QVstatus", {}, {{"DISPLAY", x}}, x},
      {"QVMove", {}, {{"DISPLAY", x}}, x},
      {"qvmNetworkOptions", {}, {{"DISPLAY", x}}, x},
      // Qt tries a Wayland display first, then X: a Wayland session's display that has gone.
      {"QVView", {}, {{"WAYLAND_DISPLAY", "qv-gone-wayland-0"}}, "qv-gone-wayland-0"},
      {"QVstatus", {}, {{"WAYLAND_DISPLAY", "qv-gone-wayland-0"}, {"XDG_SESSION_TYPE", "wayland"}}, "qv-gone-wayland-0"},
  };
  for (size_t i = 0; i < starts.size(); ++i) {
    const start_t& start = starts[i];
    const std::string shown = start.program + (start.arguments.empty() ? "" : " " + start.arguments.front()) + " on " + start.named;
    std::map<std::string, std::string> variables = environment;
    variables.insert(start.display.begin(), start.display.end());
    std::vector<std::string> removed;
    for (const std::string& name : kDisplayNames)
      if (start.display.count(name) == 0) removed.push_back(name);
    const std::filesystem::path out = output / ("unanswered-" + std::to_string(i) + ".out");
    programProcess_t started;
    ASSERT_TRUE(started.start(start.program, start.arguments, variables, out, removed));
    EXPECT_EQ(started.waitForExit(60000), 1) << shown << ": " << readTextFile(out);
    EXPECT_EQ(linesOf(readTextFile(out)),
              std::vector<std::string>{start.program + ": could not connect to display " + start.named})
        << shown;
    EXPECT_FALSE(linkServerRunsHere()) << shown;
  }
  EXPECT_FALSE(linkServerLogExists());

  startLinkServer();
  std::map<std::string, std::string> variables = environment;
  variables["DISPLAY"] = x;
  const std::filesystem::path zs = output / "cube.zs";
  programProcess_t server;
  ASSERT_TRUE(server.start("QVView", {"-S", "-s", cube.string(), "-z", zs.string(), "-q"}, variables,
                           output / "QVView-S.out", {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}));
  EXPECT_EQ(server.waitForExit(120000), 0) << readTextFile(output / "QVView-S.out");
  EXPECT_GT(serverLayerCount(readTextFile(zs)), 0u) << serverSlicerLog();
}

// The workbench on an X server of the test's own: the link server runs on an address of the
// test's own.
struct workbenchOwnDisplay_t : workbenchOn_t<slicingServerFixture_t> {
  void startDisplay(const std::string& linkAddress, const std::vector<std::string>& options, bool windowManager) {
    ASSERT_TRUE(display.start(output, options)) << display.log();
    if (windowManager) {
      ASSERT_TRUE(display.startWindowManager(output)) << readTextFile(output / "openbox.out");
    }
    ASSERT_TRUE(x11.reopen(display.name()));
    environment["DISPLAY"] = display.name();
    environment["QV_LINK_SERVER_ADDRESS"] = linkAddress;
  }
  void TearDown() override {
    workbenchOn_t::TearDown();
    x11.close();
    display.stop();
  }

  privateDisplay_t display;
};

// An X server without GLX, and no EGL driver to fall back on: no OpenGL context can be made.
TEST_F(workbenchOwnDisplay_t, withoutOpenGlABoxSaysSoAndTheProgramEndsHavingStartedNothing) {
  ASSERT_NO_FATAL_FAILURE(startDisplay("127.0.81.2", {"-extension", "GLX"}, false));
  environment["QV_LINK_SERVER_PORT"] = std::to_string(unusedTestPort());
  environment["__EGL_VENDOR_LIBRARY_FILENAMES"] = (output / "no-egl-vendor.json").string();
  ASSERT_TRUE(workbench.start("QVView", {}, environment, output / "QVView.out"));
  const Window box = waitForWindow("QVview", 60000);
  ASSERT_NE(box, 0u) << readTextFile(output / "QVView.out") << x11.titles();
  // Mapped is not yet drawn: a sanitized program on a loaded machine paints the box later.
  double difference = 1;
  EXPECT_TRUE(waitUntil([&] { return (difference = boxDifference(x11, box, L"Error initializing OpenGL.", MB_ICONSTOP)) < 0.02; },
                        30000)) << difference;
  saveWindowPicture(x11, x11.screen(), "workbench-without-opengl");
  EXPECT_FALSE(linkServerRunsHere());
  x11.key(box, XK_Return);
  EXPECT_EQ(workbench.waitForExit(30000), 0) << readTextFile(output / "QVView.out");
  EXPECT_FALSE(linkServerRunsHere());
  EXPECT_FALSE(linkServerLogExists());
}

// The same desktop a user has: openbox decorates and places the windows.
struct workbenchDesktop_t : workbenchOwnDisplay_t {
  void SetUp() override {
    workbenchOwnDisplay_t::SetUp();
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(startDisplay("127.0.81.3", {}, true));
    startLinkServer();
  }

  // The view's place on the screen: the area its white background fills in the main window,
  // looked at while no panel lies over it. Its top is the first row that is mostly white, its
  // left and right the white run of that row, its bottom the last white pixel of the column at
  // its right edge (the status bar is not white).
  XRectangle viewOnScreen(Window frame) {
    int width = 0;
    int height = 0;
    const std::vector<unsigned int> shown = x11.pixels(frame, width, height);
    const auto white = [&](int x, int y) { return shown[size_t(y) * size_t(width) + size_t(x)] == 0xFFFFFFu; };
    for (int top = 0; top < height; ++top) {
      int count = 0;
      for (int x = 0; x < width; ++x) count += white(x, top) ? 1 : 0;
      if (count <= width / 2) continue;
      int left = 0;
      while (!white(left, top)) ++left;
      int right = width;
      while (!white(right - 1, top)) --right;
      int bottom = height;
      while (bottom > top && !white(right - 2, bottom - 1)) --bottom;
      const XRectangle client = x11.onScreen(frame);
      return XRectangle{short(client.x + left), short(client.y + top), (unsigned short)(right - left),
                        (unsigned short)(bottom - top)};
    }
    return XRectangle{};
  }

  // The panel of that title once it is on the screen, framed by the window manager: its
  // frame's place once it has its top-left corner at the point, or where it stays; nothing when
  // it does not show.
  XRectangle panelShown(const std::string& title, int x, int y) {
    const Window panel = waitForWindow(title, 20000);
    if (panel == 0) return XRectangle{};
    XRectangle frame{};
    waitUntil([&] {
      frame = x11.frameOnScreen(panel);
      return frame.width > x11.onScreen(panel).width && frame.x == x && frame.y == y;
    }, 10000);
    return frame;
  }

  // The panel of that title shows, with its frame at the view's top-left corner and inside the
  // view; the screen goes to the picture of that name.
  void expectPanelAtTheViewsCorner(const std::string& title, const XRectangle& view, Window frame,
                                   const std::string& picture) {
    const XRectangle panel = panelShown(title, view.x, view.y);
    saveScreenPicture(x11, frame, picture);
    std::cout << "view " << placeText(view) << ", " << title << " panel " << placeText(panel) << "\n";
    EXPECT_TRUE(inside(panel, view)) << title << ": view " << placeText(view) << ", panel " << placeText(panel);
    EXPECT_EQ(panel.x, view.x) << title;
    EXPECT_EQ(panel.y, view.y) << title;
  }

  std::filesystem::path stl(const std::string& name) { return job("stl_bar_standing_upright.stl", name); }

  // Alt+F4 on the keyboard while the window is the active one: the window manager closes it.
  void altF4On(Window window) {
    ASSERT_TRUE(waitUntil([&] {
      x11.activate(window);
      return waitUntil([&] { return x11.activeWindow() == window; }, 2000);
    }, 30000)) << "the window did not become the active one";
    pressOnKeyboard(display.name(), {XK_Alt_L, XK_F4});
  }

  // The window closed as a person closes it: the window manager's close button (the request its
  // button makes), its close key, or the workbench's own File > Exit.
  void closeAsAPerson(Window window, closing_t way) {
    switch (way) {
      case closing_t::closeButton:
        x11.closeThroughWindowManager(window);
        break;
      case closing_t::altF4:
        altF4On(window);
        break;
      case closing_t::fileExit: {
        const Window menu = openMenu(window, XK_f);
        ASSERT_NE(menu, 0u) << "no File menu";
        x11.key(menu, XK_x);
        break;
      }
    }
  }

  // The view's place once the window has drawn it, with no panel over it yet.
  XRectangle viewOnceDrawn(Window frame) {
    XRectangle view{};
    waitUntil([&] { return (view = viewOnScreen(frame)).width > 200; }, 30000);
    return view;
  }

  // The panel of the tool, shown as a person shows it: by the tool's key, or for Align Models by
  // the Move panel's "Align to Model" button with every model selected, and "Align on X" in its
  // menu. The panel, or 0 when it does not show. view: where the view lies (viewOnceDrawn).
  Window showPanel(Window frame, const toolPanel_t& tool, const XRectangle& view) {
    if (tool.key != 0) {
      x11.key(frame, tool.key);
      return waitForWindow(tool.title, 20000);
    }
    x11.key(frame, XK_a, ControlMask);
    x11.key(frame, XK_F2);
    const Window move = openAlignMenu(view);
    if (move == 0) return 0;
    // The pop-up holds the keyboard: the keys of the keyboard itself go to it.
    pressOnKeyboard(display.name(), {XK_Down});
    pressOnKeyboard(display.name(), {XK_Return});
    return waitForWindow(tool.title, 20000);
  }

  // A click on the shown Move panel's "Align to Model" button, once the panel has come to its
  // place at the view's corner (it is framed first and placed after): the panel, once the pop-up
  // menu of the button is open; 0 when it does not open.
  Window openAlignMenu(const XRectangle& view) {
    const Window move = waitForWindow("Move Model", 20000);
    if (move == 0) return 0;
    const XRectangle placed = panelShown("Move Model", view.x, view.y);
    if (placed.x != view.x || placed.y != view.y) return 0;
    // The button is the panel's last control, across its bottom.
    const XRectangle client = x11.onScreen(move);
    clickOnScreen(display.name(), client.x + client.width / 2, client.y + client.height - 18);
    return waitUntil([&] { return x11.findPopup(workbench.pid()) != 0; }, 20000) ? move : 0;
  }

  // The window manager holds the workbench's main window as the active one, so that the keys of
  // the keyboard go to it.
  bool makeActive(Window frame) {
    return waitUntil([&] {
      x11.activate(frame);
      return waitUntil([&] { return x11.activeWindow() == frame; }, 2000);
    }, 30000);
  }

  // The window is a tool bar of its main window: that type alone, and the window manager lets a
  // person close it but not minimise, maximise, resize or fill the screen with it.
  void expectToolBarWindow(Window panel, const std::string& what) {
    std::vector<std::string> actions;
    EXPECT_TRUE(waitUntil([&] { return holds(actions = x11.allowedActions(panel), "_NET_WM_ACTION_CLOSE"); }, 10000))
        << what << ": " << joined(actions);
    for (const char* refused : {"_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT",
                                "_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_FULLSCREEN"})
      EXPECT_FALSE(holds(actions, refused)) << what << ": " << refused << " among " << joined(actions);
    EXPECT_EQ(x11.atomNames(panel, "_NET_WM_WINDOW_TYPE"), std::vector<std::string>{"_NET_WM_WINDOW_TYPE_TOOLBAR"}) << what;
  }

  // The main window's bars as they are on the screen: every pixel of the window above the view's
  // bottom but the view's own (the menu bar, the tool bars, the functions bar beside the view).
  std::vector<unsigned int> barsOf(Window frame, const XRectangle& view) {
    int width = 0;
    int height = 0;
    const std::vector<unsigned int> shown = x11.pixels(frame, width, height);
    const XRectangle client = x11.onScreen(frame);
    const int viewLeft = view.x - client.x;
    const int viewTop = view.y - client.y;
    const int viewBottom = std::min(height, viewTop + int(view.height));
    std::vector<unsigned int> bars;
    for (int y = 0; y < viewBottom; ++y)
      for (int x = 0; x < width; ++x)
        if (y < viewTop || x < viewLeft || x >= viewLeft + int(view.width)) bars.push_back(shown[size_t(y) * size_t(width) + size_t(x)]);
    return bars;
  }

  // The bars once the workbench has drawn them: the same on two looks in a row.
  std::vector<unsigned int> steadyBars(Window frame, const XRectangle& view) {
    std::vector<unsigned int> last = barsOf(frame, view);
    waitUntil([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      std::vector<unsigned int> now = barsOf(frame, view);
      const bool same = now == last;
      last = std::move(now);
      return same;
    }, 20000);
    return last;
  }

  // The workbench has ended by itself, within the time, leaving the link server running.
  void expectEnded(const std::string& what) {
    const int exitCode = workbench.waitForExit(60000);
    EXPECT_EQ(exitCode, 0) << what << ": the workbench still shows " << joined(x11.shownTitles(workbench.pid()))
                           << "\n" << readTextFile(output / "QVView.out");
    if (exitCode != 0) workbench.stop();
    EXPECT_TRUE(linkServer.isRunning()) << what;
  }

  // The ZS viewer of the file, shown as the service commands show it: File > Open of a ZS file.
  Window openZsViewer(Window frame, const std::filesystem::path& zs) {
    showServiceCommands(frame);
    x11.key(frame, XK_o, ControlMask);
    const Window chooser = waitForWindow("Open", 30000);
    if (chooser == 0) return 0;
    x11.type(chooser, zs.string());
    x11.key(chooser, XK_Return);
    return waitForWindow("ZS Viewer", 30000);
  }

  // The ZS viewer of the file, shown as the user showed it: the service keys, Tools > View
  // ZS File and the file typed into its chooser.
  Window viewZsFile(Window frame, const std::filesystem::path& zs) {
    const Window chooser = openViewZsFile(frame);
    if (chooser == 0) return 0;
    x11.type(chooser, zs.string());
    x11.key(chooser, XK_Return);
    return waitForWindow("ZS Viewer", 30000);
  }

  // Pixels of the view that are the ZS viewer's green (the paths of tool 6).
  int greenPixelsOf(Window frame, const XRectangle& view) {
    int width = 0;
    int height = 0;
    const std::vector<unsigned int> shown = x11.pixels(frame, width, height);
    const XRectangle client = x11.onScreen(frame);
    int count = 0;
    for (int y = std::max(0, view.y - client.y); y < std::min(height, view.y - client.y + int(view.height)); ++y) {
      for (int x = std::max(0, view.x - client.x); x < std::min(width, view.x - client.x + int(view.width)); ++x) {
        const unsigned int p = shown[size_t(y) * size_t(width) + size_t(x)];
        if (((p >> 16) & 0xFF) < 0x40 && ((p >> 8) & 0xFF) > 0xC0 && (p & 0xFF) < 0x40) ++count;
      }
    }
    return count;
  }

  // The pure white areas of a shown panel on the screen, in reading order: its edit fields (wide)
  // and the boxes of its radio buttons and check boxes (small). Empty until it is drawn.
  std::vector<XRectangle> whiteAreasOf(Window panel) {
    int width = 0;
    int height = 0;
    const std::vector<unsigned int> shown = x11.pixels(panel, width, height);
    const XRectangle client = x11.onScreen(panel);
    std::vector<char> seen(shown.size(), 0);
    std::vector<XRectangle> areas;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const size_t start = size_t(y) * size_t(width) + size_t(x);
        if (seen[start] || shown[start] != 0xFFFFFFu) continue;
        int left = x, right = x, top = y, bottom = y;
        std::vector<size_t> todo{start};
        seen[start] = 1;
        while (!todo.empty()) {
          const size_t at = todo.back();
          todo.pop_back();
          const int ax = int(at % size_t(width));
          const int ay = int(at / size_t(width));
          left = std::min(left, ax), right = std::max(right, ax), top = std::min(top, ay), bottom = std::max(bottom, ay);
          for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
            const int nx = ax + dx;
            const int ny = ay + dy;
            if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
            const size_t next = size_t(ny) * size_t(width) + size_t(nx);
            if (seen[next] || shown[next] != 0xFFFFFFu) continue;
            seen[next] = 1;
            todo.push_back(next);
          }
        }
        areas.push_back(XRectangle{short(client.x + left), short(client.y + top), (unsigned short)(right - left + 1),
                                   (unsigned short)(bottom - top + 1)});
      }
    }
    std::sort(areas.begin(), areas.end(), [](const XRectangle& a, const XRectangle& b) {
      return a.y != b.y ? a.y < b.y : a.x < b.x;
    });
    return areas;
  }

  // The panel's edit field of that number (0: the first) or, small, the box of its radio button or
  // check box of that number; nothing when the drawn panel has none.
  XRectangle controlOf(Window panel, bool field, size_t number) {
    XRectangle found{};
    waitUntil([&] {
      size_t count = 0;
      for (const XRectangle& area : whiteAreasOf(panel)) {
        const bool wide = area.width >= 40 && area.height >= 12 && area.height <= 40;
        const bool small = area.width >= 5 && area.width <= 20 && area.height >= 5 && area.height <= 20;
        if ((field ? wide : small) && count++ == number) {
          found = area;
          return true;
        }
      }
      return false;
    }, 20000);
    return found;
  }

  // A click at that point of the panel, as a person's: the window manager makes the panel the
  // active window. A click that came while the panel was still being placed is made again.
  bool clickInPanel(Window panel, int x, int y) {
    return waitUntil([&] {
      clickOnScreen(display.name(), x, y);
      return waitUntil([&] { return x11.activeWindow() == panel; }, 3000);
    }, 30000);
  }

  // The functions bar's Select button, the first of the bar beside the view: the box around the
  // dark pixels of its arrow, the first below the view's top in the bar's columns.
  XRectangle selectButtonOf(Window frame, const XRectangle& view) {
    int width = 0;
    int height = 0;
    const std::vector<unsigned int> shown = x11.pixels(frame, width, height);
    const XRectangle client = x11.onScreen(frame);
    const auto dark = [&](int x, int y) {
      const unsigned int p = shown[size_t(y) * size_t(width) + size_t(x)];
      return ((p >> 16) & 0xFF) < 0x40 && ((p >> 8) & 0xFF) < 0x40 && (p & 0xFF) < 0x40;
    };
    const int barRight = std::min(width, view.x - client.x);
    int top = -1, bottom = -1, left = width, right = -1;
    for (int y = std::max(0, view.y - client.y); y < height && (top < 0 || y < top + 30); ++y) {
      for (int x = 0; x < barRight; ++x) {
        if (!dark(x, y)) continue;
        if (top < 0) top = y;
        bottom = y, left = std::min(left, x), right = std::max(right, x);
      }
    }
    if (top < 0) return XRectangle{};
    return XRectangle{short(client.x + left), short(client.y + top), (unsigned short)(right - left + 1),
                      (unsigned short)(bottom - top + 1)};
  }

  // The titles of the workbench's windows on the screen but its main window's (whose title
  // changes with the document's state).
  std::vector<std::string> shownBesideTheMainWindow() {
    std::vector<std::string> shown;
    for (const std::string& title : x11.shownTitles(workbench.pid()))
      if (title.size() < 9 || title.compare(title.size() - 9, 9, " - QVview") != 0) shown.push_back(title);
    std::sort(shown.begin(), shown.end());
    return shown;
  }

  // Only these panels of the workbench are on the screen beside its main window, the main window
  // holds the keyboard (the window manager's activation), and so it stays over a few looks.
  bool onlyShown(Window frame, const std::vector<std::string>& panels) {
    std::vector<std::string> wanted = panels;
    std::sort(wanted.begin(), wanted.end());
    const auto holdsNow = [&] { return shownBesideTheMainWindow() == wanted && x11.activeWindow() == frame; };
    int steady = 0;
    return waitUntil([&] {
      steady = holdsNow() ? steady + 1 : 0;
      if (steady < 3) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return steady >= 3;
    }, 20000);
  }

  // Each road out of the tool's panel, with the keyboard where the road puts it: the tool's panel
  // shown, the keyboard taken into it, then a key or the functions bar's Select button. After
  // each, the main window holds the keyboard and only the panel of the tool now chosen shows:
  // none for Select, which the tool's key starting it again on the next road confirms.
  struct panelRoad_t {
    std::string name;
    std::function<bool(Window panel)> takeKeyboard;
    KeySym key;  // 0: a click on the functions bar's Select button
    const char* nextPanel;  // the panel the key shows; none: back to Select
  };
  void walkRoadsOutOf(const toolPanel_t& tool, const std::vector<panelRoad_t>& roads) {
    const Window frame = startWorkbench({job("cube_10mm.qvm", "cube.qvm").string()}, "cube.qvm - QVview");
    ASSERT_NE(frame, 0u) << x11.titles();
    const XRectangle view = viewOnceDrawn(frame);
    ASSERT_GT(view.width, 200);
    const XRectangle select = selectButtonOf(frame, view);
    ASSERT_GT(select.width, 5) << "no Select button beside the view";
    bool pictured = false;
    for (const panelRoad_t& road : roads) {
      const std::string what = tool.title + std::string(", ") + road.name;
      ASSERT_TRUE(makeActive(frame)) << what;
      const Window panel = showPanel(frame, tool, view);
      ASSERT_NE(panel, 0u) << what << ": the panel does not show; " << joined(x11.shownTitles(workbench.pid()));
      ASSERT_EQ(panelShown(tool.title, view.x, view.y).x, view.x) << what << ": the panel was not placed";
      ASSERT_TRUE(road.takeKeyboard(panel)) << what << ": the panel did not take the keyboard";
      if (!pictured) {
        std::string picture = std::string("workbench-desktop-keyboard-in-") + tool.title;
        std::replace(picture.begin(), picture.end(), ' ', '-');
        saveScreenPicture(x11, frame, picture);
      }
      pictured = true;
      if (road.key != 0)
        pressOnKeyboard(display.name(), {road.key});
      else
        clickOnScreen(display.name(), select.x + select.width / 2, select.y + select.height / 2);
      std::vector<std::string> expected;
      if (road.nextPanel != nullptr) expected.push_back(road.nextPanel);
      EXPECT_TRUE(onlyShown(frame, expected)) << what << ": shown beside the main window: "
                                              << joined(shownBesideTheMainWindow()) << "; expected: " << joined(expected);
      if (road.nextPanel != nullptr) {
        x11.key(frame, XK_Escape);
        ASSERT_TRUE(onlyShown(frame, {})) << what << ": Escape in the view left " << joined(shownBesideTheMainWindow());
      }
    }
    // The last road too left the tool Select: the tool starts again.
    ASSERT_TRUE(makeActive(frame));
    EXPECT_NE(showPanel(frame, tool, view), 0u) << "the tool did not start again";
  }

  // A click into the panel's edit field of that number, the keyboard's then.
  std::function<bool(Window)> intoField(size_t number) {
    return [this, number](Window panel) {
      const XRectangle field = controlOf(panel, true, number);
      return field.width > 0 && clickInPanel(panel, field.x + field.width / 2, field.y + field.height / 2);
    };
  }
  // A click on the panel's radio button (or check box) of that number, the keyboard's then.
  std::function<bool(Window)> ontoBox(size_t number) {
    return [this, number](Window panel) {
      const XRectangle box = controlOf(panel, false, number);
      return box.width > 0 && clickInPanel(panel, box.x + box.width / 2, box.y + box.height / 2);
    };
  }
};

// Each way of closing, each with another tool panel open: the panel does not keep the program.
TEST_F(workbenchDesktop_t, closingTheMainWindowEndsTheWorkbenchWhateverToolPanelIsOpen) {
  const std::filesystem::path cube = job("cube_10mm.qvm", "cube.qvm");
  const std::pair<KeySym, std::string> panels[] = {{XK_F2, "Move Model"}, {XK_F3, "Rotate Model"}, {XK_F4, "Scale Model"}};
  for (size_t i = 0; i < std::size(kClosingWays); ++i) {
    const closingWay_t& closing = kClosingWays[i];
    const auto& [key, title] = panels[i];
    const Window frame = startWorkbench({cube.string()}, "cube.qvm - QVview");
    ASSERT_NE(frame, 0u) << closing.name << ": " << x11.titles();
    x11.key(frame, key);
    ASSERT_NE(waitForWindow(title, 20000), 0u) << closing.name << ": no " << title << " panel";
    ASSERT_NO_FATAL_FAILURE(closeAsAPerson(frame, closing.way)) << closing.name;
    expectEnded(closing.name + std::string(" with the ") + title + " panel open");
  }
}

TEST_F(workbenchDesktop_t, closingTheMainWindowEndsTheWorkbenchWithTheZsViewerOpen) {
  const std::filesystem::path zs = slicedCube();
  ASSERT_FALSE(zs.empty()) << serverSlicerLog();
  for (const closingWay_t& closing : kClosingWays) {
    const Window frame = startWorkbench({}, "Untitled - QVview");
    ASSERT_NE(frame, 0u) << closing.name << ": " << x11.titles();
    const Window viewer = openZsViewer(frame, zs);
    ASSERT_NE(viewer, 0u) << closing.name << ": no ZS viewer; " << x11.titles();
    if (closing.way == closing_t::closeButton) saveScreenPicture(x11, frame, "workbench-desktop-zs-viewer");
    ASSERT_NO_FATAL_FAILURE(closeAsAPerson(frame, closing.way)) << closing.name;
    expectEnded(closing.name + std::string(" with the ZS viewer open"));
  }
}

// A panel is a tool window of the main window, the same every time it shows: the window manager
// offers no minimising or maximising of its own, and closing it ends its tool as the tool's key
// does. Closed by its own button or key, it comes back as it came, and the workbench draws on.
TEST_F(workbenchDesktop_t, aToolPanelsOwnCloseEndsItsToolAndItComesBackAsItCame) {
  const Window frame = startWorkbench({job("cube_10mm.qvm", "cube.qvm").string()}, "cube.qvm - QVview");
  ASSERT_NE(frame, 0u) << x11.titles();
  const XRectangle view = viewOnceDrawn(frame);
  ASSERT_GT(view.width, 200);
  const std::pair<const char*, closing_t> ways[] = {{"the close button", closing_t::closeButton}, {"Alt+F4", closing_t::altF4}};
  bool pictured = false;
  for (const toolPanel_t& tool : kToolPanels) {
    Window panel = showPanel(frame, tool, view);
    ASSERT_NE(panel, 0u) << tool.title << ": " << x11.titles();
    expectToolBarWindow(panel, tool.title + std::string(", first shown"));
    if (!pictured) saveScreenPicture(x11, frame, "workbench-desktop-panel-window");
    pictured = true;
    for (const auto& [name, way] : ways) {
      const std::string what = tool.title + std::string(" closed by ") + name;
      ASSERT_NO_FATAL_FAILURE(closeAsAPerson(panel, way)) << what;
      EXPECT_TRUE(waitUntil([&] { return gone(panel); }, 20000)) << what << ": the panel stays";
      EXPECT_TRUE(workbench.isRunning()) << what;
      EXPECT_NE(x11.onScreen(frame).width, 0) << what << ": the main window went";
      // The tool has ended: its key starts it again, where it would end it.
      panel = showPanel(frame, tool, view);
      ASSERT_NE(panel, 0u) << what << ": the tool did not start again";
      expectToolBarWindow(panel, what + ", shown again");
    }
    x11.key(frame, XK_Escape);
    EXPECT_TRUE(waitUntil([&] { return gone(panel); }, 20000)) << tool.title << ": Escape left the panel";
  }
  EXPECT_EQ(openGlWarnings(readTextFile(output / "QVView.out")), std::vector<std::string>{});
}

// A panel's own close leaves the main window drawing as before: its bars follow the tool, and
// nothing of a window that was over them stays painted there.
TEST_F(workbenchDesktop_t, theWorkbenchDrawsItsBarsAfterAPanelsOwnClose) {
  const Window frame = startWorkbench({job("cube_10mm.qvm", "cube.qvm").string()}, "cube.qvm - QVview");
  ASSERT_NE(frame, 0u) << x11.titles();
  const XRectangle view = viewOnceDrawn(frame);
  ASSERT_GT(view.width, 200);
  // The bars as each tool shows them, before any panel was closed.
  const std::vector<unsigned int> selecting = steadyBars(frame, view);
  x11.key(frame, XK_F2);
  ASSERT_NE(waitForWindow("Move Model", 20000), 0u);
  const std::vector<unsigned int> moving = steadyBars(frame, view);
  ASSERT_NE(moving, selecting) << "the functions bar shows no tool";
  x11.key(frame, XK_F2);
  ASSERT_TRUE(waitUntil([&] { return barsOf(frame, view) == selecting; }, 20000));

  for (const closing_t way : {closing_t::closeButton, closing_t::altF4}) {
    const std::string what = way == closing_t::closeButton ? "the close button" : "Alt+F4";
    // Tools > Rotate Model: the menu lay over the bars.
    const Window menu = openToolsMenu(frame);
    ASSERT_NE(menu, 0u) << what;
    x11.key(menu, XK_o);
    const Window panel = waitForWindow("Rotate Model", 20000);
    ASSERT_NE(panel, 0u) << what;
    ASSERT_NO_FATAL_FAILURE(closeAsAPerson(panel, way)) << what;
    ASSERT_TRUE(waitUntil([&] { return gone(panel); }, 20000)) << what;
    EXPECT_TRUE(waitUntil([&] { return barsOf(frame, view) == selecting; }, 20000))
        << what << ": the bars after the close are not those of Select";
    saveScreenPicture(x11, frame, "workbench-desktop-after-panel-close");
    x11.key(frame, XK_F2);
    ASSERT_NE(waitForWindow("Move Model", 20000), 0u) << what;
    EXPECT_TRUE(waitUntil([&] { return barsOf(frame, view) == moving; }, 20000))
        << what << ": the bars do not follow the tool to Move";
    x11.key(frame, XK_F2);
    EXPECT_TRUE(waitUntil([&] { return barsOf(frame, view) == selecting; }, 20000))
        << what << ": the bars do not follow the tool back to Select";
  }
  EXPECT_EQ(openGlWarnings(readTextFile(output / "QVView.out")), std::vector<std::string>{});
}

// The ZS viewer closed by its own button or key leaves the main window drawing as before: a menu
// opened over the bars leaves nothing behind.
TEST_F(workbenchDesktop_t, theWorkbenchDrawsItsBarsAfterTheZsViewersOwnClose) {
  const std::filesystem::path zs = slicedCube();
  ASSERT_FALSE(zs.empty()) << serverSlicerLog();
  for (const closing_t way : {closing_t::closeButton, closing_t::altF4}) {
    const std::string what = way == closing_t::closeButton ? "the close button" : "Alt+F4";
    const Window frame = startWorkbench({}, "Untitled - QVview");
    ASSERT_NE(frame, 0u) << what << ": " << x11.titles();
    const XRectangle view = viewOnceDrawn(frame);
    ASSERT_GT(view.width, 200) << what;
    const Window viewer = openZsViewer(frame, zs);
    ASSERT_NE(viewer, 0u) << what << ": no ZS viewer; " << x11.titles();
    const std::vector<unsigned int> before = steadyBars(frame, view);
    ASSERT_NO_FATAL_FAILURE(closeAsAPerson(viewer, way)) << what;
    ASSERT_TRUE(waitUntil([&] { return gone(viewer); }, 20000)) << what;
    EXPECT_TRUE(waitUntil([&] { return barsOf(frame, view) == before; }, 20000)) << what;
    const Window menu = openToolsMenu(frame);
    ASSERT_NE(menu, 0u) << what;
    x11.key(menu, XK_Escape);
    ASSERT_TRUE(waitUntil([&] { return gone(menu); }, 20000)) << what;
    // The menu bar holds the keyboard on its Tools item, shown highlighted; a second Escape
    // gives the keyboard back to the view.
    EXPECT_TRUE(waitUntil([&] { return barsOf(frame, view) != before; }, 20000))
        << what << ": the menu bar does not show that it holds the keyboard";
    x11.key(frame, XK_Escape);
    EXPECT_TRUE(waitUntil([&] { return barsOf(frame, view) == before; }, 20000))
        << what << ": the Tools menu stays painted over the bars";
    EXPECT_EQ(openGlWarnings(readTextFile(output / "QVView.out")), std::vector<std::string>{}) << what;
    workbench.stop();
  }
}

// A ZS file shown by View ZS File: its panel belongs to no tool and stays on the screen by every
// road of the tools while the workbench is the active window (Escape in the view, a click into the
// view and Escape, the model tools' keys, which do nothing here, the functions bar's Select button,
// Escape with the keyboard in the panel's layer field), and its arrows still step the layer. It
// goes with its file: File > New leaves no panel.
TEST_F(workbenchDesktop_t, theZsViewersPanelStaysWithItsFileByEveryRoadOfTheTools) {
  // Layer 1: a green strip filling a square of the table; layer 2, where the viewer opens: a
  // small black square.
  const std::filesystem::path zs = job("zs_build_small_box_rectangular_strip.zs", "strip.zs");
  const Window frame = startWorkbench({}, "Untitled - QVview");
  ASSERT_NE(frame, 0u) << x11.titles();
  const XRectangle view = viewOnceDrawn(frame);
  ASSERT_GT(view.width, 200);
  const XRectangle select = selectButtonOf(frame, view);
  ASSERT_GT(select.width, 5) << "no Select button beside the view";
  const Window viewer = viewZsFile(frame, zs);
  ASSERT_NE(viewer, 0u) << "no ZS viewer; " << joined(x11.shownTitles(workbench.pid()));
  ASSERT_EQ(panelShown("ZS Viewer", view.x, view.y).x, view.x) << "the panel was not placed";
  // The strip is thousands of green pixels; the table's Y axis, green too, a few hundred at most.
  const auto firstLayerShown = [&] { return greenPixelsOf(frame, view) > 1500; };
  const auto secondLayerShown = [&] { return greenPixelsOf(frame, view) < 500; };
  ASSERT_TRUE(waitUntil(secondLayerShown, 20000)) << "the viewer did not open on the second layer";
  // The layer field, and its arrows right of it: up in its top half, down in its bottom half.
  const XRectangle field = controlOf(viewer, true, 0);
  ASSERT_GT(field.width, 0) << "no layer field";
  const int arrowsX = field.x + field.width + 12;
  const int fieldMiddle = field.y + field.height / 2;

  // The panel's own window on the screen at the view's corner, the main window holding the
  // keyboard, and so it stays; then its arrows step the layer down to the strip and up again.
  const auto expectPanelStaysAndSteps = [&](const std::string& what, const std::string& picture = "") {
    ASSERT_TRUE(onlyShown(frame, {"ZS Viewer"})) << what << ": shown beside the main window: "
                                                 << joined(shownBesideTheMainWindow());
    const XRectangle panel = x11.frameOnScreen(viewer);
    EXPECT_TRUE(panel.x == view.x && panel.y == view.y) << what << ": the panel's own window is at " << placeText(panel);
    ASSERT_TRUE(clickInPanel(viewer, arrowsX, fieldMiddle + 5)) << what;
    EXPECT_TRUE(waitUntil(firstLayerShown, 20000))
        << what << ": the down arrow did not show the first layer";
    if (!picture.empty()) saveScreenPicture(x11, frame, picture);
    clickOnScreen(display.name(), arrowsX, fieldMiddle - 5);
    EXPECT_TRUE(waitUntil(secondLayerShown, 20000))
        << what << ": the up arrow did not show the second layer again";
  };
  expectPanelStaysAndSteps("View ZS File", "workbench-desktop-zs-viewer-first-layer");

  struct road_t {
    const char* name;
    std::function<bool()> take;
  };
  const road_t roads[] = {
      {"Escape in the view", [&] {
         if (!makeActive(frame)) return false;
         pressOnKeyboard(display.name(), {XK_Escape});
         return true;
       }},
      {"a click into the view, Escape", [&] {
         // Right of the panel, where the view holds nothing.
         clickOnScreen(display.name(), view.x + view.width - 40, view.y + view.height / 2);
         if (!waitUntil([&] { return x11.activeWindow() == frame; }, 20000)) return false;
         pressOnKeyboard(display.name(), {XK_Escape});
         return true;
       }},
      {"F2", [&] {
         if (!makeActive(frame)) return false;
         pressOnKeyboard(display.name(), {XK_F2});
         return true;
       }},
      {"F3", [&] {
         if (!makeActive(frame)) return false;
         pressOnKeyboard(display.name(), {XK_F3});
         return true;
       }},
      {"the functions bar's Select button", [&] {
         clickOnScreen(display.name(), select.x + select.width / 2, select.y + select.height / 2);
         return true;
       }},
      {"Escape with the keyboard in the layer field", [&] {
         // The keyboard is in the field once a layer typed there shows.
         if (!waitUntil([&] {
               if (!clickInPanel(viewer, field.x + field.width / 2, fieldMiddle)) return false;
               for (const KeySym key : {XK_End, XK_BackSpace, XK_1}) pressOnKeyboard(display.name(), {key});
               return waitUntil(firstLayerShown, 3000);
             }, 30000))
           return false;
         pressOnKeyboard(display.name(), {XK_Escape});
         return true;
       }},
  };
  bool pictured = false;
  for (const road_t& road : roads) {
    EXPECT_TRUE(road.take()) << road.name;
    if (!pictured) saveScreenPicture(x11, frame, "workbench-desktop-zs-viewer-stays");
    pictured = true;
    if (!HasFailure()) expectPanelStaysAndSteps(road.name);
    // A panel gone is gone for the roads after this one too.
    if (HasFailure()) break;
  }

  // File > New: the panel goes with its file (a question about the document answered No).
  ASSERT_TRUE(makeActive(frame));
  x11.key(frame, XK_n, ControlMask);
  EXPECT_TRUE(waitUntil([&] {
    if (const Window question = x11.find("QVview", workbench.pid()); question != 0 && !gone(question))
      x11.key(question, XK_n);
    return x11.find("Untitled - QVview", workbench.pid()) == frame;
  }, 30000)) << x11.titles();
  EXPECT_TRUE(onlyShown(frame, {})) << "File > New left " << joined(shownBesideTheMainWindow());
  EXPECT_TRUE(gone(viewer));
  saveScreenPicture(x11, frame, "workbench-desktop-zs-viewer-gone-with-new");
  if (HasFailure()) std::cout << "The workbench's output:\n" << readTextFile(output / "QVView.out");
}

// A tool's key pressed while a panel is the active window does what it does in the view: the
// panel goes and the new tool's panel comes.
TEST_F(workbenchDesktop_t, aToolsKeyInAPanelShowsTheNewToolsPanel) {
  const Window frame = startWorkbench({job("cube_10mm.qvm", "cube.qvm").string()}, "cube.qvm - QVview");
  ASSERT_NE(frame, 0u) << x11.titles();
  const XRectangle view = viewOnceDrawn(frame);
  ASSERT_GT(view.width, 200);
  const toolPanel_t* keyed[] = {&kToolPanels[0], &kToolPanels[1], &kToolPanels[2]};
  for (const toolPanel_t* from : keyed) {
    for (const toolPanel_t* to : keyed) {
      if (from == to) continue;
      const std::string what = std::string(from->title) + " to " + to->title;
      const Window panel = showPanel(frame, *from, view);
      ASSERT_NE(panel, 0u) << what;
      // A click on the panel's title makes it the active window, as a person's does. The title is
      // looked for once the window manager has framed the panel; a click that came while the
      // panel was still being placed is made again.
      ASSERT_TRUE(waitUntil([&] {
        const XRectangle framed = x11.frameOnScreen(panel);
        const XRectangle client = x11.onScreen(panel);
        if (framed.height <= client.height) return false;
        clickOnScreen(display.name(), client.x + client.width / 2, framed.y + (client.y - framed.y) / 2);
        return waitUntil([&] { return x11.activeWindow() == panel; }, 3000);
      }, 30000)) << what << ": the panel is not active";
      pressOnKeyboard(display.name(), {to->key});
      EXPECT_NE(waitForWindow(to->title, 20000), 0u) << what << ": no " << to->title << " panel; "
                                                      << joined(x11.shownTitles(workbench.pid()));
      EXPECT_TRUE(waitUntil([&] { return gone(panel); }, 20000)) << what << ": the first panel stays";
      // Back to Select for the next pair.
      x11.key(frame, XK_Escape);
      ASSERT_TRUE(waitUntil([&] { return x11.shownTitles(workbench.pid()).size() == 1; }, 20000))
          << what << ": " << joined(x11.shownTitles(workbench.pid()));
    }
  }
}

// The keyboard somewhere in the workbench but the view: the menu bar, which keeps it after a menu
// was left by Escape; the Build Model button, which Tab gives it to; the Move panel, whose
// "Align to Model" pop-up was left by Escape. A tool's key still shows the tool's panel, and
// gives the keyboard back to the view: Escape there ends the tool and its panel goes.
TEST_F(workbenchDesktop_t, aToolChosenWithTheKeyboardAwayFromTheViewShowsItsPanel) {
  const Window frame = startWorkbench({job("cube_10mm.qvm", "cube.qvm").string()}, "cube.qvm - QVview");
  ASSERT_NE(frame, 0u) << x11.titles();
  const XRectangle view = viewOnceDrawn(frame);
  ASSERT_GT(view.width, 200);
  const auto menuLeftByEscape = [&](KeySym letter) {
    return [this, letter] {
      pressOnKeyboard(display.name(), {XK_Alt_L, letter});
      if (!waitUntil([&] { return x11.findPopup(workbench.pid()) != 0; }, 20000)) return false;
      pressOnKeyboard(display.name(), {XK_Escape});
      return waitUntil([&] { return x11.findPopup(workbench.pid()) == 0; }, 20000);
    };
  };
  struct road_t {
    const char* name;
    std::function<bool()> leaveTheView;
  };
  const road_t roads[] = {
      {"the File menu left by Escape", menuLeftByEscape(XK_f)},
      {"the Edit menu left by Escape", menuLeftByEscape(XK_e)},
      {"the View menu left by Escape", menuLeftByEscape(XK_v)},
      {"the Tools menu left by Escape", menuLeftByEscape(XK_t)},
      {"Tab", [&] {
         pressOnKeyboard(display.name(), {XK_Tab});
         return true;
       }},
      {"the Align to Model pop-up left by Escape", [&] {
         pressOnKeyboard(display.name(), {XK_F2});
         if (openAlignMenu(view) == 0) return false;
         pressOnKeyboard(display.name(), {XK_Escape});
         return waitUntil([&] { return x11.findPopup(workbench.pid()) == 0; }, 20000);
       }},
  };
  for (size_t i = 0; i < std::size(roads); ++i) {
    const road_t& road = roads[i];
    // The Move panel is where the last road leaves the keyboard: the next tool is another.
    const toolPanel_t& tool = kToolPanels[1 + i % 3];
    const std::string what = road.name + std::string(", then ") + tool.title;
    ASSERT_TRUE(makeActive(frame)) << what;
    ASSERT_TRUE(road.leaveTheView()) << what;
    pressOnKeyboard(display.name(), {tool.key});
    const Window panel = waitForWindow(tool.title, 20000);
    EXPECT_NE(panel, 0u) << what << ": the tool's panel does not show; " << joined(x11.shownTitles(workbench.pid()));
    if (i == 2) saveScreenPicture(x11, frame, "workbench-desktop-panel-after-menu");
    // The keyboard is the main window's again (the window manager follows the program's
    // activation where a panel or its pop-up had it), and there the view's.
    EXPECT_TRUE(waitUntil([&] { return x11.activeWindow() == frame; }, 20000)) << what << ": the main window is not active";
    pressOnKeyboard(display.name(), {XK_Escape});
    EXPECT_TRUE(waitUntil([&] { return x11.shownTitles(workbench.pid()).size() == 1; }, 20000))
        << what << ": Escape did not reach the view; " << joined(x11.shownTitles(workbench.pid()));
    // Back to Select for the next road, whatever the failure left.
    x11.key(frame, XK_Escape);
    ASSERT_TRUE(waitUntil([&] { return x11.shownTitles(workbench.pid()).size() == 1; }, 20000))
        << what << ": " << joined(x11.shownTitles(workbench.pid()));
  }
}

// The roads out of a tool's panel, the keyboard in it (a field, a radio button, a button, the
// panel itself): Escape, the tool's own key, the functions bar's Select button, each ending the
// tool with its panel; another tool's key leaving only that tool's panel.
TEST_F(workbenchDesktop_t, theMovePanelGoesWithItsToolByEveryRoadOutOfIt) {
  const auto onTheMoveButton = [this](Window panel) {
    // The Move button lies right below the last field, the Y field.
    const XRectangle y = controlOf(panel, true, 1);
    return y.width > 0 && clickInPanel(panel, y.x + y.width / 2, y.y + y.height + 18);
  };
  walkRoadsOutOf(kToolPanels[0], {
      {"the X field, Escape", intoField(0), XK_Escape, nullptr},
      {"the Relative radio button, F2", ontoBox(1), XK_F2, nullptr},
      {"the Move button, Escape", onTheMoveButton, XK_Escape, nullptr},
      {"the Move button, F2", onTheMoveButton, XK_F2, nullptr},
      {"the X field, the Select button", intoField(0), 0, nullptr},
      {"the Relative radio button, F3", ontoBox(1), XK_F3, "Rotate Model"},
  });
}

TEST_F(workbenchDesktop_t, theRotatePanelGoesWithItsToolByEveryRoadOutOfIt) {
  walkRoadsOutOf(kToolPanels[1], {
      {"the angle field, Escape", intoField(0), XK_Escape, nullptr},
      {"the angle field, F3", intoField(0), XK_F3, nullptr},
      {"the Y radio button, the Select button", ontoBox(1), 0, nullptr},
      {"the angle field, F4", intoField(0), XK_F4, "Scale Model"},
  });
}

TEST_F(workbenchDesktop_t, theScalePanelGoesWithItsToolByEveryRoadOutOfIt) {
  walkRoadsOutOf(kToolPanels[2], {
      {"the X field, Escape", intoField(0), XK_Escape, nullptr},
      {"the X field, F4", intoField(0), XK_F4, nullptr},
      {"the X field, the Select button", intoField(0), 0, nullptr},
      {"the X field, F2", intoField(0), XK_F2, "Move Model"},
  });
}

TEST_F(workbenchDesktop_t, theChopPanelGoesWithItsToolByEveryRoadOutOfIt) {
  walkRoadsOutOf(kToolPanels[3], {
      {"the Y radio button, Escape", ontoBox(1), XK_Escape, nullptr},
      {"the Y radio button, F7", ontoBox(1), XK_F7, nullptr},
      {"the Y radio button, the Select button", ontoBox(1), 0, nullptr},
      {"the Y radio button, F3", ontoBox(1), XK_F3, "Rotate Model"},
  });
}

TEST_F(workbenchDesktop_t, theAlignModelsPanelGoesWithItsToolByEveryRoadOutOfIt) {
  const auto intoThePanel = [this](Window panel) {
    const XRectangle client = x11.onScreen(panel);
    return clickInPanel(panel, client.x + client.width / 2, client.y + client.height / 2);
  };
  walkRoadsOutOf(kToolPanels[4], {
      {"a click in the panel, Escape", intoThePanel, XK_Escape, nullptr},
      {"a click in the panel, the Select button", intoThePanel, 0, nullptr},
      {"a click in the panel, F4", intoThePanel, XK_F4, "Scale Model"},
  });
}

// Align to Model with no model selected: the box says why and the Move tool stays, its panel
// with the keyboard once the box is closed; Escape then ends the tool and its panel goes.
TEST_F(workbenchDesktop_t, theFirstEscapeAfterTheNoSelectionBoxEndsTheMoveToolAndItsPanel) {
  const Window frame = startWorkbench({job("cube_10mm.qvm", "cube.qvm").string()}, "cube.qvm - QVview");
  ASSERT_NE(frame, 0u) << x11.titles();
  const XRectangle view = viewOnceDrawn(frame);
  ASSERT_GT(view.width, 200);
  ASSERT_TRUE(makeActive(frame));
  // The job opens with its model selected: a click beside the table selects nothing.
  clickOnScreen(display.name(), view.x + view.width - 40, view.y + 40);
  x11.key(frame, XK_F2);
  ASSERT_NE(openAlignMenu(view), 0u) << x11.titles();
  pressOnKeyboard(display.name(), {XK_Down});
  pressOnKeyboard(display.name(), {XK_Return});
  const Window box = waitForWindow("QVview", 20000);
  ASSERT_NE(box, 0u) << joined(x11.shownTitles(workbench.pid()));
  EXPECT_TRUE(waitUntil([&] { return boxDifference(x11, box, L"You must choose a model first.", MB_ICONERROR) < 0.02; }, 30000));
  ASSERT_TRUE(waitUntil([&] { return x11.activeWindow() == box; }, 20000));
  pressOnKeyboard(display.name(), {XK_Return});
  ASSERT_TRUE(waitUntil([&] { return gone(box); }, 20000));
  const Window move = waitForWindow("Move Model", 20000);
  ASSERT_NE(move, 0u) << "the Move tool did not stay";
  // The window manager gives the keyboard back to the window the box belonged to.
  ASSERT_TRUE(waitUntil([&] { return x11.activeWindow() == move || x11.activeWindow() == frame; }, 20000));
  pressOnKeyboard(display.name(), {XK_Escape});
  EXPECT_TRUE(onlyShown(frame, {})) << joined(shownBesideTheMainWindow());
  // The Move tool has ended: its key starts it again.
  ASSERT_TRUE(makeActive(frame));
  x11.key(frame, XK_F2);
  EXPECT_NE(waitForWindow("Move Model", 20000), 0u);
}

// The workbench starts maximised; taken out of that state by a double click on its title, as a
// person does, its frame lies whole on the screen, smaller than it, so that it can be moved and
// maximised again.
TEST_F(workbenchDesktop_t, unmaximisedTheWorkbenchLiesWholeOnTheScreen) {
  const Window frame = startWorkbench({job("cube_10mm.qvm", "cube.qvm").string()}, "cube.qvm - QVview");
  ASSERT_NE(frame, 0u) << x11.titles();
  const auto maximised = [&] { return holds(x11.states(frame), "_NET_WM_STATE_MAXIMIZED_VERT"); };
  ASSERT_TRUE(waitUntil(maximised, 20000)) << joined(x11.states(frame));
  const XRectangle screen{0, 0, (unsigned short)x11.screenWidth(), (unsigned short)x11.screenHeight()};
  const auto doubleClickTitle = [&] {
    const XRectangle framed = x11.frameOnScreen(frame);
    const XRectangle client = x11.onScreen(frame);
    clickOnScreen(display.name(), framed.x + framed.width / 2, framed.y + (client.y - framed.y) / 2, 2);
  };
  doubleClickTitle();
  ASSERT_TRUE(waitUntil([&] { return !maximised(); }, 20000)) << "the double click did not un-maximise it";
  XRectangle framed{};
  EXPECT_TRUE(waitUntil([&] {
    framed = x11.frameOnScreen(frame);
    return inside(framed, screen) && framed.width < screen.width && framed.height < screen.height &&
           x11.onScreen(frame).y > framed.y;
  }, 20000)) << "frame " << placeText(framed) << ", screen " << placeText(screen);
  saveScreenPicture(x11, frame, "workbench-desktop-unmaximised");
  // Its title is there to be double-clicked again.
  doubleClickTitle();
  EXPECT_TRUE(waitUntil(maximised, 20000)) << "the title did not maximise it again";
}

TEST_F(workbenchDesktop_t, aToolsPanelOpensAtTheViewsCornerAfterAFileOpenAndFollowsTheWindow) {
  const Window started = startWorkbench({stl("first.stl").string()}, "first.stl * - QVview");
  ASSERT_NE(started, 0u) << x11.titles();
  // File > Open of another STL; the document from an STL is asked about first.
  x11.key(started, XK_o, ControlMask);
  const Window chooser = waitForWindow("Open", 30000);
  ASSERT_NE(chooser, 0u) << x11.titles();
  x11.type(chooser, stl("second.stl").string());
  x11.key(chooser, XK_Return);
  const Window question = waitForWindow("QVview", 30000);
  ASSERT_NE(question, 0u) << x11.titles();
  x11.key(question, XK_n);
  const Window frame = waitForWindow("second.stl * - QVview", 30000);
  ASSERT_NE(frame, 0u) << x11.titles();
  ASSERT_TRUE(waitUntil([&] { return x11.yellowPixels(frame) > 20; }, 30000));
  const XRectangle view = viewOnceDrawn(frame);
  ASSERT_GT(view.width, 200);
  saveScreenPicture(x11, frame, "workbench-desktop-opened");

  // F2: Move Model, without a click into the view first.
  x11.key(frame, XK_F2);
  expectPanelAtTheViewsCorner("Move Model", view, frame, "workbench-desktop-move-panel");

  // Tools > Rotate Model: the Move panel goes, the Rotate panel comes to the same corner.
  const Window menu = openToolsMenu(frame);
  ASSERT_NE(menu, 0u);
  x11.key(menu, XK_o);
  expectPanelAtTheViewsCorner("Rotate Model", view, frame, "workbench-desktop-rotate-panel");
  EXPECT_TRUE(waitUntil([&] { return gone(x11.find("Move Model", workbench.pid())); }, 10000));

  // The main window moved: the panel goes along, still at the view's corner.
  const XRectangle before = x11.onScreen(frame);
  x11.restore(frame);
  ASSERT_TRUE(waitUntil([&] {
    const std::vector<std::string> states = x11.states(frame);
    return std::find(states.begin(), states.end(), "_NET_WM_STATE_MAXIMIZED_VERT") == states.end();
  }, 10000));
  x11.place(frame, 150, 120, 1000, 800);
  XRectangle moved{};
  ASSERT_TRUE(waitUntil([&] {
    moved = x11.onScreen(frame);
    return moved.width == 1000 && !onePlace(moved, before);
  }, 20000)) << placeText(moved);
  const XRectangle viewMoved{short(view.x + moved.x - before.x), short(view.y + moved.y - before.y), 0, 0};
  XRectangle followed{};
  EXPECT_TRUE(waitUntil([&] {
    followed = x11.frameOnScreen(x11.find("Rotate Model", workbench.pid()));
    return followed.x == viewMoved.x && followed.y == viewMoved.y;
  }, 20000)) << "view's corner (" << viewMoved.x << ", " << viewMoved.y << "), panel " << placeText(followed);
  saveScreenPicture(x11, frame, "workbench-desktop-moved");
  if (HasFailure()) std::cout << "The workbench's output:\n" << readTextFile(output / "QVView.out");
}

// A user's files walked through the workbench with the keyboard's own keys: each file holds its
// own document, whole.
struct workbenchFileRoads_t : workbenchDesktop_t {
  // The keys pressed together on the keyboard once the window manager holds the window active.
  void pressIn(Window window, const std::vector<KeySym>& keys) {
    ASSERT_TRUE(makeActive(window)) << "the window did not become the active one";
    pressOnKeyboard(display.name(), keys);
  }

  // The main window once its title reads so ("name - QVview").
  Window mainWindowTitled(const std::string& title) { return waitForWindow(title + " - QVview", 30000); }

  // The window the window manager makes active after the one given, once there is one.
  Window nextActiveWindow(Window before) {
    Window now = 0;
    waitUntil([&] {
      now = x11.activeWindow();
      return now != 0 && now != before && x11.onScreen(now).width > 0;
    }, 30000);
    return now != before ? now : 0;
  }

  // The workbench's box (titled "QVview") once it is the active window.
  Window activeBox() {
    Window box = 0;
    waitUntil([&] { return (box = waitForWindow("QVview", 0)) != 0 && x11.activeWindow() == box; }, 30000);
    return box;
  }

  // Every model deleted with the keyboard: Ctrl+A, Del. The main window once its title has the "*".
  Window deleteEveryModel(Window frame, const std::string& title) {
    pressIn(frame, {XK_Control_L, XK_a});
    pressIn(frame, {XK_Delete});
    return mainWindowTitled(title + " *");
  }

  // File > Open (Ctrl+O) of the file, typed into the chooser.
  void openWithTheChooser(Window frame, const std::filesystem::path& file) {
    pressIn(frame, {XK_Control_L, XK_o});
    const Window chooser = waitForWindow("Open", 30000);
    ASSERT_NE(chooser, 0u) << x11.titles();
    x11.type(chooser, file.string());
    x11.key(chooser, XK_Return);
  }

  // The question about the shown document's changes, answered No from the keyboard.
  void answerNoToSavingChanges() {
    const Window question = activeBox();
    ASSERT_NE(question, 0u) << "no question about the changes; " << x11.titles();
    pressOnKeyboard(display.name(), {XK_n});
    ASSERT_TRUE(waitUntil([&] { return gone(question); }, 30000));
  }

  // The keys before have all been handled: the File menu, opened by its key, shows, and goes; a
  // second Escape gives the keyboard back to the view.
  void afterTheKeysBefore(Window frame) {
    ASSERT_TRUE(makeActive(frame));
    const Window menu = openMenu(frame, XK_f);
    ASSERT_NE(menu, 0u) << "no File menu";
    x11.key(menu, XK_Escape);
    ASSERT_TRUE(waitUntil([&] { return gone(menu); }, 20000));
    x11.key(frame, XK_Escape);
  }

  // Pixels of the view in the models' colour (the tool bars' icons have it too).
  int modelPixels(Window frame) {
    const XRectangle view = viewOnScreen(frame);
    int width = 0;
    int height = 0;
    const std::vector<unsigned int> shown = x11.pixels(frame, width, height);
    const XRectangle client = x11.onScreen(frame);
    int count = 0;
    for (int y = view.y - client.y; y < std::min(height, view.y - client.y + int(view.height)); ++y) {
      for (int x = view.x - client.x; x < std::min(width, view.x - client.x + int(view.width)); ++x) {
        const unsigned int pixel = shown[size_t(y) * size_t(width) + size_t(x)];
        const int r = int((pixel >> 16) & 0xFF);
        const int g = int((pixel >> 8) & 0xFF);
        const int b = int(pixel & 0xFF);
        if (r > 90 && g > 90 && b < r / 3 && std::abs(r - g) < 60) ++count;
      }
    }
    return count;
  }

  // The view shows no model over a few looks once drawn again.
  bool showsNoModel(Window frame) {
    int steady = 0;
    return waitUntil([&] {
      steady = viewOnScreen(frame).width > 200 && modelPixels(frame) == 0 ? steady + 1 : 0;
      if (steady < 5) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return steady >= 5;
    }, 20000);
  }

  // The models of the job on the disk, as the workbench would open them; -1 when it does not open.
  int modelsInFile(const std::filesystem::path& file) {
    const std::wstring path = qvplatform::wideFromUtf8(file.string());
    const qvplatform::sharedCriticalSection_t lock;
    const std::unique_ptr<qvFile> reader = createFileObject(path, lock);
    if (!reader) return -1;
    try {
      return int(reader->open(path).getModels().size());
    } catch (const std::exception&) {
      return -1;
    }
  }

  // The recent-file list the workbench keeps, first one first.
  std::vector<std::wstring> recentFiles() {
    std::vector<std::wstring> files;
    const qvplatform::applicationProfile_t profile(L"QVView");
    for (int i = 1; i <= 8; ++i) {
      const std::wstring file = profile.getProfileString(L"Recent File List", L"File" + std::to_wstring(i), L"");
      if (!file.empty()) files.push_back(file);
    }
    return files;
  }
};

// The cube's job with its model deleted, then another job opened (or File > New), No to saving
// the change, and Ctrl+Z twice: nothing of the cube's job comes back. Ctrl+S then writes nothing
// of it: the other job opens again with its own three models.
TEST_F(workbenchFileRoads_t, theModelsOfADiscardedJobNeverComeBackByUndo) {
  const std::filesystem::path three = job("qvm_v2_three_models.qvm", "three.qvm");
  for (const bool byNew : {false, true}) {
    SCOPED_TRACE(byNew ? "File > New" : "File > Open");
    const Window started =
        startWorkbench({job("cube_10mm.qvm", byNew ? "cube-new.qvm" : "cube-open.qvm").string()},
                       byNew ? "cube-new.qvm - QVview" : "cube-open.qvm - QVview");
    ASSERT_NE(started, 0u) << x11.titles();
    ASSERT_NE(deleteEveryModel(started, byNew ? "cube-new.qvm" : "cube-open.qvm"), 0u) << x11.titles();
    if (byNew) {
      pressIn(started, {XK_Control_L, XK_n});
    } else {
      ASSERT_NO_FATAL_FAILURE(openWithTheChooser(started, three));
    }
    ASSERT_NO_FATAL_FAILURE(answerNoToSavingChanges());
    const std::string title = byNew ? "Untitled" : "three.qvm";
    const Window frame = mainWindowTitled(title);
    ASSERT_NE(frame, 0u) << x11.titles();
    if (!byNew) {
      ASSERT_TRUE(waitUntil([&] { return x11.yellowPixels(frame) > 20; }, 30000));
    }
    pressIn(frame, {XK_Control_L, XK_z});
    pressIn(frame, {XK_Control_L, XK_z});
    ASSERT_NO_FATAL_FAILURE(afterTheKeysBefore(frame));
    saveScreenPicture(x11, frame, byNew ? "workbench-file-roads-undo-after-new" : "workbench-file-roads-undo-after-open");
    EXPECT_EQ(x11.find(title + " * - QVview", workbench.pid()), 0u) << "the undo changed the document: " << x11.titles();
    if (byNew) {
      EXPECT_TRUE(showsNoModel(frame)) << "a model came back into the new document";
    } else {
      pressIn(frame, {XK_Control_L, XK_s});
      // Opened again from the disk: a question would mean it was not saved, a box that it
      // does not open.
      ASSERT_NO_FATAL_FAILURE(openWithTheChooser(frame, three));
      ASSERT_NE(mainWindowTitled("three.qvm"), 0u) << x11.titles();
      ASSERT_NO_FATAL_FAILURE(afterTheKeysBefore(frame));
      EXPECT_EQ(waitForWindow("QVview", 0), 0u) << "a box came";
      EXPECT_EQ(modelsInFile(three), 3) << "the job on the disk lost its own models";
    }
    workbench.stop();
  }
}

// Save As into a folder nobody may write to (not even the system's administrator): the save fails
// with a box naming the file, and the job keeps its name, its "*" and its place in the
// recent-file list.
TEST_F(workbenchFileRoads_t, aSaveAsThatFailsKeepsTheJobsName) {
  const std::filesystem::path cube = job("cube_10mm.qvm", "cube.qvm");
  const Window started = startWorkbench({cube.string()}, "cube.qvm - QVview");
  ASSERT_NE(started, 0u) << x11.titles();
  const Window frame = deleteEveryModel(started, "cube.qvm");
  ASSERT_NE(frame, 0u) << x11.titles();
  ASSERT_TRUE(makeActive(frame));
  const Window menu = openMenu(frame, XK_f);
  ASSERT_NE(menu, 0u) << "no File menu";
  x11.key(menu, XK_a);
  const Window chooser = nextActiveWindow(frame);
  ASSERT_NE(chooser, 0u) << x11.titles();
  const std::filesystem::path locked = "/proc/cube-copy.qvm";
  x11.key(chooser, XK_a, ControlMask);
  x11.type(chooser, locked.string());
  x11.key(chooser, XK_Return);
  const Window box = activeBox();
  ASSERT_NE(box, 0u) << "no box for the failed save; " << x11.titles();
  saveWindowPicture(x11, box, "workbench-file-roads-save-as-failed");
  pressOnKeyboard(display.name(), {XK_Return});
  ASSERT_TRUE(waitUntil([&] { return gone(box); }, 30000));
  ASSERT_NO_FATAL_FAILURE(afterTheKeysBefore(frame));
  EXPECT_NE(mainWindowTitled("cube.qvm *"), 0u) << x11.titles();
  EXPECT_EQ(recentFiles(), std::vector<std::wstring>{qvplatform::wideFromUtf8(cube.string())});
  EXPECT_FALSE(std::filesystem::exists(locked));
  EXPECT_EQ(modelsInFile(cube), 1) << "the job on the disk changed";
}

// A job of the recent-file list removed from the disk, then chosen there: a box names it, the
// list drops it, and the job shown stays, changes and "*" included, without a question first.
TEST_F(workbenchFileRoads_t, aRecentJobGoneFromTheDiskLeavesTheShownJobAsItWas) {
  const std::filesystem::path gone = job("cube_10mm.qvm", "gone.qvm");
  const std::filesystem::path three = job("qvm_v2_three_models.qvm", "three.qvm");
  const Window started = startWorkbench({gone.string()}, "gone.qvm - QVview");
  ASSERT_NE(started, 0u) << x11.titles();
  ASSERT_NO_FATAL_FAILURE(openWithTheChooser(started, three));
  ASSERT_NE(mainWindowTitled("three.qvm"), 0u) << x11.titles();
  const Window frame = deleteEveryModel(started, "three.qvm");
  ASSERT_NE(frame, 0u) << x11.titles();
  std::filesystem::remove(gone);
  ASSERT_TRUE(makeActive(frame));
  const Window menu = openMenu(frame, XK_f);
  ASSERT_NE(menu, 0u) << "no File menu";
  x11.key(menu, XK_2);
  const Window box = activeBox();
  ASSERT_NE(box, 0u) << x11.titles();
  double difference = 1;
  EXPECT_TRUE(waitUntil([&] {
    return (difference = boxDifference(x11, box, qvplatform::wideFromUtf8(gone.string()) + L"\nThe file does not exist.",
                                       MB_ICONERROR)) < 0.02;
  }, 30000)) << difference;
  saveWindowPicture(x11, box, "workbench-file-roads-recent-file-gone");
  pressOnKeyboard(display.name(), {XK_Return});
  ASSERT_TRUE(waitUntil([&] { return this->gone(box); }, 30000));
  ASSERT_NO_FATAL_FAILURE(afterTheKeysBefore(frame));
  EXPECT_NE(mainWindowTitled("three.qvm *"), 0u) << x11.titles();
  EXPECT_TRUE(showsNoModel(frame)) << "the shown job's change was lost";
  EXPECT_EQ(recentFiles(), std::vector<std::wstring>{qvplatform::wideFromUtf8(three.string())});
}

// Build To File given the shown job's own name, its replacement confirmed: refused with a box,
// the chooser asks again, and the job stays a job.
TEST_F(workbenchFileRoads_t, buildToFileNeverWritesOverTheShownJob) {
  const std::filesystem::path b1 = job("cube_10mm.qvm", "b1.qvm");
  const std::string before = readTextFile(b1);
  const Window frame = startWorkbench({b1.string()}, "b1.qvm - QVview");
  ASSERT_NE(frame, 0u) << x11.titles();
  showServiceCommands(frame);
  const Window dialog = openBuildDialog(frame);
  ASSERT_NE(dialog, 0u) << x11.titles();
  ASSERT_TRUE(waitUntil([&] { return windowShowsText(x11, dialog, L"Build To File"); }, 30000));
  int width = 0;
  int height = 0;
  const std::vector<unsigned int> unticked = x11.pixels(dialog, width, height);
  x11.key(dialog, XK_Tab);
  x11.key(dialog, XK_space);
  ASSERT_TRUE(waitUntil([&] { return x11.pixels(dialog, width, height) != unticked; }, 10000)) << "Build To File not ticked";
  x11.key(dialog, XK_Return);
  const Window chooser = waitForWindow("Build To File...", 30000);
  ASSERT_NE(chooser, 0u) << x11.titles();
  x11.key(chooser, XK_a, ControlMask);
  x11.type(chooser, b1.string());
  x11.key(chooser, XK_Return);
  // The chooser's own question: the file exists. Yes.
  const Window replace = nextActiveWindow(chooser);
  ASSERT_NE(replace, 0u) << x11.titles();
  saveWindowPicture(x11, replace, "workbench-file-roads-build-to-file-replace-question");
  pressOnKeyboard(display.name(), {XK_y});
  const Window box = activeBox();
  ASSERT_NE(box, 0u) << x11.titles();
  double difference = 1;
  EXPECT_TRUE(waitUntil([&] {
    return (difference = boxDifference(x11, box, qvplatform::wideFromUtf8(b1.string()) +
                                                     L"\nThis is the job being built; its slice file needs another name.",
                                       MB_ICONSTOP)) < 0.02;
  }, 30000)) << difference;
  saveWindowPicture(x11, box, "workbench-file-roads-build-to-file-refused");
  pressOnKeyboard(display.name(), {XK_Return});
  ASSERT_TRUE(waitUntil([&] { return gone(box); }, 30000));
  const Window again = waitForWindow("Build To File...", 30000);
  ASSERT_NE(again, 0u) << "the chooser did not ask again; " << x11.titles();
  ASSERT_TRUE(waitUntil([&] { return x11.activeWindow() == again; }, 30000));
  pressOnKeyboard(display.name(), {XK_Escape});
  ASSERT_TRUE(waitUntil([&] { return gone(again); }, 30000));
  ASSERT_NO_FATAL_FAILURE(afterTheKeysBefore(frame));
  EXPECT_NE(mainWindowTitled("b1.qvm"), 0u) << x11.titles();
  EXPECT_EQ(readTextFile(b1), before) << "the job file changed";
  EXPECT_EQ(modelsInFile(b1), 1);
}

// An STL model saved with its own name typed (Ctrl+S): the job is written as "cube.qvm" without a
// question while there is none; once there is, the question names "cube.qvm", No leaves it
// untouched and Yes replaces it. The STL file never changes.
TEST_F(workbenchFileRoads_t, theJobFileDialogAsksOnlyAboutTheJobItWrites) {
  const std::filesystem::path model = stl("cube.stl");
  const std::filesystem::path written = model.parent_path() / "cube.qvm";
  const std::string modelBytes = readTextFile(model);
  const Window frame = startWorkbench({model.string()}, "cube.stl * - QVview");
  ASSERT_NE(frame, 0u) << x11.titles();
  // The model's own name typed into the job-file dialog that Ctrl+S opens; the dialog.
  const auto typeTheModelsName = [&] {
    pressIn(frame, {XK_Control_L, XK_s});
    const Window chooser = nextActiveWindow(frame);
    if (chooser == 0) return chooser;
    x11.key(chooser, XK_a, ControlMask);
    x11.type(chooser, "cube.stl");
    x11.key(chooser, XK_Return);
    return chooser;
  };
  ASSERT_NE(typeTheModelsName(), 0u) << x11.titles();
  ASSERT_NE(mainWindowTitled("cube.qvm"), 0u) << "saved without a question; " << x11.titles();
  EXPECT_EQ(modelsInFile(written), 1);
  const std::string firstJob = readTextFile(written);

  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "Yes" : "No");
    ASSERT_NO_FATAL_FAILURE(openWithTheChooser(frame, model));
    ASSERT_NE(mainWindowTitled("cube.stl *"), 0u) << x11.titles();
    ASSERT_TRUE(waitUntil([&] { return x11.yellowPixels(frame) > 20; }, 30000));
    const Window chooser = typeTheModelsName();
    ASSERT_NE(chooser, 0u) << x11.titles();
    const Window question = nextActiveWindow(chooser);
    ASSERT_NE(question, 0u) << x11.titles();
    EXPECT_TRUE(waitUntil([&] {
      for (const Window raised : x11.raiseWithItsOwnAbove(question)) x11.markForRedrawing(raised);
      return windowShowsText(x11, question, L"cube.qvm already exists.");
    }, 30000)) << "the question does not name the job written";
    EXPECT_FALSE(windowShowsText(x11, question, L"cube.stl already exists."));
    saveScreenPicture(x11, question, replace ? "workbench-file-roads-stl-saved-replace-question"
                                             : "workbench-file-roads-stl-saved-replace-question-no");
    pressOnKeyboard(display.name(), {KeySym(replace ? XK_y : XK_n)});
    ASSERT_TRUE(waitUntil([&] { return gone(question); }, 30000));
    if (!replace) {
      // No: the dialog asks again for a name, and leaving it saves nothing.
      ASSERT_TRUE(waitUntil([&] { return x11.activeWindow() == chooser; }, 30000)) << x11.titles();
      pressOnKeyboard(display.name(), {XK_Escape});
      ASSERT_TRUE(waitUntil([&] { return gone(chooser); }, 30000));
      ASSERT_NO_FATAL_FAILURE(afterTheKeysBefore(frame));
      EXPECT_NE(mainWindowTitled("cube.stl *"), 0u) << x11.titles();
      EXPECT_EQ(readTextFile(written), firstJob) << "the job was written after No";
      // The job opened from it is a new document, not a change: answer its question.
      pressIn(frame, {XK_Control_L, XK_n});
      ASSERT_NO_FATAL_FAILURE(answerNoToSavingChanges());
      ASSERT_NE(mainWindowTitled("Untitled"), 0u) << x11.titles();
    } else {
      ASSERT_NE(mainWindowTitled("cube.qvm"), 0u) << x11.titles();
      EXPECT_EQ(modelsInFile(written), 1);
    }
  }
  EXPECT_EQ(readTextFile(model), modelBytes) << "the STL file changed";
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(model.parent_path()))
    if (entry.path().extension() == ".stl" || entry.path().extension() == ".qvm")
      names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"cube.qvm", "cube.stl"}));
}

// Ctrl+Shift+Z redoes as Ctrl+Y does, on the real keyboard: each undone deletion of the model comes
// back, and goes again with either key.
TEST_F(workbenchFileRoads_t, ctrlShiftZRedoesAsCtrlYDoes) {
  const Window started = startWorkbench({job("cube_10mm.qvm", "cube.qvm").string()}, "cube.qvm - QVview");
  ASSERT_NE(started, 0u) << x11.titles();
  const Window frame = deleteEveryModel(started, "cube.qvm");
  ASSERT_NE(frame, 0u) << x11.titles();
  const std::vector<std::pair<std::string, std::vector<KeySym>>> redoKeys{
      {"Ctrl+Y", {XK_Control_L, XK_y}}, {"Ctrl+Shift+Z", {XK_Control_L, XK_Shift_L, XK_z}}};
  for (const auto& [name, keys] : redoKeys) {
    SCOPED_TRACE(name);
    pressIn(frame, {XK_Control_L, XK_z});
    ASSERT_NE(mainWindowTitled("cube.qvm"), 0u) << x11.titles();
    EXPECT_TRUE(waitUntil([&] { return modelPixels(frame) > 20; }, 30000)) << "the undo showed no model";
    pressIn(frame, keys);
    EXPECT_NE(mainWindowTitled("cube.qvm *"), 0u) << "not redone; " << x11.titles();
    EXPECT_TRUE(showsNoModel(frame)) << "the redone deletion left the model shown";
  }
  saveScreenPicture(x11, frame, "workbench-file-roads-redone-by-ctrl-shift-z");
}

}  // namespace
