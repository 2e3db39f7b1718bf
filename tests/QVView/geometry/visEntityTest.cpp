/*
 * Exercises what scene entities share: the box test with its tolerance, the selected and invalid
 * marks, the ordering of hits along a ray and the drawing of a footprint. A minimal entity
 * supplies just a box and a footprint, so expected values follow directly from the numbers in each
 * test. Drawing is checked without a real OpenGL context: a recorder is made current, and the
 * names and arguments of the calls it receives are compared. The last test covers a few vector and
 * matrix helpers.
 */
#include "visEntity.h"

#include "glRecorder.h"
#include "model3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

// An entity that is only a box and, when given, a footprint.
class boxEntity_t : public qvVisEntity {
 public:
  // The box is written straight into the base class, and since updateBounds() is empty here, it
  // stays as given when a footprint is set.
  explicit boxEntity_t(const vec3d_t& lo, const vec3d_t& hi) : qvVisEntity(0) {
    boundingBox_ = box3d_t::fromCorners(lo, hi);
  }
  void setFootprint(std::vector<vec2d_t> points) {
    // Clearing first makes a second call replace the footprint instead of extending it.
    footprint_.clear();
    for (const vec2d_t& p : points) footprint_.push_back(qvGeoFpoint2d::fromXY(p.x, p.y));
  }
  void updateBounds() override {}
  void translate(const vec3d_t&) override {}
  void draw(const entityDrawParams&) override {}
};

TEST(qvVisEntity, BoxesIntersectWithinTwoThousandthsApart) {
  struct row_t {
    vec3d_t lo;
    vec3d_t hi;
    bool intersects;
  };
  // Against the unit cube.
  const row_t rows[] = {
      {{1.0015, 0, 0}, {2, 1, 1}, true},    // 0.0015 apart in x
      {{1.0025, 0, 0}, {2, 1, 1}, false},   // 0.0025 apart
      {{0, 0, -2}, {1, 1, -0.0019}, true},  // below, within 0.002
      {{0.5, 0.5, 0.5}, {0.6, 0.6, 0.6}, true},
      {{0, 0, 1}, {1, 1, 2}, true},  // touching
      {{2, 2, 2}, {3, 3, 3}, false},
  };
  const boxEntity_t cube({0, 0, 0}, {1, 1, 1});
  // Each pair is tested both ways round, because the tolerance must not depend on which box asks.
  for (const row_t& r : rows) {
    const boxEntity_t other(r.lo, r.hi);
    EXPECT_EQ(cube.intersects(other), r.intersects) << r.lo.x << " " << r.lo.z;
    EXPECT_EQ(other.intersects(cube), r.intersects);
  }
  EXPECT_TRUE(cube.intersects(cube));
}

TEST(qvVisEntity, MarksAreIndependentBits) {
  boxEntity_t e({0, 0, 0}, {1, 1, 1});
  EXPECT_TRUE(e.isSelected());
  EXPECT_FALSE(e.isInvalid());
  e.setInvalid(true);
  // 5 is 4 + 1, one bit for each of the two marks. Clearing one must leave the other, and with
  // both cleared nothing else remains set.
  EXPECT_EQ(e.flags(), 5u);
  e.setInvalid(false);
  EXPECT_TRUE(e.isSelected());
  EXPECT_FALSE(e.isInvalid());
  e.deselect();
  EXPECT_EQ(e.flags(), 0u);
}

// The default distance of -1 means that the hit has none, as in a fresh qvHitInfo, so such hits
// are ordered by ray parameter.
std::unique_ptr<qvHitInfo> hit(double rayParameter, double distance = -1, bool secondary = false) {
  auto h = std::make_unique<qvHitInfo>();
  h->rayParameter = rayParameter;
  h->distance = distance;
  h->secondary = secondary;
  return h;
}

TEST(hitPrecedes, OrdersByDistanceAndMarkOrByRayParameter) {
  struct row_t {
    double rayA, distanceA;
    bool secondaryA;
    double rayB, distanceB;
    bool secondaryB;
    bool aFirst;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Distance and mark count only if both hits have a distance; otherwise the ray parameter
  // decides. Two hits without a usable parameter must give false, as a strict ordering may not
  // place equals before each other.
  const row_t rows[] = {
      {0.3, -1, false, 0.2, -1, false, false},  // by ray parameter
      {0.2, -1, false, 0.3, -1, false, true},
      {0.9, 2, true, 0.1, 5, false, false},  // the unmarked one first, though further
      {0.9, 5, false, 0.1, 2, true, true},
      {0.9, 2, false, 0.1, 5, false, true},     // both unmarked: the nearer
      {0.9, 2, true, 0.1, 5, true, true},       // both marked: the nearer
      {0.9, 2, false, 0.1, -1, false, false},   // one without distance: by ray parameter
      {nan, -1, false, 0.1, -1, false, false},  // no ray parameter sorts last
      {0.1, -1, false, nan, -1, false, true},
      {nan, -1, false, nan, -1, false, false},
  };
  for (const row_t& r : rows) {
    const auto a = hit(r.rayA, r.distanceA, r.secondaryA);
    const auto b = hit(r.rayB, r.distanceB, r.secondaryB);
    EXPECT_EQ(hitPrecedes(*a, *b), r.aFirst) << r.rayA << " " << r.distanceA << " " << r.rayB;
  }
}

TEST(hitPrecedes, FirstHitIsTheLeastAndKeepsOrderAmongEquals) {
  std::vector<std::unique_ptr<qvHitInfo>> hits;
  hits.push_back(hit(0.5));
  hits.push_back(hit(0.2));
  hits.back()->kind = 1;
  hits.push_back(hit(0.2));
  hits.back()->kind = 2;
  hits.push_back(hit(std::nan("")));
  // Two hits share the least parameter 0.2, and kind tells them apart: the one added earlier must
  // win. The result is an owning pointer, so the caller keeps the hit alive.
  const std::unique_ptr<qvHitInfo> first = firstHit(hits);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->kind, 1);
  std::vector<std::unique_ptr<qvHitInfo>> none;
  EXPECT_EQ(firstHit(none), nullptr);
}

TEST(qvHitInfo, StartsUnsetAndKnowsAModel) {
  const qvHitInfo fresh;
  EXPECT_EQ(fresh.kind, 0);
  EXPECT_EQ(fresh.rayParameter, 0.0);
  EXPECT_EQ(fresh.distance, -1.0);
  EXPECT_FALSE(fresh.secondary);
  EXPECT_EQ(fresh.asModel(), nullptr);
  qvModel3D model({triangle3d_t({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, true)}, 0);
  boxEntity_t box({0, 0, 0}, {1, 1, 1});
  qvHitInfo h;
  // The hit only borrows the entity: model and box are locals declared before h, so they outlive
  // it.
  h.entity = &model;
  EXPECT_EQ(h.asModel(), &model);
  h.entity = &box;
  EXPECT_EQ(h.asModel(), nullptr);
  EXPECT_EQ(qvBoundingBoxHitInfo().face, 0);
  EXPECT_TRUE(qvEdgeHitInfo().polyline.empty());
}

TEST(qvVisEntity, FootprintDrawsAnUprightPrism) {
  boxEntity_t e({0, 0, 1}, {2, 3, 4});
  e.setFootprint({{0, 0}, {2, 0}, {2, 3}});
  entityDrawParams params;
  params.showFootprints = true;
  params.colours[colourSelected][0] = 0.5f;
  qvtest::glRecorder gl;
  // Declared after the recorder, so it is destroyed first and the recorder is never current after
  // its own lifetime.
  qvgl::scopedCurrent current(gl);
  e.drawFootprint(params);
  // Three corners give 3 · 2 = 6 vertices for the upright edges. The outlines share one strip,
  // each repeating its first corner to close, which makes 2 · (3 + 1) = 8 vertices.
  const std::vector<std::string> expectedNames{
      "glColor4fv", "glDisable",  "glBegin",    "glVertex3d", "glVertex3d",
      "glVertex3d", "glVertex3d", "glVertex3d", "glVertex3d", "glEnd",
      "glBegin",    "glVertex3d", "glVertex3d", "glVertex3d", "glVertex3d",
      "glVertex3d", "glVertex3d", "glVertex3d", "glVertex3d", "glEnd"};
  EXPECT_EQ(gl.names(), expectedNames);
  // The entity starts out selected, so the selected colour is used. 0.5, 0.25 and 0.75 are exact
  // as float, which lets them be compared with the recorded doubles for equality.
  EXPECT_EQ(gl.calls[0].args[0], 0.5);
  EXPECT_EQ(gl.calls[1].args[0], qvgl::LIGHTING);
  EXPECT_EQ(gl.calls[2].args[0], qvgl::LINES);
  EXPECT_EQ(gl.calls[10].args[0], qvgl::LINE_STRIP);
  // Upright edges from bottom to top at each corner.
  EXPECT_EQ(gl.calls[3].args, (std::vector<double>{0, 0, 1}));
  EXPECT_EQ(gl.calls[4].args, (std::vector<double>{0, 0, 4}));
  // The bottom outline closes at the first corner before the top one starts.
  EXPECT_EQ(gl.calls[14].args, (std::vector<double>{0, 0, 1}));
  // The strip starts at call 11, so calls 11 to 14 are the bottom at z = 1 and 15 to 18 the top at
  // z = 4. Both heights come from the entity's box.
  EXPECT_EQ(gl.calls[15].args, (std::vector<double>{0, 0, 4}));
  EXPECT_EQ(gl.calls[18].args, (std::vector<double>{0, 0, 4}));

  // Invalid wins over selected; unselected takes the footprint colour.
  params.colours[colourInvalid][0] = 0.25f;
  params.colours[colourFootprint][0] = 0.75f;
  e.setInvalid(true);
  // Without clearing, index 0 would still be the colour call of the previous drawing.
  gl.calls.clear();
  e.drawFootprint(params);
  EXPECT_EQ(gl.calls[0].args[0], 0.25);
  e.setInvalid(false);
  e.deselect();
  gl.calls.clear();
  e.drawFootprint(params);
  EXPECT_EQ(gl.calls[0].args[0], 0.75);
}

TEST(qvVisEntity, NoFootprintOrSwitchOffDrawsNothing) {
  boxEntity_t e({0, 0, 0}, {1, 1, 1});
  entityDrawParams params;
  params.showFootprints = true;
  qvtest::glRecorder gl;
  qvgl::scopedCurrent current(gl);
  // The switch is on but there are no points; further down there are points but the switch is off.
  // Either condition alone must suppress every call, including the colour and lighting changes.
  e.drawFootprint(params);
  EXPECT_TRUE(gl.calls.empty());
  e.setFootprint({{0, 0}, {1, 0}, {1, 1}});
  params.showFootprints = false;
  e.drawFootprint(params);
  EXPECT_TRUE(gl.calls.empty());
}

TEST(vectorHelpers, DropAxisMultiplyAndRowProduct) {
  const vec3d_t v{1, 2, 3};
  EXPECT_EQ(v.dropAxis(0).x, 2);
  EXPECT_EQ(v.dropAxis(0).y, 3);
  EXPECT_EQ(v.dropAxis(1).x, 1);
  EXPECT_EQ(v.dropAxis(1).y, 3);
  EXPECT_EQ(v.dropAxis(2).y, 2);
  vec3d_t product;
  v.multiply({2, -1, 0.5}, product);
  EXPECT_TRUE(product.equals({2, -2, 1.5}));
  EXPECT_FALSE(product.equals({2, -2, 1.5000001}));
  // The literal stops after 14 decimals and is about 3e-15 below pi, which the tolerance of 1e-14
  // covers.
  EXPECT_NEAR(piConstant, 3.14159265358979, 1e-14);

  // A row (1, 2, 3, 4) times the matrix whose column c holds c + 1 in every row: each column
  // sums to (1 + 2 + 3 + 4) (c + 1).
  matrix4d_t m;
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) m.at(r, c) = c + 1;
  }
  matrix4d_t rows(0.0);
  for (int k = 0; k < 4; ++k) rows.at(0, k) = k + 1;
  // Source and destination are the same row, so all four inputs must be read before the first
  // write. Otherwise the 10 stored in column 0 would turn the next sum into (10 + 2 + 3 + 4) · 2 =
  // 38 instead of 20.
  m.multiplyVector(rows.m, rows.m);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(rows.at(0, c), 10.0 * (c + 1));
}

}  // namespace
