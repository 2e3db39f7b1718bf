/*
 * Builds the panel and turns a press of its button into one rotation of the selection. Angle and
 * axis are read from the controls at that moment, cuts that the turn would lose are put to the
 * user, and the view is told after the tool has changed the models.
 */
#include "rotateModelDlg.h"

#include "CQVViewView.h"
#include "messageBox.h"
#include "modelTools.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
constexpr int kRotateLosesCutsQuestion = 32803;
}  // namespace

rotateModelDlg_t::rotateModelDlg_t(qvRotateModelFunction_t& tool, CQVViewView& view,
                                   const resourceLibrary_t& resources, QWidget* parent)
    : toolPanelBase_t(rotateModelTool, view, parent), tool_(tool), view_(view), resources_(resources) {
  setWindowTitle(QStringLiteral("Rotate Model"));
  auto* layout = new QVBoxLayout(this);
  auto* angleRow = new QHBoxLayout();
  angleRow->addWidget(new QLabel(QStringLiteral("Rotate by:"), this));
  angle_ = numberedControl(new QLineEdit(QStringLiteral("90"), this), 1037);
  angleRow->addWidget(angle_);
  angleRow->addWidget(new QLabel(QStringLiteral("\u00b0"), this));
  layout->addLayout(angleRow);

  layout->addWidget(makeAxisRadios(this, QStringLiteral("Rotation Axis"), 1039, axes_));
  axes_[0]->setChecked(true);

  rotate_ = numberedControl(new QPushButton(QStringLiteral("Rotate"), this), 1);
  rotate_->setDefault(true);
  layout->addWidget(rotate_);
  actOnClick(rotate_, [this] { onRotate(); });
}

void rotateModelDlg_t::onRotate() {
  // "45 deg" counts as 45, while an empty or non-numeric text gives 0 and ends at the zero test
  // below without a message.
  const double degrees = readLeadingDouble(angle_);
  vec3d_t axis{0, 0, 1};
  if (axes_[0]->isChecked())
    axis = {1, 0, 0};
  else if (axes_[1]->isChecked())
    axis = {0, 1, 0};
  if (degrees == 0) return;
  if (tool_.rotationLosesCuts(axis)) {
    const int answer =
        showPanelMessage(resources_, kRotateLosesCutsQuestion, MB_YESNO | MB_ICONQUESTION, this);
    if (answer != IDYES) return;
    // The cuts go before the turn; any answer but Yes leaves both cuts and models as they were.
    tool_.removeSelectedCuts();
  }
  tool_.rotateSelection(axis, degrees, true);
  view_.onModelsChanged(true, true);
}
