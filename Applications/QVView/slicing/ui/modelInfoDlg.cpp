/*
 * Shows figures of the document's models, taken once at construction, next to a build time that
 * arrives while the dialog is open. Opening first checks the models, then starts the printer
 * search and the timers. The search timer polls until a printer turns up or the search ends, and
 * then starts a single estimate, whose messages move the bar and the text. Closing undoes this in
 * order: timer, search, then the base's cancelling of the estimate.
 */
#include "modelInfoDlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>

#include "messageBox.h"
#include "windowHelpers.h"

namespace {

constexpr double modelInfoInchesPerMm = 0.03937007874015748;
constexpr int32_t modelInfoUnitsInches = 1;

// An id of 0 marks a plain caption, which gets no control id.
QLabel* modelInfoLabel(QWidget* parent, int id, const std::wstring& shown) {
  auto* label = new QLabel(QString::fromStdWString(shown), parent);
  if (id != 0) setControlId(label, id);
  return label;
}

}  // namespace

// 25.4 by 50.8 by 12.7 mm gives 1.00" x 2.00" x 0.50" in inches, where unitText is not used.
std::wstring formatModelDimensions(const vec3d_t& size, bool inches, const std::wstring& unitText) {
  wchar_t buffer[160];
  if (inches) {
    std::wstring shown;
    for (const double side : {size.x, size.y, size.z}) {
      std::swprintf(buffer, std::size(buffer), L"%.2f\"", side * modelInfoInchesPerMm);
      if (!shown.empty()) shown += L" x ";
      shown += buffer;
    }
    return shown;
  }
  std::swprintf(buffer, std::size(buffer), L"%.1f x %.1f x %.1f %ls", size.x, size.y, size.z, unitText.c_str());
  return buffer;
}

// The kit cost is the price of 100 percent: 250 percent at 40 gives 250 * 40 * 0.01, shown as
// "250% (100.00$)" with "$" as currency. A cost of zero or less leaves the percentage alone.
std::wstring formatConsumables(int64_t percent, double kitCost, const std::wstring& currency) {
  std::wstring shown = std::to_wstring(percent) + L"%";
  if (kitCost > 0.0) {
    wchar_t buffer[64];
    std::swprintf(buffer, std::size(buffer), L"%.2f", static_cast<double>(percent) * kitCost * 0.01);
    shown += L" (" + std::wstring(buffer) + currency + L")";
  }
  return shown;
}

modelInfoDlg_t::modelInfoDlg_t(estimateDocument_t& given, estimateSetup_t setup, QWidget* parent)
    : timeEstSupportedDialog_t(idd, std::move(setup), parent), document(given) {
  const box3d_t box = document.modelsContainer().getBoundingBox();
  // The member is read through this-> because the parameter of the same name has already been
  // moved into the base.
  fixed.dimensions = formatModelDimensions(box.isEmpty() ? vec3d_t{} : box.size(),
                                           this->setup.tableUnits == modelInfoUnitsInches, string(unitMmText));
  fixed.layers = std::to_wstring(document.layerCount());
  fixed.consumables = formatConsumables(document.estimateMaterialUse(), this->setup.kitCost, this->setup.currency);
  buildWindow();
}

// The base's destructor can no longer reach this class's override, so the step runs here, while
// the members still exist. After a normal close done() has already run it.
modelInfoDlg_t::~modelInfoDlg_t() {
  if (!isDestroyed()) modelInfoDlg_t::onDestroy();
}

void modelInfoDlg_t::buildWindow() {
  setWindowTitle(QStringLiteral("Model Information"));
  auto* grid = new QGridLayout;
  grid->addWidget(modelInfoLabel(this, 0, L"Dimensions:"), 0, 0);
  grid->addWidget(modelInfoLabel(this, dimensionsId, fixed.dimensions), 0, 1);
  grid->addWidget(modelInfoLabel(this, 0, L"# Layers:"), 1, 0);
  grid->addWidget(modelInfoLabel(this, layersId, fixed.layers), 1, 1);
  grid->addWidget(modelInfoLabel(this, 0, L"Consumables:"), 2, 0);
  grid->addWidget(modelInfoLabel(this, consumablesId, fixed.consumables), 2, 1);
  grid->addWidget(modelInfoLabel(this, 0, L"Est. Build Time:"), 3, 0);
  // Shows the text the base's constructor prepared until the first refresh replaces it.
  estimateLabel = modelInfoLabel(this, estimateId, text);
  grid->addWidget(estimateLabel, 3, 1);
  grid->setColumnStretch(1, 1);
  bar = new QProgressBar(this);
  setControlId(bar, progressId);
  bar->setRange(0, 100);
  bar->setValue(0);
  bar->setTextVisible(false);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  setControlId(ok, IDOK);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, [this] { accept(); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(bar);
  layout->addLayout(buttons);
  setMinimumWidth(380);
}

// With no models it refuses silently. Collisions are tested before the table's bounds, so models
// failing both tests bring up only the collision box.
int modelInfoDlg_t::checkModels() {
  if (document.modelsContainer().getModels().empty()) return IDCANCEL;
  if (document.markOverlappingModels()) {
    showMessage(string(collidingText), MB_ICONSTOP);
    return IDCANCEL;
  }
  if (document.modelsContainer().isInvalid()) {
    showMessage(string(outsideTableText), MB_ICONSTOP);
    return IDCANCEL;
  }
  return 0;
}

// Accepting or rejecting goes through done(), so the destroy step has run by the time exec()
// returns.
int modelInfoDlg_t::doModal() {
  if (!openModeless()) return IDCANCEL;
  exec();
  return result() == QDialog::Accepted ? IDOK : IDCANCEL;
}

// The check comes first, so that a refused dialog leaves no search or timer running.
bool modelInfoDlg_t::openModeless() {
  if (checkModels() != 0) return false;
  finder->start();
  initDialog();
  return true;
}

void modelInfoDlg_t::initDialog() {
  timeEstSupportedDialog_t::initDialog();
  makeItemBold(this, dimensionsId, boldFont);
  for (const int id : {dimensionsId, estimateId, layersId, consumablesId})
    if (QWidget* control = findControl(this, id)) control->setFont(boldFont);
  messageTarget().setTimer(searchTimer, searchTimerMs);
}

void modelInfoDlg_t::onTimer(uintptr_t id) {
  if (id != searchTimer) {
    timeEstSupportedDialog_t::onTimer(id);
    return;
  }
  // Ticks go on after the estimate has started; this test keeps them from starting a second one.
  if (estimator != nullptr || isDestroyed()) return;
  const std::vector<machineHostIDname_t> found = finder->getResults();
  const bool finished = finder->isFinished();
  // Nothing found yet and still searching: wait for the next tick. A finished search without
  // results goes on with a default machine instead.
  if (found.empty() && !finished) return;
  // One printer is enough, so the rest of the search is called off.
  if (!finished) finder->requestStop();
  startEstimate(document.modelsContainer(), applicationConfig(),
                found.empty() ? machineHostIDname_t() : found.front());
}

// The guard repeats the base's, because a return there does not leave this method and the bar
// reads the estimator. The base goes first to take over the new seconds.
void modelInfoDlg_t::onEstimateUpdated() {
  if (estimator == nullptr || isDestroyed()) return;
  timeEstSupportedDialog_t::onEstimateUpdated();
  bar->setValue(estimator->getProgress());
  refreshEstimateText();
}

void modelInfoDlg_t::showEstimateText(const std::wstring& shown) {
  if (estimateLabel != nullptr) estimateLabel->setText(QString::fromStdWString(shown));
}

int modelInfoDlg_t::progressShown() const { return bar->value(); }

// The timer goes first, so no further tick can start an estimate. The stop request precedes the
// base's step, which gives the search that time to wind down.
void modelInfoDlg_t::onDestroy() {
  messageTarget().killTimer(searchTimer);
  finder->requestStop();
  timeEstSupportedDialog_t::onDestroy();
  // Stopped, the search ends at once: closing never waits on a server that does not answer.
  if (!finder->isFinished()) finder->stop();
}
