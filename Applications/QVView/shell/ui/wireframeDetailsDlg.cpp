/*
 * Tunes a document's wireframe detail with a slider whose steps take effect while the dialog is
 * open. The value is read and written only through the two functions the caller passes in. Slider
 * steps go through applyPosition to the setter, so OK has nothing left to apply, and cancelling
 * sets the value read at the start again.
 */
#include "wireframeDetailsDlg.h"

#include "messageBox.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace {

// The wait cursor while the wireframes are rebuilt.
class wireframeWaitCursor_t {
 public:
  // Override cursors form a stack, so each set needs exactly one restore. The destructor gives it
  // even when the setter throws, and copying is forbidden because a copy would restore twice.
  wireframeWaitCursor_t() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~wireframeWaitCursor_t() { QApplication::restoreOverrideCursor(); }
  wireframeWaitCursor_t(const wireframeWaitCursor_t&) = delete;
  wireframeWaitCursor_t& operator=(const wireframeWaitCursor_t&) = delete;
};

}  // namespace

// The added half rounds to the nearest step. For 0.9 the product comes out just below 100 and
// would be cut to 99 without it; 1.0 gives 0 and 0.95 gives 50.
int wireframeDetailsDlg_t::sliderPositionOf(double value) {
  return static_cast<int>((1 - value) * 1000 + 0.5);
}

// The opening value is read through the member value_, which must therefore be declared before
// initialValue_; the parameter has already been moved from.
wireframeDetailsDlg_t::wireframeDetailsDlg_t(std::function<double()> value,
                                             std::function<void(double)> setValue,
                                             QWidget* parent)
    : QDialog(parent),
      value_(std::move(value)),
      setValue_(std::move(setValue)),
      initialValue_(value_()) {
  setWindowTitle(QStringLiteral("Wirefreme Details"));
  auto* layout = new QVBoxLayout(this);
  slider_ = new QSlider(Qt::Horizontal, this);
  slider_->setObjectName(QStringLiteral("1131"));
  slider_->setRange(0, 100);
  slider_->setTickPosition(QSlider::TicksBelow);
  slider_->setTickInterval(10);
  slider_->setMinimumWidth(260);
  // The slider keeps to its range: a value of 0.8 puts the thumb at 100, and the document keeps
  // 0.8 until a step is applied.
  slider_->setValue(sliderPositionOf(initialValue_));
  auto* scale = new QGridLayout();
  scale->addWidget(slider_, 0, 0, 1, 2);
  scale->addWidget(new QLabel(QStringLiteral("High"), this), 1, 0, Qt::AlignLeft);
  scale->addWidget(new QLabel(QStringLiteral("Low"), this), 1, 1, Qt::AlignRight);
  layout->addLayout(scale);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QString::number(IDOK));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QString::number(IDCANCEL));
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { done(IDOK); });
  connect(buttons, &QDialogButtonBox::rejected, this, &wireframeDetailsDlg_t::reject);

  // Every step but the thumb's drag applies; the drag applies once, where the thumb is let go.
  connect(slider_, &QSlider::actionTriggered, this, [this](int action) {
    // At this signal the slider's position has already moved but its value has not, so value()
    // would apply the step before.
    if (action != QAbstractSlider::SliderMove) applyPosition(slider_->sliderPosition());
  });
  connect(slider_, &QSlider::sliderReleased, this,
          [this] { applyPosition(slider_->sliderPosition()); });
}

// Position 25 sets 0.975. The wait cursor lasts until the setter returns.
void wireframeDetailsDlg_t::applyPosition(int position) {
  const wireframeWaitCursor_t wait;
  setValue_(1 - position * 0.001);
}

void wireframeDetailsDlg_t::reject() {
  // An unchanged value compares exactly equal, which spares a needless rebuild.
  if (value_() != initialValue_) {
    const wireframeWaitCursor_t wait;
    setValue_(initialValue_);
  }
  done(IDCANCEL);
}

int runWireframeDetailsDialog(std::function<double()> value,
                              std::function<void(double)> setValue, QWidget* parent) {
  wireframeDetailsDlg_t dialog(std::move(value), std::move(setValue), parent);
  return dialog.exec();
}
