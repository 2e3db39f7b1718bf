#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "regionAnalysis.h"
#include "zFoldPatches.h"

namespace {

// A waste field of the given size inside a part frame ten pixels wide, labelled 1; without
// the frame's right side the field reaches the raster's last column.
struct field_t {
  field_t(int wasteRows, int wasteColumns, bool frameRight = true)
      : field_t(wasteRows + 20, wasteColumns + (frameRight ? 20 : 10), 0, [&](int y, int x) {
          return y >= 10 && y < wasteRows + 10 && x >= 10 && x < wasteColumns + 10;
        }) {}
  // Waste where isWaste holds, labelled 1; the other pixels of the given code.
  field_t(int rows, int columns, uint8_t other, const std::function<bool(int, int)>& isWaste)
      : rows(rows), columns(columns) {
    work = pixRCharHandle_t::make(uint32_t(rows), uint32_t(columns), 1);
    labels = pixRCharHandle_t::make(uint32_t(rows), uint32_t(columns), 4);
    mask = pixRCharHandle_t::make(uint32_t(rows), uint32_t(columns), 1);
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < columns; ++x) {
        const bool waste = isWaste(y, x);
        work.pixel(uint32_t(y), uint32_t(x)) = waste ? 60 : other;
        const uint32_t label = waste ? 1 : 0;
        std::memcpy(&labels.pixel(uint32_t(y), uint32_t(x)), &label, 4);
      }
    regions.analyse(labels, *work.get());
  }

  std::vector<std::pair<int, int>> pixelsOf(uint8_t code) const {
    std::vector<std::pair<int, int>> out;
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < columns; ++x)
        if (work.pixelValue(uint32_t(y), uint32_t(x)) == code) out.push_back({x, y});
    return out;
  }

  void plan(zFoldPlanner_t& planner, bool odd) {
    segmentPath_t list;
    planner.planPatches(work, saturatedLabels(*labels.get()), odd, *mask.get(), list, 0, regions);
  }

  int rows, columns;
  pixRCharHandle_t work, labels, mask;
  regionAnalysis_t regions;
};

zFoldPlanner_t planner(double ratio, double minArea, double maxArea) {
  zFoldPlanner_t p;
  p.zFoldRatio = ratio;
  p.zFoldMinArea = minArea;
  p.zFoldMaxArea = maxArea;
  p.zFoldEdgeDistancePx = 10;
  return p;
}

double meanX(const std::vector<std::pair<int, int>>& pixels) {
  double sum = 0;
  for (const auto& p : pixels) sum += p.first;
  return pixels.empty() ? -1 : sum / double(pixels.size());
}

}  // namespace

TEST(Dispers, MeanOfTheValuesAndNoneWithoutThem) {
  dispers_t d;
  try {
    d.mean();
    FAIL();
  } catch (const std::range_error& e) {
    EXPECT_EQ(std::string(e.what()), "dispers_t:: can't make mean of 0 values.");
  }
  d.add(2);
  d.add(5);
  EXPECT_DOUBLE_EQ(d.mean(), 3.5);
  EXPECT_EQ(d.count(), 2u);
}

TEST(ZFoldPatches, OddAndEvenWindowsTakeOppositeEndsAndKeepClearOfTheParts) {
  double ends[2];
  for (const bool odd : {false, true}) {
    field_t field(40, 240);
    zFoldPlanner_t p = planner(0.1, 50, 5000);
    field.plan(p, odd);
    EXPECT_EQ(p.zFoldArea, 960) << odd;
    const auto patch = field.pixelsOf(uncoatedCode);
    ASSERT_GT(patch.size(), 20u) << odd;
    EXPECT_LE(patch.size(), size_t(p.zFoldArea + 100 + 3));
    EXPECT_TRUE(field.pixelsOf(patchGrowingCode).empty());
    for (const auto& [x, y] : patch)
      for (const auto& [px, py] : field.pixelsOf(0))
        ASSERT_FALSE(x - px >= -10 && x - px < 10 && y - py >= -10 && y - py < 10)
            << x << "," << y << " near " << px << "," << py;
    ends[odd] = meanX(patch);
  }
  EXPECT_TRUE((ends[0] < 60 && ends[1] > 200) || (ends[0] > 200 && ends[1] < 60)) << ends[0] << " " << ends[1];
}

TEST(ZFoldPatches, SmallOrNonWasteRegionsGetNone) {
  field_t small(10, 10);
  zFoldPlanner_t p = planner(0.02, 50, 1000);
  small.plan(p, false);
  EXPECT_TRUE(small.pixelsOf(uncoatedCode).empty());

  field_t coated(40, 240);
  coated.regions.kind[1] = 250;
  coated.plan(p, false);
  EXPECT_TRUE(coated.pixelsOf(uncoatedCode).empty());
}

TEST(ZFoldPatches, PatchAreaFollowsTheRatioWithinItsBounds) {
  const struct {
    double ratio, minArea, maxArea;
    int area;
  } cases[] = {{0.02, 50, 1000, 192}, {0.002, 50, 1000, 0}, {0.5, 50, 1000.7, 1000}};
  for (const auto& c : cases) {
    field_t field(40, 240);
    zFoldPlanner_t p = planner(c.ratio, c.minArea, c.maxArea);
    field.plan(p, true);
    EXPECT_EQ(p.zFoldArea, c.area) << c.ratio;
    EXPECT_LE(field.pixelsOf(uncoatedCode).size(), size_t(c.area + 100 + 3)) << c.ratio;
  }
}

TEST(ZFoldPatches, MaskedAndCoatedPixelsAreNotPartOfTheRegion) {
  field_t field(40, 240);
  for (int y = 0; y < field.rows; ++y)
    for (int x = 0; x < field.columns; ++x) field.mask.pixel(uint32_t(y), uint32_t(x)) = uncoatedCode;
  zFoldPlanner_t p = planner(0.02, 50, 1000);
  field.plan(p, false);
  EXPECT_TRUE(field.pixelsOf(uncoatedCode).empty());
}

TEST(ZFoldPatches, RoomLentByAnotherStepPlansAsTheOwnStorage) {
  for (const bool odd : {false, true}) {
    field_t own(40, 240);
    zFoldPlanner_t p = planner(0.1, 50, 5000);
    own.plan(p, odd);
    const auto expected = own.pixelsOf(uncoatedCode);
    ASSERT_FALSE(expected.empty());

    // Room that another step left full of bytes a search or a label could take for its own.
    std::vector<uint8_t> room;
    zFoldPlanner_t lent = planner(0.1, 50, 5000);
    lent.room = [&room](size_t count) {
      room.resize(count);
      for (size_t k = 0; k < count; ++k) room[k] = uint8_t(k % 7 == 0 ? 1 : k % 5);
      return room.data();
    };
    for (int layer = 0; layer < 2; ++layer) {
      field_t field(40, 240);
      field.plan(lent, odd);
      EXPECT_EQ(field.pixelsOf(uncoatedCode), expected) << odd << " " << layer;
      EXPECT_EQ(lent.zFoldArea, p.zFoldArea);
    }
  }
}

TEST(ZFoldPatches, ThePatchSearchesLeaveOutTheRastersLastColumn) {
  // A 60 by 60 field: in an odd window the patch starts at the corner 118 steps from the
  // first search's end, or at a pixel 117 steps away when the field ends at the raster's last
  // column. A patch needs twice its reach, sqrt(area) + 30: 59 at the larger ratio, 58 at
  // the smaller.
  const struct {
    bool frameRight;
    double ratio;
    bool patch;
  } cases[] = {{true, 0.24, true}, {false, 0.24, false}, {false, 0.22, true}};
  for (const auto& c : cases) {
    field_t field(60, 60, c.frameRight);
    zFoldPlanner_t p = planner(c.ratio, 50, 5000);
    field.plan(p, true);
    EXPECT_EQ(!field.pixelsOf(uncoatedCode).empty(), c.patch) << c.frameRight << " " << c.ratio;
  }
}

TEST(ZFoldPatches, SearchDistancesFromTheLargestOnCompeteAsOne) {
  // A one-pixel corridor that winds through 140 rows of 1,000 pixels, no part near it. The
  // first search starts half way along it, so its ends lie about 70,000 steps away, beyond
  // the largest distance held: every pixel from that distance on counts as farthest, and the
  // first in row order is the top corridor's left end, where the corridor comes in. The
  // patch stays within about a hundred pixels of where it starts.
  constexpr int corridors = 140, length = 1000;
  field_t field(2 * corridors - 1 + 20, length + 20, 150, [](int y, int x) {
    const int row = y - 10, column = x - 10;
    if (row < 0 || row >= 2 * corridors - 1 || column < 0 || column >= length) return false;
    if (row % 2 == 0) return true;
    // Below corridor row / 2: the way on, at the left after an even one.
    return (row / 2) % 2 == 0 ? column == 0 : column == length - 1;
  });
  zFoldPlanner_t p = planner(0.02, 50, 5000);
  field.plan(p, false);
  const auto patch = field.pixelsOf(uncoatedCode);
  ASSERT_FALSE(patch.empty());
  EXPECT_LT(meanX(patch), 10 + 150);
  for (const auto& [x, y] : patch) ASSERT_LT(y, 10 + 150) << x << "," << y;
}
