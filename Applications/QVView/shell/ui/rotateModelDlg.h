#pragma once
// The Rotate Model panel (dialog 161): turns the selection by the angle typed about X, Y or Z.

#include "panelFields.h"

class CQVViewView;
class qvRotateModelFunction_t;
class resourceLibrary_t;
class QLineEdit;
class QPushButton;
class QRadioButton;

class rotateModelDlg_t : public toolPanelBase_t {
 public:
  rotateModelDlg_t(qvRotateModelFunction_t& tool, CQVViewView& view,
                   const resourceLibrary_t& resources, QWidget* parent = nullptr);

  void onRotate();

  QLineEdit& angleEdit() { return *angle_; }
  // 0 X, 1 Y, 2 Z.
  QRadioButton& axisRadio(int axis) { return *axes_[axis]; }
  QPushButton& rotateButton() { return *rotate_; }

 private:
  qvRotateModelFunction_t& tool_;
  CQVViewView& view_;
  const resourceLibrary_t& resources_;
  QLineEdit* angle_ = nullptr;
  QRadioButton* axes_[3] = {};
  QPushButton* rotate_ = nullptr;
};
