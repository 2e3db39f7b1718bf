#include "chopModelDlg.h"

#include "CQVViewView.h"
#include "chopTool.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

chopModelDlg_t::chopModelDlg_t(qvChopModelFunction_t& tool, CQVViewView& view, QWidget* parent)
    : toolPanelBase_t(parent), tool_(tool), view_(view) {
  setWindowTitle(QStringLiteral("Chop"));
  auto* layout = new QVBoxLayout(this);
  auto* axisBox = new QGroupBox(QStringLiteral("Chop Axis"), this);
  auto* axisLayout = new QHBoxLayout(axisBox);
  const char* const names[3] = {"X", "Y", "Z"};
  for (int axis = 0; axis < 3; ++axis) {
    axes_[axis] = numberedControl(new QRadioButton(QString::fromLatin1(names[axis]), axisBox), 1072 + axis);
    axisLayout->addWidget(axes_[axis]);
    connect(axes_[axis], &QRadioButton::clicked, this, [this, axis] { onAxis(axis); });
  }
  axes_[2]->setChecked(true);  // the tool starts on Z too
  layout->addWidget(axisBox);
}

void chopModelDlg_t::onAxis(int axis) {
  tool_.setAxis(axis);
  view_.setFocus(Qt::OtherFocusReason);
  view_.onModelsChanged(true, true);
}
