/*
 * Asks for a feeding length in a single validated number field and returns it as an int.
 */
#include "modelLengthDlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>

#include "windowHelpers.h"

modelLengthDlg_t::modelLengthDlg_t(int length, QWidget* parent)
    : QDialog(parent), edit(new QLineEdit(this)) {
  setWindowTitle(QStringLiteral("Choose Feeding Length"));
  setControlId(edit, lengthId);
  // The upper limit keeps the later conversion in range: 2147 * 1,000,000 = 2,147,000,000 fits in
  // 32 signed bits, 2148 would not.
  edit->setValidator(new QIntValidator(0, maximumLength, edit));
  edit->setText(QString::number(length));
  edit->selectAll();
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Length to feed:"), this), 0, 0);
  layout->addWidget(edit, 0, 1);
  layout->addWidget(new QLabel(QStringLiteral("mm"), this), 0, 2);
  layout->addWidget(buttons, 1, 0, 1, 3);
}

// toInt gives 0 for text that is no number, so an empty field reads as 0.
int modelLengthDlg_t::getLength() const { return edit->text().toInt(); }
