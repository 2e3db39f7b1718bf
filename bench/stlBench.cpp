// Reads STL files of a million facets, binary and ASCII, from the page cache, and removes
// the repeated facets of a million-facet ASCII mesh. The whole open is in stlOpenBench.cpp.

#include <benchmark/benchmark.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "longNameFileStream.h"
#include "stlFile.h"
#include "stlReader.h"
#include "textEncoding.h"

namespace {

constexpr uint32_t benchFacets = 1000000;

// A sphere-like soup of facets around the table's centre, the same on every run.
std::vector<float> facetCorners(uint32_t count) {
  // Nine floats for each facet, x, y and z of its three corners, so facet i starts at index 9 * i;
  // the writers and the duplicate test below rely on this layout.
  std::vector<float> corners;
  corners.reserve(size_t(count) * 9);
  for (uint32_t i = 0; i < count; ++i) {
    const double a = i * 0.000731, b = i * 0.000173;
    for (int k = 0; k < 3; ++k) {
      // The corners differ by a step of 0.001 in the angles, which keeps a facet's sides to about
      // 0.1 at a radius of 80.
      corners.push_back(float(150 + 80 * std::cos(a + k * 0.001) * std::sin(b)));
      corners.push_back(float(150 + 80 * std::sin(a + k * 0.001) * std::sin(b)));
      corners.push_back(float(50 + 40 * std::cos(b + k * 0.001)));
    }
  }
  return corners;
}

std::filesystem::path benchFile(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  return std::filesystem::path(tmp && *tmp ? tmp : "/tmp") /
         ("qvbench-" + std::to_string(getpid()) + "-" + name);
}

// Each facet takes 50 bytes, 12 for the normal, 36 for the corners and 2 for the attribute, after
// 84 bytes of header and count: a million facets make 50,000,084 bytes. The count and floats go
// out in the machine's byte order, which must be little-endian for STL.
std::filesystem::path writeBinary(uint32_t count) {
  const std::filesystem::path path = benchFile("binary.stl");
  std::ofstream out(path, std::ios::binary);
  std::string header(80, '\0');
  out.write(header.data(), 80);
  out.write(reinterpret_cast<const char*>(&count), 4);
  const std::vector<float> corners = facetCorners(count);
  const float normal[3] = {0, 0, 1};
  for (uint32_t i = 0; i < count; ++i) {
    out.write(reinterpret_cast<const char*>(normal), 12);
    out.write(reinterpret_cast<const char*>(&corners[size_t(i) * 9]), 36);
    out.write("\0\0", 2);
  }
  return path;
}

std::filesystem::path writeAscii(uint32_t count) {
  const std::filesystem::path path = benchFile("ascii.stl");
  std::ofstream out(path, std::ios::binary);
  out << "solid bench\n";
  const std::vector<float> corners = facetCorners(count);
  char line[128];
  for (uint32_t i = 0; i < count; ++i) {
    out << "  facet normal 0.000000e+00 0.000000e+00 1.000000e+00\n    outer loop\n";
    for (int k = 0; k < 3; ++k) {
      const float* v = &corners[size_t(i) * 9 + 3 * k];
      // %e writes six decimals, so a coordinate keeps seven significant digits and may differ
      // slightly from the binary file's.
      std::snprintf(line, sizeof line, "      vertex %e %e %e\n", v[0], v[1], v[2]);
      out << line;
    }
    out << "    endloop\n  endfacet\n";
  }
  out << "endsolid bench\n";
  return path;
}

// Takes over the file and deletes it at the end. The library may call a benchmark several times to
// settle its iteration count, so the callers write the file anew for each call, outside the timed
// loop.
void readFile(benchmark::State& state, const std::filesystem::path& path) {
  const std::wstring wide = qvplatform::wideFromUtf8(path.string());
  const uint64_t length = std::filesystem::file_size(path);
  qvplatform::sharedCriticalSection_t lock;
  size_t facets = 0;
  for (auto _ : state) {
    fileProgress_t progress(lock);
    // Opened anew in each pass, as the reader consumes the stream; opening is part of the time.
    longname_ifstream in(wide, std::ios_base::in | std::ios_base::binary);
    const stlTriangles_t read = readStlTriangles(in, length, progress);
    facets = read.triangles.size();
    benchmark::DoNotOptimize(read.triangles.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(length));
  state.counters["facets"] = double(facets);
  std::filesystem::remove(path);
}

void BM_stlReadBinary(benchmark::State& state) { readFile(state, writeBinary(benchFacets)); }
BENCHMARK(BM_stlReadBinary)->Unit(benchmark::kMillisecond);

void BM_stlReadAscii(benchmark::State& state) { readFile(state, writeAscii(benchFacets)); }
BENCHMARK(BM_stlReadAscii)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_stlRemoveDuplicates(benchmark::State& state) {
  const std::vector<float> corners = facetCorners(uint32_t(state.range(0)));
  std::vector<triangle3d_t> source(size_t(state.range(0)));
  for (size_t i = 0; i < source.size(); ++i) {
    const float* c = &corners[9 * i];
    source[i].set({c[0], c[1], c[2]}, {c[3], c[4], c[5]}, {c[6], c[7], c[8]});
  }
  // Every twentieth facet repeated with its vertices turned.
  for (size_t i = 0; i < size_t(state.range(0)) / 20; ++i) {
    // Held by value, because emplace_back may move the vector's storage and leave a reference
    // dangling.
    const triangle3d_t t = source[20 * i];
    source.emplace_back();
    // Turning the corners to p1, p2, p0 keeps their winding, so it is the same facet starting at
    // another corner.
    source.back().set(t.p1, t.p2, t.p0);
  }
  for (auto _ : state) {
    // Each pass needs a copy that still holds the repeats; making it is part of the time.
    std::vector<triangle3d_t> triangles = source;
    benchmark::DoNotOptimize(removeDuplicateFacets(triangles));
  }
  // The size given to the fit leaves out the repeats, which add a twentieth at every size.
  state.SetComplexityN(state.range(0));
}
// The range gives four sizes, 16384, 65536, 262144 and 1048576, through which the n log n curve is
// fitted.
BENCHMARK(BM_stlRemoveDuplicates)
    ->RangeMultiplier(4)
    ->Range(1 << 14, 1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

}  // namespace
