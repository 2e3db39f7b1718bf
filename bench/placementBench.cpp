// Duplicate's worst case for placement: 99 copies of a model with a 200-vertex footprint, each
// placed beside 20 models and the copies before it. Reports the seconds of the 99 placements.

#include "../tests/QVView/view/placementShapes.h"
#include "placement.h"

#include <benchmark/benchmark.h>

namespace {

const vec3d_t kTable{205, 254, 135};

qvModelsContainer twentyModels() {
  qvModelsContainer c;
  for (int i = 0; i < 20; ++i) {
    const double x = 20 + 40 * (i % 5), y = 20 + 55 * (i / 5);
    c.addModel(placefix::prismModel(placefix::circleOutline(24, 6 + i % 4, {x, y, 0}), 12));
  }
  c.setMarginAll(6);
  return c;
}

void placeNinetyNineCopies(benchmark::State& state, placementScan scan) {
  const qvModelsContainer layout = twentyModels();
  const qvModelsContainer source = placefix::containerOf(
      placefix::prismModel(placefix::circleOutline(200, 9, {0, 0, 0}), 20), 6);
  const int copies = int(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    qvModelsContainer existing = layout;
    qvModelsContainer copy = source;
    state.ResumeTiming();
    for (int i = 0; i < copies; ++i) {
      placeBesideModels(kTable, existing, copy, scan);
      // Adding the copy rebuilds the container's outline: Duplicate's work, not placement's.
      state.PauseTiming();
      existing.appendFrom(copy);
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(existing.getBoundingBox());
  }
}

void BM_placeCopiesIndexed(benchmark::State& state) {
  placeNinetyNineCopies(state, placementScan::indexed);
}
void BM_placeCopiesPlain(benchmark::State& state) {
  placeNinetyNineCopies(state, placementScan::plain);
}

BENCHMARK(BM_placeCopiesIndexed)->Arg(99)->Unit(benchmark::kSecond)->UseRealTime();
// The plain scan for comparison, on fewer copies: all 99 take minutes.
BENCHMARK(BM_placeCopiesPlain)->Arg(5)->Arg(20)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
