// Labelling and distance-transforming a full-size layer raster: 4000 x 4000 pixels (a
// 400 mm table at 0.1 mm) holding some thousand discs and rings.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "distanceField.h"
#include "pixRChar.h"
#include "rasterLabels.h"

namespace {

constexpr uint32_t side = 4000;

// Discs of value 1 on background 250 (the distance seeds), each with a hole.
pixRCharHandle_t layerRaster() {
  pixRCharHandle_t raster = pixRCharHandle_t::make(side, side, 1);
  uint8_t* data = raster.writable()->data();
  for (size_t i = 0; i < size_t(side) * side; ++i) data[i] = 250;
  for (int cy = 60; cy < int(side); cy += 120)
    for (int cx = 60; cx < int(side); cx += 120) {
      const int r = 30 + (cx * 7 + cy * 3) % 25;
      for (int y = -r; y <= r; ++y)
        for (int x = -r; x <= r; ++x) {
          const int d = x * x + y * y;
          if (d <= r * r && d > 100) data[size_t(cy + y) * side + size_t(cx + x)] = 1;
        }
    }
  return raster;
}

void BM_labelLayer(benchmark::State& state) {
  const pixRCharHandle_t raster = layerRaster();
  // Kept from layer to layer, as a build does.
  pixRCharHandle_t labels;
  for (auto _ : state) {
    benchmark::DoNotOptimize(labelComponents(*raster.get(), labels, 250));
  }
}
BENCHMARK(BM_labelLayer)->Unit(benchmark::kMillisecond);

void BM_distanceFieldLayer(benchmark::State& state) {
  const pixRCharHandle_t raster = layerRaster();
  distanceField_t field;
  field.setReach(2 * 60 + 20);
  for (auto _ : state) {
    makeDistanceField(field, *raster.get());
    benchmark::DoNotOptimize(field.at(100, 100));
  }
}
BENCHMARK(BM_distanceFieldLayer)->Unit(benchmark::kMillisecond);

// One disc of 40 mm radius in a 90 mm square at 0.1 mm, the pen's reach: a middle layer of
// the 80 mm sphere, whose inside lies mostly beyond the reach of any seed.
void BM_distanceFieldLargeDisc(benchmark::State& state) {
  constexpr int square = 900, radius = 400;
  pixRCharHandle_t raster = pixRCharHandle_t::make(square, square, 1);
  uint8_t* data = raster.writable()->data();
  for (int y = 0; y < square; ++y)
    for (int x = 0; x < square; ++x) {
      const int dx = x - square / 2, dy = y - square / 2;
      data[size_t(y) * square + size_t(x)] = dx * dx + dy * dy <= radius * radius ? 1 : 250;
    }
  distanceField_t field;
  field.setReach(92);
  for (auto _ : state) {
    makeDistanceField(field, *raster.get());
    benchmark::DoNotOptimize(field.at(100, 100));
  }
}
BENCHMARK(BM_distanceFieldLargeDisc)->Unit(benchmark::kMillisecond);

// The pen field of a sphere's layer as a build makes it: the part (a seed) a disc of range(0)
// pixels radius, the waste round it out to the strip outline 430 pixels from the centre,
// kept clear (seeds) beyond; 900 x 900 pixels at 0.1 mm, the pen's reach.
void BM_distanceFieldSphereWaste(benchmark::State& state) {
  constexpr int square = 900, outline = 430;
  const int radius = int(state.range(0));
  pixRCharHandle_t raster = pixRCharHandle_t::make(square, square, 1);
  uint8_t* data = raster.writable()->data();
  for (int y = 0; y < square; ++y)
    for (int x = 0; x < square; ++x) {
      const int dx = x - square / 2, dy = y - square / 2, d = dx * dx + dy * dy;
      data[size_t(y) * square + size_t(x)] = d <= radius * radius ? 0 : d <= outline * outline ? 60 : 250;
    }
  distanceField_t field;
  field.setReach(92);
  for (auto _ : state) {
    makeDistanceField(field, *raster.get());
    benchmark::DoNotOptimize(field.at(100, 100));
  }
}
BENCHMARK(BM_distanceFieldSphereWaste)->Arg(100)->Arg(300)->Arg(400)->Unit(benchmark::kMillisecond);

}  // namespace
