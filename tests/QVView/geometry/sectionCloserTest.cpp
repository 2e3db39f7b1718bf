/*
 * Joins loose section segments, given in any order and direction, into chains, splits these where
 * they pass a point twice, and fills the loops with cap triangles. Most tests go through run() and
 * read loops(); cutCapArea carries on through repairLoop to buildCapTriangles. The closer shuffles
 * segment ends with the qvplatform generator, so tests seed it first and repeat over several seeds
 * to show that the result does not hang on one order. The last tests check the point tree of end
 * records against known and brute-force answers.
 */
#include "pointTree.h"
#include "sectionCloser.h"

#include "randomGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using segmentList_t = std::vector<twoDsegm_t>;

// Each seed gives another shuffle of the ends, and in scrambledSides another order and direction
// of the sides.
constexpr uint32_t kSeeds[] = {1, 2, 3, 17, 99, 12345, 777777};

// Sides of a closed polygon, shuffled and some of them turned around.
segmentList_t scrambledSides(const std::vector<vec2d_t>& corners, uint32_t seed,
                             std::vector<bool>* turned = nullptr) {
  segmentList_t sides;
  // A generator of its own: building the input draws nothing from the qvplatform generator, and
  // the same seed gives the same sides again.
  std::mt19937 random(seed);
  for (std::size_t i = 0; i < corners.size(); ++i) {
    const vec2d_t& a = corners[i];
    // The modulus leads the last corner back to the first, which closes the polygon.
    const vec2d_t& b = corners[(i + 1) % corners.size()];
    const bool flip = random() % 2 == 1;
    if (turned != nullptr) turned->push_back(flip);
    sides.push_back(flip ? twoDsegm_t::makeLine(b, a) : twoDsegm_t::makeLine(a, b));
  }
  std::shuffle(sides.begin(), sides.end(), random);
  return sides;
}

// Shoelace sum over the sides, positive for a counter-clockwise loop. On the unit square only the
// sides from (1, 0) to (1, 1) and from (1, 1) to (0, 1) contribute, 1 each, so the area is 2 / 2 =
// 1. An open chain's missing side is not added.
double signedArea(const segmentChain_t& chain) {
  double s = 0;
  for (const twoDsegm_t& segment : chain) {
    const vec2d_t a = segment.begPoint();
    const vec2d_t b = segment.endPoint();
    s += a.x * b.y - a.y * b.x;
  }
  return s / 2;
}

// Looks at the inner joints only, so an empty chain or a single segment passes; whether the last
// end meets the first beginning is asked separately through isClosed.
bool headToTail(const segmentChain_t& chain) {
  for (std::size_t i = 1; i < chain.size(); ++i) {
    if (!chain[i].begPoint().equals(chain[i - 1].endPoint())) return false;
  }
  return true;
}

// Sums absolute areas, so triangles turned either way count in full, and overlapping ones count
// twice instead of cancelling out.
double capArea(const std::vector<capTriangle_t>& triangles) {
  double s = 0;
  for (const capTriangle_t& t : triangles) {
    const vec2d_t u = t[1] - t[0];
    const vec2d_t v = t[2] - t[0];
    s += std::fabs(u.x * v.y - u.y * v.x) / 2;
  }
  return s;
}

// Runs the closer and the cap builder as the plane cut does.
double cutCapArea(const segmentList_t& segments, double tolerance) {
  sectionCloser_t closer;
  closer.tolerance = tolerance;
  closer.run(segments, true);
  std::vector<segmentChain_t> polygons(closer.loops().size());
  for (std::size_t i = 0; i < closer.loops().size(); ++i)
    repairLoop(closer.loops()[i], polygons[i]);
  std::vector<capTriangle_t> triangles;
  // A result other than closed fails the calling test without stopping it; the area of whatever
  // triangles there are is still returned.
  EXPECT_EQ(buildCapTriangles(polygons, triangles), capResult_t::closed);
  return capArea(triangles);
}

const std::vector<vec2d_t> kUnitSquare{{0, 0}, {1, 0}, {1, 1}, {0, 1}};

TEST(sectionCloser, StartsEmptyWithItsTolerances) {
  sectionCloser_t closer;
  EXPECT_EQ(closer.tolerance, 0);
  // 2^-26 is about 1.5e-8 and exact in binary, so it can be compared without a margin.
  EXPECT_EQ(closer.exactTolerance, 0x1p-26);
  EXPECT_EQ(closer.simplifyTolerance, 1.0);
  closer.run({}, true);
  EXPECT_TRUE(closer.loops().empty());
  EXPECT_TRUE(closer.segments().empty());
  EXPECT_TRUE(closer.endpoints().empty());
}

TEST(sectionCloser, ShuffledSquareBecomesOneCounterClockwiseLoop) {
  for (const uint32_t seed : kSeeds) {
    qvplatform::randomSeed(seed);
    const segmentList_t input = scrambledSides(kUnitSquare, seed);
    sectionCloser_t closer;
    closer.run(input, true);
    ASSERT_EQ(closer.loops().size(), 1u) << seed;
    const segmentChain_t& loop = closer.loops()[0];
    ASSERT_EQ(loop.size(), 4u);
    EXPECT_TRUE(headToTail(loop));
    EXPECT_TRUE(sectionCloser_t::isClosed(loop));
    // Plus 1 and not minus 1: the loop must come out counter-clockwise whichever segment the walk
    // began with and whichever way that one pointed.
    EXPECT_DOUBLE_EQ(signedArea(loop), 1.0);
    // The input is left as it was: the closer works on clones.
    EXPECT_TRUE(input[0].begPoint().equals(scrambledSides(kUnitSquare, seed)[0].begPoint()));
    // A second run on the same closer starts from scratch.
    closer.run(input, false);
    EXPECT_EQ(closer.loops().size(), 1u);
    // Segments carried over from the first run would make this 8.
    EXPECT_EQ(closer.segments().size(), 4u);
  }
}

TEST(sectionCloser, SegmentsWithEndsThatAreNotNumbersAreLeftOut) {
  const double nan = std::nan("");
  const double inf = HUGE_VAL;
  for (const uint32_t seed : kSeeds) {
    qvplatform::randomSeed(seed);
    segmentList_t input = scrambledSides(kUnitSquare, seed);
    // One bad end is enough to leave out the whole segment. Were these kept, their good ends at
    // (0, 0) and (1, 1) would be third ends at corners of the square and could take a side's
    // partner.
    input.push_back(twoDsegm_t::makeLine({nan, 0}, {0, 0}));
    input.push_back(twoDsegm_t::makeLine({1, 1}, {inf, -inf}));
    input.push_back(twoDsegm_t::makeLine({nan, nan}, {nan, nan}));
    sectionCloser_t closer;
    closer.tolerance = 0.01;
    closer.run(input, true);
    EXPECT_EQ(closer.segments().size(), 4u) << seed;
    ASSERT_EQ(closer.loops().size(), 1u) << seed;
    EXPECT_TRUE(sectionCloser_t::isClosed(closer.loops()[0]));
    EXPECT_DOUBLE_EQ(signedArea(closer.loops()[0]), 1.0);
  }
}

TEST(sectionCloser, EndpointsAreShuffledAndNumbered) {
  qvplatform::randomSeed(5);
  sectionCloser_t closer;
  closer.indexEndpoints(scrambledSides(kUnitSquare, 5));
  ASSERT_EQ(closer.endpoints().size(), 8u);
  for (std::size_t i = 0; i < closer.endpoints().size(); ++i) {
    const auto& e = closer.endpoints()[i];
    EXPECT_EQ(e.index, static_cast<int32_t>(i));
    // The segment's links point into endpoints() itself, so the records must stay where they are
    // once the links are set.
    EXPECT_EQ(e.isBegin ? e.segment->beginEndpoint : e.segment->endEndpoint, &e);
    EXPECT_TRUE(
        e.point.equals(e.isBegin ? e.segment->holder.begPoint() : e.segment->holder.endPoint()));
  }
}

TEST(sectionCloser, GapWithinToleranceIsJoinedAtItsMidpoint) {
  // The corner (1, 1): one side ends at (1, 1), the next begins 0.05 away.
  for (const uint32_t seed : kSeeds) {
    qvplatform::randomSeed(seed);
    const segmentList_t input{
        twoDsegm_t::makeLine({0, 0}, {1, 0}), twoDsegm_t::makeLine({1, 0}, {1, 1}),
        twoDsegm_t::makeLine({1.05, 1}, {0, 1}), twoDsegm_t::makeLine({0, 1}, {0, 0})};
    sectionCloser_t closer;
    closer.tolerance = 0.1;
    closer.run(input, true);
    ASSERT_EQ(closer.loops().size(), 1u);
    const segmentChain_t& loop = closer.loops()[0];
    EXPECT_TRUE(sectionCloser_t::isClosed(loop));
    EXPECT_TRUE(headToTail(loop));
    // Both ends of the gap move to x = (1 + 1.05) / 2 = 1.025, so one end and one beginning are
    // counted there.
    int atMidpoint = 0;
    for (const twoDsegm_t& s : loop) {
      atMidpoint += s.endPoint().equals({1.025, 1}) ? 1 : 0;
      atMidpoint += s.begPoint().equals({1.025, 1}) ? 1 : 0;
    }
    EXPECT_EQ(atMidpoint, 2);
    EXPECT_GT(signedArea(loop), 0);

    // The gap of 0.05 is now too wide. The four segments still make one chain through their exact
    // corners, but its two outer ends stay apart.
    closer.tolerance = 0.01;
    closer.run(input, true);
    ASSERT_EQ(closer.loops().size(), 1u);
    EXPECT_FALSE(sectionCloser_t::isClosed(closer.loops()[0]));
    EXPECT_EQ(closer.loops()[0].size(), 4u);
  }
}

TEST(sectionCloser, ThreeEndsWithinToleranceJoinTwo) {
  std::vector<int> openCounts;
  for (const uint32_t seed : kSeeds) {
    qvplatform::randomSeed(seed);
    // The three near ends lie 0.02 or about 0.028 apart, all within 0.1, so any two of them are
    // close enough to pair.
    const segmentList_t input{twoDsegm_t::makeLine({-5, 0}, {0, 0}),
                              twoDsegm_t::makeLine({0.02, 0}, {5, 1}),
                              twoDsegm_t::makeLine({0, 0.02}, {0, 5})};
    sectionCloser_t closer;
    closer.tolerance = 0.1;
    closer.run(input, false);
    int paired = 0;
    int alone = 0;
    // An end without a partner is recorded as joined to itself, which is why equal indices mean
    // alone.
    for (const auto& j : closer.joins()) {
      (j.first.index == j.second.index ? alone : paired) += 1;
    }
    // Near the origin one pair forms and one end stays open; the far ends are all open.
    EXPECT_EQ(paired, 1);
    // Of the six ends the pair takes two; the three far ends and the one left over near the origin
    // remain.
    EXPECT_EQ(alone, 4);
    // The paired segments form one chain and the third segment is a chain by itself.
    EXPECT_EQ(closer.loops().size(), 2u);
  }
}

// The exact joins of ends taken in the order std::sort puts them in by their points, as
// unordered pairs of end numbers.
std::vector<std::pair<int32_t, int32_t>> exactJoinsInSortOrder(
    const std::vector<sectionCloser_t::endpointRecord>& ends, double exactTolerance) {
  std::vector<int32_t> order(ends.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = int32_t(k);
  // Equal points have no tie-break: their order is whatever std::sort makes of the starting order,
  // and the expected joins depend on it.
  std::sort(order.begin(), order.end(), [&](int32_t l, int32_t r) {
    const vec2d_t a = ends[std::size_t(l)].point, b = ends[std::size_t(r)].point;
    return a.x < b.x || (a.x == b.x && a.y < b.y);
  });
  std::vector<std::pair<int32_t, int32_t>> joins;
  // A join uses up both ends and skips two places; a refusal moves on by one, so the second end
  // may still join the third. Writing i + 1 < size() also keeps an empty list from wrapping round.
  for (std::size_t i = 0; i + 1 < order.size();) {
    const auto& e = ends[std::size_t(order[i])];
    const auto& f = ends[std::size_t(order[i + 1])];
    // Each axis is checked by itself with the bound included. The two ends of one segment are
    // never joined, which matters when the segment is shorter than the tolerance.
    if (std::fabs(e.point.x - f.point.x) <= exactTolerance && std::fabs(e.point.y - f.point.y) <= exactTolerance &&
        e.segment != f.segment) {
      joins.push_back(std::minmax(e.index, f.index));
      i += 2;
    } else {
      i += 1;
    }
  }
  std::sort(joins.begin(), joins.end());
  return joins;
}

TEST(sectionCloser, ExactJoinsAreThoseOfEndsInSortOrder) {
  // Points where two ends meet exactly, with a third end a hair before them or after them,
  // the two ends of a segment of no length with a third a hair after them, and pairs of ends
  // a hair apart. An end just before a pair, or after the ends of one segment, joins one of
  // them or the other as their order falls.
  enum kind_t { before, after, noLength, hairApart };
  const std::vector<std::vector<kind_t>> inputs{
      {before}, {after}, {noLength}, {hairApart}, {before, after, noLength, hairApart}};
  // A quarter of the default exactTolerance of 2^-26, so ends a hair apart count as meeting.
  constexpr double hair = 0x1p-28;
  for (const auto& kinds : inputs) {
    segmentList_t input;
    for (int g = 0; g < 60; ++g) {
      // Group g uses the x values g, g + 0.25 and g + 0.75, give or take a hair, so only ends of
      // the same group can come within the exact tolerance.
      const vec2d_t p{g * 1.0, 0.5 * g};
      const vec2d_t far{g * 1.0 + 0.25, 100.0 + g};
      const kind_t kind = kinds[std::size_t(g) % kinds.size()];
      if (kind == noLength) {
        input.push_back(twoDsegm_t::makeLine(p, p));
      } else {
        input.push_back(twoDsegm_t::makeLine(far, p));
        input.push_back(twoDsegm_t::makeLine(p, far + vec2d_t{0, 0.5}));
      }
      const vec2d_t third = far + vec2d_t{0.5, 0};
      switch (kind) {
        // Smaller in x, this end sorts ahead of the two at p and takes the first of them, leaving
        // the other alone.
        case before: input.push_back(twoDsegm_t::makeLine(p - vec2d_t{hair, 0}, third)); break;
        // Larger in y, this end sorts behind the two at p. After an ordinary pair it is left
        // alone; after a segment of no length, whose own ends refuse each other, it joins the
        // second of them.
        case after:
        case noLength: input.push_back(twoDsegm_t::makeLine(p + vec2d_t{0, hair}, third)); break;
        // This segment's own two ends are neighbours within tolerance and must still not be joined
        // to each other.
        case hairApart: input.push_back(twoDsegm_t::makeLine(third, third + vec2d_t{hair, hair})); break;
      }
    }
    for (const uint32_t seed : kSeeds) {
      qvplatform::randomSeed(seed);
      sectionCloser_t closer;
      closer.indexEndpoints(input);
      // Worked out between the two steps, from the ends as already shuffled and before
      // chainSegments does anything with them.
      const auto expected = exactJoinsInSortOrder(closer.endpoints(), closer.exactTolerance);
      closer.chainSegments();
      std::vector<std::pair<int32_t, int32_t>> joins;
      // The expected list holds no end joined to itself, so after chainSegments alone joins() may
      // hold only the exact pairs.
      for (const auto& j : closer.joins()) joins.push_back(std::minmax(j.first.index, j.second.index));
      std::sort(joins.begin(), joins.end());
      EXPECT_EQ(joins, expected) << kinds.size() << " " << kinds.front() << " " << seed;
    }
  }
}

TEST(sectionCloser, FigureEightIsSplitAtItsCrossing) {
  // Two lobes meeting at the origin, walked as one chain through it twice.
  const std::vector<vec2d_t> eight{{0, 0}, {2, -1}, {2, 1}, {0, 0}, {-2, -1}, {-2, 1}};
  for (const uint32_t seed : kSeeds) {
    qvplatform::randomSeed(seed);
    const segmentList_t input = scrambledSides(eight, seed);
    sectionCloser_t closer;
    closer.run(input, true);
    // Four ends meet at the origin. Paired within each lobe they give two loops at once; paired
    // across, they give one chain of six that has to be split. Both ways must end in two loops of
    // three.
    ASSERT_EQ(closer.loops().size(), 2u) << seed;
    for (const segmentChain_t& loop : closer.loops()) {
      EXPECT_EQ(loop.size(), 3u);
      EXPECT_TRUE(headToTail(loop));
      EXPECT_TRUE(sectionCloser_t::isClosed(loop));
    }
    // The lobes may come out in either orientation, but each covers area 2.
    EXPECT_DOUBLE_EQ(std::fabs(signedArea(closer.loops()[0])), 2.0);
    EXPECT_DOUBLE_EQ(std::fabs(signedArea(closer.loops()[1])), 2.0);
    EXPECT_NEAR(cutCapArea(input, 0.1), 4.0, 1e-12) << seed;
  }
}

TEST(sectionCloser, SegmentsHandedOverGiveTheLoopsOfCopiedOnes) {
  // A figure eight: four ends at its crossing, where the order of equal ends matters.
  const std::vector<vec2d_t> eight{{0, 0}, {2, -1}, {2, 1}, {0, 0}, {-2, -1}, {-2, 1}};
  for (const uint32_t seed : kSeeds) {
    const segmentList_t input = scrambledSides(eight, seed);
    qvplatform::randomSeed(seed);
    sectionCloser_t copied;
    copied.run(input, true);
    // The same seed again, so both closers shuffle alike; otherwise the ends at the crossing could
    // pair differently and the loops differ for that reason alone.
    qvplatform::randomSeed(seed);
    segmentList_t handed = input;
    sectionCloser_t moved;
    moved.run(std::move(handed), true);
    // Read after the move on purpose: run must have taken the segments over and left the list
    // empty.
    EXPECT_TRUE(handed.empty());
    ASSERT_EQ(moved.loops().size(), copied.loops().size()) << seed;
    for (size_t k = 0; k < moved.loops().size(); ++k) {
      ASSERT_EQ(moved.loops()[k].size(), copied.loops()[k].size());
      for (size_t i = 0; i < moved.loops()[k].size(); ++i) {
        EXPECT_TRUE(moved.loops()[k][i].begPoint().equals(copied.loops()[k][i].begPoint()));
        EXPECT_TRUE(moved.loops()[k][i].endPoint().equals(copied.loops()[k][i].endPoint()));
      }
    }
  }
}

TEST(sectionCloser, SplitTakesTheStretchBetweenTheRepeatedPointAsSecondLoop) {
  std::vector<segmentChain_t> chains;
  chains.push_back({twoDsegm_t::makeLine({0, 0}, {2, -1}), twoDsegm_t::makeLine({2, -1}, {2, 1}),
                    twoDsegm_t::makeLine({2, 1}, {0, 0}), twoDsegm_t::makeLine({0, 0}, {-2, 1}),
                    twoDsegm_t::makeLine({-2, 1}, {-2, -1}),
                    twoDsegm_t::makeLine({-2, -1}, {0, 0})});
  const std::vector<segmentChain_t> loops = sectionCloser_t::splitAtRepeats(std::move(chains));
  ASSERT_EQ(loops.size(), 2u);
  // Split at positions 0 and 3: the first part keeps what lies outside that stretch.
  ASSERT_EQ(loops[0].size(), 3u);
  // Nothing lies ahead of position 0, so the first part is made of segments 3 to 5 and begins with
  // the fourth segment of the chain.
  EXPECT_TRUE(loops[0][0].begPoint().equals({0, 0}));
  EXPECT_TRUE(loops[0][0].endPoint().equals({-2, 1}));
  ASSERT_EQ(loops[1].size(), 3u);
  EXPECT_TRUE(loops[1][0].begPoint().equals({0, 0}));
  EXPECT_TRUE(loops[1][0].endPoint().equals({2, -1}));
}

TEST(sectionCloser, ChainOfZeroAreaIsReversed) {
  qvplatform::randomSeed(1);
  sectionCloser_t closer;
  // With y = 0 throughout, each shoelace term is exactly 0, the case between the two orientations.
  closer.run({twoDsegm_t::makeLine({0, 0}, {1, 0}), twoDsegm_t::makeLine({1, 0}, {2, 0})}, true);
  ASSERT_EQ(closer.loops().size(), 1u);
  const segmentChain_t& chain = closer.loops()[0];
  ASSERT_EQ(chain.size(), 2u);
  // Reversing has to turn each segment round as well as their order, or the joints would no longer
  // meet.
  EXPECT_TRUE(headToTail(chain));
  // Walked from the first segment's open end, then turned round because s = 0.
  EXPECT_TRUE(chain[0].begPoint().equals({2, 0}));
  EXPECT_TRUE(chain[1].endPoint().equals({0, 0}));
}

TEST(sectionCloser, RingWithHoleIsCappedBetweenItsLoops) {
  std::vector<vec2d_t> inner{{1, 1}, {3, 1}, {3, 3}, {1, 3}};
  for (const uint32_t seed : kSeeds) {
    qvplatform::randomSeed(seed);
    segmentList_t input = scrambledSides({{0, 0}, {4, 0}, {4, 4}, {0, 4}}, seed);
    for (twoDsegm_t& s : scrambledSides(inner, seed + 1)) input.push_back(s);
    sectionCloser_t closer;
    closer.tolerance = 0.1;
    closer.run(input, true);
    ASSERT_EQ(closer.loops().size(), 2u);
    for (const auto& loop : closer.loops()) {
      EXPECT_TRUE(sectionCloser_t::isClosed(loop));
      // The hole's loop comes out counter-clockwise like the outer one, so orientation does not
      // tell the cap builder which of them is the hole.
      EXPECT_GT(signedArea(loop), 0);
    }
    // 4 x 4 less the 2 x 2 hole is 16 - 4 = 12; triangles laid over the hole would push the sum
    // above that.
    EXPECT_NEAR(cutCapArea(input, 0.1), 12.0, 1e-12) << seed;
  }
}

TEST(sectionCloser, CapsOfSquareWithGapsCoverTheSquare) {
  // Every corner is off by a little, in changing directions; joined at midpoints the section is
  // still the square up to those shifts.
  for (const uint32_t seed : kSeeds) {
    qvplatform::randomSeed(seed);
    // The gaps are 0.01, 0.02, 0.03 and 0.03, all within 0.1. Their midpoints lie at most 0.015
    // from the true corners, and the area comes to about 99.92.
    const segmentList_t input{
        twoDsegm_t::makeLine({0, 0.01}, {10, 0}), twoDsegm_t::makeLine({10, 0.02}, {10, 10}),
        twoDsegm_t::makeLine({9.97, 10}, {0, 10}), twoDsegm_t::makeLine({0, 10.03}, {0, 0})};
    EXPECT_NEAR(cutCapArea(input, 0.1), 100.0, 0.5) << seed;
    sectionCloser_t closer;
    closer.tolerance = 0.1;
    closer.run(input, true);
    ASSERT_EQ(closer.loops().size(), 1u);
    EXPECT_TRUE(sectionCloser_t::isClosed(closer.loops()[0]));
    EXPECT_NEAR(signedArea(closer.loops()[0]), 100.0, 0.5);
  }
}

TEST(sectionCloser, CapOfShuffledSquareHasItsArea) {
  for (const uint32_t seed : kSeeds) {
    qvplatform::randomSeed(seed);
    EXPECT_DOUBLE_EQ(cutCapArea(scrambledSides(kUnitSquare, seed), 0.1), 1.0);
  }
}

TEST(sectionCloser, AllHorizontalPolygonGivesNoCapAtAll) {
  std::vector<segmentChain_t> polygons{
      {twoDsegm_t::makeLine({0, 0}, {1, 0}), twoDsegm_t::makeLine({1, 0}, {1, 1}),
       twoDsegm_t::makeLine({1, 1}, {0, 0})},
      {twoDsegm_t::makeLine({5, 5}, {7, 5}), twoDsegm_t::makeLine({7, 5}, {5, 5})}};
  std::vector<capTriangle_t> triangles;
  EXPECT_EQ(buildCapTriangles(polygons, triangles), capResult_t::notClosed);
  // The first polygon is an ordinary triangle, but the second only runs to (7, 5) and back.
  // Failure on one polygon must leave no triangles from the others.
  EXPECT_TRUE(triangles.empty());
}

TEST(sectionCloser, RepairLoopTurnsATinyFoldForward) {
  const segmentChain_t loop{
      twoDsegm_t::makeLine({0, 0}, {1, 0}),     twoDsegm_t::makeLine({1, 0}, {0.995, 0}),
      twoDsegm_t::makeLine({0.995, 0}, {2, 0}), twoDsegm_t::makeLine({2, 0}, {2, 1}),
      twoDsegm_t::makeLine({2, 1}, {0, 1}),     twoDsegm_t::makeLine({0, 1}, {0, 0})};
  segmentChain_t polygon;
  repairLoop(loop, polygon);
  ASSERT_EQ(polygon.size(), 6u);
  // The fold ran 1, 0.995, 2 along the x axis. Swapping the two middle points gives 0.995, 1, 2,
  // so all three sides run forward and none is dropped.
  EXPECT_TRUE(polygon[0].endPoint().equals({0.995, 0}));
  EXPECT_TRUE(polygon[1].begPoint().equals({0.995, 0}));
  EXPECT_TRUE(polygon[1].endPoint().equals({1, 0}));
  EXPECT_TRUE(polygon[2].begPoint().equals({1, 0}));
  EXPECT_TRUE(polygon[2].endPoint().equals({2, 0}));
  EXPECT_TRUE(headToTail(polygon));
  // The loop itself is untouched.
  EXPECT_TRUE(loop[1].endPoint().equals({0.995, 0}));
  // A short segment that goes on in the same direction is left alone.
  const segmentChain_t straight{twoDsegm_t::makeLine({0, 0}, {1, 0}),
                                twoDsegm_t::makeLine({1, 0}, {1.005, 0}),
                                twoDsegm_t::makeLine({1.005, 0}, {0, 1})};
  repairLoop(straight, polygon);
  EXPECT_TRUE(polygon[1].begPoint().equals({1, 0}));
  EXPECT_TRUE(polygon[1].endPoint().equals({1.005, 0}));
}

using endTree_t =
    pointTree_t<sectionCloser_t::endpointRecord, &sectionCloser_t::endpointRecord::point>;

// The ends strictly closer than r to the query, as the closer looks for partners.
std::vector<sectionCloser_t::endpointRecord> endsNear(const endTree_t& tree, const vec2d_t& query,
                                                      double r) {
  std::vector<sectionCloser_t::endpointRecord> found;
  // The box reaches r * sqrt(2) from the query at its corners, so the callback narrows the hits to
  // the disc of radius r.
  tree.search(query - vec2d_t{r, r}, query + vec2d_t{r, r},
              [&](const sectionCloser_t::endpointRecord& e) {
                if ((e.point - query).lengthSquared() < r * r) found.push_back(e);
              });
  return found;
}

TEST(sectionCloser, TreeStartsANewBlockAtThe1025thEnd) {
  endTree_t tree;
  // Whole-number points lie at least 0.7 from (0.5, 0.5), so the search of radius 0.1 below can
  // find only the end added last.
  for (int i = 0; i < 1024; ++i) {
    tree.insert(
        {{static_cast<double>(i % 37), static_cast<double>(i / 37)}, nullptr, true, false, i});
  }
  EXPECT_EQ(tree.nodes().blockCount(), 1u);
  // Comparing this address after the next insert shows that growing adds a block without moving
  // existing nodes, so pointers to them stay valid.
  const auto* first = &tree.nodes()[0];
  tree.insert({{0.5, 0.5}, nullptr, true, false, 1024});
  EXPECT_EQ(tree.nodes().blockCount(), 2u);
  EXPECT_EQ(tree.nodes().size(), 1025u);
  EXPECT_EQ(&tree.nodes()[0], first);
  // Every node is still reachable from the root.
  const std::vector<sectionCloser_t::endpointRecord> found = endsNear(tree, {0.5, 0.5}, 0.1);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].index, 1024);
}

TEST(sectionCloser, TreeSearchFindsWhatABruteForceFinds) {
  std::mt19937 random(3);
  std::uniform_real_distribution<double> coordinate(0, 10);
  endTree_t tree;
  std::vector<vec2d_t> points;
  for (int i = 0; i < 3000; ++i) {
    points.push_back({coordinate(random), coordinate(random)});
    tree.insert({points.back(), nullptr, true, false, i});
  }
  for (int q = 0; q < 200; ++q) {
    const vec2d_t query{coordinate(random), coordinate(random)};
    // 3000 points on a 10 x 10 square are 30 per unit area, so a disc of radius 0.3 holds eight or
    // nine on average and a lost point is likely to show.
    const double r = 0.3;
    const std::vector<sectionCloser_t::endpointRecord> found = endsNear(tree, query, r);
    std::vector<int> got;
    for (const auto& f : found) got.push_back(f.index);
    std::vector<int> expected;
    for (int i = 0; i < static_cast<int>(points.size()); ++i) {
      // The same strict comparison as in endsNear, so a point right on the rim is judged alike on
      // both sides.
      if ((points[i] - query).lengthSquared() < r * r) expected.push_back(i);
    }
    // The tree reports hits in its own order, while the brute force already goes up by index.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
  }
}

}  // namespace
