#pragma once
// A build that slices and plans its layers only to time them on the target machine's
// motion model, offline, improving its estimate of the whole build while it runs.

#include <cstdint>
#include <memory>

#include "layerPathsBuild.h"
#include "motionTimeModel.h"
#include "qvmClientDev.h"
#include "toolPathTimer.h"

// Posted to the notify window after every new estimate: the estimator in wParam, 0 in lParam.
inline constexpr uint32_t estimateUpdatedMessage = 32890;

class qvBuildTimeEstimator_t;

// Where estimates live once they run: the program's list of them, which owns them, reaps the
// finished ones and waits for the rest when it ends.
class estimateOwner_t {
 public:
  virtual ~estimateOwner_t() = default;
  virtual void addBuildThread(std::unique_ptr<qvBuildTimeEstimator_t> estimator) = 0;
};

class qvBuildTimeEstimator_t : public layerPathsBuild_t {
 public:
  // Coarse-to-fine visits come back to the layers next to those visited earlier: their
  // joined contours are kept, in this much memory, rather than joined again.
  static constexpr size_t contourBudgetBytes = size_t{256} << 20;

  // The device is opened offline for the request's machine in the machines' base folder; a
  // machine without a folder is timed with the parameter defaults.
  qvBuildTimeEstimator_t(qvplatform::messageTarget_t* notifyWindow, const buildRequest_t& request,
                         buildEnvironment_t environment, const std::wstring& baseFolder);
  qvBuildTimeEstimator_t(qvplatform::messageTarget_t* notifyWindow, const buildRequest_t& request,
                         buildEnvironment_t environment);
  ~qvBuildTimeEstimator_t() override;

  // Hands the estimator to its owner and starts its thread; the pointer stays valid for as
  // long as the owner keeps it.
  static qvBuildTimeEstimator_t* start(std::unique_ptr<qvBuildTimeEstimator_t> estimator, estimateOwner_t& owner);

  int getEstimate() const;
  int getProgress() const { return progressPercent(); }
  // No message is posted after this; a closing window asks for the idle priority as well.
  void cancel(bool lowerPriority);
  // For the program's end: an unfinished estimate gets the normal priority back to end soon.
  void waitForEnd();

  bool prepare() override;
  void sliceRemainingLayers() override;
  int threadBody() override;

  // Times one layer's tool paths.
  void addLayerTime(const std::vector<zsToolPaths_t>& layer);

 private:
  // Under the lock: a new figure, or the cancel.
  void publish(int estimate, int percent);
  void notify();
  void applyIdlePriority(bool idle);
  // The workers, made beside this build once it is set up.
  void startWorkers();

  qvplatform::messageTarget_t* notifyWindow;
  // Its parameter store is read by the model while it times: it outlives the model.
  std::unique_ptr<qvmClientDev_t> device;
  std::unique_ptr<motionTimeModel_t> model;
  std::unique_ptr<toolPathTimer_t> timer;
  int estimate = 0;
  uint32_t startSeconds = 0;
  bool idleWanted = false;
  int systemThreadId = 0;
};
