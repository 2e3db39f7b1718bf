// The model constructor as a user waits for it on opening a file: shuffle, weld, topology,
// repair and strips, on a million-triangle sphere and a million-triangle soup of separate
// triangles. Run one case per process to read the peak memory figure:
//   qvbench --benchmark_filter=ModelConstruct/sphere

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstddef>
#include <vector>

#include "../tests/QVView/geometry/meshFixtures.h"
#include "model3d.h"
#include "randomGenerator.h"

namespace {

std::vector<triangle3d_t> soupOf(int which) {
  if (which == 0) return meshfix::sphere(500, 1000, 50);
  std::vector<triangle3d_t> out;
  out.reserve(1000000);
  for (int i = 0; i < 1000000; ++i) {
    const double x = (qvplatform::randomNext() % 10000) * 0.01;
    const double y = (qvplatform::randomNext() % 10000) * 0.01;
    const double z = (qvplatform::randomNext() % 10000) * 0.01;
    out.push_back(meshfix::tri({x, y, z}, {x + 0.05, y, z + 0.01}, {x, y + 0.05, z + 0.02}));
  }
  return out;
}

size_t peakResidentBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return size_t(usage.ru_maxrss) * 1024;
}

void ModelConstruct(benchmark::State& state) {
  const std::vector<triangle3d_t> triangles = soupOf(int(state.range(0)));
  const size_t before = peakResidentBytes();
  size_t faces = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<triangle3d_t> copy = triangles;
    state.ResumeTiming();
    qvModel3D model(std::move(copy), 0);
    faces = model.getTriangleCount();
    benchmark::DoNotOptimize(faces);
  }
  const double n = double(triangles.size());
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(triangles.size()));
  state.counters["faces"] = double(faces);
  // The input's own copy (72 bytes a triangle) is part of the peak: a reader hands it over.
  const size_t peak = peakResidentBytes();
  state.counters["peakExtraBytesPerTri"] = peak > before ? double(peak - before) / n : 0.0;
}

}  // namespace

BENCHMARK(ModelConstruct)->ArgName("sphere")->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(ModelConstruct)->ArgName("soup")->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
