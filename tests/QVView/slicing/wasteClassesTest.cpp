/*
 * Checks how a layer's waste is sorted into classes of pixels, cleaned up and cut round by loops.
 * The first tests draw small rasters as text, run the class functions on them and mostly compare
 * the result as text again. The others give a Big3dMachine surface crossings, from triangles or
 * straight into its grid, and look at the loops wasteCutsOfLayer appends for one height. openClass
 * leaves removedClassCode in the raster, so reassignRemoved has to follow it before the classes
 * are final.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "big3dMachine.h"
#include "buildModels.h"
#include "rasterText.h"
#include "wasteClasses.h"

using qvtest::rasterFromText;
using qvtest::textOfRaster;

namespace {

// The two maps must stay mirror images: a class added to one alone could be drawn but not
// compared, or the reverse.
const std::map<char, uint8_t> codes = {{'0', 0},   {'g', classGap},    {'.', classAbove}, {'B', classBelow},
                                       {'_', classNoModel}, {'x', removedClassCode}};
const std::map<uint8_t, char> chars = {{0, '0'},   {classGap, 'g'},    {classAbove, '.'}, {classBelow, 'B'},
                                       {classNoModel, '_'}, {removedClassCode, 'x'}};

std::unique_ptr<Big3dMachine> emptyMachine(bool upDown, bool darkAll, double upDownIgnore, double darkAllIgnore) {
  return std::make_unique<Big3dMachine>(vec3d_t{0, 0, 0}, vec3d_t{10, 10, 10}, 0.1, upDown, darkAll, upDownIgnore,
                                        darkAllIgnore);
}

// Cells in rows [r0, r1) and columns [c0, c1) cross the surface at these heights.
void fillCells(crossingGrid_t& grid, int r0, int r1, int c0, int c1, const std::vector<float>& heights) {
  // Heights go in as pairs, into material and out again: {1, 2, 8, 9} makes one body from 1 to 2
  // and another from 8 to 9, with a gap at 5.
  for (int r = r0; r < r1; ++r)
    for (int c = c0; c < c1; ++c)
      for (float h : heights) grid.addValue(r, c, h);
}

struct bounds_t {
  double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
};

// Reading begin points is enough for a closed loop, where each end is another segment's beginning.
// An empty loop keeps the inside-out start values.
bounds_t boundsOf(const segmentPath_t& loop) {
  bounds_t b;
  for (const twoDsegm_t& s : loop) {
    const vec2d_t p = s.begPoint();
    b.x0 = std::fmin(b.x0, p.x);
    b.y0 = std::fmin(b.y0, p.y);
    b.x1 = std::fmax(b.x1, p.x);
    b.y1 = std::fmax(b.y1, p.y);
  }
  return b;
}

class fixedHeights_t : public layerHeights_t {
 public:
  double layerZ(int layer) const override { return 0.1 * (layer + 1); }
};

}  // namespace

TEST(WasteClasses, CityBlockDistanceInsideAndOutsideAClass) {
  const auto classes = rasterFromText({"_______",
                                       "_ggggg_",
                                       "_ggggg_",
                                       "_ggggg_",
                                       "_______"},
                                      codes);
  pixRCharHandle_t work;
  // The class has 5 * 3 = 15 pixels. With true, its pixels get their steps to the nearest pixel
  // outside it, and the others get 0.
  EXPECT_EQ(cityBlockDistance(*classes.get(), work, classGap, true), 15);
  const std::vector<std::vector<int>> inside = {{0, 0, 0, 0, 0, 0, 0},
                                                {0, 1, 1, 1, 1, 1, 0},
                                                {0, 1, 2, 2, 2, 1, 0},
                                                {0, 1, 1, 1, 1, 1, 0},
                                                {0, 0, 0, 0, 0, 0, 0}};
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 7; ++c) EXPECT_EQ(work.pixelValue(r, c), inside[r][c]) << r << "," << c;
  const auto dot = rasterFromText({"_____", "_____", "__g__", "_____", "_____"}, codes);
  // With false the distances run outwards from the class, along rows and columns, so a diagonal
  // neighbour is 2 steps off. The corner is 2 + 2 = 4 steps away and already reads distanceCap.
  EXPECT_EQ(cityBlockDistance(*dot.get(), work, classGap, false), 1);
  EXPECT_EQ(work.pixelValue(2, 1), 1);
  EXPECT_EQ(work.pixelValue(1, 1), 2);
  EXPECT_EQ(work.pixelValue(0, 0), distanceCap);
}

TEST(WasteClasses, OpeningKeepsTheCoreAndGrowsItBackWithoutCorners) {
  auto classes = rasterFromText({"_______",
                                 "_ggggg_",
                                 "_ggggg_",
                                 "_ggggg_",
                                 "_ggggg_",
                                 "_ggggg_",
                                 "_______"},
                                codes);
  pixRCharHandle_t work;
  // The core is what lies deeper than the radius: the inner 3 by 3, hence 9. Growing it back by
  // one step restores the sides but not the corners, which are 2 steps from the core.
  EXPECT_EQ(openClass(classes, work, classGap, 1), 9);
  EXPECT_EQ(textOfRaster(classes, chars), (std::vector<std::string>{"_______",
                                                                     "_xgggx_",
                                                                     "_ggggg_",
                                                                     "_ggggg_",
                                                                     "_ggggg_",
                                                                     "_xgggx_",
                                                                     "_______"}));
  reassignRemoved(classes);
  // A removed pixel takes its left neighbour's code first.
  EXPECT_EQ(textOfRaster(classes, chars), (std::vector<std::string>{"_______",
                                                                     "__gggg_",
                                                                     "_ggggg_",
                                                                     "_ggggg_",
                                                                     "_ggggg_",
                                                                     "__gggg_",
                                                                     "_______"}));
}

TEST(WasteClasses, AThinClassVanishesAndIsNotGrownBack) {
  auto classes = rasterFromText({"........",
                                 ".gggggg.",
                                 ".gggggg.",
                                 ".gggggg.",
                                 "........"},
                                codes);
  pixRCharHandle_t work;
  // Three rows are at most 2 steps deep, not more than the radius, so no core is left to grow
  // from. The inner pixels then have only removed neighbours, and the surrounding class must
  // spread inwards to reach them.
  EXPECT_EQ(openClass(classes, work, classGap, 2), 0);
  reassignRemoved(classes);
  EXPECT_EQ(textOfRaster(classes, chars), std::vector<std::string>(5, "........"));
}

TEST(WasteClasses, GrowingTakesOverOtherClassesWithinTheRadius) {
  auto classes = rasterFromText({"BBBBBBBBB",
                                 "BBBBBBBBB",
                                 "BBgggggBB",
                                 "BBgggggBB",
                                 "BBgggggBB",
                                 "BBBBBBBBB",
                                 "BBBBBBBBB"},
                                codes);
  pixRCharHandle_t work;
  // The core is three pixels of the middle row. One step of growth restores all but the block's
  // four corners.
  openClass(classes, work, classGap, 1);
  reassignRemoved(classes);
  EXPECT_EQ(textOfRaster(classes, chars), (std::vector<std::string>{"BBBBBBBBB",
                                                                     "BBBBBBBBB",
                                                                     "BBBggggBB",
                                                                     "BBgggggBB",
                                                                     "BBBggggBB",
                                                                     "BBBBBBBBB",
                                                                     "BBBBBBBBB"}));
}

TEST(WasteClasses, RemovedPixelsTakeAWasteNeighboursCodeOrBecomePart) {
  auto reachable = rasterFromText({"000000",
                                   "00xB00",
                                   "0xxB00",
                                   "000000"},
                                  codes);
  // Part, code 0, is not passed on while waste can be reached: the removed pixel in row 2, column
  // 1 has part on its left, yet gets B through the removed pixel on its right.
  reassignRemoved(reachable);
  EXPECT_EQ(textOfRaster(reachable, chars), (std::vector<std::string>{"000000", "00BB00", "0BBB00", "000000"}));
  auto enclosed = rasterFromText({"00000", "0x000", "00x00", "00000"}, codes);
  reassignRemoved(enclosed);
  EXPECT_EQ(textOfRaster(enclosed, chars), std::vector<std::string>(4, "00000"));
}

TEST(WasteCuts, AnOverhangingTGetsASeparationLoopRoundItsBar) {
  auto machine = emptyMachine(true, false, 0.0, 0.0);
  std::vector<triangle3d_t> triangles = qvtest::boxTriangles({4, 3, 0}, {6, 7, 4.9});
  qvtest::append(triangles, qvtest::boxTriangles({0, 0, 5}, {10, 10, 6}));
  // A low block beside it, ended below the layer: waste above model material.
  auto low = qvtest::boxTriangles({12, 0, 0}, {16, 10, 1});
  qvtest::append(triangles, low);
  // The low block reaches x = 16, beyond the first machine's box, so a wider machine replaces it
  // before triangles are binned.
  machine = std::make_unique<Big3dMachine>(vec3d_t{0, 0, 0}, vec3d_t{16, 10, 6}, 0.1, true, false, 0.0, 0.0);
  machine->binTriangles(triangles);
  std::vector<segmentPath_t> loops;
  machine->wasteCutsOfLayer(2.0, loops);
  // The low block gets no loop of its own, but it matters: without more than thirty pixels of
  // waste above a model, this division cuts nothing, as the next test shows.
  ASSERT_EQ(loops.size(), 1u);
  const bounds_t b = boundsOf(loops[0]);
  EXPECT_NEAR(b.x0, 0.0, 0.15);
  EXPECT_NEAR(b.y0, 0.0, 0.15);
  EXPECT_NEAR(b.x1, 10.0, 0.15);
  EXPECT_NEAR(b.y1, 10.0, 0.15);
  // Above the bar nothing overhangs any more.
  loops.clear();
  machine->wasteCutsOfLayer(7.0, loops);
  EXPECT_TRUE(loops.empty());
}

TEST(WasteCuts, ARegionNeedsMoreThanThirtyPixelsAboveAModel) {
  for (const int n : {30, 31}) {
    auto machine = emptyMachine(true, false, 0.0, 0.0);
    fillCells(machine->grid, 40, 60, 40, 60, {10.0f, 11.0f});  // under an overhang at height 5
    fillCells(machine->grid, 70, 71, 40, 40 + n, {1.0f, 2.0f}); // above a model
    std::vector<segmentPath_t> loops;
    machine->wasteCutsOfLayer(5.0 + machine->origin.z, loops);
    // The 20 by 20 cells under the overhang are the same in both rounds, so the 31st cell of the
    // strip alone decides whether there is a loop.
    EXPECT_EQ(loops.size(), n == 31 ? 1u : 0u) << n;
  }
}

TEST(WasteCuts, GapWasteIsCutRoundUnlessThinnerThanTheIgnoreDistance) {
  for (const int width : {5, 12}) {
    auto machine = emptyMachine(false, true, 0.0, 0.3);
    // The strip is 20 cells long in both rounds, which leaves its width as the measure for the
    // ignore distance.
    fillCells(machine->grid, 40, 40 + width, 40, 60, {1.0f, 2.0f, 8.0f, 9.0f});
    std::vector<segmentPath_t> loops;
    machine->wasteCutsOfLayer(5.0 + machine->origin.z, loops);
    EXPECT_EQ(loops.size(), width == 12 ? 1u : 0u) << width;
  }
}

TEST(WasteCuts, NothingWithBothDivisionsOff) {
  auto machine = emptyMachine(false, false, 0.0, 0.0);
  fillCells(machine->grid, 40, 60, 40, 60, {1.0f, 2.0f, 8.0f, 9.0f});
  // Two empty loops go in first, so a size of 2 shows that the call neither clears the caller's
  // list nor appends to it.
  std::vector<segmentPath_t> loops(2);
  machine->wasteCutsOfLayer(5.0 + machine->origin.z, loops);
  EXPECT_EQ(loops.size(), 2u);
}

TEST(WasteCuts, TheOutermostRowsAndColumnsAreNeverCut) {
  auto machine = emptyMachine(false, true, 0.0, 0.0);
  const int rows = int(machine->rows), columns = int(machine->columns);
  // With a gap in every cell, the region's only border runs along the raster's edge.
  fillCells(machine->grid, 0, rows, 0, columns, {1.0f, 2.0f, 8.0f, 9.0f});
  std::vector<segmentPath_t> loops;
  machine->wasteCutsOfLayer(5.0 + machine->origin.z, loops);
  EXPECT_TRUE(loops.empty());
}

TEST(WasteCuts, AtALayerTheSegmentsOfEveryLoopInTurn) {
  auto machine = emptyMachine(false, true, 0.0, 0.0);
  fillCells(machine->grid, 40, 50, 40, 50, {0.05f, 0.1f, 8.0f, 9.0f});
  fillCells(machine->grid, 40, 50, 70, 80, {0.05f, 0.1f, 8.0f, 9.0f});
  const fixedHeights_t heights;
  std::vector<segmentPath_t> loops;
  // Layer 30 lies at 0.1 * (30 + 1) = 3.1, between the crossings at 0.1 and 8.
  machine->wasteCutsOfLayer(heights.layerZ(30), loops);
  ASSERT_EQ(loops.size(), 2u);
  // The caller's own segment comes first and the loops must be appended behind it, so the
  // comparison below starts at k = 1.
  std::vector<twoDsegm_t> out(1, twoDsegm_t::makeLine({0, 0}, {1, 1}));
  wasteCutsAtLayer(*machine, heights, 30, out);
  ASSERT_EQ(out.size(), 1 + loops[0].size() + loops[1].size());
  size_t k = 1;
  for (const segmentPath_t& loop : loops)
    for (const twoDsegm_t& s : loop) {
      EXPECT_TRUE(out[k].begPoint().equals(s.begPoint()));
      EXPECT_TRUE(out[k++].endPoint().equals(s.endPoint()));
    }
}
