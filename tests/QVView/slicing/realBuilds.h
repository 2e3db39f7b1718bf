#pragma once
// Builds through the real Z slicer and path builder, as "Build To File" runs them.

#include <filesystem>
#include <string>
#include <vector>

#include "model3d.h"
#include "textEncoding.h"
#include "triangle3d.h"
#include "zSlicerStages.h"
#include "zsBuildThread.h"

namespace qvtest {

// One model of the triangles, to be written to the file.
inline buildRequest_t requestFor(const std::vector<triangle3d_t>& triangles, const std::filesystem::path& out,
                                 const std::wstring& jobName = L"part.qvm") {
  qvModelsContainer models;
  qvModel3D model(triangles, 0.0);
  model.updateBounds();
  models.addModel(model);
  buildRequest_t request(models);
  request.jobName = jobName;
  request.zsOutputPath = qvplatform::wideFromUtf8(out.string());
  return request;
}

inline buildEnvironment_t realEnvironment() {
  buildEnvironment_t environment;
  environment.makeSlicer = makeZSlicer;
  environment.makeStages = makePathBuilderStages;
  return environment;
}

}  // namespace qvtest
