#pragma once
// The "ZS Viewer" dialog beside the 3D view: which layer of the ZS file is shown, which tools and
// how thick, numbered segments and their font size. Every change repaints the view. A tool
// window of the view's main window, whose keys work while it is active: Escape there is the main
// window's (Select), and does not end the dialog.

#include <QDialog>
#include <array>

#include "zsViewer.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QSlider;
class QToolButton;
class QTreeWidget;

class zsViewerDlg_t : public QDialog {
 public:
  enum controlId_t {
    idCutSlider = 1075,
    idAntiGlue1Slider = 1076,
    idAntiGlue3Slider = 1077,
    idAntiGlue6Slider = 1078,
    idRestoreDefaults = 1079,
    idModelName = 1080,
    idCutShown = 1081,
    idAntiGlue1Shown = 1082,
    idAntiGlue3Shown = 1083,
    idAntiGlue6Shown = 1084,
    idLayerEdit = 1085,
    idLayerSpin = 1086,
    idLayerCount = 1087,
    idNumbered = 1088,
    idSegments = 1089,
    idFontSize = 1090,
  };
  // The tools the dialog sets, in the order of its rows.
  static constexpr std::array<int, 4> kTools{0, 4, 5, 6};

  // viewer: the view's; view: repainted after every change. Neither is owned.
  zsViewerDlg_t(zsViewer_t& viewer, QWidget* view, QWidget* parent = nullptr);
  void reject() override {}
  // Its own window was closed (its close button, the window manager's close key): the dialog is
  // put away until its file is shown again.
  bool isPutAway() const { return putAway_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  class layerSpin_t;

  void buildControls();
  void initDialog();
  void repaintView();
  void onToolSlider(size_t row, int position);
  void onNumbered(bool checked);
  void onLayerText(const QString& text);
  void restoreDefaults();
  void setSliderQuietly(QSlider* slider, int position);

  zsViewer_t& viewer_;
  QWidget* view_;
  QLabel* modelName_ = nullptr;
  std::array<QCheckBox*, 4> shown_{};
  std::array<QSlider*, 4> widths_{};
  QLineEdit* layerEdit_ = nullptr;
  layerSpin_t* layerSpin_ = nullptr;
  QLabel* layerCount_ = nullptr;
  QCheckBox* numbered_ = nullptr;
  QTreeWidget* segments_ = nullptr;
  QSlider* fontSize_ = nullptr;
  bool putAway_ = false;
};
