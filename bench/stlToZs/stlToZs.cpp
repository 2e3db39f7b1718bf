// A binary STL file to a ZS job as one process, for timing beside other slicers run the same
// way: the file is read and repaired as the workbench opens it, then built with the default
// configuration at 0.1 mm layers.
//   qvstltozs IN.stl OUT.zs [THREADS]   THREADS: layer threads, 0 (the default) one per core
//   qvstltozs --write-models FOLDER     the compared models as box.stl, tube.stl, sphere.stl
//                                       and figure.stl
// The times of the two steps, the layers and the peak memory go to standard error.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "../comparedModels.h"
#include "../processCpuTime.h"
#include "buildRequest.h"
#include "modelsContainer.h"
#include "textEncoding.h"
#include "stlFile.h"
#include "zSlicerStages.h"
#include "zsBuildThread.h"

namespace {

int writeModels(const std::filesystem::path& folder) {
  qvplatform::sharedCriticalSection_t lock;
  for (int which = 0; which < 4; ++which) {
    qvModelsContainer models;
    qvModel3D model(comparedModel(which), 0.0);
    model.updateBounds();
    models.addModel(model);
    const std::filesystem::path path = folder / (std::string(comparedModelName(which)) + ".stl");
    qvSTLFile(lock).save(qvplatform::wideFromUtf8(path.string()), models, qvFile::binaryMode, {});
  }
  return 0;
}

int build(const std::filesystem::path& in, const std::filesystem::path& out, int threads) {
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  qvplatform::sharedCriticalSection_t lock;
  const qvModelsContainer models = qvSTLFile(lock).open(qvplatform::wideFromUtf8(in.string()));
  const auto opened = clock::now();
  buildRequest_t request(models);
  request.jobName = qvplatform::wideFromUtf8(in.stem().string());
  request.zsOutputPath = qvplatform::wideFromUtf8(out.string());
  buildEnvironment_t environment;
  environment.makeSlicer = makeZSlicer;
  environment.makeStages = makePathBuilderStages;
  environment.currentConfig.materials.value[0].thickness = 0.1;
  qvBuildZSmodelThread_t zsBuild(request, environment);
  if (threads > 0) zsBuild.layerThreads = threads;
  const bool built = zsBuild.threadBody() == 0 && zsBuild.getErrorText().empty();
  const auto done = clock::now();
  std::fprintf(stderr, "read and repair %.3f s, build %.3f s, %d layers on %d threads, peak %.1f MB\n",
               std::chrono::duration<double>(opened - start).count(),
               std::chrono::duration<double>(done - opened).count(), zsBuild.layerCount, zsBuild.layerThreads,
               peakMegabytes());
  if (!built) std::fprintf(stderr, "the build failed: %s\n", qvplatform::utf8FromWide(zsBuild.getErrorText()).c_str());
  return built ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 3 && std::string(argv[1]) == "--write-models") return writeModels(argv[2]);
    if (argc == 3 || argc == 4) return build(argv[1], argv[2], argc == 4 ? std::atoi(argv[3]) : 0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qvstltozs: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "usage: qvstltozs IN.stl OUT.zs [THREADS] | qvstltozs --write-models FOLDER\n");
  return 2;
}
