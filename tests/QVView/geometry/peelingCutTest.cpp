#include "peelingCut.h"

#include "glRecorder.h"
#include "meshFixtures.h"
#include "model3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A stand-in for the container: its box and margin are all a fit reads.
class boxOnly_t : public qvVisEntity {
 public:
  boxOnly_t(const vec3d_t& lo, const vec3d_t& hi, double margin) : qvVisEntity(margin) {
    boundingBox_ = box3d_t::fromCorners(lo, hi);
  }
  void updateBounds() override {}
  void translate(const vec3d_t&) override {}
  void draw(const entityDrawParams&) override {}
};

void expectCutPoint(const vec3d_t& p, const vec3d_t& q, double tolerance = 1e-12) {
  EXPECT_NEAR(p.x, q.x, tolerance);
  EXPECT_NEAR(p.y, q.y, tolerance);
  EXPECT_NEAR(p.z, q.z, tolerance);
}

// The cut of the examples: 20 wide along x at y = 0, 10 high.
qvPeelingCut3D wall() { return qvPeelingCut3D({0, 0, 0}, {0, 0, 10}, {20, 0, 10}); }

TEST(qvPeelingCut3D, CornersAndBox) {
  const qvPeelingCut3D cut = wall();
  expectCutPoint(cut.corner(3), {20, 0, 0});
  expectCutPoint(cut.getBoundingBox().minCorner(), {0, 0, 0});
  expectCutPoint(cut.getBoundingBox().maxCorner(), {20, 0, 10});
  expectCutPoint(cut.grownBox().minCorner(), {-0.001, -0.001, -0.001});
  EXPECT_EQ(cut.margin(), 0.0);
  EXPECT_TRUE(cut.isSelected());
  EXPECT_TRUE(cut.footprint().empty());
  EXPECT_FALSE(cut.isDegenerate());
  EXPECT_TRUE(qvPeelingCut3D({0, 0, 0}, {1, 1, 1}, {1, 1, 1}).isDegenerate());
}

TEST(qvPeelingCut3D, FitByClippingToTheContainer) {
  qvPeelingCut3D cut = wall();
  const boxOnly_t container({5, -5, 0}, {15, 5, 8}, 0);
  EXPECT_TRUE(cut.fitToContainer(container, false));
  expectCutPoint(cut.corner(0), {5, 0, 0});
  expectCutPoint(cut.corner(1), {5, 0, 8});
  expectCutPoint(cut.corner(2), {15, 0, 8});
  // A cut that already fits stays as it is.
  EXPECT_TRUE(cut.fitToContainer(container, false));
  expectCutPoint(cut.corner(2), {15, 0, 8});
  // The margin widens the box in x and y only.
  qvPeelingCut3D wider = wall();
  EXPECT_TRUE(wider.fitToContainer(boxOnly_t({5, -5, 0}, {15, 5, 8}, 2), false));
  expectCutPoint(wider.corner(0), {3, 0, 0});
  expectCutPoint(wider.corner(2), {17, 0, 8});
  // Wholly outside: nothing is kept.
  qvPeelingCut3D away({0, 20, 0}, {0, 20, 10}, {20, 20, 10});
  EXPECT_FALSE(away.fitToContainer(container, false));
}

TEST(qvPeelingCut3D, FitByShiftingKeepsTheSize) {
  qvPeelingCut3D cut = wall();
  EXPECT_TRUE(cut.fitToContainer(boxOnly_t({5, -5, 0}, {15, 5, 8}, 0), true));
  expectCutPoint(cut.corner(0), {5, 0, -2});
  expectCutPoint(cut.corner(1), {5, 0, 8});
  expectCutPoint(cut.corner(2), {25, 0, 8});
  // No models: no limits.
  qvPeelingCut3D free = wall();
  EXPECT_TRUE(free.fitToContainer(boxOnly_t({0, 0, 0}, {0, 0, 0}, 0), true));
}

TEST(qvPeelingCut3D, UpsideDownCutIsTurnedUprightFirst) {
  qvPeelingCut3D cut({0, 0, 10}, {0, 0, 0}, {20, 0, 0});
  EXPECT_TRUE(cut.fitToContainer(boxOnly_t({-100, -100, -100}, {100, 100, 100}, 0), false));
  expectCutPoint(cut.corner(0), {0, 0, 0});
  expectCutPoint(cut.corner(1), {0, 0, 10});
  expectCutPoint(cut.corner(2), {20, 0, 10});
}

TEST(qvPeelingCut3D, CutsIntersectWhereTheirBaseLinesCrossInsideBothBoxes) {
  const qvPeelingCut3D across({10, -5, 0}, {10, -5, 10}, {10, 5, 10});
  EXPECT_TRUE(wall().intersects(across));
  EXPECT_TRUE(across.intersects(wall()));
  // The lines cross at x = 25, beyond this cut's end, though the boxes overlap.
  const qvPeelingCut3D slanted({15, -3, 0}, {15, -3, 10}, {19, -2.2, 10});
  EXPECT_FALSE(wall().intersects(slanted));
  // Parallel bases never cross.
  EXPECT_FALSE(
      wall().intersects(qvPeelingCut3D({0, 0.0005, 0}, {0, 0.0005, 10}, {20, 0.0005, 10})));
}

TEST(qvPeelingCut3D, CutAndModelIntersectWhereTheBaseMeetsTheFootprint) {
  qvModel3D cube(meshfix::box({8, -1, 0}, {10, 1, 2}), 0);
  cube.updateBounds();
  EXPECT_TRUE(wall().intersects(cube));
  EXPECT_TRUE(cube.intersects(wall()));
  // Beside the cube, within its grown box in y only by the base's end nudge: no crossing.
  qvPeelingCut3D beside({0, 1.0015, 0}, {0, 1.0015, 10}, {20, 1.0015, 10});
  EXPECT_FALSE(beside.intersects(cube));
  // Ending inside the footprint.
  qvPeelingCut3D into({0, 0, 0}, {0, 0, 10}, {9, 0, 10});
  EXPECT_TRUE(into.intersects(cube));
}

TEST(qvPeelingCut3D, DrawsAFaceAndAnOutline) {
  qvPeelingCut3D cut = wall();
  entityDrawParams params;
  params.colours[colourPeelingCut][3] = 0.5f;
  params.colours[colourSelectedPeelingCut][3] = 0.25f;
  params.colours[colourSelectedPeelingCutOutline][0] = 0.75f;
  qvtest::glRecorder gl;
  qvgl::scopedCurrent current(gl);
  cut.draw(params);
  const std::vector<std::string> names{"glBegin",    "glColor4fv", "glVertex3d", "glVertex3d",
                                       "glVertex3d", "glVertex3d", "glEnd",      "glColor4fv",
                                       "glBegin",    "glVertex3d", "glVertex3d", "glVertex3d",
                                       "glVertex3d", "glVertex3d", "glEnd"};
  EXPECT_EQ(gl.names(), names);
  EXPECT_EQ(gl.calls[0].args[0], qvgl::QUADS);
  EXPECT_EQ(gl.calls[1].args[3], 0.25);
  EXPECT_EQ(gl.calls[5].args, (std::vector<double>{20, 0, 0}));
  EXPECT_EQ(gl.calls[7].args[0], 0.75);
  EXPECT_EQ(gl.calls[8].args[0], qvgl::LINE_STRIP);
  EXPECT_EQ(gl.calls[13].args, (std::vector<double>{0, 0, 0}));
  cut.deselect();
  gl.calls.clear();
  cut.draw(params);
  EXPECT_EQ(gl.calls[1].args[3], 0.5);
  EXPECT_EQ(gl.calls[7].args, (std::vector<double>{0, 0, 0, 1}));
}

struct pickResult_t {
  bool hit = false;
  int edge = -1;
  bool secondary = false;
  double rayParameter = 0;
  double distance = 0;
  vec3d_t point;
};

pickResult_t pickCut(const qvPeelingCut3D& cut, const vec3d_t& w0, const vec3d_t& w1,
                     double tolerance = 0.5) {
  const box3d_t box = box3d_t::fromCorners({-50, -50, -5}, {50, 50, 15});
  const std::unique_ptr<qvHitInfo> h =
      cut.pick(w0, w1, ray3d_t::throughPoints(w0, w1), box, tolerance, pickCuts, nullptr);
  pickResult_t r;
  if (!h) return r;
  const auto* c = dynamic_cast<const qvPeelingCutHitInfo*>(h.get());
  EXPECT_NE(c, nullptr);
  EXPECT_EQ(h->kind, pickCuts);
  EXPECT_EQ(asPeelingCut(*h), &cut);
  return {true, c->edge, h->secondary, h->rayParameter, h->distance, h->point};
}

TEST(qvPeelingCut3D, PickTheFaceAndEachEdge) {
  const qvPeelingCut3D cut = wall();
  // Through the middle of the face, along y from -10 to 10: on the diagonal P0-P2, which is
  // inside the face like any other point.
  pickResult_t r = pickCut(cut, {10, -10, 5}, {10, 10, 5});
  ASSERT_TRUE(r.hit);
  EXPECT_EQ(r.edge, cutFace);
  EXPECT_EQ(r.distance, -1);  // only an edge hit has a distance
  EXPECT_NEAR(r.rayParameter, 0.5, 1e-12);
  expectCutPoint(r.point, {10, 0, 5});

  struct edgeCase_t {
    vec3d_t at;
    int edge;
  };
  const edgeCase_t edges[] = {{{10, 0, 9.8}, cutTopEdge},
                              {{10, 0, 0.3}, cutBottomEdge},
                              {{0.2, 0, 5}, cutStartEdge},
                              {{19.9, 0, 5}, cutFarEdge}};
  for (const edgeCase_t& e : edges) {
    r = pickCut(cut, e.at + vec3d_t{0, -10, 0}, e.at + vec3d_t{0, 10, 0});
    ASSERT_TRUE(r.hit) << e.edge;
    EXPECT_EQ(r.edge, e.edge);
    // The edge wins over the face at nearly the same depth.
    EXPECT_NEAR(r.rayParameter, 0.5 * qvPeelingCut3D::kEdgePreference, 1e-12);
    expectCutPoint(r.point, e.at);
    EXPECT_GT(r.distance, 0);
    EXPECT_LT(r.distance, 0.5);
  }
  // Near two edges at once, the nearer one is taken.
  r = pickCut(cut, {0.4, -10, 9.9}, {0.4, 10, 9.9});
  EXPECT_EQ(r.edge, cutTopEdge);
  r = pickCut(cut, {0.1, -10, 9.6}, {0.1, 10, 9.6});
  EXPECT_EQ(r.edge, cutStartEdge);
}

TEST(qvPeelingCut3D, PickJustAboveTheTopEdgeMisses) {
  EXPECT_FALSE(pickCut(wall(), {10, -10, 10.2}, {10, 10, 10.2}).hit);
  EXPECT_FALSE(pickCut(wall(), {30, -10, 5}, {30, 10, 5}).hit);
}

TEST(qvPeelingCut3D, PickSeenEdgeOn) {
  const qvPeelingCut3D cut = wall();
  // Looking straight down the start edge: the cut shows as a line.
  pickResult_t r = pickCut(cut, {0.1, 0, 20}, {0.1, 0, -20});
  ASSERT_TRUE(r.hit);
  EXPECT_EQ(r.edge, cutStartEdge);
  EXPECT_FALSE(r.secondary);
  expectCutPoint(r.point, {0, 0, 10});
  EXPECT_NEAR(r.rayParameter, 0.25 * qvPeelingCut3D::kEdgePreference, 1e-12);
  // Down the middle, away from both upright edges: the top edge, marked secondary.
  r = pickCut(cut, {10, 0.2, 20}, {10, 0.2, -20});
  ASSERT_TRUE(r.hit);
  EXPECT_EQ(r.edge, cutTopEdge);
  EXPECT_TRUE(r.secondary);
  expectCutPoint(r.point, {10, 0, 15}, 1e-9);
  // Too far to the side.
  EXPECT_FALSE(pickCut(cut, {10, 3, 20}, {10, 3, -20}).hit);
}

TEST(qvPeelingCut3D, ResizeModesNeedAParallelGrabbedCutAndAnEdge) {
  const qvPeelingCut3D cut({0, 0, 0}, {0, 0, 10}, {0, 20, 10});  // runs along y: x is shared
  const qvPeelingCut3D grabbed({5, 0, 0}, {5, 0, 10}, {5, 20, 10});
  const qvPeelingCut3D across = wall();
  const box3d_t box = box3d_t::fromCorners({-50, -50, 0}, {50, 50, 10});
  const vec3d_t w0{-10, 10, 9.9}, w1{10, 10, 9.9};
  const ray3d_t line = ray3d_t::throughPoints(w0, w1);
  const auto top = cut.pick(w0, w1, line, box, 0.5, pickCuts | pickSameX, &grabbed);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(dynamic_cast<const qvPeelingCutHitInfo&>(*top).edge, cutTopEdge);
  expectCutPoint(top->point, {0, 10, 10});
  EXPECT_EQ(cut.pick(w0, w1, line, box, 0.5, pickCuts | pickSameX, nullptr), nullptr);
  EXPECT_EQ(cut.pick(w0, w1, line, box, 0.5, pickCuts | pickSameX, &across), nullptr);
  EXPECT_EQ(cut.pick(w0, w1, line, box, 0.5, pickCuts | pickSameY, &grabbed), nullptr);
  // The face alone is no handle to resize by.
  EXPECT_EQ(cut.pick({-10, 10, 5}, {10, 10, 5}, ray3d_t::throughPoints({-10, 10, 5}, {10, 10, 5}),
                     box, 0.5, pickCuts | pickSameX, &grabbed),
            nullptr);
}

TEST(qvPeelingCut3D, MirrorScaleAndRotateMoveTheCornersAsTransforms) {
  qvPeelingCut3D cut = wall();
  cut.mirrorX(10);
  EXPECT_EQ(cut.corner(0).x, 20);
  EXPECT_EQ(cut.corner(1).x, 20);
  EXPECT_EQ(cut.corner(2).x, 0);

  qvPeelingCut3D scaled = wall();
  scaled.scaleAboutCentre({0.5, 1, 2});
  // About the box centre (10, 0, 5).
  expectCutPoint(scaled.corner(0), {5, 0, -5});
  expectCutPoint(scaled.corner(2), {15, 0, 15});

  qvPeelingCut3D turned = wall();
  turned.rotate({0, 0, 1}, 90, true, {});
  // A quarter turn about the vertical through (10, 0, 5): x - 10 becomes y.
  expectCutPoint(turned.corner(0), {10, -10, 0}, 1e-12);
  expectCutPoint(turned.corner(2), {10, 10, 10}, 1e-12);
  qvPeelingCut3D aboutOrigin = wall();
  aboutOrigin.rotate({0, 0, 1}, 180, false, {0, 0, 0});
  expectCutPoint(aboutOrigin.corner(2), {-20, 0, 10}, 1e-12);

  qvPeelingCut3D moved = wall();
  moved.translate({1, 2, 3});
  expectCutPoint(moved.corner(3), {21, 2, 3});
}

TEST(qvPeelingCut3D, FootprintAgainstRectangles) {
  const qvPeelingCut3D cut = wall();
  EXPECT_FALSE(cut.footprintIntersectsRect(qvGeoFrect2d(-1, -1, 21, 1)));  // holds the base
  EXPECT_TRUE(cut.footprintIntersectsRect(qvGeoFrect2d(5, -1, 8, 1)));     // crossed by it
  EXPECT_TRUE(cut.footprintIntersectsRect(qvGeoFrect2d(15, -1, 30, 1)));   // one end inside
  EXPECT_FALSE(cut.footprintIntersectsRect(qvGeoFrect2d(5, 2, 8, 4)));     // beside it
}

}  // namespace
