/*
 * Collects one factor per axis, checks them and has the tool scale the selection, after which the
 * view is told. With the joint box checked the three edits mirror each other through their change
 * signals, so onScale reads them the same way in both modes.
 */
#include "scaleModelDlg.h"

#include "CQVViewView.h"
#include "messageBox.h"
#include "modelTools.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kScaleInvalidFactors = 57639;
constexpr int kScaleBeyondLimits = 60548;
}  // namespace

scaleModelDlg_t::scaleModelDlg_t(qvScaleModelFunction_t& tool, CQVViewView& view,
                                 const resourceLibrary_t& resources, QWidget* parent)
    : toolPanelBase_t(scaleModelTool, view, parent), tool_(tool), view_(view), resources_(resources) {
  setWindowTitle(QStringLiteral("Scale Model"));
  auto* layout = new QVBoxLayout(this);
  joint_ = numberedControl(new QCheckBox(QStringLiteral("Joint Scale"), this), 1040);
  layout->addWidget(joint_);
  auto* grid = new QGridLayout();
  const char* const names[3] = {"X:", "Y:", "Z:"};
  for (int axis = 0; axis < 3; ++axis) {
    // Check boxes and edits alternate in number: X has 1041 and 1042, Y 1043 and 1044, Z 1045 and
    // 1046.
    checks_[axis] = numberedControl(new QCheckBox(QString::fromLatin1(names[axis]), this), 1041 + 2 * axis);
    edits_[axis] = numberedControl(new QLineEdit(QStringLiteral("1"), this), 1042 + 2 * axis);
    checks_[axis]->setChecked(true);
    grid->addWidget(checks_[axis], axis, 0);
    grid->addWidget(edits_[axis], axis, 1);
    QLineEdit* edit = edits_[axis];
    connect(checks_[axis], &QCheckBox::clicked, edit, &QLineEdit::setEnabled);
    connect(edit, &QLineEdit::textChanged, this, [this, axis] { onFactorEdited(axis); });
  }
  layout->addLayout(grid);
  scale_ = numberedControl(new QPushButton(QStringLiteral("Scale"), this), 1);
  scale_->setDefault(true);
  layout->addWidget(scale_);
  connect(joint_, &QCheckBox::clicked, this, [this] { onJointClicked(); });
  actOnClick(scale_, [this] { onScale(); });
}

void scaleModelDlg_t::onJointClicked() {
  const bool joint = joint_->isChecked();
  if (joint) {
    for (int axis = 0; axis < 3; ++axis) {
      checks_[axis]->setChecked(true);
      edits_[axis]->setText(QStringLiteral("1"));
      // setChecked() does not emit clicked(), so the connection that enables the edit stays silent
      // and the state is set here.
      edits_[axis]->setEnabled(checks_[axis]->isChecked());
    }
  }
  for (QCheckBox* check : checks_) check->setEnabled(!joint);
}

void scaleModelDlg_t::onFactorEdited(int axis) {
  if (!joint_->isChecked() || copying_) return;
  // setText() emits textChanged() at once and re-enters this method for the other edits; the flag
  // stops them from copying back.
  copying_ = true;
  const QString text = edits_[axis]->text();
  for (int other = 0; other < 3; ++other)
    if (other != axis) edits_[other]->setText(text);
  copying_ = false;
}

void scaleModelDlg_t::onScale() {
  double factors[3] = {1, 1, 1};
  // An unchecked axis keeps factor 1 whatever its edit holds. A text that is not wholly a number,
  // such as "2x", reads as 0 and is refused below.
  for (int axis = 0; axis < 3; ++axis)
    if (checks_[axis]->isChecked()) factors[axis] = readDoubleField(edits_[axis]);
  if (factors[0] == 0 || factors[1] == 0 || factors[2] == 0) {
    showPanelMessage(resources_, kScaleInvalidFactors, MB_OK | MB_ICONERROR, this);
    return;
  }
  const vec3d_t scale{factors[0], factors[1], factors[2]};
  // The limits are asked before anything is changed, so a refused scale leaves the models
  // untouched.
  if (!view_.core().container().isScaleAllowed(scale)) {
    showPanelMessage(resources_, kScaleBeyondLimits, MB_OK | MB_ICONERROR, this);
    return;
  }
  tool_.scaleSelection(scale);
  view_.onModelsChanged(true, true);
}
