#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>
#include <numbers>

#include "big3dMachine.h"
#include "buildModels.h"
#include "layerDriver.h"
#include "layerRecord.h"
#include "quadSegm.h"

namespace {

// A 20 mm square plate with a round hole of radius 4 mm at its middle, the same on every
// layer.
class plateWithHole_t : public layerSource_t {
 public:
  double layerZ(int layer) const override { return 0.1 * (layer + 1); }
  void layerSegments(int, std::vector<twoDsegm_t>& out) override {
    ++calls;
    const vec2d_t corners[4] = {{0, 0}, {20, 0}, {20, 20}, {0, 20}};
    for (int k = 0; k < 4; ++k) out.push_back(twoDsegm_t::makeLine(corners[k], corners[(k + 1) % 4]));
    const int n = 72;
    for (int k = 0; k < n; ++k) {
      const double a0 = -2 * std::numbers::pi * k / n, a1 = -2 * std::numbers::pi * (k + 1) / n;
      out.push_back(twoDsegm_t::makeLine({10 + 4 * std::cos(a0), 10 + 4 * std::sin(a0)},
                                         {10 + 4 * std::cos(a1), 10 + 4 * std::sin(a1)}));
    }
  }
  // A frame line across the waste to the left of the plate.
  void layerActiveSegments(int, std::vector<twoDsegm_t>& out) override {
    ++records;
    out.push_back(twoDsegm_t::makeLine({-12, 10}, {-3, 10}));
  }
  int calls = 0;
  // Asked once for each record built.
  int records = 0;
};

struct build_t {
  build_t() : machine({0, 0, 0}, {20, 20, 5}, 0.1, false, false, 0.0, 0.0) {
    machine.binTriangles(qvtest::boxTriangles({0, 0, 0}, {20, 20, 5}));
    machine.setStripDistance(5.0);
    machine.setStripWidths(15.0, 10.0, 5.0);
    machine.setLastLayer(100);
    machine.prepareBuild();
    grid = std::make_unique<rasterGrid_t>(vec3d_t{-25, -25, 0}, vec3d_t{45, 45, 5}, machine, source, cache);
    driver = std::make_unique<layerDriver_t>(source, cache, *grid);
  }

  uint32_t labelAt(const layerRecord_t& record, const vec2d_t& mm) const {
    const intPoint2d_t p = grid->frame.toPixel(mm);
    return record.regionLabels.pixelValue(uint32_t(p.y), uint32_t(p.x));
  }
  uint8_t pictureAt(const pixRCharHandle_t& picture, const vec2d_t& mm) const {
    const intPoint2d_t p = grid->frame.toPixel(mm);
    return picture.pixelValue(uint32_t(p.y), uint32_t(p.x));
  }

  plateWithHole_t source;
  contourCache_t cache;
  Big3dMachine machine;
  std::unique_ptr<rasterGrid_t> grid;
  std::unique_ptr<layerDriver_t> driver;
};

}  // namespace

TEST(LayerRecord, APlateWithAHoleGivesRingsAndTheHoleAsAChild) {
  build_t build;
  const layerRecord_t& record = build.grid->record(3);
  EXPECT_EQ(build.grid->columns, 740u);
  // Layer picture: the plate inside, waste in the hole and up to the strip, outside beyond.
  EXPECT_EQ(build.pictureAt(record.layerPicture, {5, 5}), outsideCode);
  EXPECT_EQ(build.pictureAt(record.layerPicture, {10, 10}), layerWasteCode);
  EXPECT_EQ(build.pictureAt(record.layerPicture, {-2, 10}), layerWasteCode);
  EXPECT_EQ(build.pictureAt(record.layerPicture, {-20, 10}), outsideCode);
  EXPECT_EQ(build.pictureAt(record.stripPicture, {-2, 10}), insideStripCode);
  EXPECT_EQ(build.pictureAt(record.stripPicture, {-20, 10}), outsideCode);

  const uint32_t plate = build.labelAt(record, {2, 2});
  const uint32_t hole = build.labelAt(record, {10, 10});
  const uint32_t around = build.labelAt(record, {-2, 10});
  ASSERT_NE(plate, hole);
  ASSERT_NE(plate, around);
  const regionAnalysis_t& regions = record.regions;
  EXPECT_EQ(regions.kind[plate], 250);
  EXPECT_EQ(regions.kind[hole], 60);
  EXPECT_EQ(regions.kind[around], 60);
  EXPECT_EQ(regions.ringShaped[plate], 1);
  EXPECT_EQ(regions.ringShaped[around], 1);
  EXPECT_EQ(regions.ringShaped[hole], 0);
  EXPECT_EQ(regions.parent[int(hole)], int(plate));
  EXPECT_EQ(regions.parent[int(plate)], int(around));
  ASSERT_EQ(record.contourLoops.size(), 0u);  // the cache held no layer before
  EXPECT_FALSE(record.stripPath.empty());
  // The frame line cuts the waste round the plate where it runs inside the strip.
  ASSERT_EQ(record.extraCuts.size(), 1u);
  EXPECT_NEAR(record.extraCuts[0].endPoint().x, -3.0, 0.11);
  EXPECT_GT(record.extraCuts[0].begPoint().x, -12.0 + 0.5);
  EXPECT_GT(record.stripPoints.size(), 90u);
}

TEST(LayerDriver, ContoursComeWithTheirOvercutAndCircleOverlapInTravelOrder) {
  build_t build;
  std::vector<segmentPath_t> paths;
  build.driver->contours(true, 3, paths);
  ASSERT_EQ(paths.size(), 2u);
  const segmentPath_t* circle = nullptr;
  const segmentPath_t* square = nullptr;
  for (const segmentPath_t& p : paths) (p.size() == 1 ? circle : square) = &p;
  ASSERT_NE(circle, nullptr);
  ASSERT_NE(square, nullptr);
  ASSERT_TRUE((*circle)[0]->isCircle());
  EXPECT_NEAR((*circle)[0]->lenDegrees(), 360.0 + 28.64789 / 4.0, 1e-3);
  // The square closes and runs on half a millimetre along its first side.
  const twoDsegm_t& overcut = square->back();
  EXPECT_TRUE(overcut.begPoint().equals(square->front().begPoint()));
  EXPECT_NEAR(overcut->length(), 0.5, 1e-9);
  vec2d_t d1 = square->front().endPoint() - square->front().begPoint(), d2 = overcut.endPoint() - overcut.begPoint();
  d1.normalize();
  d2.normalize();
  EXPECT_NEAR(d1.x * d2.x + d1.y * d2.y, 1.0, 1e-9);

  // The same layer again: no new slicing.
  const int calls = build.source.calls;
  std::vector<segmentPath_t> again;
  build.driver->contours(true, 3, again);
  EXPECT_EQ(build.source.calls, calls);
  EXPECT_EQ(again.size(), 2u);
}

TEST(LayerDriver, FurtherCutsHandBackTheStripPath) {
  build_t build;
  std::vector<segmentPath_t> paths;
  build.driver->contours(false, 4, paths);
  const layerRecord_t& record = build.grid->record(4);
  ASSERT_FALSE(paths.empty());
  bool found = false;
  for (const segmentPath_t& p : paths)
    if (p.size() == record.stripPath.size() && p.front().begPoint().equals(record.stripPath.front().begPoint()))
      found = true;
  EXPECT_TRUE(found);
  for (const segmentPath_t& p : paths) EXPECT_FALSE(p.empty());
}

TEST(LayerDriver, CircleOverlapIsCappedAndTinyCirclesKeepTheirs) {
  std::vector<segmentPath_t> paths(3);
  paths[0].push_back(twoDsegm_t(std::make_unique<quadSegmBody_t>(vec2d_t{0, 0}, 2.0, degreeAngle_t(0.0), 360.0)));
  paths[1].push_back(twoDsegm_t(std::make_unique<quadSegmBody_t>(vec2d_t{0, 0}, 0.05, degreeAngle_t(0.0), 360.0)));
  finishContourLoops(paths);
  EXPECT_NEAR(paths[0][0]->lenDegrees(), 370.0, 1e-9);
  ASSERT_EQ(paths[1].size(), 1u);
  EXPECT_NEAR(paths[1][0]->lenDegrees(), 360.0, 1e-9);
  EXPECT_TRUE(paths[2].empty());
}

TEST(LayerDriver, OvercutFollowsTheLoopRoundACornerNearItsStart) {
  // A square whose loop starts 0.2 mm before a corner: the overcut turns with the outline
  // instead of running 0.3 mm past the corner.
  const vec2d_t corners[] = {{9.8, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {9.8, 0}};
  std::vector<segmentPath_t> paths(1);
  for (int k = 0; k < 5; ++k) paths[0].push_back(twoDsegm_t::makeLine(corners[k], corners[k + 1]));
  finishContourLoops(paths);
  ASSERT_EQ(paths[0].size(), 7u);
  EXPECT_TRUE(paths[0][5].begPoint().equals({9.8, 0}));
  EXPECT_TRUE(paths[0][5].endPoint().equals({10, 0}));
  EXPECT_TRUE(paths[0][6].begPoint().equals({10, 0}));
  EXPECT_NEAR(paths[0][6].endPoint().x, 10.0, 1e-12);
  EXPECT_NEAR(paths[0][6].endPoint().y, 0.3, 1e-12);
}

TEST(LayerDriver, OvercutRunsHalfAMillimetreAlongALongFirstSide) {
  const vec2d_t corners[] = {{0, 0}, {10, 0}, {10, 10}, {0, 0}};
  std::vector<segmentPath_t> paths(1);
  for (int k = 0; k < 3; ++k) paths[0].push_back(twoDsegm_t::makeLine(corners[k], corners[k + 1]));
  finishContourLoops(paths);
  ASSERT_EQ(paths[0].size(), 4u);
  EXPECT_TRUE(paths[0][3].begPoint().equals({0, 0}));
  EXPECT_NEAR(paths[0][3].endPoint().x, 0.5, 1e-12);
  EXPECT_NEAR(paths[0][3].endPoint().y, 0.0, 1e-12);
}

TEST(LayerDriver, OrderingKeepsTheEarlierOfTwoEqualStarts) {
  const auto path = [](double x0, double x1) { return segmentPath_t{twoDsegm_t::makeLine({x0, 0}, {x1, 0})}; };
  // Starts 5, 1 and 1 away from the first path's end at 10.
  const std::vector<segmentPath_t> paths = {path(0, 10), path(15, 16), path(11, 30), path(9, 40), {}};
  std::vector<segmentPath_t> out;
  orderPaths(paths, out);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[1].front().begPoint().x, 11);
  EXPECT_EQ(out[2].front().begPoint().x, 15);
  EXPECT_EQ(out[3].front().begPoint().x, 9);
}

TEST(LayerRecordMap, KeepsTheTwoLayersUsedLast) {
  build_t build;
  build.grid->record(1);
  build.grid->record(2);
  build.grid->record(1);
  build.grid->record(3);
  EXPECT_TRUE(build.grid->holdsRecord(1));
  EXPECT_FALSE(build.grid->holdsRecord(2));
  EXPECT_TRUE(build.grid->holdsRecord(3));
}

// A build told to keep three holds the records of a window pair's planning until its first
// layers come back to them.
TEST(LayerRecordMap, KeepsAsManyAsTheDriverIsTold) {
  build_t build;
  build.driver->keepRecords(3);
  for (int layer : {4, 5, 6, 4}) build.grid->record(layer);
  for (int layer : {4, 5, 6}) {
    EXPECT_TRUE(build.grid->holdsRecord(layer)) << layer;
  }
  build.grid->record(7);
  EXPECT_FALSE(build.grid->holdsRecord(5));
  EXPECT_TRUE(build.grid->holdsRecord(4));
  // Never fewer than one: the record just built is in use.
  build.driver->keepRecords(0);
  build.grid->record(8);
  EXPECT_TRUE(build.grid->holdsRecord(8));
  EXPECT_FALSE(build.grid->holdsRecord(7));
}

// A window pair's planning builds three records on a map of two, and the block's first
// layers come back to the first one: its cuts come back without building it again, the
// same as built, until more records made room after it than are kept.
TEST(LayerRecordMap, CutsOfARecordThatMadeRoomComeBackWithoutABuild) {
  const auto sameCuts = [](const std::vector<segmentPath_t>& a, const std::vector<segmentPath_t>& b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k) {
      if (a[k].size() != b[k].size()) return false;
      for (size_t s = 0; s < a[k].size(); ++s)
        if (!a[k][s].begPoint().equals(b[k][s].begPoint()) || !a[k][s].endPoint().equals(b[k][s].endPoint()))
          return false;
    }
    return true;
  };
  build_t build;
  std::vector<segmentPath_t> built;
  build.driver->contours(false, 4, built);
  ASSERT_FALSE(built.empty());
  for (int layer : {5, 6}) build.grid->record(layer);
  ASSERT_FALSE(build.grid->holdsRecord(4));
  ASSERT_TRUE(build.grid->holdsCuts(4));

  const int records = build.source.records;
  std::vector<segmentPath_t> contours, kept;
  build.driver->contours(true, 4, contours);
  build.driver->contours(false, 4, kept);
  EXPECT_EQ(build.source.records, records);
  EXPECT_TRUE(sameCuts(kept, built));

  // Once as many records as are kept made room after it, its cuts are gone.
  for (int layer = 7; layer < 7 + int(rasterGrid_t::keptCutsCount); ++layer) build.grid->record(layer);
  EXPECT_FALSE(build.grid->holdsCuts(4));
  EXPECT_TRUE(build.grid->holdsCuts(5));
  std::vector<segmentPath_t> again;
  const int before = build.source.records;
  build.driver->contours(false, 4, again);
  EXPECT_EQ(build.source.records, before + 1);
  EXPECT_TRUE(sameCuts(again, built));
}

// A record stored for a layer replaces the cuts its built record left.
TEST(LayerRecordMap, AStoredRecordsCutsReplaceTheKeptOnes) {
  build_t build;
  build.grid->record(4);
  for (int layer : {5, 6}) build.grid->record(layer);
  ASSERT_TRUE(build.grid->holdsCuts(4));
  layerRecord_t stored;
  stored.stripPath.push_back(twoDsegm_t::makeLine({1, 2}, {3, 4}));
  build.grid->storeRecord(4, std::move(stored));
  build.grid->record(7);
  build.grid->record(8);
  ASSERT_FALSE(build.grid->holdsRecord(4));
  std::vector<segmentPath_t> cuts;
  build.grid->appendCuts(4, cuts);
  ASSERT_EQ(cuts.size(), 3u);
  EXPECT_TRUE(cuts[0].empty());
  EXPECT_TRUE(cuts[1].empty());
  ASSERT_EQ(cuts[2].size(), 1u);
  EXPECT_TRUE(cuts[2][0].endPoint().equals({3, 4}));
}

// Joining a layer's contours asks the slicer again unless the loops were kept.
TEST(ContourCache, KeepsOtherLayersOnlyWithinItsBytes) {
  const struct {
    size_t bytes;
    int slicerCalls;
  } cases[] = {{0, 3}, {1, 3}, {size_t{1} << 20, 2}};
  for (const auto& c : cases) {
    plateWithHole_t source;
    contourCache_t cache;
    cache.keepOtherLayersWithin(c.bytes);
    cache.refresh(source, 1);
    const std::vector<segmentPath_t> first = cache.loops;
    cache.refresh(source, 2);
    cache.refresh(source, 1);
    EXPECT_EQ(source.calls, c.slicerCalls) << c.bytes;
    EXPECT_EQ(cache.layer, 1);
    ASSERT_EQ(cache.loops.size(), first.size()) << c.bytes;
    for (size_t k = 0; k < first.size(); ++k) EXPECT_EQ(cache.loops[k].size(), first[k].size());
  }
}
