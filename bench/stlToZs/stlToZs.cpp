// An STL file to a ZS job as one process, for timing beside other slicers run the same way:
// the job a new user's workbench writes when it opens the file and builds it to a file (the
// file read and repaired and placed on the table as the workbench opens it, the safe margin
// and strip round it, the default slicing configuration).
//   qvstltozs IN.stl OUT.zs [THREADS]   THREADS: layer threads, 0 (the default) one per core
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

int build(const std::filesystem::path& in, const std::filesystem::path& out, int threads) {
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  const buildRequest_t job = workbenchJob(in, out);
  const auto opened = clock::now();
  buildEnvironment_t environment;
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
    if (argc == 3 || argc == 4) return build(argv[1], argv[2], argc == 4 ? std::atoi(argv[3]) : 0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qvstltozs: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "usage: qvstltozs IN.stl OUT.zs [THREADS] | qvstltozs --write-models FOLDER\n");
  return 2;
}
