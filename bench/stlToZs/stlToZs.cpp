// An STL file to a ZS job as one process, for timing beside other slicers run the same way:
// the job a new user's workbench writes when it opens the file and builds it to a file (the
// file read and repaired and placed on the table as the workbench opens it, the safe margin
// and strip round it, the default slicing configuration).
//   qvstltozs [--config FILE.slccfg] IN.stl OUT.zs [THREADS]
//                                       THREADS: layer threads, 0 (the default) one per core;
//                                       FILE: the slicing configuration the workbench loads
//                                       instead of its default (layers0.1mm.slccfg beside this
//                                       file: 0.1 mm layers)
//   qvstltozs --write-models FOLDER     the compared models as box.stl, tube.stl, sphere.stl
//                                       and figure.stl
// The times of the two steps, the layers and the peak memory go to standard error.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "../comparedModels.h"
#include "../processCpuTime.h"
#include "../workbenchJob.h"
#include "textEncoding.h"
#include "zSlicerStages.h"
#include "zsBuildThread.h"

namespace {

int writeModels(const std::filesystem::path& folder) {
  for (int which = 0; which < 4; ++which)
    writeStlFile(comparedModel(which), folder / (std::string(comparedModelName(which)) + ".stl"));
  return 0;
}

int build(const std::filesystem::path& in, const std::filesystem::path& out, int threads,
          const std::filesystem::path& configFile) {
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  const qvSlicingConfig_t configuration = configFile.empty() ? qvSlicingConfig_t() : loadedSlicingConfig(configFile);
  const buildRequest_t job = workbenchJob(in, out, configuration);
  const auto opened = clock::now();
  buildEnvironment_t environment;
  environment.currentConfig = configuration;
  environment.makeSlicer = makeZSlicer;
  environment.makeStages = makePathBuilderStages;
  qvBuildZSmodelThread_t zsBuild(job, environment);
  if (threads > 0) zsBuild.layerThreads = threads;
  const bool built = zsBuild.threadBody() == 0 && zsBuild.getErrorText().empty();
  const auto done = clock::now();
  std::fprintf(stderr, "open %.3f s, build %.3f s, %d layers on %d threads, peak %.1f MB\n",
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
    std::filesystem::path config;
    if (argc > 2 && std::string(argv[1]) == "--config") {
      config = argv[2];
      argc -= 2;
      argv += 2;
    }
    if (argc == 3 || argc == 4) return build(argv[1], argv[2], argc == 4 ? std::atoi(argv[3]) : 0, config);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qvstltozs: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr,
               "usage: qvstltozs [--config FILE.slccfg] IN.stl OUT.zs [THREADS] | qvstltozs --write-models FOLDER\n");
  return 2;
}
