#pragma once
// The workbench's background work: the running builds, kept until their end is handled, and
// the build-time estimates, reaped once their thread has ended.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "buildThread.h"
#include "buildTimeEstimator.h"
#include "linkServerEndpoint.h"
#include "messageTarget.h"

class qvBuildLists_t : public estimateOwner_t {
 public:
  using buildFactory_t =
      std::function<std::unique_ptr<qvBuildModelThread_t>(const buildRequest_t&, buildEnvironment_t)>;

  // A build to a ZS file when the request has an output path, else a build on its machine,
  // which reaches the link server at linkServerEndpoint.
  static std::unique_ptr<qvBuildModelThread_t> makeBuild(const buildRequest_t& request,
                                                         buildEnvironment_t environment);

  qvBuildLists_t() = default;
  // Deletes the builds still listed, from the last.
  ~qvBuildLists_t() override;
  qvBuildLists_t(const qvBuildLists_t&) = delete;
  qvBuildLists_t& operator=(const qvBuildLists_t&) = delete;

  // Makes the build, lists it and starts its thread.
  qvBuildModelThread_t* startBuild(const buildRequest_t& request, buildEnvironment_t environment);
  std::vector<qvBuildModelThread_t*> getBuildList() const;
  // Deletes every listed build, from the last, without waiting first.
  void deleteBuilds();
  bool isListed(const qvBuildModelThread_t* build) const;
  // Unlisted: nothing. Else waits for its thread, unlists and deletes it and posts 33072 with
  // 0, 0 to the main window.
  void removeBuild(qvBuildModelThread_t* build);
  // Unlisted: nothing. Else shows its error text with the error icon, then removes it.
  void reportBuildFailure(qvBuildModelThread_t* build);

  void addBuildThread(std::unique_ptr<qvBuildTimeEstimator_t> estimator) override;
  // From the last: an estimate whose thread has ended is deleted and unlisted.
  void reapEstimates();
  // The program's end: waits for every estimate and deletes them from the last.
  void waitForEstimates();
  size_t estimateCount() const { return estimates.size(); }
  bool isListedEstimate(const qvBuildTimeEstimator_t* estimate) const;

  // The window that hears of removed builds; may be null.
  void setMainWindow(qvplatform::messageTarget_t* window) { mainWindow = window; }
  qvplatform::messageTarget_t* getMainWindow() const { return mainWindow; }

  // Tests hand in stand-in builds.
  buildFactory_t factory = makeBuild;

 private:
  qvplatform::messageTarget_t* mainWindow = nullptr;
  std::vector<std::unique_ptr<qvBuildTimeEstimator_t>> estimates;
  std::vector<std::unique_ptr<qvBuildModelThread_t>> builds;
};
