// The ZS viewer on a 100 MB slice file: loading it (read and layer index) and parsing its largest
// layer, which every layer change of the dialog waits for.

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "textEncoding.h"
#include "zsViewer.h"

namespace {

// Both benchmarks read one generated slice file, written to the temporary folder when first asked
// for and removed at normal program exit. The generator appends layers as text until the size is
// reached and remembers the number of the largest. One benchmark times loading, with a new viewer
// each round; the other loads once, untimed, and times parsing that largest layer.
constexpr size_t kZsBenchFileBytes = 100u << 20;

// Layers of 40,000 to 112,000 points (about 0.5 to 1.3 MB each) in polylines of 10 points a line,
// cut by tool 0 and filled by tools 4 to 6, with an arc every 500 points.
class zsBenchFile_t {
 public:
  zsBenchFile_t() {
    path_ = std::filesystem::temp_directory_path() /
            ("qvbench-zsviewer-" + std::to_string(getpid()) + ".zs");
    std::ofstream out(path_, std::ios::binary);
    std::string layer;
    out << "$ 0 30000 0 30000 0 13500 500 100000 benchmark_job\n";
    size_t written = 0;
    // The size is tested between layers, so the last one is written whole and the file ends
    // slightly above 104,857,600 bytes.
    for (int index = 0; written < kZsBenchFileBytes; ++index) {
      const int points = 40000 + (index % 10) * 8000;
      layer.clear();
      layer += "@ 500\n";
      bool tagNeeded = true;
      for (int p = 0; p < points; ++p) {
        if (p % 2000 == 0) {
          // p / 2000 of 0, 1, 2, 3 gives tools 0, 4, 5, 6, then 0 again. The arc at p = 1999 has
          // ended its line, so this T starts on a new one.
          layer += "T " + std::to_string((p / 2000) % 4 == 0 ? 0 : 3 + (p / 2000) % 4) + "\nP 0\n";
          layer += "L " + std::to_string(p % 30000) + " 100\nP 1\n";
          tagNeeded = true;
        }
        // The arc replaces a point and interrupts the polyline, so the next point must open a new
        // L record.
        if (p % 500 == 499) {
          layer += "\nA 1000 0 94371840\n";
          tagNeeded = true;
          continue;
        }
        if (tagNeeded) {
          layer += "L ";
          tagNeeded = false;
        } else if (p % 10 == 0) {
          layer += "\n";
        }
        const double a = p * 0.001;
        layer += std::to_string(15000 + int(12000 * std::cos(a))) + ' ' +
                 std::to_string(15000 + int(12000 * std::sin(a))) + ' ';
      }
      layer += "\n#\n\n";
      // Strictly greater keeps the first of equally large layers: index 9 with 112,000 points,
      // stored as 10.
      if (points > largestPoints_) {
        largestPoints_ = points;
        largestLayer_ = index + 1;
      }
      out << layer;
      written += layer.size();
    }
    out << "$\n";
  }
  // With an error code, a failed removal cannot throw out of the destructor.
  ~zsBenchFile_t() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  std::wstring path() const { return qvplatform::wideFromUtf8(path_.string()); }
  int largestLayer() const { return largestLayer_; }

 private:
  std::filesystem::path path_;
  int largestLayer_ = 1;
  int largestPoints_ = 0;
};

const zsBenchFile_t& zsBenchFile() {
  static const zsBenchFile_t file;
  return file;
}

void BM_zsViewerLoad100MB(benchmark::State& state) {
  const zsBenchFile_t& file = zsBenchFile();
  for (auto _ : state) {
    zsViewer_t viewer;
    viewer.load(file.path());
    benchmark::DoNotOptimize(viewer.layerCount());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) *
                          int64_t(std::filesystem::file_size(qvplatform::utf8FromWide(file.path()))));
}
BENCHMARK(BM_zsViewerLoad100MB)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_zsViewerParseLargestLayer(benchmark::State& state) {
  const zsBenchFile_t& file = zsBenchFile();
  zsViewer_t viewer;
  viewer.load(file.path());
  size_t segments = 0;
  for (auto _ : state) {
    viewer.parseLayer(file.largestLayer());
    // Restarted each round, so the counter shows one parse and not a sum.
    segments = 0;
    for (const auto& group : viewer.groups) segments += group.segments.size();
    benchmark::DoNotOptimize(segments);
  }
  state.counters["segments"] = double(segments);
}
BENCHMARK(BM_zsViewerParseLargestLayer)->Unit(benchmark::kMillisecond);

}  // namespace
