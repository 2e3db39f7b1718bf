#include "workbenchJob.h"

#include <unistd.h>

#include <stdexcept>

#include "documentJob.h"
#include "qvViewConfig.h"
#include "stlFile.h"
#include "textEncoding.h"

buildRequest_t workbenchJob(const std::filesystem::path& modelFile, const std::filesystem::path& out) {
  // A new user's workbench: the default slicing configuration and GUI settings.
  const qvSlicingConfig_t configuration;
  openEnvironment_t environment;
  environment.stlOpenUnits = qvViewConfig_t().stlOpenUnits.value;
  const std::wstring path = qvplatform::wideFromUtf8(modelFile.string());
  const qvModelsContainer document = openDocumentFile(path, configuration, environment);
  if (document.getModels().empty()) throw std::runtime_error("no model in " + modelFile.string());
  buildJob_t job;
  // Build To File names the job by the document's path.
  job.jobName = path;
  if (!out.empty()) job.zsOutputPath = qvplatform::wideFromUtf8(out.string());
  return documentJob(document, configuration, job);
}

void writeStlFile(const std::vector<triangle3d_t>& triangles, const std::filesystem::path& file) {
  qvplatform::sharedCriticalSection_t lock;
  qvModelsContainer models;
  qvModel3D model(triangles, 0.0);
  model.updateBounds();
  models.addModel(model);
  qvSTLFile(lock).save(qvplatform::wideFromUtf8(file.string()), models, qvFile::binaryMode, {});
}

buildRequest_t workbenchJobOf(const std::vector<triangle3d_t>& triangles, const std::string& name,
                              const std::filesystem::path& out) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("qvbench-models-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / (name + ".stl");
  writeStlFile(triangles, file);
  return workbenchJob(file, out);
}
