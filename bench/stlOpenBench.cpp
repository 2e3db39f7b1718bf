// The whole open of a binary STL file of about a million facets, as a user opens it: the open
// worker reads the file from the page cache, shuffles, welds and repairs the model, builds its
// drawing data and bounds and places it on the table; and the read and repair alone. The cases
// are a sphere whose facets come in file order and a soup of separate triangles. The whole open
// runs on the worker's thread: its CPU time is the process's. The peak is the process's own
// high-water mark, from its start, over the file's facets: run one case per process (the file
// is written facet by facet, holding nothing):
//   qvbench --benchmark_filter=StlOpenWhole/sphere
//   qvbench --benchmark_filter=StlReadRepair/soup

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "longNameFileStream.h"
#include "randomGenerator.h"
#include "randomShuffle.h"
#include "stlCases.h"
#include "modelsContainer.h"
#include "stlReader.h"
#include "textEncoding.h"
#include "triangleMesh.h"

namespace {

std::filesystem::path benchFile(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  return std::filesystem::path(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") /
         ("qvbench-" + std::to_string(getpid()) + "-" + name);
}

size_t peakResidentBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return size_t(usage.ru_maxrss) * 1024;
}

// The user's open (the open worker as the workbench runs it: read, repair, drawing data, bounds
// and placing on the table) or only the read and the repair as the model's constructor runs
// them, its shuffle included.
void openFile(benchmark::State& state, bool whole) {
  const bool sphere = state.range(0) == 0;
  const std::filesystem::path path = benchFile(sphere ? "sphere.stl" : "soup.stl");
  if (!(sphere ? writeSphereStl(path) : writeSoupStl(path))) {
    state.SkipWithError("cannot write the file");
    return;
  }
  const std::wstring wide = qvplatform::wideFromUtf8(path.string());
  qvplatform::sharedCriticalSection_t lock;
  size_t facets = 0;
  for (auto _ : state) {
    if (whole) {
      qvModelsContainer document;
      facets = openAsWorkbench(path, document);
      if (facets == 0) state.SkipWithError("the open failed");
    } else {
      fileProgress_t progress(lock);
      longname_ifstream in(wide, std::ios_base::in | std::ios_base::binary);
      stlTriangles_t read = readStlFacets(in, std::filesystem::file_size(path), progress);
      randomShuffle(read.facets);
      triangleMesh_t mesh;
      mesh.addTriangles(std::move(read.facets));
      mesh.buildTopology();
      if (!mesh.borderEdges().empty()) {
        mesh.repairTJunctions(1e-5);
        mesh.closeHoles();
      }
      facets = mesh.getTriangleCount();
    }
    benchmark::DoNotOptimize(facets);
  }
  std::filesystem::remove(path);
  const double read = double(sphere ? kSphereStlFacets : kSoupStlFacets);
  state.counters["faces"] = double(facets);
  // Everything the process ever held, the program and the benchmark library included.
  state.counters["peakBytesPerTri"] = double(peakResidentBytes()) / read;
}

void StlOpenWhole(benchmark::State& state) { openFile(state, true); }
void StlReadRepair(benchmark::State& state) { openFile(state, false); }

}  // namespace

BENCHMARK(StlOpenWhole)
    ->ArgName("sphere")
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(StlOpenWhole)
    ->ArgName("soup")
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(StlReadRepair)->ArgName("sphere")->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(StlReadRepair)->ArgName("soup")->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
