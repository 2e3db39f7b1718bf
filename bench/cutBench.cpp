// Plane cuts of a tessellated sphere, the joining of section segments into loops, and the
// repair of a small model full of holes.

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "planeCut.h"
#include "randomGenerator.h"
#include "sectionCloser.h"
#include "triangleMesh.h"

namespace {

std::vector<triangle3d_t> sphere(int bands, int sectors) {
  std::vector<triangle3d_t> t;
  auto at = [&](int band, int sector) {
    const double polar = std::numbers::pi * band / bands;
    const double azimuth = 2 * std::numbers::pi * (sector % sectors) / sectors;
    return vec3d_t{10 * std::sin(polar) * std::cos(azimuth),
                   10 * std::sin(polar) * std::sin(azimuth), 10 * std::cos(polar)};
  };
  for (int b = 0; b < bands; ++b) {
    for (int s = 0; s < sectors; ++s) {
      if (b > 0) t.emplace_back(at(b, s), at(b + 1, s), at(b, s + 1), true);
      if (b + 1 < bands) t.emplace_back(at(b, s + 1), at(b + 1, s), at(b + 1, s + 1), true);
    }
  }
  return t;
}

// A sphere of about 2·n² triangles cut slightly off its equator: the section has n·2 segments.
void BM_cutSphere(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<triangle3d_t> model = sphere(n, 2 * n);
  for (auto _ : state) {
    std::vector<triangle3d_t> positive;
    std::vector<triangle3d_t> negative;
    benchmark::DoNotOptimize(
        cutGeometryByPlane(model, plane3d_t{0, 0, 1, -0.37}, positive, negative));
    benchmark::DoNotOptimize(positive.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(model.size()));
}
BENCHMARK(BM_cutSphere)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

// Sides of a circle given in order, with a small gap at every corner so that the tolerance pass
// and its tree do the joining.
void BM_closeCircle(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<twoDsegm_t> segments;
  for (int i = 0; i < n; ++i) {
    const double a0 = 2 * std::numbers::pi * i / n;
    const double a1 = 2 * std::numbers::pi * (i + 1) / n;
    segments.push_back(twoDsegm_t::makeLine({100 * std::cos(a0), 100 * std::sin(a0)},
                                            {100.001 * std::cos(a1), 100.001 * std::sin(a1)}));
  }
  qvplatform::randomSeed(1);
  for (auto _ : state) {
    sectionCloser_t closer;
    closer.tolerance = 0.01;
    closer.run(segments, true);
    benchmark::DoNotOptimize(closer.loops().data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_closeCircle)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A sheet 0.1 wide (a model drawn in metres) of (2n + 1)² squares with n² square holes: T-junction
// search, hole loops and filling, as the model constructor runs them.
void BM_repairSmallSheetWithHoles(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int squares = 2 * n + 1;
  const double step = 0.1 / squares;
  std::vector<triangle3d_t> sheet;
  for (int i = 0; i < squares; ++i) {
    for (int j = 0; j < squares; ++j) {
      if (i % 2 == 1 && j % 2 == 1) continue;
      const vec3d_t a{i * step, j * step, 0}, b{(i + 1) * step, j * step, 0},
          c{(i + 1) * step, (j + 1) * step, 0}, d{i * step, (j + 1) * step, 0};
      sheet.emplace_back(a, b, c, true);
      sheet.emplace_back(a, c, d, true);
    }
  }
  qvplatform::randomSeed(1);
  for (auto _ : state) {
    triangleMesh_t mesh;
    mesh.addTriangles(sheet);
    mesh.buildTopology();
    mesh.repairTJunctions(1e-5);
    mesh.closeHoles();
    benchmark::DoNotOptimize(mesh.faces().data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n) * n);
}
BENCHMARK(BM_repairSmallSheetWithHoles)->Arg(50)->Arg(150)->Unit(benchmark::kMillisecond);

}  // namespace
