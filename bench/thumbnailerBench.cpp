// The thumbnail of job files: a million-triangle model (the scan stops at the first solid, so
// the model's size must not matter), previews made to cost a decoder much, and 100 MB of
// lines before a preview. In the library, and as the program a file manager runs, with the
// program's CPU time and peak memory as the kernel counts them.

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "qvmStream.h"
#include "sharedNames.h"
#include "textEncoding.h"
#include "thumbnailExtractor.h"
#include "thumbnailPng.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> renderedPreviewJpeg() {
  const int side = 192;
  std::vector<uint8_t> packed(40, 0);
  const auto put32 = [&packed](size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) packed[at + i] = uint8_t(value >> (8 * i));
  };
  put32(0, 40);
  put32(4, side);
  put32(8, side);
  packed[12] = 1;
  packed[14] = 24;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const double d = std::hypot(x - 96.0, y - 96.0);
      packed.push_back(uint8_t(d < 60 ? 200 - d : 240));
      packed.push_back(uint8_t(d < 60 ? 120 + d : 240));
      packed.push_back(uint8_t(d < 60 ? 40 : 240));
    }
  std::vector<uint8_t> jpeg;
  encodePreviewJpeg(packed, 100, jpeg, nullptr);
  return jpeg;
}

// A wavy terrain of side x side squares, two triangles each.
fs::path writeMillionTriangleJob() {
  const char* tmp = std::getenv("TMPDIR");
  const fs::path path = fs::path(tmp && *tmp ? tmp : "/tmp") /
                        ("qvbench-" + std::to_string(getpid()) + "-terrain.qvm");
  std::ofstream out(path, std::ios::binary);
  qvmStreamWriter_t writer(out, true, true);
  writer.writeHeader("QVM VERSION 2");
  const std::vector<uint8_t> jpeg = renderedPreviewJpeg();
  writer.writePreview("JPG", jpeg.data(), uint32_t(jpeg.size()));
  const int side = 708;
  const auto at = [](int i, int j) {
    return vec3d_t{0.3 * i, 0.3 * j, 20 + 5 * std::sin(i * 0.05) * std::cos(j * 0.07)};
  };
  writer.beginSolid(false, std::string());
  triangle3d_t t;
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j) {
      t.set(at(i, j), at(i + 1, j), at(i, j + 1));
      writer.writeTriangle(t);
      t.set(at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
      writer.writeTriangle(t);
    }
  writer.endSolid(std::string());
  writer.writeMatrix(matrix4d_t());
  return path;
}

void BM_thumbnailOfMillionTriangleJob(benchmark::State& state) {
  const fs::path job = writeMillionTriangleJob();
  const fs::path png = fs::path(job).replace_extension(".png");
  for (auto _ : state) {
    qvmExtractor_t extractor;
    extractor.load(qvplatform::wideFromUtf8(job.string()));
    extractor.getLocation(256, 256, 0);
    previewBitmap_t picture;
    if (extractor.extract(picture) != S_OK || !writeThumbnailPng(png.string(), picture))
      state.SkipWithError("no thumbnail");
  }
  state.counters["job MB"] = double(fs::file_size(job)) / 1e6;
  fs::remove(job);
  fs::remove(png);
}
BENCHMARK(BM_thumbnailOfMillionTriangleJob)->Unit(benchmark::kMillisecond);

#ifndef QV_BENCH_DATA_DIR
#define QV_BENCH_DATA_DIR ""
#endif

// Runs ThumbQVM as a file manager does, once an iteration, and reports what the runs cost:
// the largest peak memory and the mean CPU time.
void runThumbnailerProgram(benchmark::State& state, const fs::path& job) {
  const fs::path png = fs::path(job).replace_extension(".png");
  const std::string program = qvplatform::utf8FromWide(getProgramFolder()) + "/ThumbQVM";
  double peakMegabytes = 0;
  double cpuSeconds = 0;
  for (auto _ : state) {
    const pid_t child = fork();
    if (child == 0) {
      execl(program.c_str(), program.c_str(), "-s", "256", job.c_str(), png.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("ThumbQVM failed");
    peakMegabytes = std::max(peakMegabytes, double(usage.ru_maxrss) / 1024.0);
    cpuSeconds += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }
  state.counters["peak MB"] = peakMegabytes;
  state.counters["CPU ms"] = 1000.0 * cpuSeconds / double(std::max<int64_t>(state.iterations(), 1));
  state.counters["job MB"] = double(fs::file_size(job)) / 1e6;
  fs::remove(png);
}

void BM_thumbnailerProgramOnMillionTriangleJob(benchmark::State& state) {
  const fs::path job = writeMillionTriangleJob();
  runThumbnailerProgram(state, job);
  fs::remove(job);
}
BENCHMARK(BM_thumbnailerProgramOnMillionTriangleJob)->Unit(benchmark::kMillisecond);

// tests/data/make_many_scan_previews.py: flat pictures in the most progressive scans.
void BM_thumbnailerProgramOnManyScanPreview(benchmark::State& state, const char* name) {
  runThumbnailerProgram(state, fs::path(QV_BENCH_DATA_DIR) / name);
}
BENCHMARK_CAPTURE(BM_thumbnailerProgramOnManyScanPreview, grey8192px704scans,
                  "qvm_preview_8192px_704_scans.qvm")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_thumbnailerProgramOnManyScanPreview, colour4096px2112scans,
                  "qvm_preview_colour_4096px_2112_scans.qvm")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_thumbnailerProgramOnManyScanPreview, grey64px704scans,
                  "qvm_preview_64px_704_scans.qvm")
    ->Unit(benchmark::kMillisecond);

// 100 MB of job file the scan must look at: 49 million two-byte lines before the preview, or
// the largest preview count with each number padded to ten characters.
fs::path writeHundredMegabyteJob(bool manyLines) {
  const char* tmp = std::getenv("TMPDIR");
  const fs::path path = fs::path(tmp && *tmp ? tmp : "/tmp") /
                        ("qvbench-" + std::to_string(getpid()) + "-hundred.qvm");
  std::ofstream out(path, std::ios::binary);
  out << "HEADER QVM VERSION 2\r\nENDHEADER\r\n";
  std::vector<uint8_t> preview = renderedPreviewJpeg();
  if (manyLines) {
    std::string lines;
    for (int i = 0; i < 1 << 20; ++i) lines += "x\n";
    for (int i = 0; i < 47; ++i) out << lines;
  } else {
    preview.resize(10000000, 0);
  }
  out << "PREVIEW JPG " << preview.size() << "\r\n\r\n";
  char number[16];
  for (const uint8_t byte : preview) {
    std::snprintf(number, sizeof number, manyLines ? " %2x" : " %9x", unsigned(byte));
    out << number;
  }
  out << "\r\n";
  return path;
}

void BM_thumbnailerProgramOnHundredMegabytes(benchmark::State& state) {
  const fs::path job = writeHundredMegabyteJob(state.range(0) != 0);
  runThumbnailerProgram(state, job);
  fs::remove(job);
}
BENCHMARK(BM_thumbnailerProgramOnHundredMegabytes)
    ->ArgName("lines")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);

}  // namespace
