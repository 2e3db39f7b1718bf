#pragma once
// Builds and estimates that stand in for real ones in the tests of the workbench shell: they
// run a thread that ends when the test says so, with the texts the test gives them.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "buildThread.h"
#include "buildTimeEstimator.h"
#include "handles.h"
#include "testEnvironment.h"
#include "textEncoding.h"

namespace qvtest {

class standInBuild_t : public qvBuildModelThread_t {
 public:
  explicit standInBuild_t(const buildRequest_t& request = buildRequest_t(), buildEnvironment_t environment = {})
      : qvBuildModelThread_t(request, std::move(environment)) {}
  ~standInBuild_t() override {
    release.set();
    wait();
  }
  void writeLayers(const std::vector<zsToolPaths_t>&) override {}
  int threadBody() override {
    release.wait();
    return 0;
  }
  std::wstring getErrorText() const override { return errorText; }
  std::wstring getStatusText() const override { return statusText; }
  bool isStatusProgramShown() const override { return statusProgramShown; }
  void reportTimeEstimate(int totalSeconds, int percentOfLayers) override {
    estimates.emplace_back(totalSeconds, percentOfLayers);
  }
  void setProgress(int percent) {
    qvplatform::scopedLock_t guard(lock);
    progress = percent;
  }

  qvplatform::event_t release;
  std::wstring errorText;
  std::wstring statusText;
  bool statusProgramShown = false;
  std::vector<std::pair<int, int>> estimates;
};

// An estimate whose thread runs until released.
class standInEstimate_t : public qvBuildTimeEstimator_t {
 public:
  standInEstimate_t()
      : qvBuildTimeEstimator_t(nullptr, buildRequest_t(), buildEnvironment_t(),
                               qvplatform::wideFromUtf8(makeScratchDir("estimateMachines").string())) {}
  ~standInEstimate_t() override {
    release.set();
    wait();
  }
  int threadBody() override {
    release.wait();
    return 0;
  }
  qvplatform::event_t release;
};

}  // namespace qvtest
