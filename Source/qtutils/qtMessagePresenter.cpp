/*
 * Turns the bits of a box type into buttons, an icon and answers, builds a QMessageBox from that
 * layout and runs it modally. Each button carries its numeric answer as a property, which is read
 * back from the clicked button, so Qt's own button values never have to be translated back. The
 * layout depends on the type alone, so present can work it out again when no button was clicked.
 */
#include "qtMessagePresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>

#include "windowHelpers.h"

namespace {

const char* const answerProperty = "qvAnswer";

QMessageBox::StandardButton buttonOf(int answer) {
  switch (answer) {
    case IDOK: return QMessageBox::Ok;
    case IDCANCEL: return QMessageBox::Cancel;
    case IDABORT: return QMessageBox::Abort;
    case IDRETRY: return QMessageBox::Retry;
    case IDIGNORE: return QMessageBox::Ignore;
    case IDYES: return QMessageBox::Yes;
    case IDNO: return QMessageBox::No;
    default: return QMessageBox::NoButton;
  }
}

}  // namespace

messageBoxLayout_t messageBoxLayout(unsigned boxType) {
  static const std::vector<int> buttons[] = {
      {IDOK},         {IDOK, IDCANCEL}, {IDABORT, IDRETRY, IDIGNORE}, {IDYES, IDNO, IDCANCEL},
      {IDYES, IDNO},  {IDRETRY, IDCANCEL},
  };
  messageBoxLayout_t layout;
  // The low four bits pick the row of the table: 4 gives Yes and No, while a kind past its end,
  // such as 7, falls back to OK alone.
  const unsigned kind = boxType & 0xF;
  layout.answers = kind < std::size(buttons) ? buttons[kind] : buttons[0];
  switch (boxType & 0xF0) {
    case MB_ICONERROR: layout.icon = QMessageBox::Critical; break;
    case MB_ICONQUESTION: layout.icon = QMessageBox::Question; break;
    case MB_ICONWARNING: layout.icon = QMessageBox::Warning; break;
    case MB_ICONINFORMATION: layout.icon = QMessageBox::Information; break;
    default: layout.icon = QMessageBox::NoIcon; break;
  }
  // The same answer the boxes of programs without windows give.
  layout.defaultAnswer = defaultButtonAnswer(boxType);
  // Yes/No and Abort/Retry/Ignore have neither a Cancel nor a single button, so their escapeAnswer
  // stays 0 and buildBox names no escape button for them.
  for (int answer : layout.answers)
    if (answer == IDCANCEL) layout.escapeAnswer = IDCANCEL;
  if (layout.answers.size() == 1) layout.escapeAnswer = layout.answers[0];
  return layout;
}

std::unique_ptr<QMessageBox> qtMessagePresenter_t::buildBox(QWidget* owner,
                                                            const std::wstring& caption,
                                                            const std::wstring& text,
                                                            unsigned boxType) {
  const messageBoxLayout_t layout = messageBoxLayout(boxType);
  auto box = std::make_unique<QMessageBox>(owner);
  box->setWindowTitle(QString::fromStdWString(caption));
  box->setText(QString::fromStdWString(text));
  box->setIcon(layout.icon);
  for (int answer : layout.answers) {
    QPushButton* button = box->addButton(buttonOf(answer));
    button->setProperty(answerProperty, answer);
    if (answer == layout.defaultAnswer) box->setDefaultButton(button);
    if (answer == layout.escapeAnswer) box->setEscapeButton(button);
  }
  return box;
}

int qtMessagePresenter_t::answerOf(const QAbstractButton* button) {
  // A button without the property gives an invalid QVariant, whose toInt is 0, the same result as
  // for no button.
  return button != nullptr ? button->property(answerProperty).toInt() : 0;
}

QWidget* qtMessagePresenter_t::owner() const {
  // The QPointer turns null when the main window is destroyed, so a later box looks for another
  // owner instead of using a dangling pointer.
  if (mainWindow) return mainWindow.data();
  if (QWidget* active = QApplication::activeWindow()) return active;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->isVisible() && top->parentWidget() == nullptr) return top;
  return nullptr;
}

int qtMessagePresenter_t::present(const std::wstring& caption, const std::wstring& text,
                                  unsigned boxType) {
  QWidget* parent = owner();
  if (parent != nullptr) bringWindowToFront(parent);
  const std::unique_ptr<QMessageBox> box = buildBox(parent, caption, text, boxType);
  box->exec();
  // The box owns the clicked button, so the answer is read while the box still exists.
  const int answer = answerOf(box->clickedButton());
  // Closed without a button (no escape button): the box's default, as nothing was chosen.
  return answer != 0 ? answer : messageBoxLayout(boxType).defaultAnswer;
}
