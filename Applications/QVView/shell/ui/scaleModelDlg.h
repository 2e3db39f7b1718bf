#pragma once
// The Scale Model panel (dialog 168): scales the selection by a factor per checked axis, or
// by one factor on all three with Joint Scale.

#include "panelFields.h"

class CQVViewView;
class qvScaleModelFunction_t;
class resourceLibrary_t;
class QCheckBox;
class QLineEdit;
class QPushButton;

class scaleModelDlg_t : public toolPanelBase_t {
 public:
  scaleModelDlg_t(qvScaleModelFunction_t& tool, CQVViewView& view,
                  const resourceLibrary_t& resources, QWidget* parent = nullptr);

  void onScale();

  QCheckBox& jointCheck() { return *joint_; }
  // 0 X, 1 Y, 2 Z.
  QCheckBox& axisCheck(int axis) { return *checks_[axis]; }
  QLineEdit& factorEdit(int axis) { return *edits_[axis]; }
  QPushButton& scaleButton() { return *scale_; }

 private:
  void onJointClicked();
  void onFactorEdited(int axis);

  qvScaleModelFunction_t& tool_;
  CQVViewView& view_;
  const resourceLibrary_t& resources_;
  QCheckBox* joint_ = nullptr;
  QCheckBox* checks_[3] = {};
  QLineEdit* edits_[3] = {};
  QPushButton* scale_ = nullptr;
  bool copying_ = false;
};
