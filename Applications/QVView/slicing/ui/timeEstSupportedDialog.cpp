/*
 * Carries what the estimate dialogs share: the printer search, the estimators and the text made
 * from their figures. An estimator started here posts to the dialog's message target; the handler
 * reads its figure, and the refreshed text goes to the derived dialog for display. The estimator
 * member only points into the list of owned estimates, so it must be cleared whenever its estimate
 * leaves that list. Ending, through done() or the destructor, runs the destroy step once, which
 * cancels before handing the estimates over.
 */
#include "timeEstSupportedDialog.h"

#include <algorithm>
#include <cstdio>

#include "documentJob.h"
#include "windowHelpers.h"

namespace {

constexpr int estimateMaxShownPercent = 99;

}  // namespace

// 3725 seconds, running, progress 41 and two dots give "1:02 hh:mm (Calculating, 42%.. )" when the
// text passed is "Calculating". The percentage is progress plus one, capped at 99, so a running
// estimate never reads 100%.
std::wstring formatEstimateText(int seconds, bool running, int progress, int dots, const std::wstring& calculating) {
  std::wstring shown;
  if (seconds > 0) {
    wchar_t buffer[64];
    std::swprintf(buffer, std::size(buffer), L"%d:%02d hh:mm ", seconds / 3600, (seconds / 60) % 60);
    shown = buffer;
  }
  if (running || seconds == 0) {
    shown += L"(" + calculating;
    if (running && seconds > 0)
      shown += L", " + std::to_wstring(std::min(progress + 1, estimateMaxShownPercent)) + L"%";
    // The clamp keeps the number of blanks below from going negative, which would turn into a huge
    // size.
    const int shownDots = std::clamp(dots, 0, 3);
    shown += std::wstring(static_cast<size_t>(shownDots), L'.') + std::wstring(static_cast<size_t>(3 - shownDots), L' ');
    shown += L")";
  }
  return shown;
}

timeEstSupportedDialog_t::timeEstSupportedDialog_t(int dialogNumber, estimateSetup_t given, QWidget* parent)
    : QDialog(parent), setup(std::move(given)) {
  setControlId(this, dialogNumber);
  // Only factories the caller left empty get the defaults.
  if (!setup.makeFinder) setup.makeFinder = [] { return std::make_unique<liveMachineFinder_t>(); };
  if (!setup.makeEstimator)
    setup.makeEstimator = [](qvplatform::messageTarget_t* window, const buildRequest_t& request,
                             buildEnvironment_t environment) {
      return std::make_unique<qvBuildTimeEstimator_t>(window, request, std::move(environment));
    };
  finder = setup.makeFinder();
  text = string(calculatingText) + L"...";
  target = std::make_unique<qtMessageTarget_t>(this);
  // The handlers are virtual and looked up when a message arrives, so the derived dialog's
  // overrides run.
  target->messages().bind(qvplatform::WM_TIMER, [this](uintptr_t id, intptr_t) { onTimer(id); });
  target->messages().bind(estimateUpdatedMessage, [this](uintptr_t, intptr_t) { onEstimateUpdated(); });
}

timeEstSupportedDialog_t::~timeEstSupportedDialog_t() {
  // The derived dialog's members are gone: only the base's part of the step runs here.
  if (!destroyed) timeEstSupportedDialog_t::onDestroy();
  // Joins the search in case no derived step has done so. The second hand-over does nothing if the
  // list is already empty.
  if (finder) finder->stop();
  handOverEstimates();
}

std::wstring timeEstSupportedDialog_t::string(int number) const {
  return setup.resources != nullptr ? setup.resources->loadString(number) : std::wstring();
}

// The result is recorded before the destroy step, and the flag keeps a repeated call from running
// that step again.
void timeEstSupportedDialog_t::done(int result) {
  QDialog::done(result);
  if (!destroyed) onDestroy();
}

void timeEstSupportedDialog_t::initDialog() { target->setTimer(dotsTimer, dotsTimerMs); }

void timeEstSupportedDialog_t::onDestroy() {
  // Set first, so that an update handled from here on is ignored. The cancel has to precede the
  // hand-over, which clears the pointer.
  destroyed = true;
  target->killTimer(dotsTimer);
  if (estimator != nullptr) estimator->cancel(true);
  handOverEstimates();
}

void timeEstSupportedDialog_t::onTimer(uintptr_t id) {
  if (id != dotsTimer) return;
  // Starts at 3 and then cycles 1, 2, 3; it is never 0.
  dots = dots == 3 ? 1 : dots + 1;
  refreshEstimateText();
}

void timeEstSupportedDialog_t::onEstimateUpdated() {
  if (estimator == nullptr || destroyed) return;
  seconds = estimator->getEstimate();
  refreshEstimateText();
}

void timeEstSupportedDialog_t::refreshEstimateText() {
  // Progress is asked for only while the thread runs; otherwise 0 is passed and no percentage
  // appears.
  const bool running = estimator != nullptr && estimator->isThreadRunning();
  text = formatEstimateText(seconds, running, running ? estimator->getProgress() : 0, dots, string(calculatingText));
  showEstimateText(text);
}

qvSlicingConfig_t timeEstSupportedDialog_t::applicationConfig() const {
  return setup.buildEnvironment ? setup.buildEnvironment().currentConfig : qvSlicingConfig_t();
}

qvBuildTimeEstimator_t* timeEstSupportedDialog_t::startEstimate(const qvModelsContainer& document,
                                                                const qvSlicingConfig_t& buildConfig,
                                                                const machineHostIDname_t& machine) {
  buildEnvironment_t environment = setup.buildEnvironment ? setup.buildEnvironment() : buildEnvironment_t();
  environment.sink = nullptr;
  buildJob_t job;
  job.machine = machine;
  // The job is made with the environment's configuration, then given buildConfig as its own. This
  // must happen before the environment is moved into the estimator.
  buildRequest_t request = documentJob(document, environment.currentConfig, job);
  request.slicingConfig() = buildConfig;
  request.setHasOwnSlicingConfig(true);
  std::unique_ptr<qvBuildTimeEstimator_t> made = setup.makeEstimator(target.get(), request, std::move(environment));
  estimator = made.get();
  estimator->qvBuildModelThread_t::start();
  // Earlier estimates stay in the list; the pointer follows the latest one.
  estimates.push_back(std::move(made));
  return estimator;
}

// A running estimate is left alone, since erasing it would destroy the object under its thread.
void timeEstSupportedDialog_t::retireEstimate() {
  if (estimator == nullptr || estimator->isThreadRunning()) return;
  std::erase_if(estimates, [this](const auto& kept) { return kept.get() == estimator; });
  estimator = nullptr;
}

void timeEstSupportedDialog_t::handOverEstimates() {
  // Without an owner the estimates stay here and the pointer remains valid.
  if (setup.owner == nullptr || estimates.empty()) return;
  for (auto& kept : estimates) setup.owner->addBuildThread(std::move(kept));
  estimates.clear();
  // The owner may delete it once it ends.
  estimator = nullptr;
}
