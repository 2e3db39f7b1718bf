// Writes a ZS job of 1,000 layers of 100,000 segments each, as a build hands them over.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <streambuf>
#include <vector>

#include "quadSegm.h"
#include "zsFile.h"

namespace {

// One layer is built before the timing starts and handed to the writer again for each layer of the
// job, so memory holds a single layer and geometry costs no measured time. The output goes to a
// stream buffer that only counts, which keeps the disk out of the result. Each round takes a new
// writer through parameters, header, layers and header end, in that order.
constexpr int jobLayers = 1000;
// Must stay a multiple of the 200 contours: the integer division would otherwise drop segments
// that the counter still reports.
constexpr int segmentsPerLayer = 100000;

// Counts the bytes written and keeps none.
class countingBuffer : public std::streambuf {
 public:
  int64_t bytes = 0;

 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override {
    bytes += n;
    return n;
  }
  // No put area is set, so single characters arrive here; not_eof keeps the result from reading as
  // a failure.
  int_type overflow(int_type c) override {
    ++bytes;
    return traits_type::not_eof(c);
  }
};

// A layer of 200 closed contours of 490 chords and 10 arcs each over a 300 mm table, cut
// by tool 0 and drawn by tools 1 and 2.
std::vector<zsToolPaths_t> buildLayer() {
  std::vector<zsToolPaths_t> layer(3);
  for (int t = 0; t < 3; ++t) layer[t].tool = t;
  constexpr int contours = 200;
  constexpr int perContour = segmentsPerLayer / contours;
  for (int c = 0; c < contours; ++c) {
    const vec2d_t centre{15.0 + (c % 20) * 14.5, 15.0 + (c / 20) * 28.0};
    const double radius = 5.0 + (c % 7);
    std::vector<twoDsegm_t>& paths = layer[c % 3].paths;
    const double step = 2 * std::numbers::pi / perContour;
    for (int i = 0; i < perContour; ++i) {
      const double a = i * step, b = (i + 1) * step;
      // i = 49, 99 to 499 are arcs of one step, 0.72 degrees. The first starts at 35.28 degrees,
      // where chord 48 ends, so the contour stays connected.
      if (i % 50 == 49) {
        paths.emplace_back(std::make_unique<quadSegmBody_t>(
            centre, radius, degreeAngle_t(a * 180 / std::numbers::pi),
            step * 180 / std::numbers::pi));
      } else {
        paths.push_back(
            twoDsegm_t::makeLine(centre + vec2d_t{radius * std::cos(a), radius * std::sin(a)},
                                 centre + vec2d_t{radius * std::cos(b), radius * std::sin(b)}));
      }
    }
  }
  return layer;
}

void BM_zsWriteJob(benchmark::State& state) {
  const std::vector<zsToolPaths_t> layer = buildLayer();
  zsHeaderInfo_t info;
  info.name = L"bench job";
  info.thickness = 0.1;
  info.layerValue = 5.0;
  info.box = box3d_t::fromCorners({0, 0, 0}, {300, 300, 100});
  int64_t bytes = 0;
  for (auto _ : state) {
    countingBuffer sink;
    std::ostream out(&sink);
    std::unique_ptr<qvZSFile> writer = qvZSFile::create(false);
    writer->setLayerParams(info);
    writer->writeHeader(out, info);
    for (int l = 0; l < jobLayers; ++l) writer->writeLayers(out, layer);
    writer->writeHeaderEnd(out);
    bytes += sink.bytes;
  }
  state.SetBytesProcessed(bytes);
  state.counters["segments"] = double(segmentsPerLayer) * jobLayers;
}
BENCHMARK(BM_zsWriteJob)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
