// Plane cuts of a tessellated sphere and the joining of section segments into loops.

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "planeCut.h"
#include "randomGenerator.h"
#include "sectionCloser.h"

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
    cutGeometryByPlane(model, plane3d_t{0, 0, 1, -0.37}, positive, negative);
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
    benchmark::DoNotOptimize(closer.loops.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_closeCircle)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
