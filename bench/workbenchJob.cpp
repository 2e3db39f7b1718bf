#include "workbenchJob.h"

#include <unistd.h>

#include <stdexcept>

#include "documentJob.h"
#include "qvViewConfig.h"
#include "stlFile.h"
#include "textEncoding.h"

buildRequest_t workbenchJob(const std::filesystem::path& modelFile, const std::filesystem::path& out,
                            const qvSlicingConfig_t& configuration) {
  // A new user's GUI settings.
  openEnvironment_t environment;
  environment.stlOpenUnits = qvViewConfig_t().stlOpenUnits.value;
  const std::wstring path = qvplatform::wideFromUtf8(modelFile.string());
  qvModelsContainer document = openDocumentFile(path, configuration, environment);
  if (document.getModels().empty()) throw std::runtime_error("no model in " + modelFile.string());
  // Build To File builds with the workbench's configuration.
  document.slicingConfig() = configuration;
  document.setHasOwnSlicingConfig(true);
  buildJob_t job;
  // Build To File names the job by the document's path.
  job.jobName = path;
  if (!out.empty()) job.zsOutputPath = qvplatform::wideFromUtf8(out.string());
  return documentJob(document, configuration, job);
}

qvSlicingConfig_t loadedSlicingConfig(const std::filesystem::path& file) {
  // The workbench goes on with its default when the file cannot be read; a benchmark would
  // time the wrong job.
  if (!std::filesystem::is_regular_file(file)) throw std::runtime_error("no file " + file.string());
  qvSlicingConfig_t configuration;
  configuration.load(qvplatform::wideFromUtf8(file.string()));
  return configuration;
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
