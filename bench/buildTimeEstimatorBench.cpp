// The build-time estimate of a mechanical part of about 200,000 triangles (a plate with
// holes and bosses), and for reference the build of the same part to a ZS file: the job a
// new user's workbench makes of the part saved as an STL file.
//   qvbench --benchmark_filter=EstimatePlate

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "../tests/QVView/slicing/realBuilds.h"
#include "buildTimeEstimator.h"
#include "workbenchJob.h"

namespace {

namespace fs = std::filesystem;

constexpr int tilesPerSide = 16;
constexpr double tile = 7.5;        // mm
constexpr int circleSegments = 132;  // a multiple of 4: each tile side carries a quarter
constexpr double plate = 3.0;       // mm
constexpr double bossHeight = 3.0;  // mm
constexpr double holeRadius = 2.0;
constexpr double bossRadius = 2.5;

struct plateBuilder_t {
  std::vector<triangle3d_t> triangles;

  void add(const vec3d_t& a, const vec3d_t& b, const vec3d_t& c) { triangles.emplace_back(a, b, c, true); }
  // a b c d counter-clockwise seen from outside.
  void quad(const vec3d_t& a, const vec3d_t& b, const vec3d_t& c, const vec3d_t& d) {
    add(a, b, c);
    add(a, c, d);
  }
  static vec3d_t at(const vec2d_t& p, double z) { return {p.x, p.y, z}; }

  // One tile: its side points shared with its neighbours, bit for bit, so the plate is
  // closed; odd tiles carry a boss, even ones a hole.
  void addTile(int tx, int ty) {
    const int k = circleSegments / 4;
    const double h = tile / k;
    std::vector<vec2d_t> side;
    const auto grid = [h](int i, int j) { return vec2d_t{i * h, j * h}; };
    const int x0 = tx * k, y0 = ty * k, x1 = x0 + k, y1 = y0 + k;
    for (int i = 0; i < k; ++i) side.push_back(grid(x0 + i, y0));
    for (int i = 0; i < k; ++i) side.push_back(grid(x1, y0 + i));
    for (int i = 0; i < k; ++i) side.push_back(grid(x1 - i, y1));
    for (int i = 0; i < k; ++i) side.push_back(grid(x0, y1 - i));
    const vec2d_t centre{(tx + 0.5) * tile, (ty + 0.5) * tile};
    const bool boss = (tx + ty) % 2 == 1;
    const double r = boss ? bossRadius : holeRadius;
    std::vector<vec2d_t> circle;
    for (const vec2d_t& p : side) {
      const double a = std::atan2(p.y - centre.y, p.x - centre.x);
      circle.push_back({centre.x + r * std::cos(a), centre.y + r * std::sin(a)});
    }
    const size_t n = side.size();
    for (size_t j = 0; j < n; ++j) {
      const size_t m = (j + 1) % n;
      // The plate's top ring round the hole or the boss.
      quad(at(side[j], plate), at(side[m], plate), at(circle[m], plate), at(circle[j], plate));
      if (boss) {
        add(at(centre, 0), at(side[m], 0), at(side[j], 0));
        quad(at(circle[j], plate), at(circle[m], plate), at(circle[m], plate + bossHeight),
             at(circle[j], plate + bossHeight));
        add(at(centre, plate + bossHeight), at(circle[j], plate + bossHeight), at(circle[m], plate + bossHeight));
      } else {
        quad(at(side[j], 0), at(circle[j], 0), at(circle[m], 0), at(side[m], 0));
        quad(at(circle[j], 0), at(circle[j], plate), at(circle[m], plate), at(circle[m], 0));
      }
      // The plate's outer walls along the sides on its border.
      const size_t s = j / (n / 4);
      const bool border = (s == 0 && ty == 0) || (s == 1 && tx == tilesPerSide - 1) ||
                          (s == 2 && ty == tilesPerSide - 1) || (s == 3 && tx == 0);
      if (border) quad(at(side[j], 0), at(side[m], 0), at(side[m], plate), at(side[j], plate));
    }
  }
};

const std::vector<triangle3d_t>& platePart() {
  static const std::vector<triangle3d_t> part = [] {
    plateBuilder_t builder;
    for (int ty = 0; ty < tilesPerSide; ++ty)
      for (int tx = 0; tx < tilesPerSide; ++tx) builder.addTile(tx, ty);
    return builder.triangles;
  }();
  return part;
}

fs::path scratch(const char* name) {
  const fs::path folder = fs::temp_directory_path() / name;
  fs::create_directories(folder);
  return folder;
}

// Keeps each figure with the time it came, in seconds from the start.
class figureLog_t : public qvplatform::messageTarget_t {
 public:
  bool post(uint32_t, uintptr_t estimator, intptr_t) override {
    const double at = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures.push_back({at, reinterpret_cast<qvBuildTimeEstimator_t*>(estimator)->getEstimate()});
    return true;
  }
  bool setTimer(uintptr_t, uint32_t) override { return true; }
  bool killTimer(uintptr_t) override { return true; }
  bool isAlive() const override { return true; }

  // When the figures came within the share of the last one for good.
  double settledWithin(double share) const {
    const double last = figures.back().second;
    double at = figures.back().first;
    for (size_t k = figures.size(); k-- > 0;) {
      if (std::fabs(figures[k].second - last) > share * last) break;
      at = figures[k].first;
    }
    return at;
  }

  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::vector<std::pair<double, int>> figures;
};

// Besides the whole run: when the first figure came, and when the figures stayed within 10 %
// and 2 % of the last one.
void EstimatePlateWithHolesAndBosses(benchmark::State& state) {
  const buildRequest_t request = workbenchJobOf(platePart(), "plate", {});
  // Machine 0 has no folder: the parameter defaults, and nothing written to the user's.
  const std::wstring machines = qvplatform::wideFromUtf8(scratch("qvbench-estimate-machines").string());
  int estimate = 0, layers = 0;
  figureLog_t log;
  for (auto _ : state) {
    log = figureLog_t();
    qvBuildTimeEstimator_t estimator(&log, request, qvtest::realEnvironment(), machines);
    estimator.layerThreads = int(state.range(0));
    estimator.threadBody();
    estimate = estimator.getEstimate();
    layers = estimator.layerCount;
    if (estimator.getProgress() != 100) state.SkipWithError("the estimate did not finish");
  }
  state.counters["triangles"] = double(platePart().size());
  state.counters["layers"] = layers;
  state.counters["estimate_s"] = estimate;
  if (log.figures.empty()) return;
  state.counters["first_figure_s"] = log.figures.front().first;
  state.counters["within10pc_s"] = log.settledWithin(0.10);
  state.counters["within2pc_s"] = log.settledWithin(0.02);
}
BENCHMARK(EstimatePlateWithHolesAndBosses)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

void EstimatePlateZsBuildReference(benchmark::State& state) {
  const fs::path out = scratch("qvbench-estimate-zs") / "plate.zs";
  const buildRequest_t request = workbenchJobOf(platePart(), "plate", out);
  for (auto _ : state) {
    qvBuildZSmodelThread_t build(request, qvtest::realEnvironment());
    build.layerThreads = int(state.range(0));
    build.threadBody();
    if (build.progressPercent() != 100) state.SkipWithError("the build did not finish");
  }
  fs::remove(out);
}
BENCHMARK(EstimatePlateZsBuildReference)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
