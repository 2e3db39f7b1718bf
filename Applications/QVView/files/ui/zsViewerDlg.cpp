/*
 * Puts the controls of one zsViewer_t in a tool window: a change by the user is written into that
 * viewer, then the view is asked to repaint. The constructor first creates and connects the
 * widgets, then fills them from the viewer, so the file has to be loaded by then. The viewer keeps
 * half widths in millimetres while the sliders hold whole steps, so code that moves a slider
 * itself blocks its signals. The layer number travels as text: the arrows rewrite the edit box,
 * and its change of text parses the layer.
 */
#include "zsViewerDlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <algorithm>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "windowHelpers.h"

namespace {

// Tool sliders span 0 … 3 mm of half width in 0 … 100.
constexpr double kZsDlgSliderMillimetres = 3.0;
constexpr int kZsDlgFontPosition = 10;
constexpr double kZsDlgFontStep = 0.1;
constexpr int kZsDlgOpeningLayer = 2;

int zsDlgSliderPosition(double halfWidth) { return int(halfWidth / kZsDlgSliderMillimetres * 100); }

}  // namespace

// Up and down arrows that step the number of their edit box within a range, as a spin control
// with a buddy does; the edit box alone says which layer is asked for.
class zsViewerDlg_t::layerSpin_t : public QWidget {
 public:
  layerSpin_t(QLineEdit* buddy, QWidget* parent) : QWidget(parent), buddy_(buddy) {
    auto* up = new QToolButton(this);
    up->setArrowType(Qt::UpArrow);
    auto* down = new QToolButton(this);
    down->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up, down}) {
      // A held arrow emits clicked repeatedly, so the layer keeps stepping until the button is let
      // go.
      b->setAutoRepeat(true);
      b->setFixedSize(18, 11);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(up);
    layout->addWidget(down);
    connect(up, &QToolButton::clicked, this, [this] { step(1); });
    connect(down, &QToolButton::clicked, this, [this] { step(-1); });
  }
  void setRange(int low, int high) {
    low_ = low;
    high_ = high;
  }
  // Not clamped to the range. The new text makes the edit box emit textChanged, which is what
  // leads to the layer being parsed.
  void setPosition(int position) { buddy_->setText(QString::number(position)); }
  int low() const { return low_; }
  int high() const { return high_; }
  void step(int by) {
    bool ok = false;
    int value = buddy_->text().toInt(&ok);
    // Text that is no number counts as the low end before the step is added: with the range 1 to
    // 9, up gives 2 and down gives 1.
    if (!ok) value = low_;
    // A file without layers sets the range 1 to 0. The max keeps the upper bound from falling
    // below the lower one, which std::clamp requires.
    value = std::clamp(value + by, low_, std::max(low_, high_));
    setPosition(value);
  }

 private:
  QLineEdit* buddy_;
  int low_ = 1;
  int high_ = 1;
};

zsViewerDlg_t::zsViewerDlg_t(zsViewer_t& viewer, QWidget* view, QWidget* parent)
    : QDialog(parent, toolWindowFlags), viewer_(viewer), view_(view) {
  useToolBarWindowType(this);
  buildControls();
  initDialog();
}

// The close is refused and the dialog hidden, as the tool panels' closes are: Qt would destroy the
// native window of a close it accepts.
void zsViewerDlg_t::closeEvent(QCloseEvent* event) {
  event->ignore();
  // Set here and not by a plain hide(), so isPutAway() tells a close by the user from a hiding by
  // other code.
  putAway_ = true;
  hide();
}

void zsViewerDlg_t::buildControls() {
  setWindowTitle(tr("ZS Viewer"));

  modelName_ = new QLabel(this);
  setControlId(modelName_, idModelName);
  modelName_->setTextFormat(Qt::PlainText);
  // Has no parent yet; addLayout() below hands it to the dialog's layout, which then owns it. The
  // same goes for fontRow.
  auto* modelRow = new QHBoxLayout;
  modelRow->addWidget(new QLabel(tr("Model:"), this));
  modelRow->addWidget(modelName_, 1);

  auto* thicknesses = new QGroupBox(tr("Thicknesses"), this);
  auto* grid = new QGridLayout(thicknesses);
  const char* names[4] = {"Cut", "AG 1", "AG 3", "AG 6"};
  const int checkIds[4] = {idCutShown, idAntiGlue1Shown, idAntiGlue3Shown, idAntiGlue6Shown};
  const int sliderIds[4] = {idCutSlider, idAntiGlue1Slider, idAntiGlue3Slider, idAntiGlue6Slider};
  // The row number ties the parallel arrays together: names, both id lists, shown_, widths_ and
  // kTools must keep the same order. Row 1, for example, is "AG 1" and sets tool 4.
  for (size_t row = 0; row < kTools.size(); ++row) {
    shown_[row] = new QCheckBox(tr(names[row]), thicknesses);
    setControlId(shown_[row], checkIds[row]);
    // Agrees with the shown = 1 that the viewer's reset() gives each tool; the setting itself is
    // not read here.
    shown_[row]->setChecked(true);
    widths_[row] = new QSlider(Qt::Horizontal, thicknesses);
    setControlId(widths_[row], sliderIds[row]);
    widths_[row]->setRange(0, 100);
    grid->addWidget(shown_[row], int(row), 0);
    grid->addWidget(widths_[row], int(row), 1);
    // The row is captured by value, since the loop variable is gone by the time the box is
    // clicked.
    connect(shown_[row], &QCheckBox::clicked, this, [this, row](bool checked) {
      viewer_.settings[size_t(kTools[row])].shown = checked ? 1 : 0;
      repaintView();
    });
    connect(widths_[row], &QSlider::valueChanged, this,
            [this, row](int position) { onToolSlider(row, position); });
  }
  auto* restore = new QPushButton(tr("Restore Defaults"), thicknesses);
  setControlId(restore, idRestoreDefaults);
  grid->addWidget(restore, int(kTools.size()), 0, 1, 2);
  connect(restore, &QPushButton::clicked, this, [this] { restoreDefaults(); });

  auto* layerGroup = new QGroupBox(tr("Current Layer"), this);
  layerEdit_ = new QLineEdit(layerGroup);
  setControlId(layerEdit_, idLayerEdit);
  layerEdit_->setMaximumWidth(70);
  layerSpin_ = new layerSpin_t(layerEdit_, layerGroup);
  setControlId(layerSpin_, idLayerSpin);
  layerCount_ = new QLabel(layerGroup);
  setControlId(layerCount_, idLayerCount);
  auto* layerRow = new QHBoxLayout(layerGroup);
  layerRow->setSpacing(2);
  layerRow->addWidget(layerEdit_);
  layerRow->addWidget(layerSpin_);
  layerRow->addSpacing(6);
  layerRow->addWidget(layerCount_, 1);
  connect(layerEdit_, &QLineEdit::textChanged, this, [this](const QString& text) { onLayerText(text); });

  numbered_ = new QCheckBox(tr("Numbered Segments"), this);
  setControlId(numbered_, idNumbered);
  connect(numbered_, &QCheckBox::clicked, this, [this](bool checked) { onNumbered(checked); });

  auto* segmentGroup = new QGroupBox(tr("Segments"), this);
  segments_ = new QTreeWidget(segmentGroup);
  setControlId(segments_, idSegments);
  segments_->setHeaderHidden(true);
  auto* segmentLayout = new QVBoxLayout(segmentGroup);
  segmentLayout->addWidget(segments_);

  fontSize_ = new QSlider(Qt::Horizontal, this);
  setControlId(fontSize_, idFontSize);
  // Comes before the connect: the new minimum lifts the slider from 0 to 1, and a connected slot
  // would set fontScale to 0.1.
  fontSize_->setRange(1, 100);
  connect(fontSize_, &QSlider::valueChanged, this, [this](int position) {
    viewer_.fontScale = position * kZsDlgFontStep;
    repaintView();
  });
  auto* fontRow = new QHBoxLayout;
  fontRow->addWidget(new QLabel(tr("Font Size:"), this));
  fontRow->addWidget(fontSize_, 1);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(modelRow);
  layout->addWidget(thicknesses);
  layout->addWidget(layerGroup);
  layout->addWidget(numbered_);
  layout->addWidget(segmentGroup, 1);
  layout->addLayout(fontRow);
  resize(230, 600);
}

// Brings viewer and controls to a common start. Half widths and font scale are written to the
// viewer directly, because the quiet slider moves do not reach the slots that would do it.
void zsViewerDlg_t::initDialog() {
  QFont bold = modelName_->font();
  bold.setBold(true);
  modelName_->setFont(bold);
  modelName_->setText(QString::fromStdWString(viewer_.modelName()));
  viewer_.restoreDefaultHalfWidths();
  for (size_t row = 0; row < kTools.size(); ++row)
    setSliderQuietly(widths_[row], zsDlgSliderPosition(viewer_.settings[size_t(kTools[row])].halfWidth));
  layerCount_->setText(QStringLiteral("out of ") + QString::number(viewer_.layerCount()));
  // An empty file gives the range 1 to 0, which step() copes with.
  layerSpin_->setRange(1, viewer_.layerCount());
  // Fires onLayerText() with "2". If loading has already parsed layer 2, the viewer is not made to
  // parse it again.
  layerSpin_->setPosition(kZsDlgOpeningLayer);
  setSliderQuietly(fontSize_, kZsDlgFontPosition);
  viewer_.fontScale = kZsDlgFontPosition * kZsDlgFontStep;
  repaintView();
}

void zsViewerDlg_t::repaintView() {
  if (view_ != nullptr) view_->update();
}

// The slider moves without emitting valueChanged. Otherwise onToolSlider() would write the cut-off
// value back, turning a default of 0.25 mm into 0.24 mm.
void zsViewerDlg_t::setSliderQuietly(QSlider* slider, int position) {
  const QSignalBlocker quiet(slider);
  slider->setValue(position);
}

void zsViewerDlg_t::onToolSlider(size_t row, int position) {
  viewer_.settings[size_t(kTools[row])].halfWidth = position * 0.01 * kZsDlgSliderMillimetres;
  repaintView();
}

// Ticking sets the half widths of all tools to 0, so strokes become thin lines. Unticking leaves
// them at 0; the sliders or Restore Defaults bring the width back.
void zsViewerDlg_t::onNumbered(bool checked) {
  if (checked) {
    for (QSlider* slider : widths_) setSliderQuietly(slider, 0);
    for (zsViewer_t::toolSetting_t& setting : viewer_.settings) setting.halfWidth = 0;
  }
  viewer_.numbered = checked ? 1 : 0;
  repaintView();
}

void zsViewerDlg_t::onLayerText(const QString& text) {
  bool ok = false;
  int32_t layer = text.trimmed().toInt(&ok);
  // Layer 0 is outside the range that parseLayer() accepts, so while the box is empty or holds
  // other text the last layer stays on view.
  if (!ok) layer = 0;
  if (layer != viewer_.currentLayer) viewer_.parseLayer(layer);
  repaintView();
}

void zsViewerDlg_t::restoreDefaults() {
  for (size_t row = 0; row < kTools.size(); ++row) {
    const int tool = kTools[row];
    viewer_.settings[size_t(tool)].halfWidth = zsViewer_t::defaultHalfWidth(tool);
    // Uses the exact default for the viewer and its cut-off position for the slider: 1.3 mm is
    // kept as 1.3 while the slider shows 43.
    setSliderQuietly(widths_[row], zsDlgSliderPosition(viewer_.settings[size_t(tool)].halfWidth));
  }
  repaintView();
}
