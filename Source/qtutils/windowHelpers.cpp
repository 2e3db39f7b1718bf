#include "windowHelpers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "choosers.h"

void setControlId(QWidget* control, int id) {
  if (control != nullptr) control->setObjectName(QString::number(id));
}

QWidget* findControl(const QWidget* window, int id) {
  if (window == nullptr) return nullptr;
  return window->findChild<QWidget*>(QString::number(id));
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
