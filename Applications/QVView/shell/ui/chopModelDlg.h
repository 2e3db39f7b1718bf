#pragma once
// The Chop panel (dialog 185): the axis the chop tool cuts across.

#include "panelFields.h"

class CQVViewView;
class qvChopModelFunction_t;
class QRadioButton;

class chopModelDlg_t : public toolPanelBase_t {
 public:
  chopModelDlg_t(qvChopModelFunction_t& tool, CQVViewView& view, QWidget* parent = nullptr);

  // 0 X, 1 Y, 2 Z: the tool's new axis; its plane goes until the mouse moves again.
  void onAxis(int axis);
  QRadioButton& axisRadio(int axis) { return *axes_[axis]; }

 private:
  qvChopModelFunction_t& tool_;
  CQVViewView& view_;
  QRadioButton* axes_[3] = {};
};
