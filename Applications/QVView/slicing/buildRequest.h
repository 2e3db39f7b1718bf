#pragma once
// One build job: the models to slice and where the layers go.

#include <cstdint>
#include <string>
#include <vector>

#include "machineHostIDname.h"
#include "modelsContainer.h"

// What a build job holds beside its models.
struct buildJob_t {
  machineHostIDname_t machine;
  int32_t materialIndex = 0;
  int32_t firstLayer = 1;
  // Carried with the request; the builds do not read it.
  int32_t jobEndValue = 1999;
  // The job's name or the path of its job file.
  std::wstring jobName;
  // Empty: build on the machine.
  std::wstring zsOutputPath;
  int32_t jobTimeValue = 0;
  std::vector<uint32_t> spareValues;
  double layerThicknessDefault = 0.1;  // mm
  double zTerm = 0.0;
  // No status program.
  bool quiet = false;
  // mm; above 0 slicing starts at this height.
  double startupHeight = 0.0;
  // Empty: the logged-on user.
  std::wstring jobOwner;
  bool spareFlag = false;
};

class buildRequest_t : public qvModelsContainer, public buildJob_t {
 public:
  buildRequest_t() = default;
  explicit buildRequest_t(const qvModelsContainer& models) : qvModelsContainer(models) {}

  // The job and its configuration without the models: for a build that slices them
  // through another's set-up.
  static buildRequest_t jobOf(const buildRequest_t& request) {
    buildRequest_t job;
    static_cast<buildJob_t&>(job) = request;
    job.slicingConfig() = request.slicingConfig();
    job.setHasOwnSlicingConfig(request.hasOwnSlicingConfig());
    return job;
  }
};
