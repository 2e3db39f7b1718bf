#pragma once
// The base of the dialogs that show a running build-time estimate: the estimator they
// started, the printer search whose first printer the estimate times, and the estimate text
// with its small animation of dots.

#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "buildTimeEstimator.h"
#include "machineFinder.h"
#include "qtMessageTarget.h"
#include "resourceLibrary.h"

// "[h:mm hh:mm ]" and, while the estimate runs or before the first one, "(Calculating" with
// the percent once there is a figure, the dots padded with blanks to three, and ")".
std::wstring formatEstimateText(int seconds, bool running, int progress, int dots, const std::wstring& calculating);

// What the estimate dialogs take from the application.
struct estimateSetup_t {
  const resourceLibrary_t* resources = nullptr;
  // Takes the estimates over when the dialog goes, reaps them once they end and waits for
  // the rest at the program's end; without one the dialog waits for them when deleted.
  estimateOwner_t* owner = nullptr;
  std::function<buildEnvironment_t()> buildEnvironment;
  // The link servers' search on their port by default.
  std::function<std::unique_ptr<machineFinder_t>()> makeFinder;
  // A real estimate by default; it posts to the window it is given.
  std::function<std::unique_ptr<qvBuildTimeEstimator_t>(qvplatform::messageTarget_t*, const buildRequest_t&,
                                                        buildEnvironment_t)>
      makeEstimator;
  // The GUI configuration's "Table Units", "Kit Cost" and "Currency".
  int32_t tableUnits = 0;
  double kitCost = 0.0;
  std::wstring currency = L"$";
};

class timeEstSupportedDialog_t : public QDialog {
 public:
  static constexpr uintptr_t dotsTimer = 2;
  static constexpr uint32_t dotsTimerMs = 750;
  static constexpr int calculatingText = 32784;

  timeEstSupportedDialog_t(int dialogNumber, estimateSetup_t setup, QWidget* parent = nullptr);
  // Runs the destroy step when the dialog has not ended yet.
  ~timeEstSupportedDialog_t() override;

  qvBuildTimeEstimator_t* currentEstimator() const { return estimator; }
  int estimateSeconds() const { return seconds; }
  int dotCount() const { return dots; }
  const std::wstring& estimateText() const { return text; }
  machineFinder_t& machineSearch() { return *finder; }
  qtMessageTarget_t& messageTarget() { return *target; }
  // Ended: the destroy step has run.
  bool isDestroyed() const { return destroyed; }

  void done(int result) override;

 protected:
  // Starts the dots' timer.
  virtual void initDialog();
  // The window goes: stops the dots and cancels the estimate, lowering its priority.
  virtual void onDestroy();
  virtual void onTimer(uintptr_t id);
  // Message 32890: the estimator's latest figure.
  virtual void onEstimateUpdated();
  // Shows the text in the dialog's control.
  virtual void showEstimateText(const std::wstring& shown) = 0;

  void refreshEstimateText();
  // Makes and starts an estimate that posts here of the job a build of the document's models
  // for the machine makes, sliced with the build's configuration; the dialog keeps it.
  qvBuildTimeEstimator_t* startEstimate(const qvModelsContainer& document, const qvSlicingConfig_t& buildConfig,
                                        const machineHostIDname_t& machine);
  // The application's slicing configuration: the one Build Model starts from.
  qvSlicingConfig_t applicationConfig() const;
  // Drops an estimate whose thread has ended; a running one is kept until the dialog goes.
  void retireEstimate();
  std::wstring string(int number) const;

  estimateSetup_t setup;
  qvBuildTimeEstimator_t* estimator = nullptr;
  int seconds = 0;
  int dots = 3;
  std::unique_ptr<machineFinder_t> finder;
  std::wstring text;

 private:
  void handOverEstimates();

  bool destroyed = false;
  std::vector<std::unique_ptr<qvBuildTimeEstimator_t>> estimates;
  // Last: posts stop reaching the dialog before its members go.
  std::unique_ptr<qtMessageTarget_t> target;
};
