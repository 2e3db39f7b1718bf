/*
 * Asks for a whole number and hands it back only when the dialog ends with IDOK. Typing, the two
 * arrow buttons and the Up and Down keys all change the text of one edit, which holds the working
 * value; count_ keeps its old value until accept() has parsed that text and found it in range.
 * step() and accept() share parseInteger(), but step() replaces unreadable text with a number
 * where accept() refuses it.
 */
#include "duplicateDlg.h"

#include "messageBox.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <string>

duplicateDlg_t::duplicateDlg_t(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Duplicate..."));
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout();
  row->addWidget(new QLabel(QStringLiteral("Duplicate to:"), this));
  edit_ = new QLineEdit(QString::number(count_), this);
  edit_->setObjectName(QStringLiteral("1103"));
  edit_->setMaximumWidth(edit_->fontMetrics().horizontalAdvance(QStringLiteral("00000000")));
  row->addWidget(edit_);
  // The spin control 1104: two arrows beside the edit.
  auto* arrows = new QVBoxLayout();
  arrows->setSpacing(0);
  auto* up = new QToolButton(this);
  auto* down = new QToolButton(this);
  up->setObjectName(QStringLiteral("1104up"));
  down->setObjectName(QStringLiteral("1104down"));
  up->setArrowType(Qt::UpArrow);
  down->setArrowType(Qt::DownArrow);
  for (QToolButton* arrow : {up, down}) {
    arrow->setAutoRepeat(true);
    arrow->setFixedSize(16, 11);
    // The edit keeps the focus when an arrow is clicked, which keyPressEvent() needs in order to
    // step on Up and Down.
    arrow->setFocusPolicy(Qt::NoFocus);
    arrows->addWidget(arrow);
  }
  row->addLayout(arrows);
  row->addStretch();
  layout->addLayout(row);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QString::number(IDOK));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QString::number(IDCANCEL));
  layout->addWidget(buttons);
  connect(up, &QToolButton::clicked, this, [this] { step(1); });
  connect(down, &QToolButton::clicked, this, [this] { step(-1); });
  connect(buttons, &QDialogButtonBox::accepted, this, &duplicateDlg_t::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &duplicateDlg_t::reject);
  edit_->selectAll();
  edit_->setFocus();
}

std::optional<int> duplicateDlg_t::parseInteger(const QString& text) {
  bool ok = false;
  const qlonglong value = text.trimmed().toLongLong(&ok, 10);
  // Parsing in 64 bits lets an oversized number be caught before the cast: 3000000000 parses but
  // exceeds INT_MAX, so it yields nothing, just like an empty text or "2.5".
  if (!ok || value < INT_MIN || value > INT_MAX) return std::nullopt;
  return int(value);
}

void duplicateDlg_t::step(int by) {
  const int now = parseInteger(edit_->text()).value_or(kLowest);
  // The inner clamp brings a typed number into range before the step, so the addition cannot
  // overflow: 500 with the down arrow becomes 99, then 98. Empty text counts as 2, so up gives 3;
  // the outer clamp holds 99 at 99 on another step up.
  const int next = std::clamp(std::clamp(now, kLowest, kHighest) + by, kLowest,
                              kHighest);
  edit_->setText(QString::number(next));
}

void duplicateDlg_t::keyPressEvent(QKeyEvent* event) {
  // The spin control's arrow keys, as long as the edit has the focus.
  if (edit_->hasFocus() && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
    step(event->key() == Qt::Key_Up ? 1 : -1);
    return;
  }
  QDialog::keyPressEvent(event);
}

void duplicateDlg_t::accept() {
  const std::optional<int> value = parseInteger(edit_->text());
  // The view places each copy beside the ones before it on the window's thread, without a
  // cancel: a count far beyond the arrows' range would hold the window without end.
  const bool inRange = value && *value >= kLowest && *value <= kHighest;
  if (!inRange) {
    showMessage(value ? L"Please enter an integer between " + std::to_wstring(kLowest) + L" and " +
                            std::to_wstring(kHighest) + L"."
                      : L"Please enter an integer.",
                MB_OK | MB_ICONEXCLAMATION);
    edit_->setFocus();
    edit_->selectAll();
    return;
  }
  count_ = *value;
  done(IDOK);
}

void duplicateDlg_t::reject() { done(IDCANCEL); }

int runDuplicateDialog(QWidget* parent, int& count) {
  duplicateDlg_t dialog(parent);
  const int result = dialog.exec();
  // On cancel the caller's count stays as it was.
  if (result == IDOK) count = dialog.count();
  return result;
}
