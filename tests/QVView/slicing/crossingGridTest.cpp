#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "big3dMachine.h"
#include "buildModels.h"
#include "crossingGrid.h"

using qvtest::boxTriangles;

namespace {

std::unique_ptr<Big3dMachine> machineFor(const std::vector<triangle3d_t>& triangles, const vec3d_t& lo,
                                         const vec3d_t& hi) {
  auto machine = std::make_unique<Big3dMachine>(lo, hi, 0.1, false, false, 0.0, 0.0);
  machine->binTriangles(triangles);
  return machine;
}

std::vector<float> valuesOf(const crossingGrid_t& grid, int row, int column) {
  std::vector<float> v;
  grid.values(row, column, v);
  return v;
}

// A 5 x 5 grid whose every cell holds the given heights.
crossingGrid_t uniformGrid(const std::vector<float>& heights) {
  crossingGrid_t grid(5, 5, 0.1f);
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c)
      for (float h : heights) grid.addValue(r, c, h);
  return grid;
}

// The repair's rules cell by cell, through the grid's public reading and copying only: a
// cell off the border is out of step when its count is odd, or differs from one of its
// nine neighbours' (itself included), or a height of it after the first does not lie above
// the neighbour's height before; out-of-step cells that agree with a neighbour in step are
// confirmed, pass after pass; the rest copy a neighbour in step, pass after pass.
void repairPlainly(crossingGrid_t& grid) {
  const int rows = int(grid.rows()), columns = int(grid.columns());
  if (rows < 3 || columns < 3) return;
  const auto above = [&](int r, int c, int nr, int nc) {
    for (int k = 1; k < grid.count(r, c); ++k)
      if (!(grid.value(r, c, k) > grid.value(nr, nc, k - 1))) return false;
    return true;
  };
  std::vector<std::vector<bool>> inStep(size_t(rows), std::vector<bool>(size_t(columns), true));
  for (int r = 1; r + 1 < rows; ++r)
    for (int c = 1; c + 1 < columns; ++c) {
      bool bad = grid.count(r, c) % 2 != 0;
      for (int nr = r - 1; nr <= r + 1; ++nr)
        for (int nc = c - 1; nc <= c + 1; ++nc)
          bad = bad || grid.count(nr, nc) != grid.count(r, c) || !above(r, c, nr, nc);
      inStep[size_t(r)][size_t(c)] = !bad;
    }
  const int steps[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
  for (int pass = 0; pass < crossingGrid_t::maxRepairPasses; ++pass) {
    int confirmed = 0;
    for (int r = 1; r + 1 < rows; ++r)
      for (int c = 1; c + 1 < columns; ++c) {
        if (inStep[size_t(r)][size_t(c)]) continue;
        for (const auto& s : steps) {
          const int nr = r + s[0], nc = c + s[1];
          if (inStep[size_t(nr)][size_t(nc)] && grid.count(nr, nc) == grid.count(r, c) && above(r, c, nr, nc)) {
            inStep[size_t(r)][size_t(c)] = true;
            ++confirmed;
            break;
          }
        }
      }
    if (confirmed <= 4) break;
  }
  for (int pass = 0; pass < crossingGrid_t::maxRepairPasses; ++pass) {
    int unrepaired = 0;
    for (int r = 1; r + 1 < rows; ++r)
      for (int c = 1; c + 1 < columns; ++c) {
        if (inStep[size_t(r)][size_t(c)]) continue;
        bool copied = false;
        for (const auto& s : steps) {
          const int nr = r + s[0], nc = c + s[1];
          if (!inStep[size_t(nr)][size_t(nc)]) continue;
          grid.copyCell(r, c, nr, nc);
          inStep[size_t(r)][size_t(c)] = copied = true;
          break;
        }
        if (!copied) ++unrepaired;
      }
    if (unrepaired == 0) break;
  }
}

}  // namespace

// Grids of patches of empty cells, single heights, pairs in and out of order, lists of
// three to six, and a height that is not a number: the repair leaves every cell as the
// plain rules do.
TEST(CrossingGridRepair, EveryCellAsThePlainRulesLeaveIt) {
  std::mt19937 random(54);
  for (int trial = 0; trial < 40; ++trial) {
    const int rows = 3 + int(random() % 30), columns = 3 + int(random() % 30);
    crossingGrid_t grid(uint32_t(columns), uint32_t(rows), 0.1f);
    // Patches of a few cells alike, so that cells in step are common.
    const int patch = 1 + int(random() % 6);
    std::vector<std::vector<float>> kinds;
    for (int k = 0; k < 8; ++k) {
      // Pairs most often, from few heights, so that one's upper height is often another's lower.
      const int n = random() % 2 == 0 ? 2 : int(random() % 7);
      std::vector<float> heights;
      for (int h = 0; h < n; ++h) heights.push_back(float(random() % 6) * 0.5f);
      if (random() % 20 == 0 && n > 0) heights[0] = std::numeric_limits<float>::quiet_NaN();
      kinds.push_back(heights);
    }
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c) {
        const std::vector<float>& heights = kinds[size_t((r / patch * 7 + c / patch * 3 + int(random() % 4 == 0)) % 8)];
        for (float h : heights) grid.addValue(r, c, h + (random() % 3 == 0 ? 0.05f : 0.0f));
      }
    if (trial % 2 == 0) grid.sortCells();
    crossingGrid_t plain = grid;
    grid.repair();
    repairPlainly(plain);
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c) {
        const std::vector<float> got = valuesOf(grid, r, c), expected = valuesOf(plain, r, c);
        ASSERT_EQ(got.size(), expected.size()) << trial << ": " << r << "," << c;
        for (size_t k = 0; k < got.size(); ++k)
          ASSERT_TRUE(got[k] == expected[k] || (std::isnan(got[k]) && std::isnan(expected[k])))
              << trial << ": " << r << "," << c << " height " << k;
      }
  }
}

TEST(BuilderSetUp, GridSizeHasABorderOf25CellsEachSide) {
  Big3dMachine machine({0, 0, 0}, {20, 10, 5}, 0.1, false, false, 0.0, 0.0);
  EXPECT_EQ(machine.columns, 250u);
  EXPECT_EQ(machine.rows, 150u);
  EXPECT_EQ(machine.grid.columns(), 250u);
  EXPECT_DOUBLE_EQ(machine.origin.x, -2.5);
  EXPECT_DOUBLE_EQ(machine.origin.z, -2.5);
}

TEST(BuilderSetUp, SettersStoreStripValuesInPixels) {
  Big3dMachine machine({0, 0, 0}, {1, 1, 1}, 0.1, true, true, 0.26, 0.34);
  EXPECT_EQ(machine.upDownIgnorePx, 3);
  EXPECT_EQ(machine.darkAllIgnorePx, 3);
  machine.setStripDistance(4.0);
  machine.setStripWidths(15.0, 10.0, 5.0);
  EXPECT_DOUBLE_EQ(machine.stripDistancePx, 40.0);
  EXPECT_DOUBLE_EQ(machine.upperStripPx, 150.0);
  EXPECT_DOUBLE_EQ(machine.middleStripPx, 100.0);
  EXPECT_DOUBLE_EQ(machine.lowerStripPx, 50.0);
  for (int n : {0, -7}) {
    machine.setLastLayer(n);
    EXPECT_EQ(machine.lastLayer, 1) << n;
  }
  machine.setLastLayer(40);
  EXPECT_EQ(machine.lastLayer, 40);
}

TEST(TriangleBinning, ABoxGivesTwoHeightsInEveryInnerCell) {
  const auto built = machineFor(boxTriangles({0, 0, 0}, {2, 3, 1}), {0, 0, 0}, {2, 3, 1});
  const Big3dMachine& machine = *built;
  for (int r = 0; r < int(machine.rows); ++r)
    for (int c = 0; c < int(machine.columns); ++c) {
      const bool inner = c > 25 && c < 45 && r > 25 && r < 55;
      const bool outside = c < 25 || c > 45 || r < 25 || r > 55;
      const std::vector<float> v = valuesOf(machine.grid, r, c);
      if (inner) {
        ASSERT_EQ(v.size(), 2u) << r << "," << c;
        EXPECT_NEAR(v[0], 2.5f, 1e-4);
        EXPECT_NEAR(v[1], 3.5f, 1e-4);
      } else if (outside) {
        ASSERT_TRUE(v.empty()) << r << "," << c;
      }
    }
}

TEST(TriangleBinning, AVerticalTriangleAddsNothing) {
  Big3dMachine machine({0, 0, 0}, {2, 2, 2}, 0.1, false, false, 0.0, 0.0);
  machine.enterTriangle(triangle3d_t({3.0, 3.0, 1.0}, {4.0, 4.0, 1.0}, {3.5, 3.5, 3.0}, true));
  for (int r = 0; r < int(machine.rows); ++r)
    for (int c = 0; c < int(machine.columns); ++c) ASSERT_EQ(machine.grid.count(r, c), 0);
}

TEST(TriangleBinning, AVertexOnAGridLineCountsAsJustBeyondIt) {
  Big3dMachine machine({0, 0, 0}, {2, 2, 2}, 0.1, false, false, 0.0, 0.0);
  // Flat at height 1 over x from 1.0 to 2.0 at the row y = 1.5: the column at x = 1.0 lies
  // on the vertex's grid line and is left out, the one at 2.0 is not reached either.
  machine.enterTriangle(triangle3d_t({1.0, 1.0, 1.0}, {2.0, 1.0, 1.0}, {2.0, 2.0, 1.0}, true));
  EXPECT_EQ(machine.grid.count(15, 10), 0);
  EXPECT_EQ(machine.grid.count(15, 11), 0);
  EXPECT_EQ(machine.grid.count(15, 16), 1);
  EXPECT_EQ(machine.grid.count(15, 20), 1);
  EXPECT_EQ(machine.grid.count(11, 19), 1);
  EXPECT_EQ(machine.grid.count(10, 19), 0);
}

TEST(CrossingCell, AThirdHeightMovesTheCellToAListOfThree) {
  crossingGrid_t grid(3, 3, 0.1f);
  grid.addValue(1, 1, 4.0f);
  EXPECT_EQ(grid.cell(1, 1).w1, 0xFFFFFFFFu);
  grid.addValue(1, 1, 2.0f);
  EXPECT_EQ(grid.cell(1, 1).count(), 2);
  grid.addValue(1, 1, 3.0f);
  EXPECT_EQ(grid.cell(1, 1).w1, 0xFFFFFF03u);
  EXPECT_EQ(grid.count(1, 1), 3);
  grid.sortCells();
  EXPECT_EQ(valuesOf(grid, 1, 1), (std::vector<float>{2.0f, 3.0f, 4.0f}));
}

TEST(CrossingCell, AHeightCloseToOneAlreadyThereIsNotAdded) {
  crossingGrid_t grid(3, 3, 0.1f);
  grid.addValue(2, 2, 1.0f);
  grid.addValue(2, 2, 1.004f);
  grid.addValue(2, 2, 0.996f);
  EXPECT_EQ(grid.count(2, 2), 1);
  grid.addValue(2, 2, 1.006f);
  EXPECT_EQ(grid.count(2, 2), 2);
}

TEST(CrossingCell, AddressesOutsideTheGridReachCellZero) {
  crossingGrid_t grid(4, 4, 0.1f);
  grid.addValue(-1, 9, 7.0f);
  EXPECT_EQ(valuesOf(grid, 0, 0), std::vector<float>{7.0f});
  EXPECT_EQ(grid.count(100, 100), 1);
}

TEST(CrossingGrid, ClassesOfACellAtHeights) {
  crossingGrid_t grid = uniformGrid({1.0f, 2.0f, 3.0f, 4.0f});
  grid.addValue(0, 1, 5.0f);
  grid.addValue(0, 1, 6.0f);
  const struct {
    float height;
    uint8_t code;
  } cases[] = {{0.5f, classBelow}, {1.0f, classInside}, {1.5f, classInside}, {2.0f, classGap},
               {2.5f, classGap},   {3.0f, classInside}, {3.9f, classInside}, {4.0f, classAbove},
               {9.0f, classAbove}};
  for (const auto& c : cases) {
    EXPECT_EQ(grid.classAt(2, 2, c.height), c.code) << c.height;
    EXPECT_EQ(grid.classPicture(c.height).pixelValue(3, 1), c.code) << c.height;
  }
  EXPECT_EQ(grid.classAt(0, 1, 4.5f), classGap);
  crossingGrid_t empty(2, 2, 0.1f);
  EXPECT_EQ(empty.classPicture(1.0f).pixelValue(1, 1), classNoModel);
  EXPECT_EQ(empty.footprintPicture().pixelValue(1, 1), footprintEmpty);
  EXPECT_EQ(grid.footprintPicture().pixelValue(1, 1), footprintOccupied);
}

TEST(CrossingGridRepair, ACellCrossedOnceTakesANeighboursList) {
  crossingGrid_t grid = uniformGrid({1.0f, 2.0f});
  grid.clearCell(2, 2);
  grid.addValue(2, 2, 1.5f);
  grid.repair();
  EXPECT_EQ(valuesOf(grid, 2, 2), (std::vector<float>{1.0f, 2.0f}));
}

TEST(CrossingGridRepair, ACopiedListIsTheCellsOwn) {
  crossingGrid_t grid = uniformGrid({1.0f, 2.0f, 3.0f, 4.0f});
  grid.clearCell(2, 2);
  grid.addValue(2, 2, 2.5f);
  grid.repair();
  ASSERT_EQ(valuesOf(grid, 2, 2), (std::vector<float>{1.0f, 2.0f, 3.0f, 4.0f}));
  grid.addValue(1, 2, 9.0f);
  EXPECT_EQ(grid.count(2, 2), 4);
  EXPECT_EQ(grid.count(1, 2), 5);
}

TEST(CrossingGridRepair, HeightsOutOfStepWithANeighbourAreReplaced) {
  crossingGrid_t grid = uniformGrid({1.0f, 2.0f});
  // Same count, but its upper height lies below the neighbours' lower one.
  grid.clearCell(2, 2);
  grid.addValue(2, 2, 0.2f);
  grid.addValue(2, 2, 0.5f);
  grid.repair();
  EXPECT_EQ(valuesOf(grid, 2, 2), (std::vector<float>{1.0f, 2.0f}));
}

TEST(CrossingGridRepair, ConsistentCellsStayAsTheyAre) {
  crossingGrid_t grid = uniformGrid({1.0f, 2.0f});
  grid.clearCell(2, 2);
  grid.addValue(2, 2, 1.2f);
  grid.addValue(2, 2, 2.2f);
  grid.repair();
  EXPECT_EQ(valuesOf(grid, 2, 2), (std::vector<float>{1.2f, 2.2f}));
}

TEST(TriangleBinning, StackedThinPlatesFillACellToTheCapAndStayIntact) {
  std::vector<triangle3d_t> triangles;
  for (int k = 0; k < 200; ++k)
    qvtest::append(triangles, boxTriangles({0, 0, 0.05 * k}, {1, 1, 0.05 * k + 0.02}));
  Big3dMachine machine({0, 0, 0}, {1, 1, 10}, 0.1, false, false, 0.0, 0.0);
  for (triangle3d_t t : triangles) {
    t.p0 = t.p0 - machine.origin;
    t.p1 = t.p1 - machine.origin;
    t.p2 = t.p2 - machine.origin;
    machine.enterTriangle(t);
  }
  machine.grid.sortCells();
  const std::vector<float> v = valuesOf(machine.grid, 30, 30);
  ASSERT_EQ(v.size(), size_t(crossingCell_t::maxValues));
  EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
  EXPECT_NEAR(v.front(), 2.5f, 1e-4);
  machine.grid.repair();
  for (int r = 1; r + 1 < int(machine.rows); ++r)
    for (int c = 1; c + 1 < int(machine.columns); ++c) ASSERT_EQ(machine.grid.count(r, c) % 2, 0) << r << "," << c;

  // The whole binning over the same column of plates.
  Big3dMachine binned({0, 0, 0}, {1, 1, 10}, 0.1, false, false, 0.0, 0.0);
  binned.binTriangles(triangles);
  EXPECT_LE(binned.grid.count(30, 30), crossingCell_t::maxValues);
}

// Bands of rows binned on threads of their own: every cell takes the heights, in order, of
// the binning on one thread, also where a triangle crosses from one band into the next and
// where a cell holds a list of many heights.
TEST(TriangleBinning, BandsOnThreadsGiveTheCellsOfOneThread) {
  std::mt19937 random(54);
  const auto uniform = [&](double top) { return std::uniform_real_distribution<double>(0.0, top)(random); };
  std::vector<triangle3d_t> triangles;
  for (int k = 0; k < 12000; ++k) {
    // Mostly small ones, some across many rows; heights from a few levels, so that cells
    // collect lists and near-equal heights.
    const double size = k % 50 == 0 ? 6.0 : 0.4;
    const vec3d_t a{uniform(10), uniform(10), std::floor(uniform(8)) * 0.5 + uniform(0.01)};
    triangles.emplace_back(a, a + vec3d_t{uniform(size), uniform(size) - size / 2, uniform(1)},
                           a + vec3d_t{uniform(size) - size / 2, uniform(size), uniform(1)}, true);
  }
  for (int k = 0; k < 40; ++k) qvtest::append(triangles, boxTriangles({2, 0.05 * k, 0.1 * k}, {8, 0.05 * k + 3, 0.1 * k + 0.04}));
  const auto binned = [&](int threads) {
    auto machine = std::make_unique<Big3dMachine>(vec3d_t{0, 0, 0}, vec3d_t{10, 10, 10}, 0.1, false, false, 0.0, 0.0);
    machine->binTriangles(triangles, threads);
    return machine;
  };
  const auto one = binned(1);
  for (int threads : {2, 3, 7}) {
    const auto banded = binned(threads);
    for (int r = 0; r < int(one->rows); ++r)
      for (int c = 0; c < int(one->columns); ++c)
        ASSERT_EQ(valuesOf(banded->grid, r, c), valuesOf(one->grid, r, c)) << threads << ": " << r << "," << c;
  }
}

// A band holds the rows it was made for, with their lists, and hands them to the whole grid
// at their places; the whole grid's other rows stay as they were.
TEST(CrossingGrid, ABandHandsItsRowsToTheWholeGrid) {
  crossingGrid_t whole(6, 10, 0.1f);
  whole.addValue(1, 1, 9.0f);
  crossingGrid_t band = crossingGrid_t::band(6, 10, 0.1f, 4, 7);
  for (int r = 4; r < 7; ++r)
    for (int c = 0; c < 6; ++c) band.addValue(r, c, float(r) + 0.1f * float(c));
  // Row 5, column 2 holds a list of three.
  band.addValue(5, 2, 20.0f);
  band.addValue(5, 2, 21.0f);
  EXPECT_EQ(valuesOf(band, 5, 2), (std::vector<float>{5.2f, 20.0f, 21.0f}));
  whole.takeRows(band, 4, 7);
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 6; ++c) {
      std::vector<float> expected;
      if (r == 1 && c == 1) expected = {9.0f};
      if (r >= 4 && r < 7) expected = {float(r) + 0.1f * float(c)};
      if (r == 5 && c == 2) expected = {5.2f, 20.0f, 21.0f};
      ASSERT_EQ(valuesOf(whole, r, c), expected) << r << "," << c;
    }
}
