/*
 * Finds, reads and restyles widgets by number, and settles where top-level windows appear, how
 * they are maximised and which X window type they carry. A number is stored as the object name,
 * and the text, focus and bold helpers reach their widget through findControl. Two event filters,
 * both children of their window, do what has to wait: one corrects the frame's place at the first
 * painting, the other writes the window type when the native window changes. X requests go over
 * Qt's own connection.
 */
#include "windowHelpers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>

#include "choosers.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

void setControlId(QWidget* control, int id) {
  if (control != nullptr) control->setObjectName(QString::number(id));
}

// The search goes through all descendants but not the window itself, so a number must be unique
// within the window to name one control.
QWidget* findControl(const QWidget* window, int id) {
  if (window == nullptr) return nullptr;
  return window->findChild<QWidget*>(QString::number(id));
}

namespace {

// Watches a window's first painting after it was shown, when the window manager has framed
// it, and moves the frame to its place if it is not there.
class framePlacer_t : public QObject {
 public:
  framePlacer_t(QWidget* window, const QPoint& place) : QObject(window), window_(window), place_(place) {
    window->installEventFilter(this);
  }
  void setPlace(const QPoint& place) { place_ = place; }
  // Finds a placer still waiting, so that a second placement before the first showing changes its
  // target instead of adding a rival filter.
  static framePlacer_t* of(QWidget* window) {
    for (QObject* child : window->children())
      if (auto* placer = dynamic_cast<framePlacer_t*>(child)) return placer;
    return nullptr;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      watched->removeEventFilter(this);
      if (window_->frameGeometry().topLeft() != place_) window_->move(place_);
      // deleteLater() only takes effect in the event loop. Leaving the parent now keeps of() from
      // finding a placer that no longer watches and handing it a new place that would be lost.
      setParent(nullptr);
      deleteLater();
    }
    return false;
  }

 private:
  QWidget* window_;
  QPoint place_;
};

// Waits for the server's answer. The 0 has the server create an unknown name, so XCB_ATOM_NONE
// means the request failed, not that the name is unused.
xcb_atom_t internedAtom(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

void setToolBarWindowType(QWidget* window) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || x11->connection() == nullptr) return;
  xcb_connection_t* connection = x11->connection();
  const xcb_atom_t type = internedAtom(connection, "_NET_WM_WINDOW_TYPE");
  const xcb_atom_t toolBar = internedAtom(connection, "_NET_WM_WINDOW_TYPE_TOOLBAR");
  if (type == XCB_ATOM_NONE || toolBar == XCB_ATOM_NONE) return;
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), type, XCB_ATOM_ATOM, 32, 1,
                      &toolBar);
  xcb_flush(connection);
}

// Qt writes the window type of its flags when it makes the native window; the type is set
// again right after, before the window is first mapped, which is when window managers read it.
class toolBarWindowType_t : public QObject {
 public:
  explicit toolBarWindowType_t(QWidget* window) : QObject(window) { window->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::WinIdChange) setToolBarWindowType(static_cast<QWidget*>(watched));
    return false;
  }
};

// Reads a property of 32-bit values, window ids as well as atoms. A missing property, another type
// or a failed request gives an empty list; at most 1024 values are read.
std::vector<xcb_atom_t> windowAtoms(xcb_connection_t* connection, xcb_window_t window, const char* property,
                                    xcb_atom_t type) {
  std::vector<xcb_atom_t> values;
  const xcb_atom_t name = internedAtom(connection, property);
  if (name == XCB_ATOM_NONE) return values;
  xcb_get_property_reply_t* reply =
      xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, name, type, 0, 1024), nullptr);
  if (reply != nullptr && reply->format == 32) {
    const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
    // The length is in bytes: 12 bytes are 3 values.
    values.assign(data, data + xcb_get_property_value_length(reply) / 4);
  }
  std::free(reply);
  return values;
}

// A window manager runs that maximises windows: its check window names itself, as one that is
// still there does (a window manager that ended leaves the root's properties behind).
bool windowManagerMaximises() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  // Other window systems maximise windows themselves.
  if (x11 == nullptr || x11->connection() == nullptr) return true;
  xcb_connection_t* connection = x11->connection();
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  if (screen == nullptr) return false;
  const std::vector<xcb_atom_t> check = windowAtoms(connection, screen->root, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW);
  // The root names the check window and that window must name itself: root 0x400003 needs a window
  // 0x400003 holding 0x400003. An id whose window is gone gives an empty list, which is unequal.
  if (check.empty() || windowAtoms(connection, check.front(), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW) != check)
    return false;
  const std::vector<xcb_atom_t> supported = windowAtoms(connection, screen->root, "_NET_SUPPORTED", XCB_ATOM_ATOM);
  const xcb_atom_t maximised = internedAtom(connection, "_NET_WM_STATE_MAXIMIZED_VERT");
  return std::find(supported.begin(), supported.end(), maximised) != supported.end();
}

}  // namespace

void showMaximizedOnScreen(QWidget* window) {
  if (window == nullptr) return;
  if (const QScreen* screen = window->screen()) {
    const QRect area = screen->availableGeometry();
    // A free area of 1920 by 1040 gives 1440 by 780. The bound comes last, so a minimum hint
    // larger than the area does not make the size asked for exceed it.
    const QSize size = (area.size() * 3 / 4).expandedTo(window->minimumSizeHint()).boundedTo(area.size());
    window->resize(size);
    window->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    // Nothing would act on the maximise request here, so the window takes the area itself before
    // it is shown.
    if (!windowManagerMaximises()) window->setGeometry(area);
  }
  window->showMaximized();
}

void useToolBarWindowType(QWidget* window) {
  if (window == nullptr) return;
  new toolBarWindowType_t(window);
  // A native window that already exists sends no change event, so it gets the type now.
  // internalWinId() asks without creating one, as winId() would.
  if (window->internalWinId() != 0) setToolBarWindowType(window);
}

void placeFrameOnScreen(QWidget* window, const QPoint& frameTopLeft) {
  if (window == nullptr) return;
  window->move(frameTopLeft);
  if (window->isVisible()) return;
  if (framePlacer_t* placer = framePlacer_t::of(window))
    placer->setPlace(frameTopLeft);
  else
    new framePlacer_t(window, frameTopLeft);
}

void bringWindowToFront(QWidget* window) {
  if (window == nullptr) return;
  // Windows made the window top-most for a moment; a window manager raises it on request.
  if (window->isMinimized()) window->showNormal();
  window->show();
  window->raise();
  window->activateWindow();
}

std::wstring getWindowText(const QWidget* window, int id) {
  if (window == nullptr) return {};
  if (id == 0) return window->windowTitle().toStdWString();
  const QWidget* control = findControl(window, id);
  QString text;
  if (control == nullptr) return {};
  // The first matching kind decides; check boxes and radio buttons count as buttons. The text
  // comes back as stored, with a button's & mark for its shortcut still in it.
  if (auto label = qobject_cast<const QLabel*>(control)) text = label->text();
  else if (auto button = qobject_cast<const QAbstractButton*>(control)) text = button->text();
  else if (auto edit = qobject_cast<const QLineEdit*>(control)) text = edit->text();
  else if (auto combo = qobject_cast<const QComboBox*>(control)) text = combo->currentText();
  else if (auto plain = qobject_cast<const QPlainTextEdit*>(control)) text = plain->toPlainText();
  else if (auto rich = qobject_cast<const QTextEdit*>(control)) text = rich->toPlainText();
  else if (auto group = qobject_cast<const QGroupBox*>(control)) text = group->title();
  else text = control->windowTitle();
  return text.toStdWString();
}

bool isSameWindow(const QWidget* a, const QWidget* b) {
  return a != nullptr && b != nullptr && a == b;
}

bool isFocused(const QWidget* dialog, int id) {
  const QWidget* control = findControl(dialog, id);
  return control != nullptr && QApplication::focusWidget() == control;
}

// Starts from the control's current font, so family and size stay; without such a control the
// caller's font is left untouched.
void makeItemBold(QWidget* dialog, int id, QFont& font) {
  QWidget* control = findControl(dialog, id);
  if (control == nullptr) return;
  font = control->font();
  font.setWeight(QFont::Bold);
  control->setFont(font);
}

std::wstring browseForFolder(QWidget* parent, const std::wstring& title) {
  return activeChooser().chooseFolder(parent, title);
}
