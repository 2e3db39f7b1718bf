// Covering the waste of a full-size layer with a pen's strokes: 4000 x 4000 pixels (a 400
// mm table at 0.1 mm) of waste around some hundred parts, pen radius 1 mm.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "antiGluePen.h"
#include "distanceField.h"
#include "pixRChar.h"
#include "../tests/QVView/slicing/sliceShapes.h"

namespace {

constexpr int side = 4000;

// Waste (60) with square parts (0) and the table's edge.
pixRCharHandle_t wastePicture() {
  pixRCharHandle_t raster = pixRCharHandle_t::make(side, side, 1);
  uint8_t* data = raster.writable()->data();
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const bool edge = x == 0 || y == 0 || x == side - 1 || y == side - 1;
      const bool part = (x % 400) >= 150 && (x % 400) < 250 && (y % 400) >= 150 && (y % 400) < 250;
      data[size_t(y) * side + size_t(x)] = edge || part ? 0 : wasteCode;
    }
  return raster;
}

void BM_FillStrokesOfAFullLayer(benchmark::State& state) {
  const pixRCharHandle_t picture = wastePicture();
  distanceField_t field;
  field.setReach(40);
  makeDistanceField(field, *picture.get());
  size_t segments = 0;
  for (auto _ : state) {
    state.PauseTiming();
    pixRCharHandle_t work = picture;
    work.writable();
    state.ResumeTiming();
    antiGluePen_t pen(10, false, 3);
    strokeLists_t lists;
    fillStrokes(pen, work, field, lists);
    segmentPath_t ordered;
    orderLists(lists, ordered, true);
    segments = ordered.size();
  }
  state.counters["segments"] = double(segments);
}
BENCHMARK(BM_FillStrokesOfAFullLayer)->Unit(benchmark::kMillisecond);

// The skin pen (radius 10 pixels) along a sphere's middle layer outline: the staircase round a
// disc of 400 pixels radius, a few pixels a segment, in a waste picture of 900 x 900.
void BM_coverSphereSkin(benchmark::State& state) {
  pixRCharHandle_t picture = pixRCharHandle_t::make(900, 900, 1);
  picture.writable()->fill(&wasteCode);
  const std::vector<vec2d_t> corners = slicetest::discStaircase(400, 1.0, {450, 450});
  segmentPath_t loop;
  for (size_t i = 0; i + 1 < corners.size(); ++i) loop.push_back(twoDsegm_t::makeLine(corners[i], corners[i + 1]));
  const antiGluePen_t pen(10, false, 3);
  for (auto _ : state) {
    state.PauseTiming();
    pixRCharHandle_t work = picture;
    work.writable();
    state.ResumeTiming();
    coverLoop(pen, work, loop);
    benchmark::DoNotOptimize(work.get());
  }
  state.counters["segments"] = double(loop.size());
}
BENCHMARK(BM_coverSphereSkin)->Unit(benchmark::kMillisecond);

}  // namespace
