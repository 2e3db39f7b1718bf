// Mesh building on million-triangle soups (a sphere, shuffled or in order, and a shuffled
// grid): welding, then topology with shell orientation; a soup of separate triangles, a
// shell each; a shuffled stack of thin closed plates; and a hollow ball. Run one case per
// process to read the peak memory figure:
//   qvbench --benchmark_filter=MeshBuild/shuffledGrid

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "../tests/QVView/geometry/meshFixtures.h"
#include "randomGenerator.h"
#include "triangle3d.h"
#include "triangleMesh.h"

namespace {

using meshfix::tri;

std::vector<triangle3d_t> sphere(int rings, int segments) {
  return meshfix::sphere(rings, segments, 50);
}

std::vector<triangle3d_t> grid(int n) {
  std::vector<triangle3d_t> out;
  out.reserve(size_t(2) * n * n);
  const double step = 0.1;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const vec3d_t o{i * step, j * step, 0.01 * std::sin(i * 0.05) * std::cos(j * 0.07)};
      const vec3d_t x{(i + 1) * step, j * step,
                      0.01 * std::sin((i + 1) * 0.05) * std::cos(j * 0.07)};
      const vec3d_t y{i * step, (j + 1) * step,
                      0.01 * std::sin(i * 0.05) * std::cos((j + 1) * 0.07)};
      const vec3d_t xy{(i + 1) * step, (j + 1) * step,
                       0.01 * std::sin((i + 1) * 0.05) * std::cos((j + 1) * 0.07)};
      out.push_back(tri(o, x, xy));
      out.push_back(tri(o, xy, y));
    }
  }
  return out;
}

// A soup whose corners never weld (as from a file written with too few digits): every
// triangle is a shell of its own.
std::vector<triangle3d_t> separateTriangles(int n) {
  std::vector<triangle3d_t> out;
  out.reserve(size_t(n));
  for (int i = 0; i < n; ++i) {
    const double x = (qvplatform::randomNext() % 10000) * 0.01;
    const double y = (qvplatform::randomNext() % 10000) * 0.01;
    const double z = (qvplatform::randomNext() % 10000) * 0.01;
    out.push_back(tri({x, y, z}, {x + 0.05, y, z + 0.01}, {x, y + 0.05, z + 0.02}));
  }
  return out;
}

// Closed thin plates stacked along their normals, every plate a shell of its own: 8,000 of
// them, 0.005 thick and 0.01 apart.
std::vector<triangle3d_t> stackedPlates(int plates) {
  std::vector<triangle3d_t> out;
  out.reserve(size_t(12) * plates);
  for (int i = 0; i < plates; ++i) {
    const std::vector<triangle3d_t> plate =
        meshfix::box({0, 0, 0.01 * i}, {10, 10, 0.01 * i + 0.005});
    out.insert(out.end(), plate.begin(), plate.end());
  }
  return out;
}

// The same shuffle as a model's construction uses, over the project's generator.
void shuffle(std::vector<triangle3d_t>& tris) {
  for (size_t i = tris.size(); i > 1; --i) {
    const size_t r = (size_t(qvplatform::randomNext()) << 15 | size_t(qvplatform::randomNext()));
    std::swap(tris[i - 1], tris[r % i]);
  }
}

// Built on first use only, so that a process running one case holds one soup.
const std::vector<triangle3d_t>& soup(int which) {
  switch (which) {
    case 0: {
      static const std::vector<triangle3d_t> shuffledSphere = [] {
        std::vector<triangle3d_t> t = sphere(500, 1000);
        shuffle(t);
        return t;
      }();
      return shuffledSphere;
    }
    case 1: {
      static const std::vector<triangle3d_t> shuffledGrid = [] {
        std::vector<triangle3d_t> t = grid(707);
        shuffle(t);
        return t;
      }();
      return shuffledGrid;
    }
    case 2: {
      static const std::vector<triangle3d_t> orderedSphere = sphere(500, 1000);
      return orderedSphere;
    }
    case 3: {
      static const std::vector<triangle3d_t> separate = separateTriangles(250000);
      return separate;
    }
    case 4: {
      static const std::vector<triangle3d_t> million = separateTriangles(1000000);
      return million;
    }
    case 6: {
      // A thick hollow ball: the inner shell is a cavity of the outer one.
      static const std::vector<triangle3d_t> hollow = [] {
        std::vector<triangle3d_t> t = meshfix::sphere(400, 700, 50);
        const std::vector<triangle3d_t> inner = meshfix::sphere(400, 700, 45);
        t.insert(t.end(), inner.begin(), inner.end());
        shuffle(t);
        return t;
      }();
      return hollow;
    }
    default: {
      static const std::vector<triangle3d_t> plates = [] {
        std::vector<triangle3d_t> t = stackedPlates(8000);
        shuffle(t);
        return t;
      }();
      return plates;
    }
  }
}

size_t residentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return size_t(resident) * size_t(sysconf(_SC_PAGESIZE));
}

size_t peakResidentBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return size_t(usage.ru_maxrss) * 1024;
}

void setMemoryCounters(benchmark::State& state, size_t triangles, size_t meshBytes,
                       size_t residentBefore) {
  const double n = double(triangles);
  state.counters["meshBytesPerTri"] = double(meshBytes) / n;
  // Valid for the first case run in a process: the peak is the process's high-water mark.
  const size_t peak = peakResidentBytes();
  state.counters["peakExtraBytesPerTri"] =
      peak > residentBefore ? double(peak - residentBefore) / n : 0.0;
}

// Welding alone, or welding and topology with orientation.
void weldAndBuild(benchmark::State& state, bool topology) {
  const std::vector<triangle3d_t>& tris = soup(int(state.range(0)));
  const size_t before = residentBytes();
  size_t bytes = 0;
  for (auto _ : state) {
    triangleMesh_t mesh;
    mesh.addTriangles(tris);
    if (topology) mesh.buildTopology();
    bytes = mesh.bytesHeld();
    benchmark::DoNotOptimize(mesh.faces().data());
    state.PauseTiming();
    if (topology && mesh.shellSeeds().empty()) state.SkipWithError("expected shells");
    mesh.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(tris.size()));
  setMemoryCounters(state, tris.size(), bytes, before);
}

// What a model's constructor does with its triangles after shuffling them: weld, topology,
// T-junctions and holes when there are border edges.
void MeshPipeline(benchmark::State& state) {
  const std::vector<triangle3d_t>& tris = soup(int(state.range(0)));
  const size_t before = residentBytes();
  size_t bytes = 0;
  for (auto _ : state) {
    triangleMesh_t mesh;
    meshfix::buildAndRepair(mesh, tris);
    bytes = mesh.bytesHeld();
    benchmark::DoNotOptimize(mesh.faces().data());
    state.PauseTiming();
    mesh.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(tris.size()));
  setMemoryCounters(state, tris.size(), bytes, before);
}

void MeshWeld(benchmark::State& state) { weldAndBuild(state, false); }
void MeshBuild(benchmark::State& state) { weldAndBuild(state, true); }

// Topology with orientation alone, on welded faces.
void MeshTopology(benchmark::State& state) {
  const std::vector<triangle3d_t>& tris = soup(int(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    triangleMesh_t mesh;
    mesh.addTriangles(tris);
    state.ResumeTiming();
    mesh.buildTopology();
    benchmark::DoNotOptimize(mesh.faces().data());
    state.PauseTiming();
    mesh.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(tris.size()));
}

struct soupCase_t {
  const char* name;
  int soup;
  int iterations;
};

// The soups of separate triangles are slow to build: one iteration, and no weld or topology
// alone; the whole repair runs on the spheres and the million loose triangles.
constexpr soupCase_t kCases[] = {{"shuffledSphere", 0, 3},
                                 {"shuffledGrid", 1, 3},
                                 {"orderedSphere", 2, 3},
                                 {"separateTriangles", 3, 1},
                                 {"millionSeparateTriangles", 4, 1},
                                 {"stackedPlates", 5, 3},
                                 {"hollowBall", 6, 3}};

const bool kRegistered = [] {
  for (const soupCase_t& c : kCases) {
    std::vector<std::pair<const char*, void (*)(benchmark::State&)>> steps;
    if (c.soup != 4 && c.soup != 5) steps.emplace_back("MeshBuild", MeshBuild);
    if (c.soup != 1 && c.soup != 3) steps.emplace_back("MeshPipeline", MeshPipeline);
    if (c.soup == 0 || c.soup == 1) {
      steps.emplace_back("MeshWeld", MeshWeld);
      steps.emplace_back("MeshTopology", MeshTopology);
    }
    for (const auto& [name, step] : steps) {
      benchmark::RegisterBenchmark(name, step)
          ->ArgName(c.name)
          ->Arg(c.soup)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(c.iterations);
    }
  }
  return true;
}();

}  // namespace
