#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "applicationLog.h"
#include "buildModels.h"
#include "layerPathsBuild.h"
#include "realBuilds.h"
#include "testEnvironment.h"
#include "zsText.h"

namespace {

namespace fs = std::filesystem;

using qvtest::closedRectangles;
using qvtest::lineRecords;
using qvtest::point_t;
using qvtest::rect_t;

struct arc_t {
  long radius, begin, sweep;
};

std::vector<arc_t> arcRecords(const std::string& block) {
  std::istringstream in(block);
  std::vector<arc_t> arcs;
  std::string token;
  while (in >> token)
    if (token == "A") {
      arc_t a{};
      in >> a.radius >> a.begin >> a.sweep;
      arcs.push_back(a);
    }
  return arcs;
}

// The tool records of a block, in order.
std::vector<int> toolsOf(const std::string& block) {
  std::istringstream in(block);
  std::vector<int> tools;
  std::string token;
  while (in >> token)
    if (token == "T") {
      int t = 0;
      in >> t;
      tools.push_back(t);
    }
  return tools;
}

constexpr long fullTurn = 360L << 20;

// Layer 1 holds one drawn polyline of the largest tool that goes back and forth in rows:
// every other move horizontal, the ones between short and vertical.
void expectSerpentineOnly(const std::string& block) {
  EXPECT_EQ(toolsOf(block), std::vector<int>{6}) << block;
  EXPECT_TRUE(arcRecords(block).empty());
  const auto records = lineRecords(block);
  ASSERT_EQ(records.size(), 2u);
  ASSERT_EQ(records[0].size(), 1u);
  std::vector<point_t> points = records[0];
  points.insert(points.end(), records[1].begin(), records[1].end());
  ASSERT_GE(points.size(), 5u);
  for (size_t k = 0; k + 1 < points.size(); ++k) {
    const long dx = points[k + 1].first - points[k].first, dy = points[k + 1].second - points[k].second;
    if (k % 2 == 0) {
      EXPECT_EQ(dy, 0) << k;
      EXPECT_NE(dx, 0) << k;
    } else {
      EXPECT_EQ(dx, 0) << k;
      EXPECT_NEAR(dy, 460, 1) << k;  // twice the largest tool's radius, truncated
    }
  }
}

// Cancels the build when it reports the layer given, and keeps the outcome.
class cancellingSink_t : public qvplatform::messageTarget_t {
 public:
  cancellingSink_t(std::shared_ptr<qvplatform::event_t> cancel, int atStatus)
      : cancel(std::move(cancel)), atStatus(atStatus) {}
  bool post(uint32_t message, uintptr_t, intptr_t) override {
    if (message == buildStatusMessage && ++statuses == atStatus) cancel->set();
    if (message != buildStatusMessage) outcomes.push_back(message);
    return true;
  }
  bool setTimer(uintptr_t, uint32_t) override { return true; }
  bool killTimer(uintptr_t) override { return true; }
  bool isAlive() const override { return true; }

  std::shared_ptr<qvplatform::event_t> cancel;
  int atStatus;
  int statuses = 0;
  std::vector<uint32_t> outcomes;
};

using qvtest::realEnvironment;
using qvtest::requestFor;

TEST(RealBuild, CancelMidwayLeavesNoFile) {
  const fs::path out = qvtest::makeScratchDir("zs") / "cancelled.zs";
  auto cancel = std::make_shared<qvplatform::event_t>(true, false);
  cancellingSink_t sink(cancel, 5);
  buildEnvironment_t environment = realEnvironment();
  environment.cancelEvent = cancel;
  environment.sink = &sink;
  qvBuildZSmodelThread_t build(requestFor(qvtest::boxTriangles({0, 0, 0}, {20, 20, 3}), out), environment);
  EXPECT_EQ(build.threadBody(), 0);
  EXPECT_EQ(sink.outcomes, std::vector<uint32_t>{buildCancelledMessage});
  EXPECT_FALSE(fs::exists(out));
}

TEST(RealBuild, UnwritableOutputFailsWithItsMessageAndLeavesNoFile) {
  const fs::path folder = qvtest::makeScratchDir("zs");
  // A file where the folder should be.
  std::ofstream(folder / "plain").put('x');
  const fs::path out = folder / "plain" / "box.zs";
  cancellingSink_t sink(std::make_shared<qvplatform::event_t>(true, false), -1);
  buildEnvironment_t environment = realEnvironment();
  environment.sink = &sink;
  qvBuildZSmodelThread_t build(requestFor(qvtest::boxTriangles({0, 0, 0}, {20, 20, 3}), out), environment);
  EXPECT_EQ(build.threadBody(), 0);
  EXPECT_EQ(sink.outcomes, std::vector<uint32_t>{buildFailedMessage});
  EXPECT_EQ(build.getErrorText().rfind(L"Can't create the slicing file - ", 0), 0u);
  EXPECT_EQ(sink.statuses, 0) << "no layer before the file";
  EXPECT_FALSE(fs::exists(out));
}

std::string buildToFile(const std::vector<triangle3d_t>& triangles, const std::wstring& jobName, int threads = 2,
                        const buildEnvironment_t& environment = realEnvironment()) {
  const fs::path out = qvtest::makeScratchDir("zs") / "build.zs";
  qvBuildZSmodelThread_t build(requestFor(triangles, out, jobName), environment);
  build.layerThreads = threads;
  EXPECT_EQ(build.threadBody(), 0);
  EXPECT_EQ(build.getErrorText(), L"");
  return qvtest::readAll(out);
}

void expectCommonFrame(const std::string& zs, const std::string& header, size_t layers) {
  EXPECT_EQ(zs.substr(0, zs.find('\n')), header);
  ASSERT_GE(zs.size(), 2u);
  EXPECT_EQ(zs.substr(zs.size() - 2), "$\n");
  const auto blocks = qvtest::layerBlocks(zs);
  ASSERT_EQ(blocks.size(), layers);
  for (const std::string& block : blocks) EXPECT_EQ(block.substr(0, 6), "@ 500\n");
  expectSerpentineOnly(blocks[0]);
  for (size_t i = 1; i < blocks.size(); ++i)
    EXPECT_EQ(blocks[i].substr(blocks[i].find('\n') + 1, 4), "T 0\n") << "layer " << i + 1;
}

TEST(RealBuild, BoxThroughTheZSlicerAndPathBuilder) {
  const std::string zs = buildToFile(qvtest::boxTriangles({0, 0, 0}, {20, 20, 3}), L"/jobs/box_tempQVMfile_2.qvm");
  // The box is moved 2 mm in x and y on the table: 2..22 mm, in hundredths.
  expectCommonFrame(zs, "$ 200 2200 200 2200 0 300 500 168000 box", 18);  // floor(3 / 0.168) + 1
  const auto blocks = qvtest::layerBlocks(zs);
  for (size_t i = 1; i < blocks.size(); ++i)
    EXPECT_EQ(closedRectangles(lineRecords(blocks[i]), {200, 2200, 200, 2200}), 1) << "layer " << i + 1;
}

TEST(RealBuild, TubeCutsEachWallAsOneFullTurn) {
  // Walls of 120 facets lie well within the arc fitting's tolerance at these radii.
  const std::string zs = buildToFile(qvtest::tubeTriangles({40, 40, 0}, 25, 15, 3, 120), L"tube.qvm");
  expectCommonFrame(zs, "$ 1700 6700 1700 6700 0 300 500 168000 tube", 18);
  const auto blocks = qvtest::layerBlocks(zs);
  for (size_t i = 1; i < blocks.size(); ++i) {
    int holes = 0, walls = 0;
    for (const arc_t& a : arcRecords(blocks[i])) {
      const bool turn = std::labs(a.sweep) > fullTurn;
      holes += a.radius == 1500 && turn ? 1 : 0;
      walls += a.radius == 2500 && turn ? 1 : 0;
      // Nothing else on the layer goes round a full turn.
      if (turn) {
        EXPECT_TRUE(a.radius == 1500 || a.radius == 2500) << a.radius;
      }
    }
    EXPECT_EQ(holes, 1) << "layer " << i + 1;
    EXPECT_EQ(walls, 1) << "layer " << i + 1;
  }
}

TEST(RealBuild, OverhangingTCutsTheStemBelowAndTheBarAbove) {
  // A 10 mm stem up to 2.5 mm under a 20 mm bar that overhangs it by 5 mm on both sides.
  auto t = qvtest::boxTriangles({25, 20, 0}, {35, 30, 2.5});
  qvtest::append(t, qvtest::boxTriangles({20, 20, 2.5}, {40, 30, 4}));
  const std::string zs = buildToFile(t, L"T part.qvm");
  expectCommonFrame(zs, "$ 2200 4200 2200 3200 0 400 500 168000 T_part", 24);  // floor(4 / 0.168) + 1
  const auto blocks = qvtest::layerBlocks(zs);
  const rect_t stem{2700, 3700, 2200, 3200}, bar{2200, 4200, 2200, 3200};
  size_t firstBar = 0;
  for (size_t i = 1; i < blocks.size(); ++i) {
    const auto records = lineRecords(blocks[i]);
    const int stems = closedRectangles(records, stem), bars = closedRectangles(records, bar);
    EXPECT_EQ(stems + bars, 1) << "layer " << i + 1;
    if (bars == 1 && firstBar == 0) firstBar = i;
    if (firstBar != 0) {
      EXPECT_EQ(bars, 1) << "layer " << i + 1 << " above the bar's first";
    }
  }
  // Layer n cuts the slab n - 2 thicknesses up at its middle: (15 + 0.5) × 0.168 = 2.604 is the
  // first above the bar's bottom at 2.5 mm, (14 + 0.5) × 0.168 = 2.436 the last below.
  EXPECT_EQ(firstBar + 1, 17u);
}

// Collects the application log's lines; the log has a lock of its own.
class recordingLogger_t : public AAlogger_t {
 public:
  recordingLogger_t() { setApplicationLogger(this); }
  ~recordingLogger_t() override { setApplicationLogger(nullptr); }
  void writeLine(const std::wstring& line) override { lines.push_back(line); }
  std::vector<std::wstring> lines;
};

// The heights the slicer cut at, as its log lines give them, each once, in the order first cut.
std::vector<std::wstring> heightsCut(const std::vector<std::wstring>& lines) {
  std::vector<std::wstring> heights;
  for (const std::wstring& line : lines) {
    const size_t at = line.find(L", Z=");
    if (line.find(L"getSlice: layer #") == std::wstring::npos || at == std::wstring::npos) continue;
    const std::wstring z = line.substr(at + 4);
    if (std::find(heights.begin(), heights.end(), z) == heights.end()) heights.push_back(z);
  }
  return heights;
}

buildEnvironment_t tenthMillimetreLayers() {
  buildEnvironment_t environment = realEnvironment();
  environment.currentConfig.materials.value[0].thickness = 0.1;
  return environment;
}

// Three boxes stacked, 30, 20 and 10 mm square and 1 mm high each, in layers of 0.1 mm:
// layer 1 carries the fill alone; layers 2 to 31 cut the slabs from the bottom one up, each at
// its middle, so ten layers show each step; nothing lies above the model.
TEST(RealBuild, EverySlabOfAModelIsCutOnceAtItsMiddle) {
  recordingLogger_t log;
  const std::string zs = buildToFile(qvtest::steppedBoxes(0, 0), L"steps.qvm", 1, tenthMillimetreLayers());
  expectCommonFrame(zs, "$ 200 3200 200 3200 0 300 500 100000 steps", 31);  // floor(3 / 0.1) + 1
  const auto blocks = qvtest::layerBlocks(zs);
  // Moved 2 mm in x and y on the table.
  const std::vector<rect_t> steps{{200, 3200, 200, 3200}, {700, 2700, 700, 2700}, {1200, 2200, 1200, 2200}};
  for (size_t layer = 2; layer <= blocks.size(); ++layer)
    EXPECT_EQ(qvtest::cutOutline(blocks[layer - 1], steps), int(layer - 2) / 10) << "layer " << layer;
  std::vector<std::wstring> middles;
  for (int slab = 0; slab < 30; ++slab) {
    std::wostringstream z;
    z << (slab + 0.5) * 0.1;
    middles.push_back(z.str());
  }
  EXPECT_EQ(heightsCut(log.lines), middles);
  EXPECT_EQ(heightsCut(log.lines).front(), L"0.05");
}

TEST(RealBuild, ABoxThreeMillimetresHighIsCutInThirtyLayers) {
  const std::string zs = buildToFile(qvtest::boxTriangles({0, 0, 0}, {20, 20, 3}), L"box.qvm", 2, tenthMillimetreLayers());
  const auto blocks = qvtest::layerBlocks(zs);
  ASSERT_EQ(blocks.size(), 31u);
  // The fill layer, then thirty layers that cut the box once each.
  for (size_t k = 0; k < blocks.size(); ++k)
    EXPECT_EQ(closedRectangles(lineRecords(blocks[k]), {200, 2200, 200, 2200}), k == 0 ? 0 : 1) << "layer " << k + 1;
}

// Blocks of 16 layers go in turn to further builds on threads of their own; the records,
// windows and fill direction of each layer are those of a build of every layer, so the
// file is the same.
TEST(RealBuild, MoreThreadsWriteTheFileOfOne) {
  auto t = qvtest::boxTriangles({25, 20, 0}, {35, 30, 2.5});
  qvtest::append(t, qvtest::boxTriangles({20, 20, 2.5}, {40, 30, 6}));
  const std::string one = buildToFile(t, L"T part.qvm", 1);
  EXPECT_EQ(qvtest::layerBlocks(one).size(), 36u);
  EXPECT_EQ(buildToFile(t, L"T part.qvm", 2), one);
  EXPECT_EQ(buildToFile(t, L"T part.qvm", 3), one);
  // 61 layers of 0.1 mm: four blocks, each on a build of its own; the later ones take the
  // fill direction from what the earlier ones planned, or plan it again, as they come.
  const std::string thin = buildToFile(t, L"T part.qvm", 1, tenthMillimetreLayers());
  EXPECT_EQ(qvtest::layerBlocks(thin).size(), 61u);
  EXPECT_EQ(buildToFile(t, L"T part.qvm", 4, tenthMillimetreLayers()), thin);
  EXPECT_EQ(buildToFile(t, L"T part.qvm", 8, tenthMillimetreLayers()), thin);
}

// The paths' ends exactly, tool by tool: enough to tell a fill in the other direction.
std::string pathEnds(const std::vector<zsToolPaths_t>& layer) {
  std::ostringstream text;
  text.precision(17);
  for (const zsToolPaths_t& record : layer) {
    text << "tool " << record.tool << ':';
    for (const twoDsegm_t& s : record.paths)
      text << ' ' << s.begPoint().x << ',' << s.begPoint().y << '>' << s.endPoint().x << ',' << s.endPoint().y;
    text << '\n';
  }
  return text.str();
}

// The build that writes the file plans ahead while it waits for the workers; a block it
// builds afterwards must start from the fill direction as it stood before the block.
TEST(RealBuild, LayersBuiltAfterPlanningAheadComeOutAsInTurn) {
  auto t = qvtest::boxTriangles({25, 20, 0}, {35, 30, 2.5});
  qvtest::append(t, qvtest::boxTriangles({20, 20, 2.5}, {40, 30, 6}));
  const fs::path out = qvtest::makeScratchDir("zs") / "unused.zs";
  const buildRequest_t request = requestFor(t, out, L"T part.qvm");
  buildEnvironment_t environment = tenthMillimetreLayers();
  layerPathsBuild_t inTurn(request, environment);
  inTurn.buildLayers();
  std::vector<std::string> expected(1);
  for (int layer = 1; layer <= inTurn.layerCount; ++layer) expected.push_back(pathEnds(inTurn.pathsOf(layer)));
  ASSERT_EQ(inTurn.layerCount, 61);

  environment.sharedPlanning = std::make_shared<planningLedger_t>();
  layerPathsBuild_t ahead(request, environment);
  ahead.buildLayers();
  ahead.replaySkippedPlanning = true;
  // Blocks as the writing build may come to them, each after planning ahead to the end.
  for (const auto& [first, last] : {std::pair{1, 12}, std::pair{28, 41}, std::pair{50, 61}}) {
    int planned = 0;
    while (ahead.planNextCarryingLayer(ahead.layerCount)) ++planned;
    EXPECT_GT(planned, 2) << first;
    for (int layer = first; layer <= last; ++layer)
      EXPECT_EQ(pathEnds(ahead.pathsOf(layer)), expected[size_t(layer)]) << layer;
  }
}

// A later block's build replays the planning of the layers before it that carry the fill
// direction on; then the earlier block is built. Either the earlier build planned a few
// windows ahead, as the writing build does while it waits, or the later build first planned
// the pairs of windows before it (a window that sets the stroke, then the toggle window) from
// the direction they most likely start from: the chain of states then comes from the pairs
// that guessed right, the others are planned in turn, and the earlier block takes the pairs'
// paths; a later block that starts with a pair plans that pair first. Every layer must come
// out as in a build of every layer in turn, whatever the window, the period of the fill
// direction, and with a first layer above a start-up height.
TEST(RealBuild, BlocksBuiltOutOfTurnComeOutAsInTurnWhateverTheWindowAndPeriod) {
  struct case_t {
    const char* name;
    int primerEvery, period;
    double startupHeight;
    int firstLayer;
  };
  const case_t cases[] = {
      {"every layer", 1, 10, 0.0, 1},        {"windows of two", 2, 10, 0.0, 1},
      {"windows of three, period 4", 3, 4, 0.0, 1}, {"period 2", 1, 2, 0.0, 1},
      {"start-up first layer", 1, 10, 1.05, 13},   {"start-up, windows of three", 3, 4, 1.05, 13},
  };
  auto t = qvtest::boxTriangles({25, 20, 0}, {35, 30, 2.5});
  qvtest::append(t, qvtest::boxTriangles({20, 20, 2.5}, {40, 30, 6}));
  const fs::path out = qvtest::makeScratchDir("zs") / "unused.zs";
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    buildRequest_t request = requestFor(t, out, L"T part.qvm");
    request.startupHeight = c.startupHeight;
    request.firstLayer = c.firstLayer;
    buildEnvironment_t environment = tenthMillimetreLayers();
    environment.currentConfig.tolerances.value.fullPrimerEvery = c.primerEvery;
    environment.makeStages = [period = c.period, stages = environment.makeStages](layerSlicer_t& slicer,
                                                                                  layerDriver_t& driver) {
      driver.workerSettings.directionPeriod = period;
      return stages(slicer, driver);
    };
    layerPathsBuild_t inTurn(request, environment);
    inTurn.buildLayers();
    const int first = inTurn.currentLayer, last = inTurn.layerCount;
    ASSERT_GT(last - first, 40);
    std::vector<std::string> expected(size_t(last) + 1);
    for (int layer = first; layer <= last; ++layer) expected[size_t(layer)] = pathEnds(inTurn.pathsOf(layer));

    for (const int way : {0, 1, 2}) {
      const bool pairsFirst = way != 0;
      SCOPED_TRACE(way == 0   ? "windows planned ahead in turn"
                   : way == 1 ? "pairs planned first"
                              : "the later block starts with a pair, planned first");
      const auto ledger = std::make_shared<planningLedger_t>();
      environment.sharedPlanning = ledger;
      layerPathsBuild_t later(request, environment), earlier(request, environment);
      later.buildLayers();
      earlier.buildLayers();
      later.replaySkippedPlanning = earlier.replaySkippedPlanning = true;
      int split = first + 30;
      if (way == 2) {
        const std::vector<qvBuildModelThread_t::windowPair_t> pairs = later.windowPairsThrough(last);
        const auto pair = std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first >= split; });
        ASSERT_NE(pair, pairs.end());
        split = pair->first;
      }
      if (pairsFirst) {
        later.planPairsThrough(split);
        // One window planned in turn from the start; the states past it come from the pairs.
        ASSERT_TRUE(earlier.planNextCarryingLayer(split));
        int settled = 0;
        for (int layer = first; layer < split; ++layer) settled += ledger->after(layer).has_value() ? 1 : 0;
        EXPECT_GT(settled, 1);
      } else {
        int planned = 0;
        while (planned < 2 && earlier.planNextCarryingLayer(split)) ++planned;
        EXPECT_EQ(planned, 2);
      }
      for (int layer = split; layer <= last; ++layer)
        EXPECT_EQ(pathEnds(later.pathsOf(layer)), expected[size_t(layer)]) << layer;
      for (int layer = first; layer < split; ++layer)
        EXPECT_EQ(pathEnds(earlier.pathsOf(layer)), expected[size_t(layer)]) << layer;
    }
  }
}

}  // namespace

namespace {

// A 2 × 3 × 0.3 mm box placed 32 mm in from the table's corner, with the strip as the
// grid's rectangle: two layers, worked out by hand. Layer 1 is the fill from 6.9 mm
// (3 radii of the 2.3 mm tool) to the box plus 26.9 mm, rows 4.6 mm apart; layer 2, the
// last, carries the cuts only: the rectangle 3 pixels inside the path builder's grid, which
// reaches 2.5 mm beyond the box (70 × 80 pixels of 0.1 mm), then the box cut at 0.084 mm,
// the middle of its bottom slab, from where the side's diagonal crosses, y = 35 − 0.5 × 1.68
// (the double just below 34.16, written 3415), round to it and 0.5 mm on down that side.
TEST(RealBuild, SmallBoxMatchesTheFileWorkedOutByHand) {
  const fs::path out = qvtest::makeScratchDir("zs") / "small.zs";
  buildEnvironment_t environment = realEnvironment();
  environment.currentConfig.tolerances.value.useTaalatTaninim = false;
  qvBuildZSmodelThread_t build(
      requestFor(qvtest::boxTriangles({30, 30, 0}, {32, 33, 0.3}), out, L"/jobs/small_tempQVMfile_3.qvm"),
      environment);
  ASSERT_EQ(build.threadBody(), 0);
  EXPECT_EQ(qvtest::readAll(out), qvtest::readAll(qvtest::dataFile("zs_build_small_box_rectangular_strip.zs")));
}

}  // namespace

namespace {

// The strip runs round the models at "Distance To Strip" (5 mm) plus a width that grows
// with the height from "Strip Lower" (10 mm) towards "Strip Upper" (17 mm); a box placed as
// the workbench places it, the strip margin away from the table's edges, keeps every cut on
// the table.
TEST(RealBuild, StripWidensWithTheHeightAndStaysOnTheTable) {
  const std::string zs = buildToFile(qvtest::boxTriangles({30, 30, 0}, {50, 50, 3}), L"box.qvm");
  const auto blocks = qvtest::layerBlocks(zs);
  ASSERT_EQ(blocks.size(), 18u);
  const rect_t box{3200, 5200, 3200, 5200};
  long previous = 0;
  for (size_t i = 1; i < blocks.size(); ++i) {
    long farthest = 0;
    for (const auto& points : lineRecords(blocks[i]))
      for (const point_t& p : points) {
        EXPECT_GE(p.first, 0) << "layer " << i + 1;
        EXPECT_GE(p.second, 0) << "layer " << i + 1;
        farthest = std::max({farthest, box.x0 - p.first, p.first - box.x1, box.y0 - p.second, p.second - box.y1});
      }
    EXPECT_GE(farthest, previous) << "layer " << i + 1;
    previous = farthest;
    if (i == 1) {
      EXPECT_NEAR(farthest, 500 + 1000, 100);
    }
  }
  // The last layers lean out towards 98% of the reach, 1.1 times the widest strip.
  EXPECT_GT(previous, 500 + 1700);
  EXPECT_LT(previous, 500 + 1870);
}

}  // namespace
