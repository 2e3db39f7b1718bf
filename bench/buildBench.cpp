// Whole builds to a ZS file through the Z slicer and the path builder, as "Build To File" and
// the slicing server run them: the job a new user's workbench builds of the model saved as an
// STL file (opened, placed on the table, with its safe margin and strip, the default slicing
// configuration) is made once, as the models are loaded and repaired before a build starts;
// then each iteration is one whole build, set-up included.
//   BuildToZsFile: the older three models, on one thread and two.
//   BuildModelToZs: the box, the small tube, the sphere and the figure, on one thread, on two
//   (threads:2, a two-core machine), on four (threads:4) and on every core (threads:0), with
//   layers per second, the CPU time and the peak memory: the jobs of qvstltozs.
// The peak memory is the process's: run one case per process, e.g.
//   qvbench --benchmark_filter='BuildModelToZs/model:2/threads:1/'
// QVBENCH_ZS_DIR=folder keeps each case's file there (model<m>_threads<t>.zs) for comparing
// the files of two versions byte for byte.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "../tests/QVView/slicing/buildModels.h"
#include "big3dMachine.h"
#include "comparedModels.h"
#include "processCpuTime.h"
#include "workbenchJob.h"
#include "../tests/QVView/slicing/realBuilds.h"

namespace {

// With QVBENCH_ZS_DIR set, a copy of the file there under the name given.
void keepForComparison(const std::filesystem::path& file, const std::string& name) {
  if (const char* folder = std::getenv("QVBENCH_ZS_DIR"))
    std::filesystem::copy_file(file, std::filesystem::path(folder) / (name + ".zs"),
                               std::filesystem::copy_options::overwrite_existing);
}

vec3d_t onCircle(double cx, double cy, double radius, double angle, double z) {
  return {cx + radius * std::cos(angle), cy + radius * std::sin(angle), z};
}

// A square face of a plate with a round hole: each step of the hole's edge joined to the
// points of the square on the same rays. The sectors are a multiple of 8, so that rays hit
// the square's corners.
void holedFace(std::vector<triangle3d_t>& out, double cx, double cy, double half, double radius, int sectors,
               double z, bool up) {
  const auto onSquare = [&](double a) {
    const double c = std::cos(a), s = std::sin(a), k = half / std::fmax(std::fabs(c), std::fabs(s));
    return vec3d_t{cx + k * c, cy + k * s, z};
  };
  for (int i = 0; i < sectors; ++i) {
    const double a0 = 2 * std::numbers::pi * i / sectors, a1 = 2 * std::numbers::pi * (i + 1) / sectors;
    const vec3d_t h0 = onCircle(cx, cy, radius, a0, z), h1 = onCircle(cx, cy, radius, a1, z);
    const vec3d_t s0 = onSquare(a0), s1 = onSquare(a1);
    if (up) {
      out.emplace_back(h0, s0, s1, true);
      out.emplace_back(h0, s1, h1, true);
    } else {
      out.emplace_back(h0, s1, s0, true);
      out.emplace_back(h0, h1, s1, true);
    }
  }
}

// The wall of a through hole, facing its axis.
void holeWall(std::vector<triangle3d_t>& out, double cx, double cy, double radius, int sectors, double height) {
  for (int i = 0; i < sectors; ++i) {
    const double a0 = 2 * std::numbers::pi * i / sectors, a1 = 2 * std::numbers::pi * (i + 1) / sectors;
    const vec3d_t i0 = onCircle(cx, cy, radius, a0, 0), i1 = onCircle(cx, cy, radius, a1, 0);
    const vec3d_t I0 = onCircle(cx, cy, radius, a0, height), I1 = onCircle(cx, cy, radius, a1, height);
    out.emplace_back(i1, i0, I0, true);
    out.emplace_back(i1, I0, I1, true);
  }
}

// A mounting plate of about 200k triangles: 10 × 8 cells of 12 mm, 5 mm thick, with a
// through hole of 3 mm radius in most cells and a tubular boss 5 mm high on the others;
// round walls of 384 facets.
std::vector<triangle3d_t> mountingPlate() {
  constexpr int columns = 10, rows = 8, sectors = 384;
  constexpr double cell = 12.0, thickness = 5.0;
  std::vector<triangle3d_t> t;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      const double cx = 20 + (c + 0.5) * cell, cy = 20 + (r + 0.5) * cell;
      if ((r + 2 * c) % 4 != 0) {
        holedFace(t, cx, cy, cell / 2, 3.0, sectors, thickness, true);
        holedFace(t, cx, cy, cell / 2, 3.0, sectors, 0.0, false);
        holeWall(t, cx, cy, 3.0, sectors, thickness);
        continue;
      }
      const double h = cell / 2;
      const vec3d_t a{cx - h, cy - h, 0}, b{cx + h, cy - h, 0}, d{cx + h, cy + h, 0}, e{cx - h, cy + h, 0};
      const vec3d_t up{0, 0, thickness};
      t.emplace_back(a, d, b, true);
      t.emplace_back(a, e, d, true);
      t.emplace_back(a + up, b + up, d + up, true);
      t.emplace_back(a + up, d + up, e + up, true);
      for (const triangle3d_t& f : qvtest::tubeTriangles({cx, cy, 0}, 5.0, 2.5, 5.0, sectors))
        t.emplace_back(f.p0 + up, f.p1 + up, f.p2 + up, true);
    }
  // The plate's outer walls; the faces' edges meet them in many points, which slicing never
  // sees: the planes cut walls only.
  const vec3d_t lo{20, 20, 0}, hi{20 + columns * cell, 20 + rows * cell, thickness};
  for (const triangle3d_t& f : qvtest::boxTriangles(lo, hi))
    if (f.p0.z != f.p1.z || f.p1.z != f.p2.z) t.push_back(f);
  return t;
}

const std::vector<triangle3d_t>& modelOf(int which) {
  static std::vector<triangle3d_t> models[3];
  if (models[which].empty()) {
    if (which == 0) models[0] = qvtest::boxTriangles({0, 0, 0}, {20, 20, 3});
    if (which == 1) models[1] = qvtest::tubeTriangles({40, 40, 0}, 25, 15, 3, 120);
    if (which == 2) models[2] = mountingPlate();
  }
  return models[which];
}

// range(0): 0 = box 20 × 20 × 3 mm, 1 = tube 50 mm across with a 30 mm hole, 3 mm high,
// 2 = the mounting plate; range(1): the threads that build layers (the build's own and a
// second build's), with the same file.
void BuildToZsFile(benchmark::State& state) {
  const std::vector<triangle3d_t>& triangles = modelOf(int(state.range(0)));
  const std::filesystem::path out = std::filesystem::temp_directory_path() / "qvbench_build.zs";
  int layers = 0;
  const buildRequest_t request = workbenchJobOf(triangles, "plate" + std::to_string(state.range(0)), out);
  for (auto _ : state) {
    qvBuildZSmodelThread_t build(request, qvtest::realEnvironment());
    build.layerThreads = int(state.range(1));
    if (build.threadBody() != 0 || !build.getErrorText().empty()) state.SkipWithError("the build failed");
    layers = build.layerCount;
  }
  keepForComparison(out, "plate" + std::to_string(state.range(0)) + "_threads" + std::to_string(state.range(1)));
  std::filesystem::remove(out);
  state.counters["triangles"] = double(triangles.size());
  state.counters["layers"] = double(layers);
  state.counters["layers/s"] = benchmark::Counter(double(layers), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BuildToZsFile)
    ->ArgsProduct({{0, 1, 2}, {1, 2}})
    ->ArgNames({"model", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// range(0): 0 = box 20 × 20 × 3 mm, 1 = tube of 10 mm, 2 = sphere of 80 mm, 3 = figure;
// range(1): the threads that build layers, 0 for one per core (4 to compare with one on a
// machine shared with others: taskset -c to four cores). cpuS: the process's CPU seconds
// per build, every thread, beside the wall time.
void BuildModelToZs(benchmark::State& state) {
  const int which = int(state.range(0));
  const std::vector<triangle3d_t>& triangles = comparedModel(which);
  const int threads = state.range(1) > 0 ? int(state.range(1)) : int(std::max(1u, std::thread::hardware_concurrency()));
  const std::filesystem::path out = std::filesystem::temp_directory_path() /
                                    ("qvbench_model" + std::to_string(which) + "_" + std::to_string(getpid()) + ".zs");
  const buildEnvironment_t environment = qvtest::realEnvironment();
  const buildRequest_t request = workbenchJobOf(triangles, comparedModelName(which), out);
  int layers = 0;
  const double cpuBefore = processCpuSeconds(getpid()).value_or(0.0);
  for (auto _ : state) {
    qvBuildZSmodelThread_t build(request, environment);
    build.layerThreads = threads;
    if (build.threadBody() != 0 || !build.getErrorText().empty()) state.SkipWithError("the build failed");
    layers = build.layerCount;
  }
  state.counters["cpuS"] = benchmark::Counter(processCpuSeconds(getpid()).value_or(0.0) - cpuBefore,
                                              benchmark::Counter::kAvgIterations);
  keepForComparison(out, "model" + std::to_string(which) + "_threads" + std::to_string(state.range(1)));
  std::filesystem::remove(out);
  state.counters["triangles"] = double(triangles.size());
  state.counters["layers"] = double(layers);
  state.counters["threads"] = double(threads);
  state.counters["layers/s"] = benchmark::Counter(double(layers), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peakMB"] = peakMegabytes();
}
// The set-up's binning of the figure (188k triangles) into the crossing grid, on one
// thread and in bands of rows on three and on seven, as builds on four and on eight threads
// do it.
void BM_binFigureTriangles(benchmark::State& state) {
  const std::vector<triangle3d_t>& triangles = comparedModel(3);
  vec3d_t lo = triangles.front().p0, hi = lo;
  for (const triangle3d_t& t : triangles)
    for (const vec3d_t& p : {t.p0, t.p1, t.p2}) {
      lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
      hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    }
  for (auto _ : state) {
    Big3dMachine machine(lo, hi, 0.1, false, false, 0.0, 0.0);
    machine.binTriangles(triangles, int(state.range(0)));
    benchmark::DoNotOptimize(machine.grid.count(100, 100));
  }
}
BENCHMARK(BM_binFigureTriangles)->Arg(1)->Arg(3)->Arg(7)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BuildModelToZs)
    ->ArgsProduct({{0, 1, 2, 3}, {1, 2, 4, 0}})
    ->ArgNames({"model", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
