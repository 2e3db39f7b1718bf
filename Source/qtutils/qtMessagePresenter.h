#pragma once
// The message boxes of a program with windows: a QMessageBox owned by the main window.

#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "messageBox.h"

// What a box type asks for: the buttons as answers (IDOK...) in their order, the icon and
// the answer of the default button.
struct messageBoxLayout_t {
  std::vector<int> answers;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  int defaultAnswer = IDOK;
  // The answer of Escape and of closing the box: Cancel where there is one, else the only
  // button of an OK box; 0 where the box cannot be closed without a choice.
  int escapeAnswer = 0;
};
messageBoxLayout_t messageBoxLayout(unsigned boxType);

class qtMessagePresenter_t : public messagePresenter_t {
 public:
  // The owner is the main window, found anew for every box when none is given.
  explicit qtMessagePresenter_t(QWidget* mainWindow = nullptr) : mainWindow(mainWindow) {}

  // Brings the owner to the front and shows the box modally.
  int present(const std::wstring& caption, const std::wstring& text, unsigned boxType) override;

  // The box that present shows, not yet shown; each button carries its answer.
  static std::unique_ptr<QMessageBox> buildBox(QWidget* owner, const std::wstring& caption,
                                               const std::wstring& text, unsigned boxType);
  // The answer a button of such a box stands for; 0 for none.
  static int answerOf(const QAbstractButton* button);

 private:
  QWidget* owner() const;

  QPointer<QWidget> mainWindow;
};
