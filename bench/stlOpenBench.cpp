// The whole open of a binary STL file of about a million facets, as a user opens it: the file
// read from the page cache, the model's shuffle, welding, topology, repair, drawing data and
// bounds; and the read and repair alone. The cases are a sphere whose facets come in file
// order and a soup of separate triangles. The peak is the process's own high-water mark, from
// its start, over the file's facets: run one case per process (the file is written facet by
// facet, holding nothing):
//   qvbench --benchmark_filter=StlOpenWhole/sphere
//   qvbench --benchmark_filter=StlReadRepair/soup

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "longNameFileStream.h"
#include "randomGenerator.h"
#include "randomShuffle.h"
#include "stlFile.h"
#include "stlReader.h"
#include "textEncoding.h"
#include "triangleMesh.h"

namespace {

using corner_t = std::array<float, 3>;

class facetWriter_t {
 public:
  explicit facetWriter_t(const std::filesystem::path& path, uint32_t count)
      : file_(std::fopen(path.c_str(), "wb")) {
    if (file_ == nullptr) return;
    const char header[80] = {};
    std::fwrite(header, 1, sizeof header, file_);
    std::fwrite(&count, 4, 1, file_);
  }
  ~facetWriter_t() {
    if (file_ != nullptr) std::fclose(file_);
  }
  facetWriter_t(const facetWriter_t&) = delete;
  facetWriter_t& operator=(const facetWriter_t&) = delete;

  bool good() const { return file_ != nullptr; }
  // One facet: a zero normal, the corners, two attribute bytes.
  void put(const corner_t& a, const corner_t& b, const corner_t& c) {
    char facet[50] = {};
    std::memcpy(facet + 12, a.data(), 12);
    std::memcpy(facet + 24, b.data(), 12);
    std::memcpy(facet + 36, c.data(), 12);
    std::fwrite(facet, 1, sizeof facet, file_);
  }

 private:
  std::FILE* file_;
};

std::filesystem::path benchFile(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  return std::filesystem::path(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") /
         ("qvbench-" + std::to_string(getpid()) + "-" + name);
}

// A closed sphere of radius 50 mm, ring after ring as an exporter writes it: 998,998 facets.
bool writeSphere(const std::filesystem::path& path) {
  constexpr int kRings = 500;
  constexpr int kSegments = 1001;
  auto point = [](int r, int s) -> corner_t {
    const double theta = M_PI * r / kRings, phi = 2 * M_PI * (s % kSegments) / kSegments;
    if (r == 0) return {0, 0, 50};
    if (r == kRings) return {0, 0, -50};
    return {float(50 * std::sin(theta) * std::cos(phi)),
            float(50 * std::sin(theta) * std::sin(phi)), float(50 * std::cos(theta))};
  };
  facetWriter_t out(path, uint32_t((2 * kRings - 2) * kSegments));
  if (!out.good()) return false;
  for (int r = 0; r < kRings; ++r) {
    for (int s = 0; s < kSegments; ++s) {
      const corner_t a = point(r, s), b = point(r + 1, s), c = point(r + 1, s + 1),
                     d = point(r, s + 1);
      if (r != kRings - 1) out.put(a, b, c);
      if (r != 0) out.put(a, c, d);
    }
  }
  return true;
}

// A million small triangles at random places in a 100 mm cube, none sharing a corner.
bool writeSoup(const std::filesystem::path& path) {
  constexpr uint32_t kFacets = 1000000;
  facetWriter_t out(path, kFacets);
  if (!out.good()) return false;
  qvplatform::randomSeed(1);
  for (uint32_t i = 0; i < kFacets; ++i) {
    const float x = float((qvplatform::randomNext() % 10000) * 0.01);
    const float y = float((qvplatform::randomNext() % 10000) * 0.01);
    const float z = float((qvplatform::randomNext() % 10000) * 0.01);
    out.put({x, y, z}, {x + 0.05f, y, z + 0.01f}, {x, y + 0.05f, z + 0.02f});
  }
  return true;
}

size_t peakResidentBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return size_t(usage.ru_maxrss) * 1024;
}

// The user's open (qvSTLFile::open: drawing data and bounds included) or only the read and the
// repair as the model's constructor runs them, its shuffle included.
void openFile(benchmark::State& state, bool whole) {
  const bool sphere = state.range(0) == 0;
  const std::filesystem::path path = benchFile(sphere ? "sphere.stl" : "soup.stl");
  if (!(sphere ? writeSphere(path) : writeSoup(path))) {
    state.SkipWithError("cannot write the file");
    return;
  }
  const std::wstring wide = qvplatform::wideFromUtf8(path.string());
  qvplatform::sharedCriticalSection_t lock;
  size_t facets = 0;
  for (auto _ : state) {
    if (whole) {
      qvSTLFile file(lock);
      const qvModelsContainer job = file.open(wide);
      const std::vector<qvModel3D*> models = job.getModels();
      facets = models.empty() ? 0 : models[0]->getTriangleCount();
    } else {
      fileProgress_t progress(lock);
      longname_ifstream in(wide, std::ios_base::in | std::ios_base::binary);
      stlTriangles_t read = readStlTriangles(in, std::filesystem::file_size(path), progress);
      randomShuffle(read.triangles);
      triangleMesh_t mesh;
      mesh.addTriangles(std::move(read.triangles));
      mesh.buildTopology();
      if (!mesh.borderEdges().empty()) {
        mesh.repairTJunctions(1e-5);
        mesh.closeHoles();
      }
      facets = mesh.getTriangleCount();
    }
    benchmark::DoNotOptimize(facets);
  }
  std::filesystem::remove(path);
  const double read = double(sphere ? (2 * 500 - 2) * 1001 : 1000000);
  state.counters["faces"] = double(facets);
  // Everything the process ever held, the program and the benchmark library included.
  state.counters["peakBytesPerTri"] = double(peakResidentBytes()) / read;
}

void StlOpenWhole(benchmark::State& state) { openFile(state, true); }
void StlReadRepair(benchmark::State& state) { openFile(state, false); }

}  // namespace

BENCHMARK(StlOpenWhole)->ArgName("sphere")->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(StlOpenWhole)->ArgName("soup")->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(StlReadRepair)->ArgName("sphere")->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(StlReadRepair)->ArgName("soup")->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
