#pragma once
// Dialog 144 "Choose Feeding Length": the length to feed, in whole millimetres.

#include <QDialog>
#include <QLineEdit>

class modelLengthDlg_t : public QDialog {
 public:
  static constexpr int lengthId = 1027;
  // Millimetres times 1,000,000 must stay a 32-bit nanometre count.
  static constexpr int maximumLength = 2147;

  explicit modelLengthDlg_t(int length, QWidget* parent = nullptr);

  int getLength() const;
  QLineEdit* lengthEdit() const { return edit; }

 private:
  QLineEdit* edit;
};
