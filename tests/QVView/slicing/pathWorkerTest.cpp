/*
 * Tests the planning of a layer's tool paths on parts made of upright squares, whose distance to a
 * path point can be worked out by hand. A fixture hands the same squares to the raster grid as
 * contour segments and to the machine as boxes of triangles, then gives a worker four tools. The
 * tests call planLayer, or a layer driver holding a worker, and look at the paths in the order of
 * the tools. The worker carries state from layer to layer, so the order of calls matters where the
 * stroke direction is tested.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "big3dMachine.h"
#include "buildModels.h"
#include "layerDriver.h"
#include "layerRecord.h"
#include "pathWorker.h"

namespace {

// Squares of the given side at the given corners, the same on every layer.
class squares_t : public layerSource_t {
 public:
  double layerZ(int layer) const override { return 0.1 * (layer + 1); }
  void layerSegments(int, std::vector<twoDsegm_t>& out) override {
    for (const vec2d_t& c : corners) {
      const vec2d_t p[4] = {c, {c.x + side, c.y}, {c.x + side, c.y + side}, {c.x, c.y + side}};
      for (int k = 0; k < 4; ++k) out.push_back(twoDsegm_t::makeLine(p[k], p[(k + 1) % 4]));
    }
  }
  void layerActiveSegments(int, std::vector<twoDsegm_t>&) override {}

  std::vector<vec2d_t> corners;
  double side = 20;
};

// Distance from the point to the square [c, c + side]², negative inside.
double signedDistance(const vec2d_t& p, const vec2d_t& c, double side) {
  // For either axis the larger overshoot is positive outside the square and negative within it.
  // With c = (0, 0) and side 20, (23, 24) gives 3 and 4 and so 5, while (10, 18) gives -10 and -2
  // and so -2, the nearest side.
  const double dx = std::fmax(c.x - p.x, p.x - c.x - side), dy = std::fmax(c.y - p.y, p.y - c.y - side);
  if (dx <= 0 && dy <= 0) return std::fmax(dx, dy);
  return std::sqrt(std::fmax(dx, 0.0) * std::fmax(dx, 0.0) + std::fmax(dy, 0.0) * std::fmax(dy, 0.0));
}

// Members are destroyed in reverse order, so the worker goes first, then the grid, and after them
// the parameters, machine, cache and source they were built with. Moving a field changes that
// order.
struct workerBuild_t {
  workerBuild_t(std::vector<vec2d_t> corners, double side, const vec3d_t& lo, const vec3d_t& hi)
      : machine(lo, hi, 0.1, false, false, 0.0, 0.0) {
    source.corners = std::move(corners);
    source.side = side;
    std::vector<triangle3d_t> triangles;
    for (const vec2d_t& c : source.corners)
      qvtest::append(triangles, qvtest::boxTriangles({c.x, c.y, 0}, {c.x + side, c.y + side, 5}));
    machine.binTriangles(triangles);
    machine.setStripDistance(5.0);
    machine.setStripWidths(15.0, 10.0, 5.0);
    machine.setLastLayer(100);
    machine.prepareBuild();
    // The bounds add 25 on the four sides, which leaves waste round the part for the strokes: a
    // plate from 0 to 20 gets bounds from -25 to 45.
    grid = std::make_unique<rasterGrid_t>(vec3d_t{lo.x - 25, lo.y - 25, 0}, vec3d_t{hi.x + 25, hi.y + 25, 5}, machine,
                                          source, cache);
    worker = std::make_unique<pathWorker_t>(parameters, *grid);
    // The order of these calls is the order of the paths, and the first argument is the radius the
    // plate test repeats for paths 0 to 3; change both together.
    worker->addTool(0.5, false, 0.2);
    worker->addTool(2.0, false, 0.2);
    worker->addTool(1.0, true, 0.2);
    worker->addTool(0.5, false, 0.2);
  }

  squares_t source;
  contourCache_t cache;
  Big3dMachine machine;
  pathParameters_t parameters;
  std::unique_ptr<rasterGrid_t> grid;
  std::unique_ptr<pathWorker_t> worker;
};

}  // namespace

TEST(PathWorker, APlateGetsSkinLoopsOutsideItAndFillStrokesThatNeverCrossIt) {
  workerBuild_t build({{0, 0}}, 20, {0, 0, 0}, {20, 20, 5});
  segmentPath_t zFolds;
  const std::vector<segmentPath_t> paths = build.worker->planLayer(4, 1, zFolds);
  ASSERT_EQ(paths.size(), 4u);
  for (const segmentPath_t& p : paths) EXPECT_FALSE(p.empty());

  const pixelFrame_t& frame = build.grid->frame;
  const double right = frame.origin.x + build.grid->columns * frame.pixel;
  const double top = frame.origin.y + build.grid->rows * frame.pixel;
  double nearestSkin = 1e9;
  for (size_t k = 0; k < paths.size(); ++k) {
    const double radius = k == 0 ? 0.5 : (k == 1 ? 2.0 : (k == 2 ? 1.0 : 0.5));
    for (const twoDsegm_t& s : paths[k])
      for (const vec2d_t& p : qvtest::pointsAlong(s, 0.05)) {
        ASSERT_TRUE(p.x >= frame.origin.x && p.y >= frame.origin.y && p.x < right && p.y < top) << k;
        const double d = signedDistance(p, {0, 0}, 20);
        // Skin at its radius out; strokes keep their pen and the safe distance off the
        // plate, the strip connector of the smallest pen aside.
        if (k == 0) nearestSkin = std::fmin(nearestSkin, d);
        if (k == 0 || s->isArc()) {
          ASSERT_GT(d, 0.25) << k;
        } else {
          // 0.15 is the tolerance, so strokes of the 2.0 pen must stay more than 2.05 away and
          // those of the 1.0 pen more than 1.05.
          ASSERT_GT(d, radius + 0.2 - 0.15) << k << " at " << p.x << "," << p.y;
        }
      }
  }
  EXPECT_NEAR(nearestSkin, 0.5, 0.2);
  // The large waste round the plate was given a Z-fold patch area of its own.
  EXPECT_NE(build.worker->zFoldArea, 1000);
}

TEST(PathWorker, NoToolsGiveEmptiedPathsOfTheSameCount) {
  workerBuild_t build({{0, 0}}, 20, {0, 0, 0}, {20, 20, 5});
  pathWorker_t worker(build.parameters, *build.grid);
  // Filled beforehand with three paths of one line, so the result shows that planLayer empties
  // them and leaves their number alone.
  worker.paths.resize(3, segmentPath_t{twoDsegm_t::makeLine({0, 0}, {1, 1})});
  segmentPath_t zFolds;
  const std::vector<segmentPath_t>& paths = worker.planLayer(2, 1, zFolds);
  ASSERT_EQ(paths.size(), 3u);
  for (const segmentPath_t& p : paths) EXPECT_TRUE(p.empty());
}

TEST(PathWorker, LayersWithManyRegionsOrNoneArePlanned) {
  std::vector<vec2d_t> many;
  // 400 squares of side 0.8 at a pitch of 1.5 leave gaps of 0.7, and the last one ends at 28.5 +
  // 0.8 = 29.3, inside the bounds of 30.
  for (int i = 0; i < 20; ++i)
    for (int j = 0; j < 20; ++j) many.push_back({i * 1.5, j * 1.5});
  workerBuild_t crowded(many, 0.8, {0, 0, 0}, {30, 30, 5});
  segmentPath_t zFolds;
  const std::vector<segmentPath_t> paths = crowded.worker->planLayer(3, 2, zFolds);
  ASSERT_EQ(paths.size(), 4u);
  EXPECT_FALSE(paths[0].empty());

  workerBuild_t empty({{0, 0}}, 20, {0, 0, 0}, {20, 20, 5});
  // Cleared after the build, so the machine was given the plate's triangles while the layer has no
  // contour.
  empty.source.corners.clear();
  const std::vector<segmentPath_t> none = empty.worker->planLayer(3, 1, zFolds);
  ASSERT_EQ(none.size(), 4u);
}

TEST(PathWorker, TheStrokeDirectionIsTriedAnewEveryTenthWindow) {
  workerBuild_t build({{0, 0}}, 20, {0, 0, 0}, {20, 20, 5});
  segmentPath_t zFolds;
  // The three layers go through one worker, which keeps transposed and meanSquaredStroke between
  // calls, so what is expected after a call rests on the calls before it.
  build.worker->planLayer(6, 1, zFolds);
  const double reference = build.worker->meanSquaredStroke;
  EXPECT_GT(reference, 0.0);
  EXPECT_FALSE(build.worker->transposed);
  build.worker->planLayer(7, 1, zFolds);
  // The square gives strokes as long either way: the new direction is kept.
  EXPECT_TRUE(build.worker->transposed);
  build.worker->planLayer(8, 1, zFolds);
  EXPECT_TRUE(build.worker->transposed);
}

TEST(PathWorker, TransposingARasterExchangesRowsAndColumns) {
  pixRCharHandle_t raster = pixRCharHandle_t::make(2, 3, 1);
  // The value spells out its place: row 1, column 2 holds 12 and must turn up at row 2, column 1.
  for (uint32_t r = 0; r < 2; ++r)
    for (uint32_t c = 0; c < 3; ++c) raster.pixel(r, c) = uint8_t(10 * r + c);
  // Storage of as many bytes is written over; one of another size or shared is not.
  pixRCharHandle_t fits = pixRCharHandle_t::make(2, 3, 1), small = pixRCharHandle_t::make(1, 5, 1);
  // This one has the six pixels needed, but other holds the same storage, so it may not be written
  // over.
  pixRCharHandle_t shared = pixRCharHandle_t::make(6, 1, 1), other = shared;
  const struct {
    pixRCharHandle_t* storage;
    bool over;
  } cases[] = {{nullptr, false}, {&fits, true}, {&small, false}, {&shared, false}};
  for (const auto& c : cases) {
    const pixRCharHandle_t t = transposedRaster(raster, c.storage);
    ASSERT_EQ(t->rows(), 3u);
    ASSERT_EQ(t->columns(), 2u);
    EXPECT_EQ(c.storage && t->data() == (*c.storage)->data(), c.over);
    for (uint32_t r = 0; r < 2; ++r)
      for (uint32_t x = 0; x < 3; ++x) EXPECT_EQ(t.pixelValue(x, r), 10 * r + x);
  }
  EXPECT_EQ(other.pixelValue(0, 0), 0);
}

TEST(PathWorker, ASingleToolGivesSkinLoopsAndTheConnectorOnly) {
  workerBuild_t build({{0, 0}}, 20, {0, 0, 0}, {20, 20, 5});
  pathWorker_t worker(build.parameters, *build.grid);
  worker.addTool(0.5, false, 0.2);
  layerDriver_t driver(build.source, build.cache, *build.grid);
  driver.worker = &worker;
  std::vector<segmentPath_t> perTool, additional(1);
  driver.toolPaths(4, 1, perTool, additional);
  EXPECT_EQ(additional.size(), 2u);
  ASSERT_EQ(perTool.size(), 1u);
  const twoDsegm_t& connector = build.grid->record(4).connector;
  // back() needs a path that is not empty, so the test has to stop here before it looks for the
  // connector at the path's end.
  ASSERT_FALSE(perTool[0].empty());
  EXPECT_TRUE(perTool[0].back().begPoint().equals(connector.begPoint()));
  EXPECT_TRUE(perTool[0].back()->isArc());
}
