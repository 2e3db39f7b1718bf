#pragma once
// A printer search and a document that stand in for the real ones in the tests of the
// estimate and build dialogs: the test scripts what the search finds and what the document
// holds, and reads what the dialog asked of them.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "estimateDocument.h"
#include "machineFinder.h"
#include "model3d.h"
#include "resourceLibrary.h"

namespace qvtest {

// Shared between the test and the search the dialog owns.
struct standInSearchState_t {
  std::mutex mutex;
  // What each start finds at once, and whether it has ended then.
  std::vector<machineHostIDname_t> found;
  bool finishOnStart = true;
  std::vector<machineHostIDname_t> results;
  bool finished = false;
  std::wstring host;
  int starts = 0;
  int stopRequests = 0;
  int stops = 0;
  int collects = 0;

  void finishWith(std::vector<machineHostIDname_t> machines) {
    std::lock_guard guard(mutex);
    results = std::move(machines);
    finished = true;
  }
};

class standInFinder_t : public machineFinder_t {
 public:
  explicit standInFinder_t(std::shared_ptr<standInSearchState_t> state) : state(std::move(state)) {}
  void start() override {
    std::lock_guard guard(state->mutex);
    ++state->starts;
    state->results = state->found;
    state->finished = state->finishOnStart;
  }
  void requestStop() override {
    std::lock_guard guard(state->mutex);
    ++state->stopRequests;
  }
  void stop() override {
    std::lock_guard guard(state->mutex);
    ++state->stops;
    state->finished = true;
  }
  void collectResults(bool) override {
    std::lock_guard guard(state->mutex);
    ++state->collects;
  }
  std::vector<machineHostIDname_t> getResults() override {
    std::lock_guard guard(state->mutex);
    return state->results;
  }
  bool isFinished() override {
    std::lock_guard guard(state->mutex);
    return state->finished;
  }
  std::wstring getSearchText() override {
    std::lock_guard guard(state->mutex);
    return state->host;
  }

 private:
  std::shared_ptr<standInSearchState_t> state;
};

class standInDocument_t : public estimateDocument_t {
 public:
  const qvModelsContainer& modelsContainer() const override { return models; }
  unsigned layerCount() override { return layers; }
  int64_t estimateMaterialUse() override { return material; }
  bool markOverlappingModels() override {
    ++overlapChecks;
    return colliding;
  }
  // One model of the triangles.
  void addModel(const std::vector<triangle3d_t>& triangles) {
    qvModel3D model(triangles, 0.0);
    model.updateBounds();
    models.addModel(model);
    models.updateBounds();
  }

  qvModelsContainer models;
  unsigned layers = 0;
  int64_t material = 0;
  bool colliding = false;
  int overlapChecks = 0;
};

inline machineHostIDname_t standInPrinter(const std::wstring& name, int queueSeconds, int rollLeft,
                                          const std::wstring& host = L"localhost") {
  return machineHostIDname_t(host, 1, name, queueSeconds, rollLeft);
}

inline const resourceLibrary_t& estimateResources() {
  static const resourceLibrary_t resources(resourceLibrary_t::inProgramFolder(L"libviewRes.so"));
  return resources;
}

}  // namespace qvtest
