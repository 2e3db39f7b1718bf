/*
 * Tests the drawing of arcs and segments into rasters, the clipping of segments to raster codes
 * and the painting of loops by parity, on rasters small enough to spell out the result. The
 * drawing tests write one code into an unmarked raster and read it back as a set of pixels, so
 * they compare which pixels were hit, not in what order or how often. Segments pass through a
 * pixelFrame_t, which gives the pixel size and origin, while drawArc takes its centre and radius
 * in pixels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "quadSegm.h"
#include "rasterDrawing.h"
#include "rasterText.h"

using qvtest::pixelsOf;
using qvtest::rasterFromText;
using qvtest::textOfRaster;
using pixelSet = std::set<std::pair<int, int>>;

namespace {

pixRCharHandle_t blank(int rows, int columns) {
  return rasterFromText(std::vector<std::string>(rows, std::string(columns, '.')), {});
}

// The raster of 21 by 21 with its centre at 10 has room for radii up to 10. The centre is
// subtracted again, so the expected sets can be written and mirrored about (0, 0).
pixelSet arcPixels(double start, double sweep, double radius = 5) {
  pixRCharHandle_t raster = blank(21, 21);
  pixelWriter_t writer(raster, 7);
  drawArc(writer, {10, 10}, radius, start, sweep);
  pixelSet relative;
  for (auto [x, y] : pixelsOf(raster, 7)) relative.insert({x - 10, y - 10});
  return relative;
}

// The midpoint circle of radius 5: one octant (5,0) (5,1) (5,2) (4,3) (3,4), reflected.
pixelSet circleOfFive() {
  pixelSet all;
  const int octant[5][2] = {{5, 0}, {5, 1}, {5, 2}, {4, 3}, {3, 4}};
  for (const auto& p : octant)
    for (int sx : {-1, 1})
      for (int sy : {-1, 1}) {
        all.insert({sx * p[0], sy * p[1]});
        all.insert({sx * p[1], sy * p[0]});
      }
  return all;
}

twoDsegm_t circleArc(const vec2d_t& centre, double radius, double start, double sweep) {
  return twoDsegm_t(std::make_unique<quadSegmBody_t>(centre, radius, degreeAngle_t(start), sweep));
}

}  // namespace

TEST(DrawArc, FullCircleOfRadiusFive) {
  // (5, 0) reflects to 4 pixels, (5, 1) and (5, 2) to 8 each, and (4, 3) and (3, 4) to the same 8,
  // which makes 28.
  EXPECT_EQ(circleOfFive().size(), 28u);
  EXPECT_EQ(arcPixels(0, 360), circleOfFive());
  // The same pixels however the turn is given.
  EXPECT_EQ(arcPixels(360, -360), circleOfFive());
  EXPECT_EQ(arcPixels(200, 360), circleOfFive());
}

TEST(DrawArc, PiecesOfTheCircle) {
  const pixelSet quarter = {{5, 0}, {5, 1}, {5, 2}, {4, 3}, {3, 4}, {2, 5}, {1, 5}, {0, 5}};
  EXPECT_EQ(arcPixels(0, 90), quarter);
  EXPECT_EQ(arcPixels(90, -90), quarter);
  // The ends at -10 and 10 degrees lie at (4.92, -0.87) and (4.92, 0.87), nearest to the pixels
  // (5, -1) and (5, 1), so the arc has to pass through 0 degrees and not go the long way round.
  const pixelSet acrossZero = {{5, -1}, {5, 0}, {5, 1}};
  EXPECT_EQ(arcPixels(350, 20), acrossZero);
  EXPECT_EQ(arcPixels(370, -20), acrossZero);
  // A half turn: only the upper half (y >= 0 here) and the two ends.
  for (auto [x, y] : arcPixels(0, 180)) EXPECT_GE(y, 0);
  EXPECT_TRUE(arcPixels(0, 0).empty() || arcPixels(0, 0).size() <= 1);
}

TEST(DrawArc, PixelsLieOnTheCircle) {
  for (double radius : {1.0, 2.5, 7.0, 9.4}) {
    for (auto [x, y] : arcPixels(0, 360, radius))
      EXPECT_NEAR(std::hypot(x, y), radius, 0.75) << radius << " " << x << "," << y;
  }
}

TEST(DrawArc, RadiiThatAreNotNumbersDrawNothing) {
  for (double radius : {double(NAN), double(INFINITY), -3.0, 1e12}) EXPECT_TRUE(arcPixels(0, 360, radius).empty());
  EXPECT_TRUE(arcPixels(NAN, 90).empty());
}

TEST(DrawArc, TwoThreadsDrawTheSameAsOne) {
  const auto drawMany = [](pixRCharHandle_t& raster, int seed) {
    pixelWriter_t writer(raster, 9);
    for (int i = 0; i < 400; ++i) {
      // Radii run from 3 to 42 and centres from (60, 50) to (72, 60), so the pixels stay between 8
      // and 114, inside the raster of 121. The seed shifts the radius, which gives the two threads
      // different arcs at the same step.
      const double radius = 3 + (i * 7 + seed) % 40;
      drawArc(writer, {60 + i % 13, 60 - i % 11}, radius, (i * 37) % 360, ((i * 53) % 720) - 360);
    }
  };
  pixRCharHandle_t alone1 = blank(121, 121), alone2 = blank(121, 121);
  drawMany(alone1, 1);
  drawMany(alone2, 2);
  for (int round = 0; round < 5; ++round) {
    pixRCharHandle_t together1 = blank(121, 121), together2 = blank(121, 121);
    // The threads have a raster and a writer of their own, so a difference from the rasters drawn
    // alone points to state shared inside the drawing code. Both are joined before the rasters are
    // read.
    std::thread first([&] { drawMany(together1, 1); });
    std::thread second([&] { drawMany(together2, 2); });
    first.join();
    second.join();
    EXPECT_EQ(pixelsOf(together1, 9), pixelsOf(alone1, 9));
    EXPECT_EQ(pixelsOf(together2, 9), pixelsOf(alone2, 9));
  }
}

TEST(DrawSegment, LinesArcsAndChords) {
  const pixelFrame_t frame = {0.1, {0, 0}};
  {
    // (0.06, 0.06) mm is pixel 1.1; the line walks 4-connected.
    pixRCharHandle_t raster = blank(8, 8);
    pixelWriter_t writer(raster, 3);
    // In pixels the ends are (0.6, 0.6) and (4.6, 1.6), which round to (1, 1) and (5, 2).
    drawSegment(frame, twoDsegm_t::makeLine({0.06, 0.06}, {0.46, 0.16}), writer);
    EXPECT_EQ(pixelsOf(raster, 3), (pixelSet{{1, 1}, {2, 1}, {3, 1}, {3, 2}, {4, 2}, {5, 2}}));
  }
  {
    // An end left of the raster: nothing at all.
    pixRCharHandle_t raster = blank(8, 8);
    pixelWriter_t writer(raster, 3);
    drawSegment(frame, twoDsegm_t::makeLine({-0.1, 0.1}, {0.3, 0.1}), writer);
    // The end at -0.06 rounds to row -1, so the part of this line inside the raster is left out as
    // well.
    drawSegment(frame, twoDsegm_t::makeLine({0.3, 0.1}, {0.3, -0.06}), writer);
    EXPECT_TRUE(pixelsOf(raster, 3).empty());
    // Past the right edge only the pixels inside are written.
    drawSegment(frame, twoDsegm_t::makeLine({0.55, 0.3}, {1.5, 0.3}), writer);
    EXPECT_EQ(pixelsOf(raster, 3), (pixelSet{{6, 3}, {7, 3}}));
  }
  {
    // A circle of 0.5 mm is the radius-five circle around pixel 10.
    pixRCharHandle_t raster = blank(21, 21);
    pixelWriter_t writer(raster, 4);
    drawSegment(frame, circleArc({1.0, 1.0}, 0.5, 0, 360), writer);
    pixelSet relative;
    for (auto [x, y] : pixelsOf(raster, 4)) relative.insert({x - 10, y - 10});
    EXPECT_EQ(relative, circleOfFive());
    // A clockwise quarter from 90 to 0 degrees, and a begin angle below 0.
    pixRCharHandle_t quarter = blank(21, 21), same = blank(21, 21);
    pixelWriter_t quarterWriter(quarter, 4), sameWriter(same, 4);
    drawSegment(frame, circleArc({1.0, 1.0}, 0.5, 90, -90), quarterWriter);
    drawSegment(frame, circleArc({1.0, 1.0}, 0.5, -360, 90), sameWriter);
    EXPECT_EQ(pixelsOf(quarter, 4), pixelsOf(same, 4));
    // Two empty rasters would be equal too; the 8 pixels of a quarter rule that out.
    EXPECT_EQ(pixelsOf(quarter, 4).size(), 8u);
  }
  {
    // An ellipse arc is drawn by its chord.
    pixRCharHandle_t raster = blank(21, 21);
    pixelWriter_t writer(raster, 5);
    drawSegment(frame, twoDsegm_t(std::make_unique<quadSegmBody_t>(vec2d_t{1.0, 1.0}, vec2d_t{0.5, 0}, 0.5,
                                                                     degreeAngle_t(0.0), 180.0)),
                writer);
    // The chord runs from (1.5, 1.0) to (0.5, 1.0), which is columns 15 down to 5 on row 10, hence
    // 11 pixels.
    EXPECT_EQ(pixelsOf(raster, 5).size(), 11u);
    for (auto [x, y] : pixelsOf(raster, 5)) EXPECT_EQ(y, 10);
  }
}

TEST(ClipSegments, PiecesOverBothCodes) {
  // Identity frame: pixel (c, r) is the table point (c + 0.5, r + 0.5).
  const pixelFrame_t frame = {1.0, {0.5, 0.5}};
  // In row 1, a has its code at columns 2 to 5, 8 and 9, and b lacks its own at column 4, which
  // leaves the runs 2 to 3, 5 alone, and 8 to 9.
  const pixRCharHandle_t a = rasterFromText({"..........", "..6666..66", ".........."}, {{'6', 60}});
  const pixRCharHandle_t b = rasterFromText({"BBBBBBBBBB", "BBBB.BBBBB", "BBBBBBBBBB"}, {{'B', 150}});
  const auto clip = [&](const vec2d_t& from, const vec2d_t& to) {
    std::vector<twoDsegm_t> out;
    clipSegmentsToCodes(frame, {twoDsegm_t::makeLine(from, to)}, out, *a.get(), *b.get());
    std::vector<std::pair<vec2d_t, vec2d_t>> pieces;
    for (const twoDsegm_t& s : out) pieces.push_back({s.begPoint(), s.endPoint()});
    return pieces;
  };
  const auto pieces = clip({0, 1}, {9.9, 1});
  ASSERT_EQ(pieces.size(), 3u);
  const double expected[3][2] = {{2.5, 3.5}, {5.5, 5.5}, {8.5, 9.5}};
  // Pieces begin and end at pixel centres, so a run of one pixel such as column 5 becomes a piece
  // of no length from 5.5 to 5.5.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pieces[i].first.x, expected[i][0]);
    EXPECT_EQ(pieces[i].second.x, expected[i][1]);
    EXPECT_EQ(pieces[i].first.y, 1.5);
    EXPECT_EQ(pieces[i].second.y, 1.5);
  }
  // Backwards, the same pieces from the other end.
  const auto backwards = clip({9.9, 1}, {0, 1});
  ASSERT_EQ(backwards.size(), 3u);
  EXPECT_EQ(backwards[0].first.x, 9.5);
  EXPECT_EQ(backwards[0].second.x, 8.5);
  EXPECT_TRUE(clip({0, 0}, {9, 0}).empty());
  EXPECT_TRUE(clip({-9, -5}, {-1, -5}).empty());
  EXPECT_TRUE(clip({20, 1}, {30, 1}).empty());
  // Starting inside a run: the piece starts at the first pixel walked.
  const auto inside = clip({3, 1}, {3, 1});
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_EQ(inside[0].first.x, 3.5);
  EXPECT_EQ(inside[0].second.x, 3.5);
}

TEST(ScanFillLoops, PaintsByParity) {
  const pixelFrame_t frame = {1.0, {0.5, 0.5}};
  pixRCharHandle_t raster = rasterFromText(
      {"1111111", "1000001", "1011101", "101110X", "1011101", "1000001", "1111111"}, {{'1', 1}, {'X', 252}});
  const std::vector<twoDsegm_t> loop = {
      twoDsegm_t::makeLine({1, 1}, {1, 5}), twoDsegm_t::makeLine({1, 5}, {5, 5}),
      // Given downwards: the filler turns it round.
      twoDsegm_t::makeLine({5, 5}, {5, 1}), twoDsegm_t::makeLine({5, 1}, {1, 1})};
  scanFillLoops(frame, loop, raster);
  // In rows 1 to 5 the ones left of the loop turn to 60, those inside it to 250, and those right
  // of its last side keep their 1; zeros stay, and the 252 becomes 0. Rows 0 and 6 meet no side
  // and turn to 60 throughout.
  const std::vector<std::string> expected = {"ooooooo", "o.....1", "o.###.1", "o.###..",
                                             "o.###.1", "o.....1", "ooooooo"};
  EXPECT_EQ(textOfRaster(raster, {{0, '.'}, {1, '1'}, {60, 'o'}, {250, '#'}, {252, 'X'}}), expected);
}

TEST(ScanFillLoops, RowsWithoutCrossingsAndSpansPastTheEdge) {
  const pixelFrame_t frame = {1.0, {0.5, 0.5}};
  pixRCharHandle_t raster = rasterFromText({"11.1111", "1111111"}, {{'1', 1}});
  scanFillLoops(frame, {}, raster);
  EXPECT_EQ(textOfRaster(raster, {{0, '.'}, {60, 'o'}}), (std::vector<std::string>{"oo.oooo", "ooooooo"}));
  // A loop wider than the raster.
  pixRCharHandle_t wide = rasterFromText({"1111", "1111"}, {{'1', 1}});
  // The two upright sides suffice, as parity counts crossings of a row. They reach past both rows
  // and both edges, so the span from -5 to 20 has to be cut to columns 0 to 3.
  scanFillLoops(frame, {twoDsegm_t::makeLine({-5, -1}, {-5, 3}), twoDsegm_t::makeLine({20, 3}, {20, -1})}, wide);
  EXPECT_EQ(textOfRaster(wide, {{250, '#'}, {60, 'o'}}), (std::vector<std::string>{"####", "####"}));
}
