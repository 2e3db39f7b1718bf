/*
 * Exercises straight segments, the defaults of their base class, the reading of points from text
 * and the holder that owns a segment body. Much of it is driven by tables whose output variables
 * start at values the call should either replace or leave alone, so both writing and not writing
 * are checked. A minimal kind derived from the base shows the inherited behaviour that real kinds
 * override. Unsupported operations report through one static diagnostic that holds the latest
 * message, so it has to be read before another such call replaces it.
 */
#include <gtest/gtest.h>

#include "quadSegm.h"
#include "testEnvironment.h"
#include "twoDsegm.h"

#include <fstream>
#include <functional>
#include <locale>
#include <sstream>

namespace {

// A locale that writes numbers with a decimal comma and thousands groups.
struct commaPunct : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // The byte value 3 is a group size, and the last size repeats, so 1234567 is written as
  // 1.234.567.
  std::string do_grouping() const override { return "\3"; }
};

// A kind that supplies only what every kind must: all else is the base's.
class fixedPointKind : public twoDsegmBase_t {
 public:
  explicit fixedPointKind(const vec2d_t& p) : p_(p) {}
  // The output arguments are left unwritten, so a caller of this kind must not rely on them.
  bool crossesLine(const vec3d_t&, bool&, bool&, double*, double*) const override { return false; }
  std::unique_ptr<twoDsegmBase_t> clone() const override {
    return std::make_unique<fixedPointKind>(p_);
  }
  // The cut position is ignored, since both ends are the same point and a part equals the whole.
  std::unique_ptr<twoDsegmBase_t> headPart(double) const override { return clone(); }
  std::unique_ptr<twoDsegmBase_t> tailPart(double) const override { return clone(); }
  vec2d_t A() const override { return p_; }
  vec2d_t B() const override { return p_; }
  std::vector<vec2d_t> sample(double) const override { return {}; }

 private:
  vec2d_t p_;
};

std::string fileText(const std::string& name) {
  // Binary mode keeps line endings as they are, so the comparison is byte for byte. If the file
  // cannot be opened the result is an empty string, and the comparison with written text fails.
  std::ifstream in(qvtest::dataFile(name), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(LineSegment, CrossingTable) {
  // The line is a*x + b*y + c = 0 and the fraction runs from a to b. In the third row the ends
  // give 3 and -9, so the crossing is at 3 / (3 + 9) = 0.25. An end exactly on the line takes the
  // side of the other end, and touching does not count as crossing. With both ends on the line,
  // neither is negative.
  struct Case {
    vec2d_t a, b;
    vec3d_t line;
    bool crosses, beginNegative, endNegative;
    double fraction;
  } cases[] = {
      {{0, 0}, {2, 0}, {1, 0, -1}, true, true, false, 0.5},
      {{2, 0}, {0, 0}, {1, 0, -1}, true, false, true, 0.5},
      {{0, 0}, {4, 0}, {-3, 0, 3}, true, false, true, 0.25},    // unnormalised, turned round
      {{1, 0}, {2, 0}, {1, 0, -1}, false, false, false, -1},    // one end on the line
      {{0, 0}, {1, 0}, {1, 0, -1}, false, true, true, -1},      // touching from the negative side
      {{0, 5}, {0, -5}, {1, 0, 0}, false, false, false, -1},    // lying on the line
      {{0, 0}, {0, 3}, {1, 0, -1}, false, true, true, -1},      // parallel
      {{0, 0}, {3, 3}, {1, -1, 0.5}, false, false, false, -1},  // parallel, positive side
  };
  for (const Case& c : cases) {
    const lineSegmBody_t s(c.a, c.b);
    // Both flags start as the opposite of the expected value, so the call has to write them even
    // when there is no crossing.
    bool bn = !c.beginNegative, en = !c.endNegative;
    // The fraction starts at -1, the value listed in the rows without a crossing, which shows that
    // it is written only when the segment crosses.
    double f = -1, second = -7;
    EXPECT_EQ(s.crossesLine(c.line, bn, en, &f, &second), c.crosses)
        << c.a.x << "," << c.a.y << " " << c.b.x << "," << c.b.y;
    EXPECT_EQ(bn, c.beginNegative);
    EXPECT_EQ(en, c.endNegative);
    EXPECT_DOUBLE_EQ(f, c.fraction);
    EXPECT_EQ(second, -7);  // never written by a line
    bool b2, e2;
    // Both fraction pointers may be null; the answer must be the same without them.
    EXPECT_EQ(s.crossesLine(c.line, b2, e2, nullptr, nullptr), c.crosses);
  }
}

TEST(LineSegment, PartsMovesAndLength) {
  const lineSegmBody_t s({0, 0}, {4, 0});
  // A cut at 0.25 of a segment of length 4 falls at (1, 0), which ends the head and begins the
  // tail.
  const auto head = s.headPart(0.25), tail = s.tailPart(0.25);
  EXPECT_TRUE(head->A().equals({0, 0}));
  EXPECT_TRUE(head->B().equals({1, 0}));
  EXPECT_TRUE(tail->A().equals({1, 0}));
  EXPECT_TRUE(tail->B().equals({4, 0}));
  EXPECT_DOUBLE_EQ(lineSegmBody_t({1, 1}, {4, 5}).length(), 5);

  lineSegmBody_t m({1, 2}, {3, 4});
  m.translate({1, -1});
  EXPECT_TRUE(m.A().equals({2, 1}));
  // Scaling is about the origin and follows the shift: (3, 4) moves to (4, 3) and then doubles to
  // (8, 6).
  m.scale(2);
  EXPECT_TRUE(m.B().equals({8, 6}));
  m.reverse();
  EXPECT_TRUE(m.A().equals({8, 6}));
  EXPECT_TRUE(m.B().equals({4, 2}));
  m.setA({0, 0});
  m.setB({1, 1});
  EXPECT_TRUE(m.B().equals({1, 1}));

  // A projective transform divides by the weight.
  matrix3d_t p(1.0);
  p.m[6] = 1;    // x + 1
  p.m[2] = 0.5;  // w = 0.5 x + 1
  lineSegmBody_t t({2, 4}, {0, 0});
  // For (2, 4) the weight is 0.5 * 2 + 1 = 2, so (3, 4) becomes (1.5, 2). At the origin the weight
  // is 1 and only the shift remains.
  t.transform(transform2d_t(p));
  EXPECT_TRUE(t.A().equals({1.5, 2}));
  EXPECT_TRUE(t.B().equals({1, 0}));

  EXPECT_TRUE(s.sample(1).empty());
  EXPECT_TRUE(s.isLine());
  EXPECT_FALSE(s.isArc());
  EXPECT_FALSE(s.isCircle());
}

TEST(LineSegment, UnsupportedOperationsAnswerNeutrally) {
  const lineSegmBody_t s({0, 0}, {1, 0});
  EXPECT_EQ(s.radius(), 0);
  EXPECT_EQ(twoDsegmBase_t::lastDiagnostic(), "twoDsegmBase_t::radius");
  EXPECT_EQ(s.lenDegrees(), 0);
  EXPECT_EQ(twoDsegmBase_t::lastDiagnostic(), "twoDsegmBase_t::lenDegrees");
  EXPECT_TRUE(s.begAngle().isUndefined());
  EXPECT_TRUE(s.endAngle().isUndefined());
  EXPECT_EQ(twoDsegmBase_t::lastDiagnostic(), "twoDsegmBase_t::endAngle");
  // The output starts at a recognisable value, because the three calls below must leave it alone
  // while reporting themselves.
  vec2d_t out{7, 7};
  s.center(out);
  s.majorAxis(out);
  s.minorAxis(out);
  EXPECT_TRUE(out.equals({7, 7}));
  EXPECT_EQ(twoDsegmBase_t::lastDiagnostic(), "twoDsegmBase_t::minorAxis");
}

TEST(SegmentBase, UnsupportedOperationsNameThemselves) {
  fixedPointKind s({1, 2});
  vec2d_t out{7, 7};
  // The lambdas capture s and out by reference, so the checks after the loop see the combined
  // effect of every row. The setters report the plain names A and B, and an undefined angle has
  // the value -180.
  const struct {
    const char* text;
    std::function<void()> call;
  } cases[] = {
      {"twoDsegmBase_t::A",
       [&] {
         s.setA({5, 5});
       }},
      {"twoDsegmBase_t::B",
       [&] {
         s.setB({5, 5});
       }},
      {"twoDsegmBase_t::length", [&] { EXPECT_EQ(s.length(), 0); }},
      {"twoDsegmBase_t::center", [&] { s.center(out); }},
      {"twoDsegmBase_t::majorAxis", [&] { s.majorAxis(out); }},
      {"twoDsegmBase_t::minorAxis", [&] { s.minorAxis(out); }},
      {"twoDsegmBase_t::begAngle", [&] { EXPECT_TRUE(s.begAngle().isUndefined()); }},
      {"twoDsegmBase_t::endAngle", [&] { EXPECT_EQ(s.endAngle().value(), -180); }},
      {"twoDsegmBase_t::lenDegrees", [&] { EXPECT_EQ(s.lenDegrees(), 0); }},
      {"twoDsegmBase_t::radius", [&] { EXPECT_EQ(s.radius(), 0); }},
  };
  for (const auto& c : cases) {
    c.call();
    EXPECT_EQ(twoDsegmBase_t::lastDiagnostic(), c.text);
  }
  EXPECT_TRUE(out.equals({7, 7}));
  EXPECT_TRUE(s.A().equals({1, 2}));
  EXPECT_TRUE(s.B().equals({1, 2}));
}

TEST(SegmentBase, DefaultOperationsDoNothing) {
  fixedPointKind s({1, 2});
  EXPECT_FALSE(s.isLine());
  EXPECT_FALSE(s.isArc());
  EXPECT_FALSE(s.isCircle());
  matrix3d_t shift(1.0);
  // A real shift by 10 in x: had the base applied it, the point would have moved to (11, 2).
  shift.m[6] = 10;
  s.transform(transform2d_t(shift));
  s.scale(3);
  s.translate({4, 4});
  s.reverse();
  EXPECT_TRUE(s.A().equals({1, 2}));

  std::ostringstream out;
  // With a width pending, even an empty string would be padded to five spaces, so the empty result
  // shows that nothing at all was inserted.
  out.width(5);
  s.write(out);
  EXPECT_EQ(out.str(), "");
  std::istringstream in("3 4");
  s.read(in);
  // Position 0 shows that no character was consumed, not even one that was put back as a failure.
  EXPECT_EQ(in.tellg(), 0);
  EXPECT_TRUE(in.good());

  // An arc's end points follow its angles: setting them is the base's no-op.
  quadSegmBody_t arc({0, 0}, 1, 0, 90);
  arc.setA({5, 5});
  EXPECT_EQ(twoDsegmBase_t::lastDiagnostic(), "twoDsegmBase_t::A");
  arc.setB({5, 5});
  EXPECT_EQ(twoDsegmBase_t::lastDiagnostic(), "twoDsegmBase_t::B");
  // The arc runs from 0 to 90 degrees on the unit circle, so its ends stay at (1, 0) and (0, 1)
  // instead of moving to (5, 5).
  EXPECT_NEAR(arc.A().x, 1, 1e-15);
  EXPECT_NEAR(arc.B().y, 1, 1e-15);
}

TEST(LineSegment, WriteAppliesTheWidthToEachNumber) {
  std::ostringstream plain;
  lineSegmBody_t({1.5, -2}, {3, 4}).write(plain);
  EXPECT_EQ(plain.str(), fileText("lineSegmentRecord.txt"));

  std::ostringstream wide;
  wide << std::fixed;
  wide.precision(1);
  // A stream resets its width after each formatted number, so write has to set it again for all
  // four. The separating space is not padded: every number after the first takes one space plus
  // six columns.
  wide.width(6);
  lineSegmBody_t({1.5, -2}, {3, 4}).write(wide);
  EXPECT_EQ(wide.str(), "   1.5   -2.0    3.0    4.0");

  // The stream's own locale does not reach the text.
  std::ostringstream comma;
  // The locale takes ownership of the facet and deletes it, so the bare new needs no matching
  // delete.
  comma.imbue(std::locale(std::locale::classic(), new commaPunct));
  lineSegmBody_t({1234.5, 0}, {0, 0}).write(comma);
  EXPECT_EQ(comma.str(), "1234.5 0 0 0");
  comma << 1234.5;
  EXPECT_EQ(comma.str(), "1234.5 0 0 01.234,5");  // and it is given back afterwards
}

TEST(LineSegment, ReadRoundTrip) {
  std::istringstream in(fileText("lineSegmentRecord.txt"));
  // In this locale the point is a group separator, so "1.5" reads correctly only if the segment
  // sets the stream's locale aside while parsing.
  in.imbue(std::locale(std::locale::classic(), new commaPunct));
  lineSegmBody_t s;
  s.read(in);
  EXPECT_FALSE(in.fail());
  EXPECT_TRUE(s.A().equals({1.5, -2}));
  EXPECT_TRUE(s.B().equals({3, 4}));

  const lineSegmBody_t original({0.1, 1e-7}, {-123456.789, 2.0 / 3});
  std::ostringstream out;
  // Seventeen significant digits are enough to restore any IEEE double exactly; the default six
  // would lose part of -123456.789.
  out.precision(17);
  original.write(out);
  std::istringstream back(out.str());
  lineSegmBody_t copy;
  copy.read(back);
  EXPECT_TRUE(copy.A().equals(original.A()));
  EXPECT_TRUE(copy.B().equals(original.B()));
}

TEST(ReadPoint2d, FormsAndFailures) {
  // A weight of zero gives a point far away in the given direction, scaled so that the coordinate
  // of larger size becomes +L. Thus -4:2:0 is divided by -4 and gives (L, -L / 2).
  const double L = largeCoordinate;
  // Text is either a plain pair or x:y:w, which is divided by w, so 6:8:2 gives (3, 4). Blanks may
  // surround the colons, and trailing text is left unread.
  struct Case {
    const char* text;
    bool ok;
    vec2d_t point;
  } cases[] = {
      {"3 4", true, {3, 4}},       {"  3\n\t4 rest", true, {3, 4}}, {"6:8:2", true, {3, 4}},
      {"6 : 8 :2", true, {3, 4}},  {"1:1:0", true, {L, L}},         {"-4:2:0", true, {L, -L / 2}},
      {"1:3:0", true, {L / 3, L}}, {"6:8 2", false, {-1, -1}},  // the second colon is missing
      {"6:", false, {-1, -1}},     {"5", false, {-1, -1}},          {"x 4", false, {-1, -1}},
      {"", false, {-1, -1}},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.text);
    // A failed read must leave the point untouched, so the failing rows expect this starting
    // value.
    vec2d_t p{-1, -1};
    readPoint2d(in, p);
    EXPECT_EQ(!in.fail(), c.ok) << c.text;
    EXPECT_EQ(p.x, c.point.x) << c.text;
    EXPECT_EQ(p.y, c.point.y) << c.text;
  }
}

TEST(SegmentHolder, CopiesCloneTheBody) {
  twoDsegm_t first = twoDsegm_t::makeLine({0, 0}, {1, 1});
  EXPECT_TRUE(first.owns());
  twoDsegm_t copy(first);
  // Different body addresses matter because a shared body would make the translation below move
  // the original too.
  EXPECT_NE(copy.body(), first.body());
  copy->translate({5, 0});
  EXPECT_TRUE(first.begPoint().equals({0, 0}));
  EXPECT_TRUE(copy.begPoint().equals({5, 0}));
  EXPECT_TRUE(copy.endPoint().equals({6, 1}));

  twoDsegm_t assigned;
  assigned = copy;
  copy->translate({1, 0});
  EXPECT_TRUE(assigned.begPoint().equals({5, 0}));
  // Self-assignment must not release the body before cloning it, or the holder would end up empty
  // or dangling.
  assigned = assigned;
  EXPECT_TRUE(assigned.owns());

  const twoDsegm_t empty;
  EXPECT_FALSE(empty.owns());
  EXPECT_TRUE(empty.sample(1).empty());
  twoDsegm_t emptyCopy(empty);
  EXPECT_FALSE(emptyCopy.owns());
  // Cloning from an empty holder drops the body already held, rather than leaving the old segment
  // in place.
  assigned.cloneFrom(empty);
  EXPECT_FALSE(assigned.owns());

  // The vector copies the holder three times, so each element has its own body and reversing one
  // leaves its neighbours alone.
  std::vector<twoDsegm_t> list(3, first);
  list[1]->reverse();
  EXPECT_TRUE(list[0].begPoint().equals({0, 0}));
  EXPECT_TRUE(list[1].begPoint().equals({1, 1}));
}
