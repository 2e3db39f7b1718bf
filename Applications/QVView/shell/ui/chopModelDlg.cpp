/*
 * Shows three axis radios and passes a click on one to the chop tool, then tells the view that the
 * models changed.
 */
#include "chopModelDlg.h"

#include "CQVViewView.h"
#include "chopTool.h"

#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

chopModelDlg_t::chopModelDlg_t(qvChopModelFunction_t& tool, CQVViewView& view, QWidget* parent)
    : toolPanelBase_t(chopModelTool, view, parent), tool_(tool), view_(view) {
  setWindowTitle(QStringLiteral("Chop"));
  auto* layout = new QVBoxLayout(this);
  // The radios get consecutive numbers from 1072, so axis 2 (Z) is 1074.
  layout->addWidget(makeAxisRadios(this, QStringLiteral("Chop Axis"), 1072, axes_));
  for (int axis = 0; axis < 3; ++axis)
    actOnClick(axes_[axis], [this, axis] { onAxis(axis); });
  axes_[2]->setChecked(true);  // the tool starts on Z too
}

void chopModelDlg_t::onAxis(int axis) {
  tool_.setAxis(axis);
  view_.setFocus(Qt::OtherFocusReason);
  view_.onModelsChanged(true, true);
}
