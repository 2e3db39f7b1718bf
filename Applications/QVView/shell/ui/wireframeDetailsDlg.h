#pragma once
// Wirefreme Details (dialog 204): the document's wireframe detail value on a slider from
// "High" (1.0) to "Low" (0.9), applied at every step for a live preview.

#include <QDialog>
#include <functional>

class QSlider;

class wireframeDetailsDlg_t : public QDialog {
 public:
  // value: the document's wireframe value now; setValue: the document's setter, which rebuilds
  // the wireframes and refreshes the views.
  wireframeDetailsDlg_t(std::function<double()> value, std::function<void(double)> setValue,
                        QWidget* parent = nullptr);

  // Puts the document back to the value it had when the dialog opened, when it changed.
  void reject() override;

  QSlider& slider() { return *slider_; }
  // (1 - value) × 1000 + 0.5, truncated.
  static int sliderPositionOf(double value);

 private:
  void applyPosition(int position);

  std::function<double()> value_;
  std::function<void(double)> setValue_;
  double initialValue_;
  QSlider* slider_ = nullptr;
};

// The document's Wireframe Details command: runs the dialog modally; IDOK or IDCANCEL.
int runWireframeDetailsDialog(std::function<double()> value,
                              std::function<void(double)> setValue, QWidget* parent);
