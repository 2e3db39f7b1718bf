// Opens a job file of one closed million-triangle model from the page cache: the text reader
// and the model built from its triangles.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "qvmFile.h"
#include "textEncoding.h"

namespace {

// A closed sphere of rings × segments × 2 triangles (the poles' rings are fans, so slightly
// fewer), the same on every run.
void writeSphereSolid(qvmStreamWriter_t& writer, int rings, int segments) {
  // The modulo makes the last column of segments reuse the first column's points bit for bit, so
  // the seam closes without a gap.
  const double pi = std::acos(-1.0);
  const auto at = [&](int ring, int segment) {
    const double theta = pi * ring / rings, phi = 2 * pi * (segment % segments) / segments;
    return vec3d_t{150 + 80 * std::sin(theta) * std::cos(phi),
                   150 + 80 * std::sin(theta) * std::sin(phi), 90 + 80 * std::cos(theta)};
  };
  writer.beginSolid(false, std::string());
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      triangle3d_t t;
      // In the first ring this triangle would have two corners on the pole, and in the last ring
      // the other one would, so each is left out there. With 500 rings and 1001 segments that
      // leaves 1,001,000 - 2,002 = 998,998 triangles.
      if (r != 0) {
        t.set(at(r, s), at(r + 1, s), at(r, s + 1));
        writer.writeTriangle(t);
      }
      if (r != rings - 1) {
        t.set(at(r, s + 1), at(r + 1, s), at(r + 1, s + 1));
        writer.writeTriangle(t);
      }
    }
  writer.endSolid(std::string());
}

std::filesystem::path writeJob(int rings, int segments) {
  // An unset or an empty TMPDIR falls back to /tmp. The process id in the name keeps runs at the
  // same time from overwriting each other's file.
  const char* tmp = std::getenv("TMPDIR");
  const std::filesystem::path path = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") /
                                     ("qvbench-" + std::to_string(getpid()) + "-sphere.qvm");
  std::ofstream out(path, std::ios::binary);
  // The writer is declared after the stream it writes to, so it is destroyed first; both are gone
  // on return, and the file is closed before the benchmark opens it.
  qvmStreamWriter_t writer(out, true, true);
  writer.writeHeader("QVM VERSION 2");
  writeSphereSolid(writer, rings, segments);
  writer.writeMatrix(matrix4d_t());
  return path;
}

void BM_qvmOpenMillionTriangleModel(benchmark::State& state) {
  const std::filesystem::path path = writeJob(500, 1001);
  const std::wstring wide = qvplatform::wideFromUtf8(path.string());
  qvplatform::sharedCriticalSection_t lock;
  size_t triangles = 0;
  for (auto _ : state) {
    qvQVMFile file(lock);
    const qvModelsContainer job = file.open(wide);
    // A job without models reports 0 triangles instead of indexing an empty list, so a failed open
    // shows in the counter.
    triangles = job.getModels().empty() ? 0 : job.getModels()[0]->getTriangleCount();
  }
  state.counters["triangles"] = double(triangles);
  state.counters["MB"] = double(std::filesystem::file_size(path)) / 1e6;
  std::filesystem::remove(path);
}
BENCHMARK(BM_qvmOpenMillionTriangleModel)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
