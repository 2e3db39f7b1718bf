// Arc fitting of the skin loops a sphere's layers trace: pixel staircases round discs of 5 to
// 40 mm radius at 0.1 mm, which hold almost no arc within the tolerance, so nearly every
// starting point has to be ruled out.

#include <benchmark/benchmark.h>

#include <vector>

#include "../tests/QVView/slicing/sliceShapes.h"
#include "arcFitter.h"

namespace {

void BM_arcFitSphereSkins(benchmark::State& state) {
  std::vector<std::vector<twoDsegm_t>> loops;
  for (int radius : {50, 100, 200, 300, 400}) {
    const std::vector<vec2d_t> corners = slicetest::discStaircase(radius, 0.1, {60.00075, 60.00075});
    std::vector<twoDsegm_t>& loop = loops.emplace_back();
    for (std::size_t i = 0; i + 1 < corners.size(); ++i) loop.push_back(twoDsegm_t::makeLine(corners[i], corners[i + 1]));
  }
  std::size_t segments = 0;
  for (auto _ : state) {
    arcFitter_t fitter;
    std::vector<twoDsegm_t> out;
    for (const std::vector<twoDsegm_t>& loop : loops) fitter.fitRuns(loop, out);
    segments = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["segments"] = double(segments);
}
BENCHMARK(BM_arcFitSphereSkins)->Unit(benchmark::kMillisecond);

}  // namespace
