#pragma once
// Windows of the test run's X server found by title and process, looked at and closed as a user would.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/XKBlib.h>

#include <sys/types.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace qvtest {

class workbenchX11_t {
 public:
  // Other tests' windows come and go on the same server: errors about vanished windows are
  // ignored rather than ending the test.
  workbenchX11_t() : display_(XOpenDisplay(nullptr)) { XSetErrorHandler([](Display*, XErrorEvent*) { return 0; }); }
  ~workbenchX11_t() { close(); }
  workbenchX11_t(const workbenchX11_t&) = delete;
  workbenchX11_t& operator=(const workbenchX11_t&) = delete;
  bool open() const { return display_ != nullptr; }
  // From now on the X server of that name (":3"), a test's own, instead of the test run's.
  bool reopen(const std::string& name) {
    close();
    display_ = XOpenDisplay(name.c_str());
    return open();
  }
  // Done with the X server, before a test's own one ends: Xlib ends the program when a server
  // goes away under an open connection.
  void close() {
    if (display_ != nullptr) XCloseDisplay(display_);
    display_ = nullptr;
  }

  // The window of the process with that title.
  Window find(const std::string& title, pid_t pid) {
    pid_ = pid;
    return findBelow(DefaultRootWindow(display_), title);
  }
  // The window of the process with that title once it is on the screen; 0 before. Named is not
  // yet shown: a key or a close sent to it then is none a person could make.
  Window findShown(const std::string& title, pid_t pid) {
    const Window window = find(title, pid);
    return window != 0 && onScreen(window).width > 0 ? window : 0;
  }
  // The process's window whose title begins with that text (a title that carries a state).
  Window findStartingWith(const std::string& start, pid_t pid) {
    pid_ = pid;
    return findBelow(DefaultRootWindow(display_), start, true);
  }
  // The titles of the process's windows on the screen (mapped ones), boxes included.
  std::vector<std::string> shownTitles(pid_t pid) {
    pid_ = pid;
    std::vector<std::string> shown;
    shownBelow(DefaultRootWindow(display_), shown);
    return shown;
  }
  // Whether the window carries an icon for the window manager and the task bar.
  bool hasIcon(Window window) { return cardinals(window, "_NET_WM_ICON", 2).size() == 2; }
  // Every titled window, for the messages of failures.
  std::string titles() {
    std::string all;
    listBelow(DefaultRootWindow(display_), all);
    return all;
  }

  std::vector<std::string> states(Window window) { return atomNames(window, "_NET_WM_STATE"); }

  // The names in a property of atoms of the window.
  std::vector<std::string> atomNames(Window window, const char* property) {
    std::vector<std::string> names;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, atom(property), 0, 64, False, XA_ATOM, &type, &format, &count,
                           &after, &data) == Success && data != nullptr) {
      const auto* atoms = reinterpret_cast<const Atom*>(data);
      for (unsigned long i = 0; i < count; ++i) {
        char* name = XGetAtomName(display_, atoms[i]);
        names.emplace_back(name);
        XFree(name);
      }
      XFree(data);
    }
    return names;
  }

  // The window's place on the screen, clipped to it.
  XRectangle onScreen(Window window) {
    XWindowAttributes attributes{};
    XRectangle rect{};
    if (!XGetWindowAttributes(display_, window, &attributes) || attributes.map_state != IsViewable) return rect;
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    const int screenWidth = DisplayWidth(display_, DefaultScreen(display_));
    const int screenHeight = DisplayHeight(display_, DefaultScreen(display_));
    const int right = std::min(x + attributes.width, screenWidth);
    const int bottom = std::min(y + attributes.height, screenHeight);
    x = std::max(x, 0);
    y = std::max(y, 0);
    if (right <= x || bottom <= y) return rect;
    rect = XRectangle{short(x), short(y), (unsigned short)(right - x), (unsigned short)(bottom - y)};
    return rect;
  }
  // The window with what a window manager draws around it (the top-level window that holds
  // it), on the screen; the window itself where none does.
  XRectangle frameOnScreen(Window window) {
    Window frame = window;
    for (;;) {
      Window root = 0;
      Window up = 0;
      Window* children = nullptr;
      unsigned int count = 0;
      if (!XQueryTree(display_, frame, &root, &up, &children, &count)) return XRectangle{};
      if (children != nullptr) XFree(children);
      if (up == root || up == 0) break;
      frame = up;
    }
    return onScreen(frame);
  }

  // A window manager has taken the screen: it names its check window on the root.
  bool windowManagerRuns() { return rootWindowNamed("_NET_SUPPORTING_WM_CHECK") != 0; }

  // Asks the window manager to take a maximised window out of that state.
  void restore(Window window) {
    XEvent event = clientMessage(window, "_NET_WM_STATE");
    event.xclient.data.l[0] = 0;  // remove
    event.xclient.data.l[1] = long(atom("_NET_WM_STATE_MAXIMIZED_VERT"));
    event.xclient.data.l[2] = long(atom("_NET_WM_STATE_MAXIMIZED_HORZ"));
    event.xclient.data.l[3] = 1;  // from an application
    sendToWindowManager(event);
  }
  // Asks for this place and size of the window, as a user dragging it would.
  void place(Window window, int x, int y, unsigned width, unsigned height) {
    XMoveResizeWindow(display_, window, x, y, width, height);
    XFlush(display_);
  }

  int screenWidth() { return DisplayWidth(display_, DefaultScreen(display_)); }
  int screenHeight() { return DisplayHeight(display_, DefaultScreen(display_)); }

  // Pixels of the window that are yellow: the models' colour on the grey table.
  int yellowPixels(Window window) {
    const XRectangle rect = onScreen(window);
    if (rect.width == 0) return 0;
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), rect.x, rect.y, rect.width, rect.height,
                              AllPlanes, ZPixmap);
    if (image == nullptr) return 0;
    int count = 0;
    for (int y = 0; y < image->height; y += 2) {
      for (int x = 0; x < image->width; x += 2) {
        const unsigned long pixel = XGetPixel(image, x, y);
        const int r = int((pixel >> 16) & 0xFF);
        const int g = int((pixel >> 8) & 0xFF);
        const int b = int(pixel & 0xFF);
        if (r > 90 && g > 90 && b < r / 3 && std::abs(r - g) < 60) ++count;
      }
    }
    XDestroyImage(image);
    return count;
  }

  // The window's pixels as 0xRRGGBB, row by row; empty when it is not on the screen.
  std::vector<unsigned int> pixels(Window window, int& width, int& height) {
    XImage* image = screenImage(window, width, height);
    return rgbOf(image, width, height);
  }

  // The same, taken while no window of another process lies over it: the X server serves this
  // client alone from the look at the windows to the copy, so that none comes between. Empty
  // when one lies over it.
  std::vector<unsigned int> pixelsUncovered(Window window, int& width, int& height) {
    XGrabServer(display_);
    XImage* image = coveredByOthers(window) ? nullptr : screenImage(window, width, height);
    XUngrabServer(display_);
    XFlush(display_);
    return rgbOf(image, width, height);
  }

  // The window raised with its own program's windows above it, then read as pixelsUncovered does.
  std::vector<unsigned int> pixelsOnTop(Window window, int& width, int& height) {
    raiseWithItsOwnAbove(window);
    return pixelsUncovered(window, width, height);
  }

  // Asks the window manager to close the window, as its close button does: it sends the window
  // its close request itself.
  void closeThroughWindowManager(Window window) {
    XEvent event = clientMessage(window, "_NET_CLOSE_WINDOW");
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2;  // from a pager, as a person's request
    sendToWindowManager(event);
  }
  // Asks the window manager to make the window the active one, as a task bar does.
  void activate(Window window) {
    XEvent event = clientMessage(window, "_NET_ACTIVE_WINDOW");
    event.xclient.data.l[0] = 2;  // from a pager
    event.xclient.data.l[1] = CurrentTime;
    sendToWindowManager(event);
  }
  // The window the window manager holds active; 0 when none.
  Window activeWindow() { return rootWindowNamed("_NET_ACTIVE_WINDOW"); }
  // What the window manager lets a person do with the window ("_NET_WM_ACTION_CLOSE", ...).
  std::vector<std::string> allowedActions(Window window) { return atomNames(window, "_NET_WM_ALLOWED_ACTIONS"); }

  void close(Window window) {
    XEvent event = clientMessage(window, "WM_PROTOCOLS");
    event.xclient.data.l[0] = long(atom("WM_DELETE_WINDOW"));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
  }

  // Keys go to the window itself, as the X server would deliver them to it once it has the
  // input focus; the focus is given to it first, since shortcuts act on the active window only.
  void key(Window window, KeySym symbol, unsigned modifiers = 0) {
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    XKeyEvent event{};
    event.display = display_;
    event.window = window;
    event.root = DefaultRootWindow(display_);
    event.time = CurrentTime;
    event.x = event.y = event.x_root = event.y_root = 1;
    event.same_screen = True;
    event.keycode = XKeysymToKeycode(display_, symbol);
    // A symbol on the key's second level is typed with Shift.
    if (XkbKeycodeToKeysym(display_, KeyCode(event.keycode), 0, 0) != symbol) modifiers |= ShiftMask;
    event.state = modifiers;
    event.type = KeyPress;
    XSendEvent(display_, window, False, NoEventMask, reinterpret_cast<XEvent*>(&event));
    event.type = KeyRelease;
    XSendEvent(display_, window, False, NoEventMask, reinterpret_cast<XEvent*>(&event));
    XFlush(display_);
  }
  // Plain text typed key by key; every character has a symbol of its own name in Latin-1.
  void type(Window window, const std::string& text) {
    for (const char c : text) key(window, KeySym(static_cast<unsigned char>(c)));
  }

  // The process's open pop-up (a menu): a viewable window the window manager does not place.
  // Keys for it go to it, since a pop-up takes the keyboard while it is open.
  Window findPopup(pid_t pid) {
    pid_ = pid;
    return popupBelow(DefaultRootWindow(display_));
  }

  // Brings the window above the others, such as other tests' windows on the same screen.
  void raise(Window window) {
    XRaiseWindow(display_, window);
    XFlush(display_);
  }

  // Whether a window of another process lies over part of this top-level window.
  bool coveredByOthers(Window window) {
    const XRectangle mine = onScreen(window);
    const long owner = pidOf(window);
    for (const Window above : shownAbove(window)) {
      if (pidOf(above) == owner) continue;
      const XRectangle other = onScreen(above);
      if (other.x < mine.x + mine.width && mine.x < other.x + other.width && other.y < mine.y + mine.height &&
          mine.y < other.y + other.height)
        return true;
    }
    return false;
  }

  // Raises the window and the windows of its program that lay over it, in their order.
  std::vector<Window> raiseWithItsOwnAbove(Window window) {
    std::vector<Window> raised{window};
    const long owner = pidOf(window);
    for (const Window above : shownAbove(window))
      if (pidOf(above) == owner) raised.push_back(above);
    for (const Window each : raised) XRaiseWindow(display_, each);
    XFlush(display_);
    return raised;
  }

  // A colour no window of ours draws, as 0xRRGGBB.
  static constexpr unsigned int markColour = 0x01FE02;
  // Paints the window over in the mark colour and has its program draw all of it again: once
  // no mark is left, the pixels are the program's drawing, not what lay there before a raise.
  void markForRedrawing(Window window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, window, &attributes)) return;
    XGCValues values{};
    values.foreground = markColour;
    values.subwindow_mode = IncludeInferiors;
    GC gc = XCreateGC(display_, window, GCForeground | GCSubwindowMode, &values);
    XFillRectangle(display_, window, gc, 0, 0, unsigned(attributes.width), unsigned(attributes.height));
    XFreeGC(display_, gc);
    exposeBelow(window);
    XFlush(display_);
  }

  // The whole screen, as a window to look at.
  Window screen() { return DefaultRootWindow(display_); }

 private:
  Atom atom(const char* name) { return XInternAtom(display_, name, False); }

  // A message about the window, of that type, in 32-bit values; its values still to fill in.
  XEvent clientMessage(Window window, const char* type) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom(type);
    event.xclient.format = 32;
    return event;
  }

  // A request to the window manager: a client message to the root window.
  void sendToWindowManager(XEvent& event) {
    XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XFlush(display_);
  }

  // The window a property of the root names; 0 when it names none.
  Window rootWindowNamed(const char* property) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    Window named = 0;
    if (XGetWindowProperty(display_, DefaultRootWindow(display_), atom(property), 0, 1, False, XA_WINDOW, &type,
                           &format, &count, &after, &data) == Success && data != nullptr) {
      if (count == 1) named = *reinterpret_cast<const Window*>(data);
      XFree(data);
    }
    return named;
  }

  std::string title(Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(display_, window, atom("_NET_WM_NAME"), 0, 1024, False, atom("UTF8_STRING"), &type,
                           &format, &count, &after, &data) == Success && data != nullptr) {
      text.assign(reinterpret_cast<const char*>(data), count);
      XFree(data);
    }
    return text;
  }

  // The window's children, bottom first; none when it has gone.
  std::vector<Window> childrenOf(Window parent) {
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> windows;
    if (!XQueryTree(display_, parent, &root, &up, &children, &count)) return windows;
    windows.assign(children, children + count);
    if (children != nullptr) XFree(children);
    return windows;
  }

  // The top-level windows on the screen above this one, bottom first; none when it is not shown.
  std::vector<Window> shownAbove(Window window) {
    std::vector<Window> shown;
    if (onScreen(window).width == 0) return shown;
    const std::vector<Window> stack = childrenOf(DefaultRootWindow(display_));
    auto above = std::find(stack.begin(), stack.end(), window);
    if (above == stack.end()) return shown;
    for (++above; above != stack.end(); ++above)
      if (onScreen(*above).width != 0) shown.push_back(*above);
    return shown;
  }

  XImage* screenImage(Window window, int& width, int& height) {
    const XRectangle rect = onScreen(window);
    width = rect.width;
    height = rect.height;
    if (rect.width == 0) return nullptr;
    return XGetImage(display_, DefaultRootWindow(display_), rect.x, rect.y, rect.width, rect.height, AllPlanes,
                     ZPixmap);
  }

  // The image's pixels as 0xRRGGBB, and the image freed.
  static std::vector<unsigned int> rgbOf(XImage* image, int width, int height) {
    std::vector<unsigned int> rgb;
    if (image == nullptr) return rgb;
    rgb.reserve(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) rgb.push_back((unsigned int)(XGetPixel(image, x, y) & 0xFFFFFF));
    XDestroyImage(image);
    return rgb;
  }

  void exposeBelow(Window window) {
    XClearArea(display_, window, 0, 0, 0, 0, True);
    for (const Window child : childrenOf(window)) exposeBelow(child);
  }

  void listBelow(Window parent, std::string& all) {
    for (const Window child : childrenOf(parent)) {
      const std::string name = title(child);
      if (!name.empty()) all += "[" + name + "] ";
      listBelow(child, all);
    }
  }

  Window findBelow(Window parent, const std::string& wanted, bool beginningOnly = false) {
    for (const Window child : childrenOf(parent)) {
      const std::string name = title(child);
      const bool matches = beginningOnly ? name.rfind(wanted, 0) == 0 : name == wanted;
      if (matches && pidOf(child) == pid_) return child;
      if (const Window found = findBelow(child, wanted, beginningOnly); found != 0) return found;
    }
    return 0;
  }

  void shownBelow(Window parent, std::vector<std::string>& shown) {
    for (const Window child : childrenOf(parent)) {
      XWindowAttributes attributes{};
      const std::string name = title(child);
      if (!name.empty() && pidOf(child) == pid_ && XGetWindowAttributes(display_, child, &attributes) &&
          attributes.map_state == IsViewable)
        shown.push_back(name);
      shownBelow(child, shown);
    }
  }

  // Pop-ups are top-level windows: children of the root.
  Window popupBelow(Window parent) {
    for (const Window window : childrenOf(parent)) {
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(display_, window, &attributes) && attributes.override_redirect &&
          attributes.map_state == IsViewable && pidOf(window) == pid_)
        return window;
    }
    return 0;
  }

  // Up to that many values of a number property of the window.
  std::vector<long> cardinals(Window window, const char* name, long most) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(display_, window, atom(name), 0, most, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success && data != nullptr) {
      const auto* numbers = reinterpret_cast<const long*>(data);
      values.assign(numbers, numbers + count);
      XFree(data);
    }
    return values;
  }

  long pidOf(Window window) {
    const std::vector<long> pid = cardinals(window, "_NET_WM_PID", 1);
    return pid.size() == 1 ? pid[0] : -1;
  }

  Display* display_;
  pid_t pid_ = -1;
};

}  // namespace qvtest
