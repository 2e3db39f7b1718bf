#include "buildTimeEstimator.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "layerVisitOrder.h"
#include "quickTimeEstimate.h"
#include "sharedNames.h"

qvBuildTimeEstimator_t::qvBuildTimeEstimator_t(qvplatform::messageTarget_t* notifyWindow,
                                               const buildRequest_t& request, buildEnvironment_t environment,
                                               const std::wstring& baseFolder)
    : layerPathsBuild_t(request, std::move(environment)),
      notifyWindow(notifyWindow),
      device(std::make_unique<qvmClientDev_t>(nullptr, qvplatform::sharedCriticalSection_t(), baseFolder)) {
  device->openOfflineMachine(request.machine.machineNumber);
}

qvBuildTimeEstimator_t::qvBuildTimeEstimator_t(qvplatform::messageTarget_t* notifyWindow,
                                               const buildRequest_t& request, buildEnvironment_t environment)
    : qvBuildTimeEstimator_t(notifyWindow, request, std::move(environment), getBaseFolder()) {}

qvBuildTimeEstimator_t::~qvBuildTimeEstimator_t() {
  // The thread times through the model and the device until it ends.
  wait();
}


qvBuildTimeEstimator_t* qvBuildTimeEstimator_t::start(std::unique_ptr<qvBuildTimeEstimator_t> estimator,
                                                      estimateOwner_t& owner) {
  qvBuildTimeEstimator_t* running = estimator.get();
  running->qvBuildModelThread_t::start();
  owner.addBuildThread(std::move(estimator));
  return running;
}

int qvBuildTimeEstimator_t::getEstimate() const {
  qvplatform::scopedLock_t guard(lock);
  return estimate;
}

void qvBuildTimeEstimator_t::cancel(bool lowerPriority) {
  qvplatform::scopedLock_t guard(lock);
  notifyWindow = nullptr;
  cancelEvent->set();
  if (lowerPriority && progress < 100) applyIdlePriority(true);
}

void qvBuildTimeEstimator_t::waitForEnd() {
  {
    qvplatform::scopedLock_t guard(lock);
    if (progress < 100) {
      applyIdlePriority(false);
      setPriority(0);
    }
  }
  wait();
}

// Idle is a scheduling class of its own, below every nice value; leaving it for the
// ordinary class needs no right.
void qvBuildTimeEstimator_t::applyIdlePriority(bool idle) {
  qvplatform::scopedLock_t guard(lock);
  idleWanted = idle;
  for (auto& worker : workers) worker->setIdle(idle);
  if (systemThreadId == 0) return;
  sched_param none{};
  sched_setscheduler(systemThreadId, idle ? SCHED_IDLE : SCHED_OTHER, &none);
}

int qvBuildTimeEstimator_t::threadBody() {
  {
    qvplatform::scopedLock_t guard(lock);
    systemThreadId = static_cast<int>(gettid());
    if (idleWanted) applyIdlePriority(true);
  }
  const int code = layerPathsBuild_t::threadBody();
  // The system hands an ended thread's number to the next thread it makes.
  qvplatform::scopedLock_t guard(lock);
  systemThreadId = 0;
  return code;
}

void qvBuildTimeEstimator_t::publish(int value, int percent) {
  qvplatform::scopedLock_t guard(lock);
  // A cancelled layer step drops its paths: a figure from it would count a layer that was
  // never timed, so the last figure stands.
  if (cancelEvent->isSet()) throw slicingCancelled_ex();
  estimate = value;
  progress = percent;
  notify();
}

void qvBuildTimeEstimator_t::notify() {
  qvplatform::scopedLock_t guard(lock);
  if (notifyWindow && notifyWindow->isAlive())
    notifyWindow->post(estimateUpdatedMessage, reinterpret_cast<uintptr_t>(this), 0);
}

bool qvBuildTimeEstimator_t::prepare() {
  if (layerCount - request.firstLayer < 3) {
    const int seconds = quickBuildSeconds(modelsBox, slicedModels.collectWorldTriangles());
    qvplatform::scopedLock_t guard(lock);
    estimate = seconds;
    progress = 100;
    if (!cancelEvent->isSet()) notify();
    return false;
  }
  driver->keepContoursWithin(contourBudgetBytes);
  model = std::make_unique<motionTimeModel_t>(device->getMotionSettings());
  timer = std::make_unique<toolPathTimer_t>(*model);
  model->setModelLength(static_cast<int32_t>(std::trunc(modelsBox.maxCorner().y + 500)));
  model->nextLayer();
  startSeconds = model->getTotalTime().seconds;
  startWorkers();
  return true;
}

void qvBuildTimeEstimator_t::addLayerTime(const std::vector<zsToolPaths_t>& layer) { timer->addLayer(layer); }

void qvBuildTimeEstimator_t::startWorkers() {
  // Made from this build's set-up rather than setting up again.
  if (layerThreads < 2 || cancelEvent->isSet()) return;
  bool idle;
  {
    qvplatform::scopedLock_t guard(lock);
    idle = idleWanted;
  }
  // Worker k takes the places k, k + threads, ... of the visiting order.
  const int threads = layerThreads;
  for (int k = 1; k < threads; ++k)
    startWorker(
        [k, threads](qvBuildModelThread_t& build) {
          std::vector<int> layers;
          layerVisitOrder_t order(build.request.firstLayer, build.layerCount);
          for (int layer = 0, place = 0; order.next(layer); ++place)
            if (place % threads == k) layers.push_back(layer);
          return layersInTurn(std::move(layers));
        },
        2, idle);
  // A cancel from the window meanwhile takes the workers as it finds them.
  qvplatform::scopedLock_t guard(lock);
  if (idleWanted != idle)
    for (auto& worker : workers) worker->setIdle(idleWanted);
}

void qvBuildTimeEstimator_t::sliceRemainingLayers() {
  std::vector<int> layers;
  layerVisitOrder_t order(request.firstLayer, layerCount);
  for (int layer = 0; order.next(layer);) layers.push_back(layer);
  const int64_t total = order.total();
  for (size_t place = 0; place < layers.size(); ++place) {
    // The layers in their places' order, whichever build made them: the motion model
    // carries the machine's state from one layer to the next.
    const size_t k = place % (workers.size() + 1);
    addLayerTime(k != 0 ? workers[k - 1]->takeNext() : pathsOf(layers[place]));
    // The time so far over the share of the layers visited, in whole numbers: a division
    // by the share itself can fall a second short of a whole multiple.
    const int64_t visited = static_cast<int64_t>(place) + 1;
    const int64_t elapsed = int64_t{model->getTotalTime().seconds} - int64_t{startSeconds};
    const int64_t whole = elapsed * total / visited;
    publish(static_cast<int>(std::min<int64_t>(whole, INT32_MAX)), static_cast<int>(visited * 100 / total));
  }
}
