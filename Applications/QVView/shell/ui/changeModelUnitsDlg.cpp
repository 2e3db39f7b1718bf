/*
 * Scales the selected models by one of two factors, to millimetres or to inches, and closes with
 * IDOK or IDCANCEL. Both buttons run convert, which asks the container whether the scale is
 * allowed before it changes anything. The dialog holds references to the container and the
 * resources, so both must outlive it.
 */
#include "changeModelUnitsDlg.h"

#include "messageBox.h"
#include "modelsContainer.h"
#include "panelFields.h"
#include "resourceLibrary.h"
#include "transparentBitmap.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kUnitsPicture = 202;
constexpr int kUnitsBeyondLimits = 60548;
}  // namespace

changeModelUnitsDlg_t::changeModelUnitsDlg_t(qvModelsContainer& models,
                                             const resourceLibrary_t& resources, QWidget* parent)
    : QDialog(parent), models_(models), resources_(resources) {
  setWindowTitle(QStringLiteral("Convert Model Units"));
  auto* layout = new QHBoxLayout(this);
  picture_ = numberedControl(new transparentBitmap_t(this), 1124);
  picture_->setBitmap(resources_.loadBitmap(kUnitsPicture));
  layout->addWidget(picture_, 0, Qt::AlignTop | Qt::AlignLeft);
  auto* right = new QVBoxLayout();
  auto* text = new QLabel(QStringLiteral("Choose the desired model units for the selected model(s):"), this);
  text->setWordWrap(true);
  text->setMinimumWidth(240);
  right->addWidget(text);
  auto* buttons = new QHBoxLayout();
  toMm_ = numberedControl(new QPushButton(QStringLiteral("Convert to &mm"), this), 1);
  toInch_ = numberedControl(new QPushButton(QStringLiteral("Convert to &inch"), this), 1123);
  toMm_->setDefault(true);
  buttons->addWidget(toMm_);
  buttons->addWidget(toInch_);
  right->addLayout(buttons);
  layout->addLayout(right);
  connect(toMm_, &QPushButton::clicked, this, [this] { convert(kToMmFactor); });
  connect(toInch_, &QPushButton::clicked, this, [this] { convert(kToInchFactor); });
}

void changeModelUnitsDlg_t::convert(double factor) {
  // The same factor on all three axes keeps the models' proportions.
  const vec3d_t factors{factor, factor, factor};
  if (models_.isScaleAllowed(factors)) {
    models_.scaleSelected(factors);
    done(IDOK);
    return;
  }
  showMessage(resources_.loadString(kUnitsBeyondLimits), MB_OK | MB_ICONERROR);
  // A refused scale leaves the models as they are and also ends the dialog, so trying the other
  // unit means opening it again.
  done(IDCANCEL);
}

// Escape and the window's close button arrive here; Qt's own reject would make exec return 0, this
// one returns IDCANCEL, which is 2.
void changeModelUnitsDlg_t::reject() { done(IDCANCEL); }

int runChangeModelUnitsDialog(qvModelsContainer& models, const resourceLibrary_t& resources,
                              QWidget* parent) {
  changeModelUnitsDlg_t dialog(models, resources, parent);
  return dialog.exec();
}
