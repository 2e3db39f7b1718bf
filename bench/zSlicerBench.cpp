// The Z slicer over a whole build on one core: every layer of a model, from the first to the
// last, as a build asks for them.
//   qvbench --benchmark_filter=ZSlicer

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include "../tests/QVView/slicing/sliceShapes.h"
#include "zSlicer.h"

namespace {

using slicetest::profilePoint;

// A flanged hub: a bore, a groove, a collar and chamfers, turned into many sectors.
std::vector<profilePoint> hubProfile() {
  return {{5, 0},   {30, 0},  {30, 8},  {29, 9},  {18, 9},  {18, 14}, {16, 15}, {16, 20},
          {18, 21}, {18, 40}, {17, 41}, {12, 41}, {12, 38}, {10, 36}, {10, 30}, {9, 29},
          {8, 29},  {8, 25},  {7, 24},  {7, 12},  {6, 11},  {6, 5},   {5, 4}};
}

std::vector<profilePoint> sphereProfile(int rings, double radius) {
  std::vector<double> heights;
  for (int k = 1; k < rings; ++k) heights.push_back(radius * (1 - std::cos(M_PI * k / rings)));
  return slicetest::sphereProfile(radius, heights);
}

const qvModel3D& modelOf(int which) {
  static std::unique_ptr<qvModel3D> models[3];
  if (!models[which]) {
    if (which == 0) models[0] = slicetest::makeModel(slicetest::revolve(sphereProfile(500, 50), 1000));
    if (which == 1) models[1] = slicetest::makeModel(slicetest::revolve(hubProfile(), 4400));
    if (which == 2) models[2] = slicetest::makeModel(slicetest::revolve(slicetest::torusProfile(40, 10, 75), 1500));
  }
  return *models[which];
}

// range(0): 0 = sphere of 1M triangles, 1 = hub of 200k, 2 = torus of 225k; range(1): layers.
void ZSlicerWholeBuild(benchmark::State& state) {
  const qvModel3D& model = modelOf(int(state.range(0)));
  const int layers = int(state.range(1));
  const double height = model.getBoundingBox().size().z;
  const cuttingParams_t params{height / layers, 0.0};
  size_t crossings = 0;
  for (auto _ : state) {
    qvZSlicerModel3D slicer(model, params);
    crossings = 0;
    for (int i = 0; i < layers; ++i) crossings += slicer.getSlice(i).size();
    benchmark::DoNotOptimize(crossings);
  }
  state.counters["triangles"] = double(model.getTriangleCount());
  state.counters["crossings"] = double(crossings);
  state.counters["layers/s"] = benchmark::Counter(double(layers), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["s/crossing"] = benchmark::Counter(
      double(crossings), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(ZSlicerWholeBuild)
    ->Args({0, 1000})
    ->Args({1, 1000})
    ->Args({2, 960})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
