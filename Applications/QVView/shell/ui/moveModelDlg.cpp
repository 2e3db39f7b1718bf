/*
 * Carries lengths between the panel's edits and the move tool, which works in millimetres. The
 * tool holds the mode, absolute or relative, while unitsShown_ tells which units the edits' text
 * is in at the moment. onMove() and onCenterAllModels() change the models through the tool, then
 * refreshPosition() shows the new position in absolute mode and redraws. After the configured
 * units change, applyTableUnits() has to run, or the edits keep the old ones.
 */
#include "moveModelDlg.h"

#include "CQVViewView.h"
#include "messageBox.h"
#include "modelTools.h"
#include "resourceLibrary.h"

#include <QCheckBox>
#include <QCursor>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
constexpr int kMoveUnitsMm = 60523;
constexpr int kMoveUnitsInch = 60532;
constexpr int kMoveNoSelection = 146;
constexpr int kMoveAlignOnXText = 32851;
constexpr int kMoveAlignOnYText = 32852;
}  // namespace

moveModelDlg_t::moveModelDlg_t(qvMoveModelFunction_t& tool, CQVViewView& view,
                               const resourceLibrary_t& resources, std::function<int()> tableUnits,
                               QWidget* parent)
    : toolPanelBase_t(moveModelTool, view, parent),
      tool_(tool),
      view_(view),
      resources_(resources),
      tableUnits_(std::move(tableUnits)) {
  setWindowTitle(QStringLiteral("Move Model"));
  auto* layout = new QVBoxLayout(this);

  auto* mode = new QGroupBox(QStringLiteral("Mode"), this);
  auto* modeLayout = new QHBoxLayout(mode);
  absolute_ = numberedControl(new QRadioButton(QStringLiteral("Absolute"), mode), 1024);
  relative_ = numberedControl(new QRadioButton(QStringLiteral("Relative"), mode), 1025);
  modeLayout->addWidget(absolute_);
  modeLayout->addWidget(relative_);
  layout->addWidget(mode);

  auto* grid = new QGridLayout();
  xCheck_ = numberedControl(new QCheckBox(QStringLiteral("X:"), this), 1026);
  xEdit_ = numberedControl(new QLineEdit(this), 1027);
  xUnits_ = numberedControl(new QLabel(this), 1097);
  yCheck_ = numberedControl(new QCheckBox(QStringLiteral("Y:"), this), 1028);
  yEdit_ = numberedControl(new QLineEdit(this), 1029);
  yUnits_ = numberedControl(new QLabel(this), 1098);
  for (QLabel* units : {xUnits_, yUnits_}) units->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("inch")));
  grid->addWidget(xCheck_, 0, 0);
  grid->addWidget(xEdit_, 0, 1);
  grid->addWidget(xUnits_, 0, 2);
  grid->addWidget(yCheck_, 1, 0);
  grid->addWidget(yEdit_, 1, 1);
  grid->addWidget(yUnits_, 1, 2);
  layout->addLayout(grid);

  move_ = numberedControl(new QPushButton(QStringLiteral("Move"), this), 1);
  move_->setDefault(true);
  auto* center = numberedControl(new QPushButton(QStringLiteral("Center All Models"), this), 1035);
  auto* align = numberedControl(new QPushButton(QStringLiteral("Align to Model"), this), 1036);
  // Enter is meant for Move: a focused button with autoDefault would take over the default role,
  // so these two give it up.
  for (QPushButton* button : {center, align}) button->setAutoDefault(false);
  layout->addWidget(move_);
  layout->addWidget(center);
  layout->addWidget(align);

  alignMenu_ = new QMenu(this);
  // Each action carries its command number as data, which onAlignButton() reads back and hands to
  // onAlignCommand().
  alignMenu_->addAction(panelString(resources_, kMoveAlignOnXText))->setData(kAlignOnXCommand);
  alignMenu_->addAction(panelString(resources_, kMoveAlignOnYText))->setData(kAlignOnYCommand);

  actOnClick(absolute_, [this] { onAbsolute(); });
  actOnClick(relative_, [this] { onRelative(); });
  connect(xCheck_, &QCheckBox::toggled, xEdit_, &QLineEdit::setEnabled);
  connect(yCheck_, &QCheckBox::toggled, yEdit_, &QLineEdit::setEnabled);
  actOnClick(move_, [this] { onMove(); });
  actOnClick(center, [this] { onCenterAllModels(); });
  actOnClick(align, [this] { onAlignButton(); });

  // As the tool starts: relative, both axes on, nothing to move by.
  relative_->setChecked(true);
  xEdit_->setText(QStringLiteral("0"));
  yEdit_->setText(QStringLiteral("0"));
  xCheck_->setChecked(true);
  yCheck_->setChecked(true);
  // Comes after the edits are filled because it re-reads them when the configured units differ
  // from the initial 0 (mm).
  applyTableUnits();
}

void moveModelDlg_t::applyTableUnits() {
  const int units = tableUnits_ ? tableUnits_() : 0;
  const QString label = panelString(resources_, units != 0 ? kMoveUnitsInch : kMoveUnitsMm);
  xUnits_->setText(label);
  yUnits_->setText(label);
  // The text is converted only on a change, as a repeated call would scale it again: going from mm
  // to inch, 25.4 becomes 1. panelNumberText() writes six significant digits, so a longer number
  // is rounded.
  if (units != unitsShown_) {
    const double factor = units == 1 ? kPanelInchPerMm : kPanelMmPerInch;
    for (QLineEdit* edit : {xEdit_, yEdit_})
      edit->setText(panelNumberText(readLeadingDouble(edit) * factor));
  }
  unitsShown_ = units;
}

void moveModelDlg_t::refreshPosition(bool redraw) {
  // In relative mode the edits hold a distance to move by, so they are left alone and only the
  // redraw applies.
  if (!tool_.relativeMode()) {
    vec3d_t position = tool_.getPosition();
    if (unitsShown_ == 1) position = position * kPanelInchPerMm;
    xEdit_->setText(panelNumberText(position.x));
    yEdit_->setText(panelNumberText(position.y));
  }
  if (redraw) view_.onModelsChanged(true, true);
}

void moveModelDlg_t::onAbsolute() {
  // The mode is set first because refreshPosition() asks the tool for it. Both axes are forced on
  // so that onMove() passes a full target position, without a 0 for an unchecked axis.
  tool_.setAbsoluteMode();
  for (QCheckBox* check : {xCheck_, yCheck_}) {
    check->setChecked(true);
    check->setEnabled(false);
  }
  xEdit_->setEnabled(true);
  yEdit_->setEnabled(true);
  refreshPosition(false);
}

void moveModelDlg_t::onRelative() {
  tool_.setRelativeMode();
  xCheck_->setEnabled(true);
  yCheck_->setEnabled(true);
  // A position left over from absolute mode would act as a distance at the next Move.
  xEdit_->setText(QStringLiteral("0"));
  yEdit_->setText(QStringLiteral("0"));
}

void moveModelDlg_t::onMove() {
  // An unchecked axis stays 0, which means no movement in relative mode. Only the number at the
  // start of the text counts: "12 mm" gives 12, and text without a number gives 0.
  vec3d_t by{0, 0, 0};
  if (xCheck_->isChecked()) by.x = readLeadingDouble(xEdit_);
  if (yCheck_->isChecked()) by.y = readLeadingDouble(yEdit_);
  // The tool takes millimetres: 2 typed as inches is passed as 50.8.
  if (unitsShown_ == 1) by = by * kPanelMmPerInch;
  tool_.moveSelection(by);
  refreshPosition(true);
}

void moveModelDlg_t::onCenterAllModels() {
  tool_.centerAllModels();
  refreshPosition(true);
}

void moveModelDlg_t::onAlignButton() {
  const QAction* chosen = alignMenu_->exec(QCursor::pos());
  // exec() returns null when the menu is dismissed without a choice.
  if (chosen != nullptr) onAlignCommand(chosen->data().toInt());
}

void moveModelDlg_t::onAlignCommand(int command) {
  if (!tool_.hasSelection()) {
    showPanelMessage(resources_, kMoveNoSelection, MB_OK | MB_ICONERROR, this);
    return;
  }
  if (command == kAlignOnXCommand)
    view_.startAlignHorizontal();
  else if (command == kAlignOnYCommand)
    view_.startAlignVertical();
}
