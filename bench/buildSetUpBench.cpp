// The fixed set-up of a build, as for the 20 mm box of BuildModelToZs (grid 250 × 250 cells
// of 0.1 mm): binning its triangles into the crossing grid with the grid's repair, and the
// strip outline's contour round the footprint (its hull 5 mm out, reach 187 pixels).

#include <benchmark/benchmark.h>

#include "../tests/QVView/slicing/buildModels.h"
#include "big3dMachine.h"

namespace {

void BM_stripOffsetContour(benchmark::State& state) {
  constexpr int reach = 187, distance = 50, columns = 250;
  constexpr int margin = (reach + distance) * 4 + 10;
  const vec2d_t corners[4] = {{-25, -25}, {275, -25}, {275, 275}, {-25, 275}};
  segmentPath_t polygon;
  for (int k = 0; k < 4; ++k) polygon.push_back(twoDsegm_t::makeLine(corners[k], corners[(k + 1) % 4]));
  for (auto _ : state) {
    segmentPath_t contour = offsetContour(polygon, reach, margin / 2, columns + margin, columns + margin);
    benchmark::DoNotOptimize(contour.data());
  }
}
BENCHMARK(BM_stripOffsetContour)->Unit(benchmark::kMillisecond);

void BM_binBoxTriangles(benchmark::State& state) {
  const std::vector<triangle3d_t> box = qvtest::boxTriangles({0, 0, 0}, {20, 20, 3});
  for (auto _ : state) {
    Big3dMachine machine({0, 0, 0}, {20, 20, 3}, 0.1, false, false, 0.0, 0.0);
    machine.binTriangles(box);
    benchmark::DoNotOptimize(machine.grid.count(100, 100));
  }
}
BENCHMARK(BM_binBoxTriangles)->Unit(benchmark::kMillisecond);

}  // namespace
