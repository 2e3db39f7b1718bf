#include <gtest/gtest.h>

#include "fileWorkerSupport.h"
#include "openPlacement.h"

namespace {

using qvtest::containerWith;
using qvtest::cuboid;

void expectBox(const qvModelsContainer& c, const vec3d_t& lo, const vec3d_t& hi, const std::string& what) {
  const box3d_t& box = c.getBoundingBox();
  ASSERT_FALSE(box.isEmpty()) << what;
  EXPECT_NEAR(box.minCorner().x, lo.x, 1e-6) << what;
  EXPECT_NEAR(box.minCorner().y, lo.y, 1e-6) << what;
  EXPECT_NEAR(box.minCorner().z, lo.z, 1e-6) << what;
  EXPECT_NEAR(box.maxCorner().x, hi.x, 1e-6) << what;
  EXPECT_NEAR(box.maxCorner().y, hi.y, 1e-6) << what;
  EXPECT_NEAR(box.maxCorner().z, hi.z, 1e-6) << what;
}

TEST(OpenPlacement, AJobIsMovedOnlyOffTheNegativeAxesOfItsWidenedBox) {
  struct caseRow {
    const char* what;
    double margin;
    vec3d_t lo, hi;      // the models as stored
    vec3d_t placedLo;    // where their box starts after the open
  };
  const caseRow cases[] = {
      {"x from -10 moves by +10", 0, {-10, 0, 0}, {30, 5, 5}, {0, 0, 0}},
      {"x from 5 stays", 0, {5, 0, 0}, {30, 5, 5}, {5, 0, 0}},
      {"margin 2, x from 1 moves by +1", 2, {1, 3, 0}, {5, 8, 5}, {2, 3, 0}},
      {"margin 2, y from 2 stays", 2, {4, 2, 0}, {6, 8, 5}, {4, 2, 0}},
      {"negative y and z move, x stays", 0, {7, -4, -3}, {9, 1, 2}, {7, 0, 0}},
      // The margin widens x and y only: z starts at the models' bottom.
      {"margin 3, z from -1", 3, {3, 3, -1}, {5, 5, 5}, {3, 3, 0}},
  };
  for (const caseRow& c : cases) {
    qvModelsContainer job = containerWith({cuboid(c.lo, c.hi)}, c.margin);
    placeOpenedModels(job, false, {});
    expectBox(job, c.placedLo, c.placedLo + (c.hi - c.lo), c.what);
  }
}

TEST(OpenPlacement, AnStlModelLiesFlatAlongTheTableCentredInX) {
  struct caseRow {
    const char* what;
    double margin;
    vec3d_t size;    // a box from the origin
    vec3d_t placed;  // its size after the turns
  };
  // Table 205 long in x.
  const caseRow cases[] = {
      // Taller than long and wider than long: a quarter turn about y lays it down.
      {"taller than long", 0, {20, 30, 50}, {50, 30, 20}},
      // Taller, and longer than wide: about x.
      // Taller and longer than wide: about x, then wider than long: about z.
      {"taller than wide", 0, {30, 20, 50}, {50, 30, 20}},
      {"wider than long turns to lie along x", 0, {20, 40, 10}, {40, 20, 10}},
      {"longer than the table turns to lie along y", 0, {300, 20, 10}, {20, 300, 10}},
      {"flat and along x stays", 0, {60, 20, 10}, {60, 20, 10}},
  };
  for (const caseRow& c : cases) {
    qvModelsContainer stl = containerWith({cuboid({0, 0, 0}, c.size)}, c.margin);
    placeOpenedModels(stl, true, {});
    const double left = (205 - c.placed.x) / 2;
    expectBox(stl, {left, 0, 0}, {left + c.placed.x, c.placed.y, c.placed.z}, c.what);
  }
}

TEST(OpenPlacement, TheMarginCountsInTheCentringAndTheStartAtZero) {
  qvModelsContainer stl = containerWith({cuboid({-7, 5, 3}, {53, 25, 13})}, 4);
  placeOpenedModels(stl, true, {0, {305, 254, 135}});
  // Widened box 68 x 28: starts at (305 - 68) / 2 = 118.5 in x and at 0 in y; the models
  // lie 4 inside it.
  expectBox(stl, {122.5, 4, 0}, {182.5, 24, 10}, "margin 4");
}

TEST(OpenPlacement, AnInchDetectedStlModelIsScaledBeforeItIsTurned) {
  qvModelsContainer stl = containerWith({cuboid({0, 0, 0}, {12, 3, 8})});
  placeOpenedModels(stl, true, {2, {205, 254, 135}});
  // 304.8 x 76.2 x 203.2: turned about x (taller than wide), then -90 about z (longer than
  // the table): 203.2 x 304.8 x 76.2, centred at (205 - 203.2) / 2 = 0.9.
  expectBox(stl, {0.9, 0, 0}, {204.1, 304.8, 76.2}, "inches");
}

TEST(StlOpenUnits, ScalesByTheSettingAndTheUpperCorner) {
  struct caseRow {
    int units;
    vec3d_t upper;  // a box from the origin to here
    bool scaled;
  };
  const caseRow cases[] = {
      {0, {1, 1, 1}, false},     {1, {100, 100, 100}, true}, {2, {12, 3, 8}, true},
      {2, {12, 6, 11}, false},   {2, {16, 1, 1}, false},     {2, {9, 9, 9}, true},
      {2, {15, 6, 6}, false},    {2, {15, 4.9, 6}, true},
  };
  for (const caseRow& c : cases) {
    qvModelsContainer stl = containerWith({cuboid({0, 0, 0}, c.upper)});
    applyStlOpenUnits(stl, c.units);
    const double factor = c.scaled ? 25.4 : 1.0;
    const vec3d_t size = stl.getBoundingBox().size();
    EXPECT_NEAR(size.x, c.upper.x * factor, 1e-6) << c.units << " " << c.upper.x;
    EXPECT_NEAR(size.y, c.upper.y * factor, 1e-6) << c.units << " " << c.upper.y;
    EXPECT_NEAR(size.z, c.upper.z * factor, 1e-6) << c.units << " " << c.upper.z;
  }
}

TEST(StlOpenUnits, AnEmptyContainerCountsAsTheZeroPoint) {
  qvModelsContainer empty;
  applyStlOpenUnits(empty, 2);
  EXPECT_TRUE(empty.getBoundingBox().isEmpty());
  EXPECT_TRUE(empty.getModels().empty());
}

TEST(StlOpenUnits, LeavesTheUserSelectionAsItWas) {
  qvModelsContainer stl = containerWith({cuboid({0, 0, 0}, {2, 2, 2}), cuboid({3, 0, 0}, {4, 1, 1})});
  stl.getModels()[1]->deselect();
  applyStlOpenUnits(stl, 1);
  EXPECT_TRUE(stl.getModels()[0]->isSelected());
  EXPECT_FALSE(stl.getModels()[1]->isSelected());
  EXPECT_NEAR(stl.getBoundingBox().size().x, 4 * 25.4, 1e-6);
}

}  // namespace
