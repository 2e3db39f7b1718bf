#pragma once
// The Move Model panel (dialog 160): moves the selection to or by the lengths typed, in the
// table units of the GUI configuration; centres all models; starts Align to Model.

#include "panelFields.h"

#include <functional>

class CQVViewView;
class qvMoveModelFunction_t;
class resourceLibrary_t;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;

class moveModelDlg_t : public toolPanelBase_t {
 public:
  static constexpr int kAlignOnXCommand = 1144;
  static constexpr int kAlignOnYCommand = 1145;

  // tableUnits: the GUI configuration's "Table Units" now (0 mm, 1 inch).
  moveModelDlg_t(qvMoveModelFunction_t& tool, CQVViewView& view, const resourceLibrary_t& resources,
                 std::function<int()> tableUnits, QWidget* parent = nullptr);

  // The unit labels from the configuration; the edits converted when the units changed.
  void applyTableUnits();
  // In absolute mode the edits show the selection's corner; redraw also refreshes the views.
  void refreshPosition(bool redraw);

  void onAbsolute();
  void onRelative();
  void onMove();
  void onCenterAllModels();
  // The Align to Model menu's commands 1144 and 1145.
  void onAlignCommand(int command);
  // The menu that the Align to Model button pops up; owned by the panel.
  QMenu& alignMenu() { return *alignMenu_; }

  int unitsShown() const { return unitsShown_; }
  QLineEdit& xEdit() { return *xEdit_; }
  QLineEdit& yEdit() { return *yEdit_; }
  QCheckBox& xCheck() { return *xCheck_; }
  QCheckBox& yCheck() { return *yCheck_; }
  QRadioButton& absoluteRadio() { return *absolute_; }
  QRadioButton& relativeRadio() { return *relative_; }
  QLabel& xUnits() { return *xUnits_; }
  QLabel& yUnits() { return *yUnits_; }
  QPushButton& moveButton() { return *move_; }

 private:
  void onAlignButton();

  qvMoveModelFunction_t& tool_;
  CQVViewView& view_;
  const resourceLibrary_t& resources_;
  std::function<int()> tableUnits_;
  int unitsShown_ = 0;
  QRadioButton* absolute_ = nullptr;
  QRadioButton* relative_ = nullptr;
  QCheckBox* xCheck_ = nullptr;
  QCheckBox* yCheck_ = nullptr;
  QLineEdit* xEdit_ = nullptr;
  QLineEdit* yEdit_ = nullptr;
  QLabel* xUnits_ = nullptr;
  QLabel* yUnits_ = nullptr;
  QPushButton* move_ = nullptr;
  QMenu* alignMenu_ = nullptr;
};
