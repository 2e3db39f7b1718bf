/*
 * Checks elliptic arcs given by a centre, a major axis, an axis ratio, a begin angle and a signed
 * sweep in degrees. A point at angle t is centre + major cos t + minor sin t, and many expected
 * values follow from that formula by hand. Others come from brute force: a fine polyline for the
 * length, 20000 parameter steps for line crossings, mapped samples for affine transforms. Text
 * records are checked in both directions, with write compared to stored files and read required
 * either to restore an arc or to fail and leave it as it was.
 */
#include <gtest/gtest.h>

#include "conic2d.h"
#include "quadSegm.h"
#include "testEnvironment.h"

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>

namespace {

constexpr double kPi = std::numbers::pi;

vec2d_t onCircle(double r, double degrees) {
  return {r * std::cos(degrees * kPi / 180), r * std::sin(degrees * kPi / 180)};
}

void expectNear(const vec2d_t& got, const vec2d_t& want, double tol = 1e-12) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
}

// Opened in binary mode so that line ends are not translated, since the text is compared byte for
// byte with what write produces.
std::string fileText(const std::string& name) {
  std::ifstream in(qvtest::dataFile(name), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Uses the stream's default precision of six significant digits, so two arcs with equal text may
// still differ further down.
std::string written(const twoDsegmBase_t& s) {
  std::ostringstream out;
  s.write(out);
  return out.str();
}

matrix3d_t affine(double a, double b, double c, double d, double tx, double ty) {
  matrix3d_t m(1.0);  // x' = a x + b y + tx, y' = c x + d y + ty
  m.at(0, 0) = a;
  m.at(0, 1) = b;
  m.at(1, 0) = c;
  m.at(1, 1) = d;
  m.at(0, 2) = tx;
  m.at(1, 2) = ty;
  return m;
}

// The value of a line at a point of the arc, for brute-force crossing counts.
double lineValue(const vec3d_t& l, const vec2d_t& p) { return l.x * p.x + l.y * p.y + l.z; }

}  // namespace

TEST(QuadSegment, CircleAccessors) {
  // A quarter of a circle of radius 2: the length is 2 * pi / 2 = pi.
  const quadSegmBody_t arc({0, 0}, 2, 0, 90);
  expectNear(arc.A(), {2, 0});
  expectNear(arc.B(), {0, 2});
  EXPECT_DOUBLE_EQ(arc.length(), kPi);
  EXPECT_DOUBLE_EQ(arc.radius(), 2);
  EXPECT_EQ(arc.endAngle().value(), 90);
  EXPECT_EQ(arc.begAngle().value(), 0);
  EXPECT_EQ(arc.lenDegrees(), 90);
  EXPECT_TRUE(arc.isCircle());
  EXPECT_TRUE(arc.isArc());
  EXPECT_FALSE(arc.isLine());
  // The centre starts at a wrong value, so the check below fails if the call does not write it.
  vec2d_t c{9, 9}, major, minor;
  arc.center(c);
  arc.majorAxis(major);
  arc.minorAxis(minor);
  expectNear(c, {0, 0});
  expectNear(major, {2, 0});
  expectNear(minor, {0, 2});

  // 170 + 20 = 190 degrees, which wraps to -170.
  EXPECT_EQ(quadSegmBody_t({0, 0}, 1, 170, 20).endAngle().value(), -170);
  EXPECT_TRUE(quadSegmBody_t({0, 0}, 1, degreeAngle_t::undefined(), 20).endAngle().isUndefined());

  // An ellipse: the radius is the geometric mean of the semi-axes.
  const quadSegmBody_t ellipse({1, 1}, {0, 4}, 0.25, 0, 90);
  EXPECT_FALSE(ellipse.isCircle());
  // The semi-axes are 4 and 0.25 * 4 = 1, and sqrt(4 * 1) = 2.
  EXPECT_DOUBLE_EQ(ellipse.radius(), 2);
  // The minor axis is the major axis turned a quarter to the left and scaled by the ratio: (0, 4)
  // becomes (-4, 0), then (-1, 0). Added to the centre (1, 1) this gives the point (0, 1) at 90
  // degrees.
  ellipse.minorAxis(minor);
  expectNear(minor, {-1, 0});
  expectNear(ellipse.B(), {0, 1});
}

TEST(QuadSegment, SampleCounts) {
  // Samples are the inner points only, the ends of the arc being left out: 0 to 90 by 30 gives 30
  // and 60, not 90. The arc from 170 over 30 degrees gives 180 and 190, the latter written as
  // -170, while 200 is its end.
  struct Case {
    double begin, sweep, step;
    std::vector<double> angles;
  } cases[] = {
      {0, 90, 30, {30, 60}},     {0, 90, 40, {40, 80}},        {0, -90, 30, {-30, -60}},
      {0, -90, -30, {-30, -60}},  // the step takes the sweep's sign
      {0, 90, -40, {40, 80}},    {170, 30, 10, {180, -170}},   {0, 0, 10, {}},
      {0, 10, 20, {}},           {0, 360, 90, {90, 180, -90}}, {10, 1e-15, 1, {}},
  };
  for (const Case& c : cases) {
    const quadSegmBody_t arc({1, 1}, 2, c.begin, c.sweep);
    const std::vector<vec2d_t> pts = arc.sample(c.step);
    ASSERT_EQ(pts.size(), c.angles.size()) << c.begin << " " << c.sweep << " " << c.step;
    for (size_t i = 0; i < pts.size(); ++i)
      expectNear(pts[i], vec2d_t{1, 1} + onCircle(2, c.angles[i]));
  }
  // A step of 0 samples as one degree would: the points 1 to 89.
  EXPECT_EQ(quadSegmBody_t({0, 0}, 1, 0, 90).sample(0).size(), 89u);
  // A sweep just short of a whole number of steps keeps its last point; within 2^-44 it drops.
  EXPECT_EQ(quadSegmBody_t({0, 0}, 1, 0, 90 - 1e-9).sample(30).size(), 2u);
  // Counted in steps, the sweep exceeds 3 by about 3.3e-11, well above 2^-44 or 5.7e-14, so the
  // point at 90 stays. On the next line the excess is about 3.3e-14 and the point is dropped.
  EXPECT_EQ(quadSegmBody_t({0, 0}, 1, 0, 90 + 1e-9).sample(30).size(), 3u);
  EXPECT_EQ(quadSegmBody_t({0, 0}, 1, 0, 90 + 1e-12).sample(30).size(), 2u);

  // The undefined begin angle puts every point at -180.
  for (const vec2d_t& p : quadSegmBody_t({0, 0}, 1, degreeAngle_t::undefined(), 90).sample(30))
    expectNear(p, {-1, 0});
}

TEST(QuadSegment, SampleNeverGrowsWithoutBound) {
  // Taken literally this asks for 1e9 / 1e-6 = 1e15 points. The result has to respect the limit
  // and yet use more than half of it.
  const quadSegmBody_t many({0, 0}, 1, 0, 1e9);
  const std::vector<vec2d_t> pts = many.sample(1e-6);
  EXPECT_LE(pts.size(), quadSegmBody_t::maxSamplePoints);
  EXPECT_GT(pts.size(), quadSegmBody_t::maxSamplePoints / 2);
  // A stride of 4099 spot-checks the long list instead of testing each point.
  for (size_t i = 0; i < pts.size(); i += 4099) EXPECT_NEAR(pts[i].lengthSquared(), 1, 1e-9);
  // An infinite or NaN sweep has no usable number of steps and gives no points at all.
  EXPECT_TRUE(quadSegmBody_t({0, 0}, 1, 0, INFINITY).sample(1).empty());
  EXPECT_TRUE(quadSegmBody_t({0, 0}, 1, 0, std::nan("")).sample(1).empty());
  // 90 / 1e-300 is 9e301, far beyond any integer type, so the count must be limited before it is
  // converted.
  EXPECT_LE(quadSegmBody_t({0, 0}, 1, 0, 90).sample(1e-300).size(),
            quadSegmBody_t::maxSamplePoints);
}

TEST(QuadSegment, ReverseAndParts) {
  const quadSegmBody_t arc({0, 0}, 1, 0, 90);
  quadSegmBody_t r = arc;
  r.reverse();
  EXPECT_EQ(r.begAngle().value(), 90);
  EXPECT_EQ(r.lenDegrees(), -90);
  expectNear(r.A(), arc.B());
  expectNear(r.B(), arc.A());
  // The two parts meet at the middle of the parameter: the tail covers 45 to 90, the head 0 to 45.
  const auto tail = arc.tailPart(0.5), head = arc.headPart(0.5);
  EXPECT_EQ(tail->begAngle().value(), 45);
  EXPECT_EQ(tail->lenDegrees(), 45);
  EXPECT_EQ(head->begAngle().value(), 0);
  EXPECT_EQ(head->lenDegrees(), 45);
  EXPECT_TRUE(quadSegmBody_t({0, 0}, 1, degreeAngle_t::undefined(), 90)
                  .tailPart(0.5)
                  ->begAngle()
                  .isUndefined());

  // Parts and clones of a circle put its major axis back on x.
  const quadSegmBody_t turned({0, 0}, {0, 2}, 1.0, 10, 90);
  const auto c = turned.clone();
  vec2d_t major;
  c->majorAxis(major);
  expectNear(major, {2, 0});
  // The old major axis pointed along y. Putting it back on x turns the frame by 90 degrees, so the
  // begin angle grows from 10 to 100 and the points stay where they were.
  EXPECT_EQ(c->begAngle().value(), 100);
  expectNear(c->A(), turned.A());

  quadSegmBody_t moved = arc;
  moved.translate({1, 2});
  // Scaling is about the origin, so the order counts: (1, 0) moves to (2, 2) and then to (4, 4).
  // Scaling first would have ended at (3, 2).
  moved.scale(2);
  expectNear(moved.A(), {4, 4});
  EXPECT_EQ(moved.lenDegrees(), 90);
}

TEST(QuadSegment, EllipticLengthIsTheTrueLength) {
  // Perimeter of the ellipse with semi-axes 2 and 1.
  const double perimeter = 9.688448220547675;
  const quadSegmBody_t full({3, -1}, {0, 2}, 0.5, 0, 360);
  EXPECT_NEAR(full.length(), perimeter, 1e-9);
  EXPECT_NEAR(quadSegmBody_t({0, 0}, {2, 0}, 0.5, 0, 90).length(), perimeter / 4, 1e-9);
  EXPECT_NEAR(quadSegmBody_t({0, 0}, {2, 0}, 0.5, 90, -90).length(), perimeter / 4, 1e-9);
  // Two full turns and a quarter: the length keeps growing past 360 degrees instead of wrapping.
  EXPECT_NEAR(quadSegmBody_t({0, 0}, {2, 0}, 0.5, 0, 2 * 360 + 90).length(), 2.25 * perimeter,
              1e-8);

  // An arc of no symmetry against the polyline of fine samples.
  const quadSegmBody_t arc({0, 0}, {3, 1}, 0.2, 20, -137);
  std::vector<vec2d_t> pts{arc.A()};
  // The samples leave out both ends of the arc, so these are added before and after to make the
  // polyline span all of it.
  for (const vec2d_t& p : arc.sample(0.01)) pts.push_back(p);
  pts.push_back(arc.B());
  double polyline = 0;
  for (size_t i = 1; i < pts.size(); ++i)
    polyline += std::sqrt((pts[i] - pts[i - 1]).lengthSquared());
  EXPECT_NEAR(arc.length(), polyline, 1e-6);
  EXPECT_GT(arc.length(), polyline);  // a chord is never longer than its arc
}

TEST(QuadSegment, HalfCircleCrossings) {
  const quadSegmBody_t half({0, 0}, 1, -90, 180);
  bool bn = true, en = true;
  double f1 = -1, f2 = -1;
  // The line x = 0 meets the half circle only at its two ends, and touching an end does not count
  // as a crossing.
  EXPECT_FALSE(half.crossesLine({1, 0, 0}, bn, en, &f1, &f2));
  EXPECT_FALSE(bn);
  EXPECT_FALSE(en);
  // x = 0.5 is met at -60 and 60 degrees. Fractions are measured along the sweep from -90: 30 /
  // 180 = 1/6 and 150 / 180 = 5/6. Both flags are true here, where the line's value is -0.5 at
  // either end of the arc.
  EXPECT_TRUE(half.crossesLine({1, 0, -0.5}, bn, en, &f1, &f2));
  EXPECT_TRUE(bn);
  EXPECT_TRUE(en);
  EXPECT_NEAR(f1, 1.0 / 6, 1e-12);
  EXPECT_NEAR(f2, 5.0 / 6, 1e-12);
  // The line far away: no crossing.
  EXPECT_FALSE(half.crossesLine({1, 0, -2}, bn, en, &f1, &f2));
  // One crossing: the second fraction is left alone.
  f2 = -7;
  // y = 0.5 is met at 30 degrees, and 120 / 180 = 2/3. The value is -1.5 where the arc begins and
  // 0.5 where it ends, which matches one flag being true and the other false.
  EXPECT_TRUE(half.crossesLine({0, 1, -0.5}, bn, en, &f1, &f2));
  EXPECT_TRUE(bn);
  EXPECT_FALSE(en);
  EXPECT_NEAR(f1, 2.0 / 3, 1e-12);
  EXPECT_EQ(f2, -7);
}

TEST(QuadSegment, CrossingsAgreeWithTheSampledArc) {
  const quadSegmBody_t arcs[] = {
      {{0, 0}, 1, -90, 180},
      {{0, 0}, 1, 30, -250},
      {{1, 2}, 3, 170, 100},
      {{0, 0}, {2, 1}, 0.5, 10, 300},
      {{-1, 0}, {0, 3}, 0.3, -120, -200},
      {{0, 0}, 2, 0, 360},
  };
  const vec3d_t lines[] = {{1, 0, -0.5}, {0, 1, 0.3},  {1, 1, -1},  {-1, 2, 0.7},
                           {3, -1, 2},   {0, -2, 1.5}, {1, 0, 0.2}, {-0.4, -1, 0.9}};
  for (const quadSegmBody_t& arc : arcs)
    for (const vec3d_t& l : lines) {
      // Sign changes along 20000 steps of the parameter.
      std::vector<double> found;
      // One step is 5e-5 of the arc, so a crossing found here lies well within the tolerance of
      // 1e-3 used for the fractions.
      const int steps = 20000;
      const double begin = arc.begAngle().value();
      double prev = lineValue(l, arc.A());
      for (int i = 1; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        const double angle = (begin + t * arc.lenDegrees()) * kPi / 180;
        vec2d_t c, major, minor;
        arc.center(c);
        arc.majorAxis(major);
        arc.minorAxis(minor);
        const vec2d_t p = c + major * std::cos(angle) + minor * std::sin(angle);
        const double v = lineValue(l, p);
        // A value of exactly 0 counts as not negative, so a sample that falls on the line is not
        // reported as two crossings.
        if ((v < 0) != (prev < 0)) found.push_back(t);
        prev = v;
      }
      bool bn, en;
      double f1 = -1, f2 = -1;
      const bool crosses = arc.crossesLine(l, bn, en, &f1, &f2);
      const std::string what = written(arc) + " line " + std::to_string(l.x) + " " +
                               std::to_string(l.y) + " " + std::to_string(l.z);
      ASSERT_EQ(crosses, !found.empty()) << what;
      if (found.empty()) continue;
      EXPECT_NEAR(f1, found[0], 1e-3) << what;
      // With a single crossing the second fraction is not written, so it is compared only when the
      // search found two.
      if (found.size() == 2) {
        EXPECT_NEAR(f2, found[1], 1e-3) << what;
      }
    }
}

TEST(QuadSegment, TransformOfTheSpecialCases) {
  // Scaling (2, 1) turns a circle into an ellipse twice as wide, starting at the image point.
  quadSegmBody_t wide({0, 0}, 3, 0, 90);
  wide.transform(transform2d_t(affine(2, 0, 0, 1, 0, 0)));
  vec2d_t major;
  wide.majorAxis(major);
  // The absolute value is taken because the major axis may point either way along x; the begin
  // angle makes up for it.
  EXPECT_NEAR(std::fabs(major.x), 6, 1e-12);
  EXPECT_NEAR(major.y, 0, 1e-12);
  // The semi-axes become 6 and 3, so the ratio is 3 / 6.
  EXPECT_NEAR(wide.ratio(), 0.5, 1e-15);
  expectNear(wide.A(), {6, 0});
  EXPECT_EQ(wide.lenDegrees(), 90);

  // Scaling (1, 2): the longer axis is the image of y; the begin point still lands on (1, 0).
  quadSegmBody_t tall({0, 0}, 1, 0, 90);
  // The ratio stays at most 1 if the longer axis is the major one. That axis now lies along y, so
  // the begin angle has to shift by a quarter turn for the arc to start at the same point.
  tall.transform(transform2d_t(affine(1, 0, 0, 2, 0, 0)));
  expectNear(tall.A(), {1, 0});
  expectNear(tall.B(), {0, 2});

  // A mirror reverses the sweep.
  quadSegmBody_t mirrored({0, 0}, 1, 0, 90);
  mirrored.transform(transform2d_t(affine(-1, 0, 0, 1, 0, 0)));
  EXPECT_EQ(mirrored.lenDegrees(), -90);
  expectNear(mirrored.A(), {-1, 0});
  expectNear(mirrored.B(), {0, 1});
  EXPECT_TRUE(mirrored.isCircle());

  // Turning and uniform scaling keep a circle a circle, radius scaled.
  const double c = 2 * std::cos(0.5), s = 2 * std::sin(0.5);
  // The matrix is a turn by 0.5 radians times 2, which doubles the radius from 2 to 4.
  quadSegmBody_t turned({1, -2}, 2, 30, -200);
  turned.transform(transform2d_t(affine(c, -s, s, c, 3, 0)));
  EXPECT_TRUE(turned.isCircle());
  EXPECT_NEAR(turned.radius(), 4, 1e-12);
}

TEST(QuadSegment, CirclesStayCirclesUnderManyTurnsAndUniformScales) {
  // Angles run through nearly a full turn, up to 6.26 radians, and scales from 0.25 to 4.24.
  // Rounding can make the two computed axes differ slightly, and the result must still count as a
  // circle.
  for (int i = 0; i < 400; ++i) {
    const double angle = 0.0157 * i, scale = 0.25 + 0.01 * i;
    const double c = scale * std::cos(angle), s = scale * std::sin(angle);
    // Begin angles go round in steps of ten degrees from -170 to 180, while the sweep grows from
    // 45 to 444, beyond a full turn.
    quadSegmBody_t circle({0.3 * i, -1.7}, 1 + 0.05 * i, 10.0 * (i % 36) - 170, 45 + i);
    circle.transform(transform2d_t(affine(c, -s, s, c, -2, 5)));
    ASSERT_TRUE(circle.isCircle()) << "turn " << angle << " scale " << scale;
    ASSERT_NEAR(circle.radius(), scale * (1 + 0.05 * i), 1e-9 * scale * (1 + 0.05 * i));
  }
}

TEST(QuadSegment, TransformMatchesTheTransformedPoints) {
  const double c30 = std::cos(kPi / 6), s30 = std::sin(kPi / 6);
  const matrix3d_t transforms[] = {
      affine(1, 0, 0, 1, 0, 0),                                    // identity
      affine(2.5 * c30, -2.5 * s30, 2.5 * s30, 2.5 * c30, 3, -4),  // uniform scale and turn
      affine(1, 0, 0, 2, 0, 0),                                    // non-uniform
      affine(3, 0, 0, 0.5, -1, 1),                                 //
      affine(-1, 0, 0, 1, 0, 0),                                   // mirrors
      affine(1, 0, 0, -1, 2, 0),                                   //
      affine(c30, s30, s30, -c30, 0, 0),                           // a mirror across a slanted line
      affine(1, 0.7, 0, 1, 0, 0),                                  // shear
      affine(-2, 1, 0.5, 1.5, 4, 4),                               // general, turning over
  };
  const quadSegmBody_t arcs[] = {
      {{0, 0}, 1, 0, 90},
      {{1, -2}, 2, 30, -200},
      {{0, 0}, {1, 2}, 0.4, -60, 150},
      {{2, 2}, {0, -3}, 0.7, 120, -300},
      {{0, 0}, {2, 0}, -0.5, 10, 80},  // a turned-over frame
  };
  for (const matrix3d_t& m : transforms)
    for (const quadSegmBody_t& arc : arcs) {
      quadSegmBody_t image = arc;
      const transform2d_t t(m);
      image.transform(t);
      const std::string what = written(arc) + " by " + std::to_string(m.m[0]) + " " +
                               std::to_string(m.m[1]) + " " + std::to_string(m.m[3]) + " " +
                               std::to_string(m.m[4]);
      SCOPED_TRACE(what);
      expectNear(image.A(), m.transformPoint2d(arc.A()), 1e-9);
      expectNear(image.B(), m.transformPoint2d(arc.B()), 1e-9);
      // An affine map takes centre + major cos t + minor sin t to the same form with mapped axes,
      // so equal angle steps stay equal. Sample i of the image is therefore the image of sample i,
      // and the lists can be compared by index.
      const std::vector<vec2d_t> before = arc.sample(10), after = image.sample(10);
      ASSERT_EQ(after.size(), before.size()) << what;
      for (size_t i = 0; i < before.size(); ++i)
        expectNear(after[i], m.transformPoint2d(before[i]), 1e-9);
      // Only the size of the sweep is kept; the mirrors in the list change its sign.
      EXPECT_NEAR(std::fabs(image.lenDegrees()), std::fabs(arc.lenDegrees()), 1e-12) << what;
    }
}

TEST(QuadSegment, ArcsUseTheTransformsOwnCachedAdjugate) {
  // The arc works on the caller's transform, so that its adjugate is computed once for all arcs.
  const transform2d_t t(affine(2, 0.5, -1, 1, 3, 4));
  EXPECT_FALSE(t.hasCachedAdjugate());
  quadSegmBody_t arc({0, 0}, 1, 0, 90);
  // The transform has to be used through the caller's object: had the arc worked on a copy, the
  // cache of t would still be empty afterwards.
  arc.transform(t);
  EXPECT_TRUE(t.hasCachedAdjugate());
}

TEST(QuadSegment, ProjectiveTransformKeepsTheEndsOnTheImage) {
  // The entries set below belong to the bottom row, since the matrix is stored column by column:
  // index 2 multiplies x and index 5 multiplies y in w.
  matrix3d_t m = affine(1.2, 0.1, -0.2, 0.9, 0.5, -0.3);
  m.m[2] = 0.05;  // w = 0.05 x - 0.03 y + 1: the arc stays on one side of the vanishing line
  m.m[5] = -0.03;
  const quadSegmBody_t arc({1, 1}, {2, 0.5}, 0.6, 20, 130);
  quadSegmBody_t image = arc;
  image.transform(transform2d_t(m));
  expectNear(image.A(), m.transformPoint2d(arc.A()), 1e-9);
  expectNear(image.B(), m.transformPoint2d(arc.B()), 1e-9);
  // Every sample of the image maps back onto the original ellipse.
  const matrix3d_t back = m.adjugate();
  vec2d_t c, major, minor;
  arc.center(c);
  arc.majorAxis(major);
  arc.minorAxis(minor);
  // Solves q = u major + v minor by Cramer's rule. On the ellipse u and v are the cosine and sine
  // of one angle, hence u * u + v * v = 1. A projective map does not keep angle steps equal, so
  // samples cannot be compared by index as in the affine test.
  const double det = major.x * minor.y - major.y * minor.x;
  for (const vec2d_t& p : image.sample(5)) {
    const vec2d_t q = back.transformPoint2d(p) - c;
    const double u = (q.x * minor.y - q.y * minor.x) / det;
    const double v = (major.x * q.y - major.y * q.x) / det;
    EXPECT_NEAR(u * u + v * v, 1, 1e-9);
  }
  // Transforming again by the inverse gives the arc back.
  quadSegmBody_t again = image;
  again.transform(transform2d_t(back));
  expectNear(again.A(), arc.A(), 1e-9);
  expectNear(again.B(), arc.B(), 1e-9);
}

TEST(Conic, HelpersOfTheTransform) {
  // x² + y² - 4 = 0, a circle of radius 2 about the origin, so (2, 0) lies on it.
  const conic2d_t circle{1, 1, 0, 0, 0, -4};
  EXPECT_EQ(circle.valueAt(2, 0), 0);
  EXPECT_EQ(circle.quadraticDeterminant(), 1);
  expectNear(circle.center(), {0, 0});
  // Moved to (3, -1): the centre follows.
  const conic2d_t moved = conic2d_t::throughHomography(affine(1, 0, 0, 1, 3, -1), circle);
  expectNear(moved.center(), {3, -1});
  // (5, -1) is the point (2, 0) of the circle after the shift by (3, -1).
  EXPECT_NEAR(moved.valueAt(5, -1), 0, 1e-12);
  // A parabola has no centre: the floored determinant puts it far away but finite.
  const conic2d_t parabola{0, 1, 0, -0.5, 0, 0};  // y² = x
  // The linear coefficients are stored halved, so -0.5 stands for the term -x. The quadratic
  // determinant is 0 here and is replaced by 2^-104, which gives x = 0.5 / 2^-104.
  const vec2d_t far = parabola.center();
  EXPECT_EQ(far.x, 0.5 * 0x1p104);
  EXPECT_EQ(far.y, 0);

  const transform2d_t axes = linearMapFromAxes({2, 0}, {0, 8});
  // The axes alone span an area of 16, so the matrix has been rescaled to determinant 1. A common
  // factor does not change where points land, as the next check shows.
  EXPECT_NEAR(axes.matrix().determinant(), 1, 1e-15);
  expectNear(axes.matrix().transformPoint2d({1, 1}), {2, 8});

  const vec2d_t p[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  const vec2d_t q[4] = {{1, 1}, {3, 1}, {1, 2}, {4, 3}};
  const transform2d_t h = homographyFromFourPairs(p, q);
  EXPECT_NEAR(h.matrix().determinant(), 1, 1e-14);
  for (int i = 0; i < 4; ++i) expectNear(h.matrix().transformPoint2d(p[i]), q[i], 1e-12);
  // Only the first three pairs are used. The fourth corner follows as q1 + q2 - q0 = (3, 1) + (1,
  // 2) - (1, 1) = (3, 2), not the (4, 3) given in q.
  const transform2d_t a = homographyFromPairs(p, q);
  EXPECT_NEAR(a.matrix().determinant(), 1, 1e-14);
  for (int i = 0; i < 3; ++i) expectNear(a.matrix().transformPoint2d(p[i]), q[i], 1e-12);
  expectNear(a.matrix().transformPoint2d({1, 1}), {3, 2}, 1e-12);  // the parallelogram corner
}

TEST(QuadSegment, WriteGoldenRecords) {
  EXPECT_EQ(written(quadSegmBody_t({1, 2}, 3, 0, 90)), fileText("arcCircleRecord.txt"));
  EXPECT_EQ(written(quadSegmBody_t({1, 2}, 3, degreeAngle_t::undefined(), 90)),
            fileText("arcUndefinedBeginRecord.txt"));
  std::ostringstream wide;
  // The width applies to the four coordinates of the centre and the major axis, but not to the
  // ratio and the angles. A stream drops its width after each number, so write has to set it again
  // for each of the four.
  wide.width(3);
  quadSegmBody_t({1, 2}, 3, 0, 90).write(wide);
  EXPECT_EQ(wide.str(), "Q   1   2   3   0 1 0 90");
}

TEST(QuadSegment, ReadRoundTrips) {
  // The reader starts after the leading "Q ".
  std::istringstream golden(fileText("arcCircleRecord.txt").substr(2));
  // Starts from unrelated values, so a field that read leaves out would show in the text.
  quadSegmBody_t arc({9, 9}, 9, 9, 9);
  arc.read(golden);
  EXPECT_FALSE(golden.fail());
  EXPECT_EQ(written(arc), fileText("arcCircleRecord.txt"));
  std::istringstream undefinedBegin(fileText("arcUndefinedBeginRecord.txt").substr(2));
  arc.read(undefinedBegin);
  EXPECT_TRUE(arc.begAngle().isUndefined());
  EXPECT_EQ(written(arc), fileText("arcUndefinedBeginRecord.txt"));

  // A circle whose major axis is not on x is normalised; homogeneous points are read.
  std::istringstream turned("2:4:2 0 3 1 -500 90");
  // 2:4:2 is the point (2 / 2, 4 / 2) = (1, 2). The major axis (0, 3) is turned back to (3, 0),
  // which adds 90 to the begin angle: -500 + 90 = -410, wrapped to -50.
  arc.read(turned);
  EXPECT_FALSE(turned.fail());
  EXPECT_EQ(written(arc), "Q 1 2 3 0 1 -50 90");

  const quadSegmBody_t ellipse({-1.25, 3}, {0.1, -2}, 0.375, -33.5, 271);
  std::ostringstream out;
  // 17 significant digits are enough to restore any double exactly; the default of six would lose
  // the end point checked below.
  out.precision(17);
  ellipse.write(out);
  std::istringstream in(out.str().substr(2));
  quadSegmBody_t back;
  back.read(in);
  EXPECT_EQ(written(back), written(ellipse));
  expectNear(back.B(), ellipse.B(), 1e-15);
}

TEST(QuadSegment, DamagedRecordsAreRefused) {
  for (const char* name :
       {"arcRecordOverflowingSweep.txt", "arcRecordCentreWithoutDirection.txt",
        "arcRecordTenTurns.txt", "arcRecordNanSweep.txt", "arcRecordOverflowingRatio.txt"}) {
    std::istringstream in(fileText(name));
    // The arc holds known values before reading. A refused record must set the stream's fail bit
    // and leave the arc untouched, so no half-read mixture of old and new fields remains.
    quadSegmBody_t arc({1, 2}, 3, 0, 90);
    arc.read(in);
    EXPECT_TRUE(in.fail()) << name;
    EXPECT_EQ(written(arc), "Q 1 2 3 0 1 0 90") << name;
  }
  // Records that end too early or hold something other than a number in a numeric field.
  for (const char* text : {"1 2 3 0 1", "1 2 3 0 1 0", "1 2 3 x 1 0 90", "1 2 3 0 1 # 90"}) {
    std::istringstream in(text);
    quadSegmBody_t arc({1, 2}, 3, 0, 90);
    arc.read(in);
    EXPECT_TRUE(in.fail()) << text;
    EXPECT_EQ(written(arc), "Q 1 2 3 0 1 0 90") << text;
  }
  // A few turns are still a path.
  std::istringstream fourTurns("0 0 1 0 1 0 -1440");
  quadSegmBody_t arc;
  arc.read(fourTurns);
  EXPECT_FALSE(fourTurns.fail());
  // Four turns backwards, 4 * 360 = 1440: the sweep is kept as given and not reduced to a single
  // turn.
  EXPECT_EQ(arc.lenDegrees(), -1440);
}
