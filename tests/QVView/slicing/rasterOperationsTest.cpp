/*
 * Checks raster operations against slow reference versions written out here: run labelling against
 * a flood fill, the distance field and its contour against a plain two-pass walk, and line walks
 * against listed pixels. Rasters are built from rows of text, and the random ones come from
 * generators with a fixed seed, so a failing trial can be repeated. A distance field needs its
 * reach set before it is made, and a contour is traced on a field already made. Some tests reuse a
 * field, run lists or a label raster on purpose, to show that nothing of the earlier use remains.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "distanceField.h"
#include "lineWalk.h"
#include "loopAssembly.h"
#include "rasterDrawing.h"
#include "rasterLabels.h"
#include "rasterText.h"

using qvtest::pixelsOf;
using qvtest::rasterFromText;
using qvtest::textOfRaster;
using pixelSet = std::set<std::pair<int, int>>;

namespace {

const std::map<char, uint8_t> blocks = {{'#', 1}, {'.', 0}};

// Labels are four bytes wide; copying the bytes reads one at its row and column without casting
// the byte pointer to a wider type.
uint32_t labelAt(const pixRCharHandle_t& labels, int x, int y) {
  uint32_t value;
  std::memcpy(&value, labels->data() + size_t(y) * labels->rowBytes() + size_t(x) * 4, 4);
  return value;
}

std::vector<std::string> labelText(const pixRCharHandle_t& labels) {
  std::vector<std::string> rows;
  for (uint32_t y = 0; y < labels->rows(); ++y) {
    std::string row;
    for (uint32_t x = 0; x < labels->columns(); ++x) row += char('0' + labelAt(labels, x, y));
    rows.push_back(row);
  }
  return rows;
}

// Regions by flood fill, numbered in the order their first pixel comes row by row.
std::vector<std::vector<int>> floodLabels(const std::vector<std::string>& rows) {
  const int h = int(rows.size()), w = int(rows[0].size());
  std::vector<std::vector<int>> label(h, std::vector<int>(w, 0));
  int next = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (rows[y][x] != '#' || label[y][x]) continue;
      label[y][x] = ++next;
      std::vector<std::pair<int, int>> stack = {{x, y}};
      while (!stack.empty()) {
        auto [cx, cy] = stack.back();
        stack.pop_back();
        // Diagonal neighbours are left out, so pixels that touch at a corner belong to different
        // regions unless a path over pixel sides joins them.
        const int around[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (const auto& d : around) {
          const int nx = cx + d[0], ny = cy + d[1];
          if (nx < 0 || ny < 0 || nx >= w || ny >= h || rows[ny][nx] != '#' || label[ny][nx]) continue;
          label[ny][nx] = next;
          stack.push_back({nx, ny});
        }
      }
    }
  return label;
}

std::vector<std::string> randomBlocks(std::mt19937& random, int h, int w, double density) {
  std::bernoulli_distribution on(density);
  std::vector<std::string> rows(h, std::string(w, '.'));
  for (auto& row : rows)
    for (char& c : row) c = on(random) ? '#' : '.';
  return rows;
}

pixelSet walked(int x0, int y0, int x1, int y1, bool fourConnected) {
  pixelSet pixels;
  walkIntegerLine(x0, y0, x1, y1, fourConnected, [&](int64_t x, int64_t y) { pixels.insert({int(x), int(y)}); });
  return pixels;
}

}  // namespace

TEST(RunLabels, MatchFloodFillOnRandomRasters) {
  std::mt19937 random(5);
  for (int trial = 0; trial < 60; ++trial) {
    const auto rows = randomBlocks(random, 3 + trial % 11, 4 + trial % 13, 0.3 + 0.01 * trial);
    const pixRCharHandle_t raster = rasterFromText(rows, blocks);
    rowRuns_t runs(rows.size());
    collectRuns(*raster.get(), runs, 0);
    const int32_t count = labelRuns(runs);
    const auto expected = floodLabels(rows);
    int expectedCount = 0;
    for (size_t y = 0; y < rows.size(); ++y) {
      // lastOffset is inclusive, so a run of one pixel has 0. The flood fill numbers regions by
      // their first pixel, row by row, so equal labels prove the numbering as well as the
      // grouping.
      for (const pixelRun_t& run : runs[y])
        for (int x = run.start; x <= run.start + run.lastOffset; ++x) {
          ASSERT_EQ(rows[y][x], '#');
          EXPECT_EQ(run.label, expected[y][x]) << trial << " at " << x << "," << y;
        }
      for (int v : expected[y]) expectedCount = std::max(expectedCount, v);
    }
    EXPECT_EQ(count, expectedCount) << trial;
  }
}

TEST(RunLabels, DiagonalTouchKeepsRegionsApartAndAUJoins) {
  const struct {
    const char* name;
    std::vector<std::string> rows;
    int32_t regions;
  } rows[] = {
      {"diagonal", {"#..", ".#.", "..#"}, 3},
      {"U", {"#...#", "#...#", "#...#", "#####"}, 1},
      {"W", {"#.#.#", "#.#.#", "#####"}, 1},
      {"empty", {"....", "...."}, 0},
      {"full", {"###", "###"}, 1},
  };
  // The arms of the U and the W look like separate regions until the bottom row joins them, so
  // labels given on the way down have to be merged into one.
  for (const auto& r : rows) {
    pixRCharHandle_t labels;
    EXPECT_EQ(labelComponents(*rasterFromText(r.rows, blocks).get(), labels, 0), r.regions) << r.name;
  }
}

TEST(RunLabels, TooFewRowListsIsAnError) {
  const pixRCharHandle_t raster = rasterFromText({"#.", "##"}, blocks);
  // One list for two rows: the caller has to provide at least as many lists as the raster has
  // rows.
  rowRuns_t runs(1);
  EXPECT_THROW(collectRuns(*raster.get(), runs, 0), std::out_of_range);
}

TEST(RunLabels, BackgroundGapsAreAbsorbed) {
  const struct {
    std::vector<std::string> in;
    std::vector<std::string> out;
  } rows[] = {
      // Row 0 keeps its gap; below it a gap with a labelled right neighbour takes the left one.
      {{"##.##", "##.##", "#####"}, {"11011", "11111", "11111"}},
      {{"###.", "#.#."}, {"1110", "1110"}},
      // A gap with nothing on its right takes the label above it.
      {{"##..", "#..."}, {"1100", "1100"}},
      {{"#..#", "#..#"}, {"1002", "1002"}},
  };
  // In the last case column 2 has a labelled right neighbour but takes the 0 on its left, and
  // column 1 has 0 on its right and above it, so a gap of two stays open.
  for (const auto& r : rows) {
    pixRCharHandle_t labels;
    labelComponents(*rasterFromText(r.in, blocks).get(), labels, 0);
    EXPECT_EQ(labelText(labels), r.out);
  }
}

// Ten rows of 30 separate blocks make more regions than a single byte can number.
TEST(RunLabels, ThreeHundredRegionsKeepThreeHundredLabels) {
  std::vector<std::string> rows(20, std::string(60, '.'));
  for (int y = 0; y < 20; y += 2)
    for (int x = 0; x < 60; x += 2) rows[y][x] = '#';
  pixRCharHandle_t labels;
  ASSERT_EQ(labelComponents(*rasterFromText(rows, blocks).get(), labels, 0), 300);
  std::set<uint32_t> seen;
  for (int y = 0; y < 20; y += 2)
    for (int x = 0; x < 60; x += 2) seen.insert(labelAt(labels, x, y));
  EXPECT_EQ(seen.size(), 300u);
  EXPECT_EQ(*seen.begin(), 1u);
  EXPECT_EQ(*seen.rbegin(), 300u);
  // Row 16 is the ninth row of blocks and column 14 the eighth block in it: 8 * 30 regions come
  // before that row, which gives 248.
  EXPECT_EQ(labelAt(labels, 14, 16), 8u * 30 + 8);
}

TEST(DistanceField, SingleSeedGivesExactOffsets) {
  std::vector<std::string> rows(21, std::string(25, '#'));
  rows[10][12] = 'S';
  distanceField_t field;
  field.setReach(40);
  makeDistanceField(field, *rasterFromText(rows, {{'#', 1}, {'S', 250}}).get());
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 25; ++x) {
      const distanceVector_t v = field.at(x, y);
      // Border pixels are not worked out and keep the start value of reach + 3, here 43. Elsewhere
      // the vector leads from the seed to the pixel: (15, 8) gets (3, -2).
      if (y == 0 || x == 0 || y == 20 || x == 24) {
        EXPECT_EQ(v.dx, 43);
        EXPECT_EQ(v.dy, 43);
      } else {
        EXPECT_EQ(v.dx, x - 12) << x << "," << y;
        EXPECT_EQ(v.dy, y - 10) << x << "," << y;
      }
    }
}

TEST(DistanceField, BorrowedRoomIsWrittenOverByTheNextField) {
  std::vector<std::string> rows(21, std::string(25, '#'));
  rows[10][12] = 'S';
  rows[3][20] = 'S';
  const pixRCharHandle_t raster = rasterFromText(rows, {{'#', 1}, {'S', 250}});
  distanceField_t fresh;
  fresh.setReach(40);
  makeDistanceField(fresh, *raster.get());

  distanceField_t field;
  field.setReach(40);
  makeDistanceField(field, *raster.get());
  // More than the field holds, and every byte of it changed.
  const size_t count = 4 * 21 * 25 + 100;
  // 2200 bytes, against the 2100 that 21 by 25 vectors of four bytes take. Afterwards the field
  // counts as having no rows until it is made again. Its reach is not set anew below, so it has to
  // outlast the loan.
  uint8_t* room = field.borrowBytes(count);
  for (size_t k = 0; k < count; ++k) room[k] = uint8_t(k * 37);
  EXPECT_EQ(field.rows(), 0);
  makeDistanceField(field, *raster.get());
  ASSERT_EQ(field.rows(), 21);
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 25; ++x) {
      EXPECT_EQ(field.at(x, y).dx, fresh.at(x, y).dx) << x << "," << y;
      EXPECT_EQ(field.at(x, y).dy, fresh.at(x, y).dy) << x << "," << y;
    }
}

TEST(DistanceField, PointsAtARealSeedCloseToTheNearest) {
  std::mt19937 random(9);
  for (int trial = 0; trial < 30; ++trial) {
    const int h = 8 + trial % 9, w = 9 + trial % 7;
    auto rows = randomBlocks(random, h, w, 0.93);
    distanceField_t field;
    field.setReach(100);
    makeDistanceField(field, *rasterFromText(rows, {{'#', 1}, {'.', 0}}).get());
    for (int y = 1; y + 1 < h; ++y)
      for (int x = 1; x + 1 < w; ++x) {
        int best = 1 << 30;
        for (int sy = 0; sy < h; ++sy)
          for (int sx = 0; sx < w; ++sx)
            if (rows[sy][sx] == '.') best = std::min(best, (x - sx) * (x - sx) + (y - sy) * (y - sy));
        if (best == 1 << 30) continue;
        const distanceVector_t v = field.at(x, y);
        // Subtracting the vector from the pixel leads back to its seed. A pixel the passes missed
        // would keep 103 in both parts and land outside the raster.
        const int sx = x - v.dx, sy = y - v.dy;
        ASSERT_TRUE(sx >= 0 && sy >= 0 && sx < w && sy < h) << trial;
        EXPECT_EQ(rows[sy][sx], '.') << trial << " at " << x << "," << y;
        EXPECT_GE(v.lengthSquared(), best);
        // Passing vectors from neighbour to neighbour can miss the nearest seed, so the length may
        // exceed the true distance by up to half a pixel.
        EXPECT_LE(std::sqrt(double(v.lengthSquared())) - std::sqrt(double(best)), 0.5) << trial;
      }
  }
}

// The two passes pixel by pixel in their plainest form: the field's faster walks must
// choose the very same vector everywhere, ties included, since the files built follow it.
std::vector<distanceVector_t> plainTwoPassField(const std::vector<std::string>& rows, int32_t reach,
                                                bool bordersAreSeeds) {
  const int h = int(rows.size()), w = int(rows[0].size());
  // Stands for no seed found yet. Its length is above reach, so offer passes over such neighbours,
  // and the cap keeps it within 16 bits.
  const int16_t far = int16_t(std::min(reach + 3, 32767));
  std::vector<distanceVector_t> f(size_t(h) * w);
  const auto at = [&](int x, int y) -> distanceVector_t& { return f[size_t(y) * w + x]; };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool border = x == 0 || y == 0 || x == w - 1 || y == h - 1;
      const bool seed = rows[y][x] == '.' || rows[y][x] == 'S' || (bordersAreSeeds && border);
      at(x, y) = seed ? distanceVector_t{0, 0} : distanceVector_t{far, far};
    }
  // Tries the neighbour's vector lengthened by the step from the neighbour to this pixel: (2, 1)
  // on the left gives (3, 1) here.
  const auto offer = [&](int x, int y, int nx, int ny) {
    distanceVector_t& v = at(x, y);
    const distanceVector_t n = at(nx, ny);
    // A squared length of 0 or 1 cannot be bettered, and a neighbour beyond reach is not followed.
    if (v.lengthSquared() < 2 || n.lengthSquared() > reach * reach) return;
    const distanceVector_t c{int16_t(n.dx + x - nx), int16_t(n.dy + y - ny)};
    // Strictly shorter, so of two equal offers the earlier one stays. That makes the order of the
    // neighbours in the loops below part of the result.
    if (c.lengthSquared() < v.lengthSquared()) v = c;
  };
  // Downwards, a row first takes from its left and from the row above, then a walk back brings
  // vectors from the right. The second half mirrors this upwards. Border pixels are read as
  // neighbours but not changed.
  for (int y = 1; y + 1 < h; ++y) {
    for (int x = 1; x + 1 < w; ++x)
      for (const auto& [nx, ny] : {std::pair{x - 1, y}, {x - 1, y - 1}, {x, y - 1}, {x + 1, y - 1}}) offer(x, y, nx, ny);
    for (int x = w - 2; x >= 1; --x) offer(x, y, x + 1, y);
  }
  for (int y = h - 2; y >= 1; --y) {
    for (int x = w - 2; x >= 1; --x)
      for (const auto& [nx, ny] : {std::pair{x + 1, y}, {x - 1, y + 1}, {x, y + 1}, {x + 1, y + 1}}) offer(x, y, nx, ny);
    for (int x = 1; x + 1 < w; ++x) offer(x, y, x - 1, y);
  }
  return f;
}

// Waste '#', part '.' and kept clear 'S'.
void expectPlainPassesVectors(const std::vector<std::string>& rows, int32_t reach, bool bordersAreSeeds) {
  distanceField_t field;
  field.setReach(reach);
  field.bordersAreSeeds = bordersAreSeeds;
  makeDistanceField(field, *rasterFromText(rows, {{'#', 60}, {'.', 0}, {'S', 250}}).get());
  const std::vector<distanceVector_t> plain = plainTwoPassField(rows, reach, bordersAreSeeds);
  const int h = int(rows.size()), w = int(rows[0].size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const distanceVector_t a = field.at(x, y), b = plain[size_t(y) * w + x];
      ASSERT_TRUE(a.dx == b.dx && a.dy == b.dy)
          << "at " << x << "," << y << ": " << a.dx << "," << a.dy << " against " << b.dx << "," << b.dy;
    }
  // The contour traced on it: every pixel side between the band inside a distance and the
  // pixels beyond, row by row, whichever pixels the tracing looks at.
  for (const int32_t a : {2, 5, 11}) {
    const auto length = [&](int x, int y) { return int64_t(plain[size_t(y) * w + x].lengthSquared()); };
    std::vector<std::array<double, 4>> expected;
    // Stops at row h - 3 and column w - 3, one short of the last inner ones, and the tracing is
    // held to the same limits.
    for (int y = 1; y + 2 < h; ++y)
      for (int x = 1; x + 2 < w; ++x) {
        // For a distance of 5 these are the squared lengths from 5 to 25.
        if (!(length(x, y) > int64_t(a - 3) * (a - 3) && length(x, y) <= int64_t(a) * a)) continue;
        const double c = x, r = y, outer = double(a) * a;
        // Right, lower, left, upper: the sides are compared one by one by position, so their order
        // and the direction of each count.
        if (length(x + 1, y) > outer) expected.push_back({c + 1, r, c + 1, r + 1});
        if (length(x, y + 1) > outer) expected.push_back({c, r + 1, c + 1, r + 1});
        if (length(x - 1, y) > outer) expected.push_back({c, r + 1, c, r});
        if (length(x, y - 1) > outer) expected.push_back({c, r, c + 1, r});
      }
    std::vector<twoDsegm_t> traced;
    traceDistanceContour(field, a, traced);
    ASSERT_EQ(traced.size(), expected.size()) << "distance " << a;
    for (size_t i = 0; i < traced.size(); ++i) {
      const vec2d_t p = traced[i].begPoint(), q = traced[i].endPoint();
      ASSERT_EQ((std::array<double, 4>{p.x, p.y, q.x, q.y}), expected[i]) << "distance " << a << ", side " << i;
    }
  }
}

TEST(DistanceField, SameVectorsAsThePlainPasses) {
  std::mt19937 random(17);
  for (int trial = 0; trial < 60; ++trial) {
    const int h = 6 + int(random() % 60), w = 6 + int(random() % 90);
    // Seeds in a band of rows only, or scattered, sparse or dense; some fields none at all.
    std::vector<std::string> rows(h, std::string(w, '#'));
    // The band stays within the raster, as bottom is at most h - 1. Density runs from 0.1 to 40
    // percent, and in trials divisible by 11 the loop below does not run, which leaves a raster
    // without seeds.
    const int top = int(random() % h), bottom = top + int(random() % (h - top));
    const unsigned density = 1 + random() % 400;
    for (int y = top; y <= bottom && trial % 11 != 0; ++y)
      for (int x = 0; x < w; ++x)
        if (random() % 1000 < density) rows[y][x] = random() % 2 ? '.' : 'S';
    const int32_t reach = std::array{2, 5, 9, 30, 200}[trial % 5];
    const bool bordersAreSeeds = trial % 7 == 3;
    // A fatal check in the helper ends just the helper; this wrapper is what stops the test.
    ASSERT_NO_FATAL_FAILURE(expectPlainPassesVectors(rows, reach, bordersAreSeeds)) << "trial " << trial;
  }
}

TEST(DistanceField, WasteInABoxOfTheRasterGivesThePlainVectorsAndKeepsThatBoxAlone) {
  std::mt19937 random(23);
  for (int trial = 0; trial < 40; ++trial) {
    const int h = 20 + int(random() % 50), w = 40 + int(random() % 90);
    // Kept clear or part all round a box of waste with scattered seeds; the box at times
    // reaches the raster's side.
    std::vector<std::string> rows(h, std::string(w, trial % 2 ? 'S' : '.'));
    const int left = trial % 9 == 0 ? 0 : 1 + int(random() % (w / 2)), top = trial % 7 == 0 ? 0 : 1 + int(random() % (h / 2));
    // right and bottom are exclusive. In some trials the box touches the left, upper or right side
    // of the raster, but not the lower one, as bottom is at most h - 1.
    const int right = trial % 5 == 0 ? w : left + 1 + int(random() % (w - left - 1));
    const int bottom = top + 1 + int(random() % (h - top - 1));
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) rows[y][x] = random() % 100 < 3 ? '.' : '#';
    const int32_t reach = std::array{3, 9, 40}[trial % 3];
    const bool bordersAreSeeds = trial % 6 == 4;
    ASSERT_NO_FATAL_FAILURE(expectPlainPassesVectors(rows, reach, bordersAreSeeds)) << "trial " << trial;

    distanceField_t field;
    field.setReach(reach);
    makeDistanceField(field, *rasterFromText(rows, {{'#', 60}, {'.', 0}, {'S', 250}}).get());
    EXPECT_EQ(field.rows(), h);
    EXPECT_EQ(field.columns(), w);
    // Within the waste's box and a pixel round it, its first column brought down to 16.
    EXPECT_EQ(field.storedX() % 16, 0) << trial;
    // A left of 20 gives 19 / 16 * 16 = 16, and one of 16 gives 0. These are bounds and not
    // equalities because seeds along the edge of the box can make the waste's own extent smaller.
    EXPECT_GE(field.storedX(), std::max(left - 1, 0) / 16 * 16) << trial;
    EXPECT_GE(field.storedY(), std::max(top - 1, 0)) << trial;
    EXPECT_LE(field.storedY() + field.storedRows(), std::min(bottom + 1, h)) << trial;
    EXPECT_LE(field.storedX() + field.storedColumns(), std::min(right + 1, w)) << trial;
  }
}

// Wide stretches of seeds split a row into runs the passes walk apart: parts and kept-clear
// areas tens to hundreds of pixels wide, with waste between and round them.
TEST(DistanceField, SameVectorsAsThePlainPassesAcrossWideSeeds) {
  std::mt19937 random(23);
  for (int trial = 0; trial < 40; ++trial) {
    const int h = 8 + int(random() % 50), w = 70 + int(random() % 260);
    std::vector<std::string> rows(h, std::string(w, '#'));
    for (int shape = 0; shape < 1 + trial % 4; ++shape) {
      const int cx = int(random() % w), cy = int(random() % h), r = 20 + int(random() % 120);
      const char code = random() % 2 ? '.' : 'S';
      const bool disc = random() % 2;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // Both shapes are about four times as wide as high: r = 80 gives an oval of 161 by 41
          // pixels or a rectangle of 81 by 21.
          const int dx = x - cx, dy = y - cy;
          if (disc ? dx * dx + dy * dy * 16 <= r * r : std::abs(dx) <= r / 2 && std::abs(dy) <= r / 8) rows[y][x] = code;
        }
    }
    // Gaps of seeds just under, at and over the width that splits a row.
    const int y0 = int(random() % h), x0 = int(random() % 8);
    // The gaps start at x0, x0 + 90 and x0 + 180, which leaves at least 26 columns between them.
    // They are cut at the raster's right side, so a raster 70 wide gets the first one alone.
    for (int width : {63, 64, 65})
      for (int x = x0 + (width - 63) * 90; x < std::min(w, x0 + (width - 63) * 90 + width); ++x) rows[y0][x] = '.';
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (random() % 200 == 0) rows[y][x] = '.';
    const int32_t reach = std::array{3, 12, 40, 200}[trial % 4];
    const bool bordersAreSeeds = trial % 5 == 2;
    ASSERT_NO_FATAL_FAILURE(expectPlainPassesVectors(rows, reach, bordersAreSeeds)) << "trial " << trial;
  }
}

TEST(DistanceField, ReachBordersAndNoSeeds) {
  // Beyond reach + 1 nothing is followed.
  std::vector<std::string> rows(12, std::string(12, '#'));
  rows[1][1] = '.';
  distanceField_t field;
  field.setReach(5);
  const pixRCharHandle_t raster = rasterFromText(rows, blocks);
  makeDistanceField(field, *raster.get());
  // (6, 1) has length 5 and is still followed, so (7, 1) gets 6. That is beyond reach, so (8, 1)
  // keeps the start value 5 + 3.
  EXPECT_EQ(field.at(7, 1).dx, 6);
  EXPECT_EQ(field.at(8, 1).dx, 8);
  EXPECT_EQ(field.at(8, 1).dy, 8);

  // No seed at all: every vector stays beyond reach and nothing is traced.
  distanceField_t empty;
  empty.setReach(5);
  makeDistanceField(empty, *rasterFromText(std::vector<std::string>(12, std::string(12, '#')), blocks).get());
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) EXPECT_EQ(empty.at(x, y).lengthSquared(), 128);
  // Holds a line beforehand, so the empty result shows that tracing clears the list it is given.
  std::vector<twoDsegm_t> sides = {twoDsegm_t::makeLine({0, 0}, {1, 1})};
  traceDistanceContour(empty, 3, sides);
  EXPECT_TRUE(sides.empty());

  // Borders as seeds: the distance to the nearest edge of the raster.
  distanceField_t bordered;
  bordered.setReach(20);
  bordered.bordersAreSeeds = true;
  makeDistanceField(bordered, *rasterFromText(std::vector<std::string>(9, std::string(14, '#')), blocks).get());
  for (int y = 1; y < 8; ++y)
    for (int x = 1; x < 13; ++x) {
      // The raster is 14 by 9, so (6, 4) is 4 away from the upper and the lower edge and has a
      // squared length of 16.
      const int d = std::min({x, y, 13 - x, 8 - y});
      EXPECT_EQ(bordered.at(x, y).lengthSquared(), d * d) << x << "," << y;
    }
}

TEST(DistanceField, ContourAroundOneSeedIsAClosedStaircase) {
  for (int a : {4, 6, 9}) {
    std::vector<std::string> rows(30, std::string(31, '#'));
    rows[14][15] = 'S';
    distanceField_t field;
    field.setReach(2 * a + 20);
    makeDistanceField(field, *rasterFromText(rows, {{'#', 1}, {'S', 250}}).get());
    std::vector<twoDsegm_t> sides;
    traceDistanceContour(field, a, sides);
    // Every side between a pixel within a of the seed and one beyond it, once.
    std::set<std::pair<std::pair<double, double>, std::pair<double, double>>> expected, got;
    // With one seed the vectors are exact, so a plain circle test can stand in for the field. The
    // largest circle, of radius 9, covers columns 6 to 24 and rows 5 to 23 and stays clear of the
    // border.
    const auto inside = [&](int x, int y) { return (x - 15) * (x - 15) + (y - 14) * (y - 14) <= a * a; };
    for (int y = 1; y < 29; ++y)
      for (int x = 1; x < 30; ++x) {
        if (!inside(x, y)) continue;
        if (!inside(x + 1, y)) expected.insert({{x + 1.0, y + 0.0}, {x + 1.0, y + 1.0}});
        if (!inside(x, y + 1)) expected.insert({{x + 0.0, y + 1.0}, {x + 1.0, y + 1.0}});
        if (!inside(x - 1, y)) expected.insert({{x + 0.0, y + 1.0}, {x + 0.0, y + 0.0}});
        if (!inside(x, y - 1)) expected.insert({{x + 0.0, y + 0.0}, {x + 1.0, y + 0.0}});
      }
    for (const twoDsegm_t& s : sides) got.insert({{s.begPoint().x, s.begPoint().y}, {s.endPoint().x, s.endPoint().y}});
    EXPECT_EQ(got.size(), sides.size());
    EXPECT_EQ(got, expected) << a;
    std::vector<segmentPath_t> loops;
    assembleLoops(sides, loops, 0, {1.0, {0, 0}});
    EXPECT_EQ(loops.size(), 1u) << a;
  }
}

TEST(DistanceField, FieldsOfFewRowsTraceNothing) {
  // With two rows there is no inner row, and with three the one inner row is next to the last,
  // which the tracing leaves out.
  for (int h : {2, 3}) {
    std::vector<std::string> rows(h, std::string(8, '#'));
    rows[1][3] = 'S';
    distanceField_t field;
    field.setReach(10);
    makeDistanceField(field, *rasterFromText(rows, {{'#', 1}, {'S', 250}}).get());
    std::vector<twoDsegm_t> sides;
    traceDistanceContour(field, 2, sides);
    EXPECT_TRUE(sides.empty());
  }
}

TEST(LineWalks, EightAndFourConnectedPixelSets) {
  const struct {
    int x0, y0, x1, y1;
    pixelSet eight, four;
  } rows[] = {
      {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}, {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {3, 1}}},
      {3, 1, 0, 0, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}, {{3, 1}, {2, 1}, {1, 1}, {1, 0}, {0, 0}}},
      {1, 2, 5, 0, {{1, 2}, {2, 1}, {3, 1}, {4, 0}, {5, 0}}, {{1, 2}, {2, 2}, {2, 1}, {3, 1}, {4, 1}, {4, 0}, {5, 0}}},
      {5, 0, 1, 2, {{1, 2}, {2, 1}, {3, 1}, {4, 0}, {5, 0}}, {{5, 0}, {4, 0}, {3, 0}, {3, 1}, {2, 1}, {1, 1}, {1, 2}}},
      {1, 1, 2, 3, {{1, 1}, {2, 2}, {2, 3}}, {{1, 1}, {1, 2}, {2, 2}, {2, 3}}},
      {0, 0, 0, 3, {{0, 0}, {0, 1}, {0, 2}, {0, 3}}, {{0, 0}, {0, 1}, {0, 2}, {0, 3}}},
      {2, 2, 2, 2, {{2, 2}}, {{2, 2}}},
  };
  // The eight-connected pixels are the same from either end, but the four-connected ones depend on
  // the direction: from (0, 0) to (3, 1) the step in y is taken at x = 2, and on the way back at x
  // = 1.
  for (const auto& r : rows) {
    EXPECT_EQ(walked(r.x0, r.y0, r.x1, r.y1, false), r.eight) << r.x0 << "," << r.y0 << " " << r.x1 << "," << r.y1;
    EXPECT_EQ(walked(r.x0, r.y0, r.x1, r.y1, true), r.four) << r.x0 << "," << r.y0 << " " << r.x1 << "," << r.y1;
  }
  // Both ends are visited, the end twice.
  std::vector<std::pair<int64_t, int64_t>> order;
  walkIntegerLine(0, 0, 2, 1, true, [&](int64_t x, int64_t y) { order.push_back({x, y}); });
  const std::vector<std::pair<int64_t, int64_t>> expected = {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 1}};
  EXPECT_EQ(order, expected);
  // A start of INT32_MIN is refused: the walk returns false without calling the visitor.
  EXPECT_FALSE(walkIntegerLine(INT32_MIN, 0, 5, 5, true, [](int64_t, int64_t) { FAIL(); }));
}

TEST(DrawSegments, WritesZeroAlongTheEightConnectedLine) {
  const struct {
    vec2d_t b, e;
    double offset;
    pixelSet zeros;
  } rows[] = {
      {{0.7, 0.2}, {3.9, 1.1}, 0, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
      {{0.6, 0.6}, {2.4, 2.6}, 0.5, {{1, 1}, {2, 2}, {2, 3}}},
      {{-2, 0}, {2, 0}, 0, {{0, 0}, {1, 0}, {2, 0}}},
      {{4.5, 3.5}, {9, 3.5}, 0, {{4, 3}, {5, 3}}},
      {{NAN, 0}, {2, 0}, 0, {}},
  };
  // The offset is added before a coordinate is cut to its pixel: with 0.5, (2.4, 2.6) becomes
  // (2.9, 3.1) and so pixel (2, 3). Lines that leave the raster are drawn for the part inside it,
  // and an end that is not a number draws nothing.
  for (const auto& r : rows) {
    pixRCharHandle_t raster = rasterFromText(std::vector<std::string>(4, std::string(6, '#')), blocks);
    const pixRCharHandle_t shared = raster;
    drawSegments({twoDsegm_t::makeLine(r.b, r.e)}, raster, r.offset);
    EXPECT_EQ(pixelsOf(raster, 0), r.zeros) << r.b.x << "," << r.b.y;
    // The raster shared with another owner is copied before it is written.
    EXPECT_TRUE(pixelsOf(shared, 0).empty());
  }
}

TEST(FillRowsBetweenMarks, FillsFromTheFirstToTheLastMark) {
  const struct {
    std::string in, out;
  } rows[] = {
      {"##.#.##", "##...##"}, {"###.###", "###.###"}, {"....", "...."},
      {"####", "####"},       {".##.", "...."},       {"#.#.#.#", "#.....#"},
  };
  // The marks are the zeros. From the first to the last of them the row is set to zero, so a
  // single mark changes nothing and a row without marks stays as it is.
  for (const auto& r : rows) {
    pixRCharHandle_t raster = rasterFromText({r.in}, blocks);
    fillRowsBetweenMarks(raster);
    EXPECT_EQ(textOfRaster(raster, {{1, '#'}, {0, '.'}})[0], r.out) << r.in;
  }
}

TEST(RunLabels, RunListsKeptFromALargerRasterLabelTheNextAsNewOnes) {
  rowRuns_t runs;
  pixRCharHandle_t first;
  EXPECT_EQ(labelComponents(*rasterFromText({"#.#.#", "#.#.#", "#####", "....#"}, blocks).get(), first, 0, runs), 1);
  // Fewer rows and columns: no run of the first raster may survive into the second.
  pixRCharHandle_t kept, fresh;
  const pixRCharHandle_t second = rasterFromText({"..#", "#..", "..."}, blocks);
  EXPECT_EQ(labelComponents(*second.get(), kept, 0, runs), 2);
  EXPECT_EQ(labelComponents(*second.get(), fresh, 0), 2);
  EXPECT_EQ(labelText(kept), labelText(fresh));
  EXPECT_EQ(runs.size(), 3u);
}

TEST(RunLabels, ALabelRasterIsReusedOnlyWhenItIsItsOwn) {
  pixRCharHandle_t labels;
  labelComponents(*rasterFromText({"#.#", "#.#", "..."}, blocks).get(), labels, 0);
  // kept holds on to this raster, so its address cannot be given to a new one while the pointers
  // are compared.
  const PixRChar* first = labels.get();
  const pixRCharHandle_t kept = labels;
  // Shared with another owner: a new raster, the other keeps its labels.
  labelComponents(*rasterFromText({"...", "...", "..#"}, blocks).get(), labels, 0);
  EXPECT_NE(labels.get(), first);
  // Column 1 of the last row takes the label above it, 1. Columns 0 and 2 stay 0 although they
  // have labels above them: absorbing gaps leaves the first and the last column alone.
  EXPECT_EQ(labelText(kept), (std::vector<std::string>{"102", "112", "010"}));
  EXPECT_EQ(labelText(labels), (std::vector<std::string>{"000", "000", "001"}));
  // Its own and of the same size: cleared and written again.
  const PixRChar* own = labels.get();
  labelComponents(*rasterFromText({"##.", "...", "..."}, blocks).get(), labels, 0);
  EXPECT_EQ(labels.get(), own);
  EXPECT_EQ(labelText(labels), (std::vector<std::string>{"110", "010", "010"}));
}
