/*
 * Owns the running builds and the time estimates in two vectors of unique pointers; the raw
 * pointers handed out serve as identities to look up. A build enters through startBuild and leaves
 * through removeBuild, directly or after reportBuildFailure has shown its error, or in bulk
 * through deleteBuilds. Estimates enter through addBuildThread and leave when reapEstimates finds
 * their thread ended or when waitForEstimates has waited for them.
 */
#include "buildLists.h"

#include <algorithm>

#include "machineBuildThread.h"
#include "messageBox.h"
#include "sharedNames.h"

namespace {

constexpr uint32_t machineBuildIdleWaitMs = 10;

}  // namespace

std::unique_ptr<qvBuildModelThread_t> qvBuildLists_t::makeBuild(const buildRequest_t& request,
                                                                buildEnvironment_t environment) {
  if (!request.zsOutputPath.empty())
    return std::make_unique<qvBuildZSmodelThread_t>(request, std::move(environment));
  auto build = std::make_unique<qvBuildModelOnMachineThread_t>(request, std::move(environment));
  const linkServerEndpoint_t endpoint = linkServerEndpoint();
  build->serverPort = endpoint.port;
  // For the loopback host the build keeps the serverHost it was constructed with; only the port is
  // always set.
  if (endpoint.host != loopbackHostName) build->serverHost = endpoint.host;
  // The build mostly waits for its printer's layers.
  build->machineDevice().setIdleReceiveWait(machineBuildIdleWaitMs);
  return build;
}

qvBuildLists_t::~qvBuildLists_t() { deleteBuilds(); }

void qvBuildLists_t::deleteBuilds() {
  while (!builds.empty()) builds.pop_back();
}

qvBuildModelThread_t* qvBuildLists_t::startBuild(const buildRequest_t& request,
                                                 buildEnvironment_t environment) {
  // Listed before its thread starts, so isListed already finds the build while the thread runs.
  builds.push_back(factory(request, std::move(environment)));
  qvBuildModelThread_t* build = builds.back().get();
  build->start();
  return build;
}

std::vector<qvBuildModelThread_t*> qvBuildLists_t::getBuildList() const {
  std::vector<qvBuildModelThread_t*> list;
  for (const auto& build : builds) list.push_back(build.get());
  return list;
}

bool qvBuildLists_t::isListed(const qvBuildModelThread_t* build) const {
  return std::any_of(builds.begin(), builds.end(), [build](const auto& listed) { return listed.get() == build; });
}

void qvBuildLists_t::removeBuild(qvBuildModelThread_t* build) {
  // The search compares addresses only, so a pointer whose build has already been deleted is not
  // dereferenced.
  const auto at = std::find_if(builds.begin(), builds.end(), [build](const auto& listed) { return listed.get() == build; });
  if (at == builds.end()) return;
  build->wait();
  // Moved out of the list first, so the build's destructor runs with the build already unlisted,
  // and the window is told only once it is gone.
  std::unique_ptr<qvBuildModelThread_t> owned = std::move(*at);
  builds.erase(at);
  owned.reset();
  if (mainWindow != nullptr) mainWindow->post(buildStatusMessage, 0, 0);
}

void qvBuildLists_t::reportBuildFailure(qvBuildModelThread_t* build) {
  if (!isListed(build)) return;
  showMessage(build->getErrorText(), MB_ICONERROR);
  // Looks the build up again, so one that was removed while the box was up is not removed twice.
  removeBuild(build);
}

void qvBuildLists_t::addBuildThread(std::unique_ptr<qvBuildTimeEstimator_t> estimator) {
  estimates.push_back(std::move(estimator));
}

bool qvBuildLists_t::isListedEstimate(const qvBuildTimeEstimator_t* estimate) const {
  return std::any_of(estimates.begin(), estimates.end(),
                     [estimate](const auto& listed) { return listed.get() == estimate; });
}

void qvBuildLists_t::reapEstimates() {
  // Counting down keeps the indexes still to visit valid: erasing 2 of 0 to 3 moves only 3, which
  // has been seen.
  for (size_t i = estimates.size(); i-- > 0;) {
    if (estimates[i]->isThreadRunning()) continue;
    estimates.erase(estimates.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void qvBuildLists_t::waitForEstimates() {
  for (const auto& estimate : estimates) estimate->waitForEnd();
  while (!estimates.empty()) estimates.pop_back();
}
