#include "windowHelpers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "choosers.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

void setControlId(QWidget* control, int id) {
  if (control != nullptr) control->setObjectName(QString::number(id));
}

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
      setParent(nullptr);
      deleteLater();
    }
    return false;
  }

 private:
  QWidget* window_;
  QPoint place_;
};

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

}  // namespace

void useToolBarWindowType(QWidget* window) {
  if (window == nullptr) return;
  new toolBarWindowType_t(window);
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
