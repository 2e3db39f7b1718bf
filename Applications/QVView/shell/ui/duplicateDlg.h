#pragma once
// Duplicate... (dialog 189): how many the selection should become, from 2 to 99, typed or
// stepped with the arrows.

#include <QDialog>
#include <optional>

class QLineEdit;
class QToolButton;

class duplicateDlg_t : public QDialog {
 public:
  static constexpr int kLowest = 2;
  static constexpr int kHighest = 99;

  explicit duplicateDlg_t(QWidget* parent = nullptr);

  // Takes the edit's integer and ends with IDOK; a text that is no integer is refused with
  // "Please enter an integer.", an integer outside 2 to 99 with "Please enter an integer
  // between 2 and 99.", and the dialog stays open.
  void accept() override;
  void reject() override;

  int count() const { return count_; }
  QLineEdit& countEdit() { return *edit_; }
  // One arrow step up (+1) or down (-1) within 2 to 99.
  void step(int by);

  // The text as an integer (blanks around it allowed), or nothing.
  static std::optional<int> parseInteger(const QString& text);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int count_ = kLowest;
  QLineEdit* edit_ = nullptr;
};

// The view's Duplicate command: IDOK with the count, or IDCANCEL.
int runDuplicateDialog(QWidget* parent, int& count);
