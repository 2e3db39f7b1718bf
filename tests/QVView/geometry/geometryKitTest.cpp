#include <gtest/gtest.h>

#include "geoPolygon.h"
#include "geoSegment2d.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

qvGeoFpoint2d pt(double x, double y) { return qvGeoFpoint2d::fromXY(x, y); }

qvGeoPolygon polygon(std::initializer_list<std::pair<double, double>> points) {
  qvGeoPolygon poly;
  for (const auto& [x, y] : points) poly.push_back(pt(x, y));
  return poly;
}

void expectPoint(const qvGeoFpoint2d& p, double x, double y, double tol = 1e-12) {
  EXPECT_NEAR(p.x, x, tol);
  EXPECT_NEAR(p.y, y, tol);
}

void expectPolygon(const qvGeoPolygon& poly,
                   std::initializer_list<std::pair<double, double>> points) {
  ASSERT_EQ(poly.size(), points.size());
  size_t i = 0;
  for (const auto& [x, y] : points) {
    EXPECT_EQ(poly[i].x, x) << "point " << i;
    EXPECT_EQ(poly[i].y, y) << "point " << i;
    ++i;
  }
}

struct countedAttachment : qvGeoPointAttachment {
  explicit countedAttachment(int& live) : live_(live) { ++live_; }
  ~countedAttachment() override { --live_; }
  int& live_;
};

}  // namespace

TEST(GeoPoint, DefaultIsUndefinedAndNearnessIsPerCoordinate) {
  const qvGeoFpoint2d p;
  EXPECT_EQ(p.x, 1e8);
  EXPECT_EQ(p.y, 1e8);
  EXPECT_TRUE(pt(1, 2).equals(pt(1 + 0.9e-7, 2 - 0.9e-7)));
  EXPECT_FALSE(pt(1, 2).equals(pt(1 + 2e-7, 2)));
  EXPECT_TRUE(qvGeoFpoint2d::pointsNear(pt(0, 0), pt(0.5, -0.5), 0.5));
  EXPECT_FALSE(pt(0, 0).isNear(pt(0.5, 0.6), 0.5));
  expectPoint(pt(1, 0).rotatedByAngle(90, false), 0, 1, 1e-15);
  expectPoint(pt(1, 0).rotatedByAngle(M_PI, true), -1, 0, 1e-15);
  expectPoint(pt(2, 1).rotated(1, 0), -1, 2);
}

TEST(GeoPoint, AttachmentIsOwnedAndNeverCopied) {
  int live = 0;
  {
    qvGeoFpoint2d p = pt(1, 2);
    p.attach(std::make_unique<countedAttachment>(live));
    EXPECT_EQ(live, 1);
    qvGeoFpoint2d copy(p);
    EXPECT_EQ(copy.attachment(), nullptr);
    qvGeoFpoint2d assigned;
    assigned.attach(std::make_unique<countedAttachment>(live));
    assigned.assign(p);
    EXPECT_EQ(live, 1);  // the target's own attachment went with the assignment
    EXPECT_EQ(assigned.attachment(), nullptr);
    qvGeoFpoint2d moved = pt(0, 0);
    moved.attach(std::make_unique<countedAttachment>(live));
    moved.translate(pt(1, 1));
    EXPECT_EQ(live, 1);
    expectPoint(moved, 1, 1);
  }
  EXPECT_EQ(live, 0);
}

TEST(GeoLine, NormalisationAndDistances) {
  const qvGeoLine2d l = qvGeoLine2d::throughPoints(pt(0, 0), pt(0, 5));
  EXPECT_TRUE(l.isValid());
  // The left of the upward direction, negative x, is positive.
  EXPECT_DOUBLE_EQ(l.signedDistance(pt(-3, 1)), 3);
  EXPECT_FALSE(l.isOnPositiveSide(pt(0, 7)));
  EXPECT_TRUE(l.isOnPositiveSide(pt(-1e-9, 7)));
  const qvGeoLine2d scaled(3, 4, 10);
  EXPECT_DOUBLE_EQ(scaled.a(), 0.6);
  EXPECT_DOUBLE_EQ(scaled.b(), 0.8);
  EXPECT_DOUBLE_EQ(scaled.c(), 2);

  qvGeoLine2d tiny(1e-7, 0, 4);
  EXPECT_FALSE(tiny.isValid());
  EXPECT_EQ(tiny.a(), 1e-7);  // numbers kept
  EXPECT_EQ(tiny.signedDistance(pt(0, 0)), 1e8);
  EXPECT_FALSE(tiny.isHorizontal(1));

  const qvGeoLine2d horizontal(0, 1, -2);
  EXPECT_TRUE(horizontal.isHorizontal(1e-6));
  EXPECT_EQ(horizontal.xAtY(5), 1e8);
  const qvGeoLine2d slanted = qvGeoLine2d::throughPoints(pt(0, 0), pt(1, 2));
  EXPECT_NEAR(slanted.xAtY(4), 2, 1e-15);
}

TEST(GeoLine, Intersections) {
  const qvGeoLine2d xIs1(1, 0, -1), yIs2(0, 1, -2);
  expectPoint(xIs1.intersection(yIs2, 1e-9), 1, 2);
  expectPoint(qvGeoLine2d::intersectLines(xIs1, yIs2), 1, 2);
  const qvGeoLine2d xIs3(1, 0, -3);
  expectPoint(xIs1.intersection(xIs3, 1e-9), 1e8, 1e8);
  EXPECT_FALSE(qvGeoLine2d::notParallel(xIs1, xIs3));
  expectPoint(qvGeoLine2d::intersectLines(xIs1, xIs3), 1e8, 1e8);
  // Nearly parallel: the fixed 1e-12 threshold decides.
  const qvGeoLine2d almost(1, 2e-12, -3), closer(1, 5e-13, -3);
  EXPECT_TRUE(qvGeoLine2d::notParallel(xIs1, almost));
  EXPECT_FALSE(qvGeoLine2d::notParallel(xIs1, closer));
  expectPoint(xIs1.intersection(almost, 1e-9), 1e8, 1e8);  // the caller's tolerance is larger
}

TEST(GeoSegment, CrossingTable) {
  struct Case {
    double a[4], b[4];
    bool crosses;
    double x, y;
  } cases[] = {
      {{0, 0, 2, 2}, {0, 2, 2, 0}, true, 1, 1},           // an X
      {{0, 0, 2, 0}, {0, 1, 2, 1}, false, 0, 0},          // parallel
      {{0, 0, 2, 0}, {1, 0, 3, 0}, false, 0, 0},          // overlapping on one line
      {{0, 0, 2, 0}, {1, 0, 1, 1}, true, 1, 0},           // touching end, other end positive
      {{0, 0, 2, 0}, {1, 0, 1, -1}, false, 0, 0},         // touching end, other end negative
      {{0, 0, 2, 0}, {3, -1, 3, 1}, false, 0, 0},         // the lines cross beyond the segment
      {{0, 0, 1, 1}, {0.5, 0.5, 0.5, 0.5}, false, 0, 0},  // a degenerate segment
  };
  for (const Case& c : cases) {
    const qvGeoFsegm2D s1(pt(c.a[0], c.a[1]), pt(c.a[2], c.a[3]));
    const qvGeoFsegm2D s2(pt(c.b[0], c.b[1]), pt(c.b[2], c.b[3]));
    qvGeoFpoint2d out = pt(-5, -5);
    EXPECT_EQ(s1.intersects(s2, out, 1e-6), c.crosses) << c.b[0] << "," << c.b[1];
    if (c.crosses)
      expectPoint(out, c.x, c.y);
    else
      expectPoint(out, -5, -5);  // not written
  }
  EXPECT_TRUE(qvGeoFsegm2D(pt(0, 0), pt(5e-8, 0)).isDegenerate());
  EXPECT_FALSE(qvGeoFsegm2D(pt(0, 0), pt(2e-7, 0)).isDegenerate());
  EXPECT_NEAR(qvGeoFsegm2D(pt(0, 0), pt(2, 0)).line().signedDistance(pt(1, 3)), 3, 1e-15);
}

TEST(GeoRect, SegmentCrossingTable) {
  const qvGeoFrect2d r(0, 0, 10, 4);
  struct Case {
    double p[2], q[2];
    int count;
    double first[2], second[2];
  } cases[] = {
      {{2, 1}, {8, 3}, 0, {}, {}},                 // both inside
      {{5, 2}, {15, 2}, 1, {10, 2}, {}},           // centre to beyond the right side
      {{15, 2}, {5, 2}, 1, {10, 2}, {}},           // the same from outside in
      {{5, 2}, {-5, 2}, 1, {0, 2}, {}},            // towards the left side
      {{5, 2}, {5, 9}, 1, {5, 4}, {}},             // vertical: the top side
      {{5, 2}, {5, -9}, 1, {5, 0}, {}},            // vertical: the bottom side
      {{5, 2}, {6, 12}, 1, {5.2, 4}, {}},          // steep: misses x = 10, meets y = 4
      {{6, 12}, {5, 2}, 1, {5.2, 4}, {}},          // the same with q inside
      {{-5, 2}, {15, 2}, 2, {0, 2}, {10, 2}},      // through, left to right
      {{15, 1}, {-5, 3}, 2, {10, 1.5}, {0, 2.5}},  // through, right to left
      {{5, -1}, {5, 5}, 2, {5, 0}, {5, 4}},        // through, upwards
      {{-1, -1}, {3, 7}, 2, {0, 1}, {1.5, 4}},     // in by the left, out by the top
      {{-5, 9}, {15, 9}, 0, {}, {}},               // misses above
      {{-5, -2}, {-1, 6}, 0, {}, {}},              // misses on the left
      {{-2, 2}, {2, 6}, 2, {0, 4}, {0, 4}},        // the corner (0, 4), met on two sides
      {{0, 2}, {10, 2}, 2, {0, 2}, {10, 2}},       // ends on the sides count as outside
  };
  for (const Case& c : cases) {
    qvGeoFpoint2d first = pt(-7, -7), second = pt(-7, -7);
    const int n = r.segmentCrossings(pt(c.p[0], c.p[1]), pt(c.q[0], c.q[1]), first, second);
    EXPECT_EQ(n, c.count) << c.p[0] << "," << c.p[1] << " " << c.q[0] << "," << c.q[1];
    if (n >= 1) expectPoint(first, c.first[0], c.first[1]);
    if (n == 2) expectPoint(second, c.second[0], c.second[1]);
    if (n == 0) expectPoint(first, -7, -7);
  }
  // Sides are tested only along an axis the segment spans by more than 0.25.
  const qvGeoFrect2d thin(0, 0, 0.1, 10);
  qvGeoFpoint2d a, b;
  EXPECT_EQ(thin.segmentCrossings(pt(-0.05, 5), pt(0.15, 5), a, b), 0);
  EXPECT_EQ(thin.segmentCrossings(pt(-0.1, 5), pt(0.2, 5), a, b), 2);
}

TEST(GeoPolygon, AreaThresholdAndNextIndex) {
  // Right triangles with legs 0.4 x 0.2 (area 0.04) and 0.5 x 0.2 (area 0.05).
  EXPECT_FALSE(polygon({{0, 0}, {0.4, 0}, {0, 0.2}}).hasArea());
  EXPECT_TRUE(polygon({{0, 0}, {0.5, 0}, {0, 0.2}}).hasArea());
  EXPECT_TRUE(polygon({{0, 0}, {0, 0.2}, {0.5, 0}}).hasArea());  // clockwise counts too
  EXPECT_FALSE(polygon({{0, 0}, {5, 0}}).hasArea());
  const qvGeoPolygon sq = polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  EXPECT_EQ(sq.nextIndex(3), 0u);
  EXPECT_EQ(sq.nextIndex(1), 2u);
  EXPECT_EQ(qvGeoPolygon().nextIndex(0), 0u);
  const qvGeoTemplatePoly<qvGeoFpoint2d>& base = sq;
  EXPECT_TRUE(base.hasArea());
  expectPolygon(sq.translated(pt(1, -1)), {{1, -1}, {2, -1}, {2, 0}, {1, 0}});
}

TEST(GeoPolygon, OwnsThePointsAttachments) {
  int live = 0;
  {
    qvGeoPolygon poly;
    for (int i = 0; i < 3; ++i) {
      poly.push_back(pt(i, i * i));
      poly.back().attach(std::make_unique<countedAttachment>(live));
    }
    // Growing the storage moves the points with what hangs on them.
    for (int i = 3; i < 100; ++i) poly.push_back(pt(i, 0));
    EXPECT_EQ(live, 3);
    for (int i = 0; i < 3; ++i) EXPECT_NE(poly[i].attachment(), nullptr) << i;
    // A translated polygon holds copies, which carry none.
    const qvGeoPolygon moved = poly.translated(pt(1, 1));
    EXPECT_EQ(moved[0].attachment(), nullptr);
    EXPECT_EQ(live, 3);
  }
  EXPECT_EQ(live, 0);  // destroyed with their points
}

TEST(GeoPolygon, RemoveCollinear) {
  qvGeoPolygon sq = polygon({{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}});
  EXPECT_TRUE(sq.removeCollinear(1e-6));
  expectPolygon(sq, {{0, 0}, {2, 0}, {2, 2}, {0, 2}});

  // The middle of the closing side: found when the last point is looked at.
  qvGeoPolygon closing = polygon({{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 1}});
  EXPECT_TRUE(closing.removeCollinear(1e-6));
  expectPolygon(closing, {{0, 0}, {2, 0}, {2, 2}, {0, 2}});

  // A run of collinear points after a later point: all removed while P stays.
  qvGeoPolygon run = polygon({{0, 0}, {3, 0}, {3, 1}, {3, 2}, {3, 3}, {0, 3}});
  EXPECT_TRUE(run.removeCollinear(1e-6));
  expectPolygon(run, {{0, 0}, {3, 0}, {3, 3}, {0, 3}});

  qvGeoPolygon flat = polygon({{0, 0}, {1, 0}, {2, 1e-9}});
  EXPECT_FALSE(flat.removeCollinear(1e-6));
  EXPECT_EQ(flat.size(), 2u);
  qvGeoPolygon two = polygon({{0, 0}, {1, 0}});
  EXPECT_FALSE(two.removeCollinear(1e-6));
  qvGeoPolygon tri = polygon({{0, 0}, {1, 0}, {0, 1}});
  EXPECT_TRUE(tri.removeCollinear(1e-6));
  EXPECT_EQ(tri.size(), 3u);
}

TEST(GeoPolygon, ConvexHullTable) {
  struct Case {
    std::initializer_list<std::pair<double, double>> in;
    std::initializer_list<std::pair<double, double>> hull;
  };
  const Case cases[] = {
      // Square corners plus centre: the corners, counter-clockwise from the first smallest x.
      {{{2, 2}, {0, 2}, {1, 1}, {0, 0}, {2, 0}}, {{0, 2}, {0, 0}, {2, 0}, {2, 2}}},
      // Collinear: only the two ends.
      {{{1, 1}, {0, 0}, {2, 2}}, {{0, 0}, {2, 2}}},
      {{{0, 0}, {1, 0}, {2, 0}, {3, 0}}, {{0, 0}, {3, 0}}},
      // Duplicates do not repeat on the hull.
      {{{0, 0}, {0, 0}, {4, 0}, {4, 0}, {0, 3}, {0, 3}, {1, 1}}, {{0, 0}, {4, 0}, {0, 3}}},
      // All points equal: one point.
      {{{1, 1}, {1, 1}, {1, 1}}, {{1, 1}}},
      // A hexagon-like set whose hull needs points beyond the four extremes.
      {{{0, 1}, {1, 0}, {3, 0}, {4, 1}, {3, 2}, {1, 2}, {2, 1}},
       {{0, 1}, {1, 0}, {3, 0}, {4, 1}, {3, 2}, {1, 2}}},
  };
  for (const Case& c : cases) {
    const qvGeoPolygon poly = polygon(c.in);
    for (bool copyFirst : {false, true}) {
      qvGeoPolygon hull;
      EXPECT_TRUE(poly.convexHull(hull, copyFirst));
      expectPolygon(hull, c.hull);
    }
  }
  qvGeoPolygon out = polygon({{9, 9}});
  EXPECT_FALSE(polygon({{0, 0}, {1, 1}}).convexHull(out, false));
  EXPECT_TRUE(polygon({{0, 0}, {1, 0}, {0, 1}}).convexHull(out, false));
  expectPolygon(out, {{9, 9}, {0, 0}, {1, 0}, {0, 1}});  // appended, not replaced
}

// The hull of the candidates alone is the hull of all the points, corner for corner: on a disc
// (points along its rim, many inside), on a square grid with whole sides of collinear points
// and repeated points, and on a sphere's outline.
TEST(GeoPolygon, HullOfTheBoundaryCandidatesIsTheHullOfAll) {
  const double pi = std::acos(-1.0);
  std::vector<std::vector<vec2d_t>> clouds(3);
  for (int i = 0; i < 20000; ++i) {
    const double r = 10 * std::sqrt((i * 7919 % 10007) / 10007.0), a = i * 2.399963;
    clouds[0].push_back({r * std::cos(a), r * std::sin(a)});
  }
  for (int i = 0; i <= 60; ++i) {
    for (int j = 0; j <= 60; ++j) clouds[1].push_back({i * 0.5 - 7, j * 0.5 + 3});
  }
  clouds[1].insert(clouds[1].end(), clouds[1].begin(), clouds[1].begin() + 100);
  for (int ring = 1; ring < 200; ++ring) {
    for (int s = 0; s < 300; ++s) {
      const double theta = pi * ring / 200, phi = 2 * pi * s / 300;
      clouds[2].push_back(
          {50 * std::sin(theta) * std::cos(phi), 50 * std::sin(theta) * std::sin(phi)});
    }
  }
  for (const std::vector<vec2d_t>& cloud : clouds) {
    qvGeoPolygon all;
    for (const vec2d_t& p : cloud) all.push_back(qvGeoFpoint2d::fromXY(p.x, p.y));
    const std::vector<size_t> kept = hullBoundaryCandidates(cloud);
    ASSERT_TRUE(std::is_sorted(kept.begin(), kept.end()));
    EXPECT_LT(kept.size(), cloud.size() / 4);
    qvGeoPolygon candidates;
    for (const size_t i : kept) {
      candidates.push_back(qvGeoFpoint2d::fromXY(cloud[i].x, cloud[i].y));
    }
    qvGeoPolygon expected, hull;
    ASSERT_TRUE(all.convexHull(expected, true));
    ASSERT_TRUE(candidates.convexHull(hull, true));
    ASSERT_EQ(hull.size(), expected.size());
    for (size_t i = 0; i < hull.size(); ++i) {
      EXPECT_EQ(hull[i].x, expected[i].x) << i;
      EXPECT_EQ(hull[i].y, expected[i].y) << i;
    }
  }
}
