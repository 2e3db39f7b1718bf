// The set-up of a build's strip outline: the contour round a 20 mm box's footprint at the
// strip's reach, as the box model of BuildModelToZs makes it (grid 250 × 250 pixels, the
// footprint's hull 5 mm out, reach 187 pixels).

#include <benchmark/benchmark.h>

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

}  // namespace
