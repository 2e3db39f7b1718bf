/*
 * Checks a model from its making out of loose triangles through placing, chopping and picking to
 * drawing. Fixture solids go in scrambled or with holes, and the counts, shells and volume that
 * come out are compared with figures known beforehand. Code that draws random numbers is seeded
 * first, so a failing run can be repeated. Placement tests call updateBounds() before they rely on
 * the footprint. Drawing tests make a recorder the current OpenGL, draw, and then read back the
 * list of calls, following the culling and lighting state through it where that matters.
 */
#include "model3d.h"

#include "glRecorder.h"
#include "meshFixtures.h"

#include "randomGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace {

using meshfix::box;
using triangles_t = std::vector<triangle3d_t>;

// The fixtures are built once per seed, and each failure prints the seed it happened with.
constexpr uint32_t kSeeds[] = {1, 7, 2024};

// Compares exactly, with no tolerance, so it suits only points that were copied or computed by the
// same steps. A coordinate that is NaN makes the points differ, even from themselves.
bool samePoint(const vec3d_t& a, const vec3d_t& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Sums over the triangles as getTriangle() gives them. The volume is signed, so a shell that faces
// inward counts negative: a cube of 27 around a cavity of 1 gives 26.
double modelVolume(const qvModel3D& model) {
  triangles_t tris;
  for (size_t j = 0; j < model.getTriangleCount(); ++j) tris.push_back(model.getTriangle(j));
  return meshfix::volumeOf(tris);
}

// The triangles are the input, while faces, shells and volume describe the finished model. The two
// can differ: a cube that goes in with 11 triangles is expected to have 12 faces.
struct modelCase_t {
  std::string name;
  triangles_t triangles;
  size_t faces;
  size_t shells;
  double volume;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of modelCase_t.
void PrintTo(const modelCase_t& c, std::ostream* os) { *os << c.name; }

std::vector<modelCase_t> fixtureModels() {
  std::vector<modelCase_t> cases;
  cases.push_back({"cube", box({0, 0, 0}, {1, 1, 1}), 12, 1, 1});
  // Edges of 1 and 2 give 1 + 8 = 9, and two boxes of 12 triangles give 24 faces.
  cases.push_back({"twoDisjointCubes",
                   meshfix::concat(box({0, 0, 0}, {1, 1, 1}), box({3, 0, 0}, {5, 2, 2})), 24, 2,
                   9});
  // The inner cube is a cavity: it faces inward and takes its volume away.
  cases.push_back({"cubeInACube",
                   meshfix::concat(box({0, 0, 0}, {3, 3, 3}), box({1, 1, 1}, {2, 2, 2})), 24, 2,
                   26});
  // Two subdivisions of an icosahedron give 20 · 4 · 4 = 320 faces. The expected volume is taken
  // from the flat triangles, because the polyhedron holds less than the round sphere.
  const triangles_t ball = meshfix::icosphere(2, 5);
  cases.push_back({"icosphere", ball, 320, 1, meshfix::volumeOf(ball)});
  // Inner and outer wall and both rims hang together, so the tube is one shell although it has a
  // hole through it.
  const triangles_t pipe = meshfix::thickTube(16, 2, 3, {0, 1, 3});
  cases.push_back({"tube", pipe, pipe.size(), 1, meshfix::volumeOf(pipe)});
  // With one of the 12 triangles erased, the hole has three edges and a single new triangle fills
  // it, which brings the count back to 12 and the volume to 1.
  triangles_t missingTriangle = box({0, 0, 0}, {1, 1, 1});
  missingTriangle.erase(missingTriangle.begin() + 3);
  cases.push_back({"cubeMissingATriangle", missingTriangle, 12, 1, 1});
  // Leaving out a whole side takes two triangles and opens a square hole, so two new ones are
  // needed to get back to 12.
  cases.push_back({"cubeMissingAFace", box({0, 0, 0}, {1, 1, 1}, {5}), 12, 1, 1});
  return cases;
}

// Has no set-up of its own and only carries the parameter; what each run needs is built in the
// test body.
class modelCases : public ::testing::TestWithParam<modelCase_t> {};

// Counts, open edges and orientation are checked apart from the volume, since none of them alone
// would do: a closed and consistent shell can still be turned inside out.
TEST_P(modelCases, BecomeClosedOutwardModels) {
  const modelCase_t& c = GetParam();
  for (const uint32_t seed : kSeeds) {
    qvplatform::randomSeed(seed);
    // The scrambling works in place and the parameter is shared by all seeds, so each round starts
    // from a fresh copy.
    triangles_t scrambled = c.triangles;
    meshfix::scramble(scrambled);
    const qvModel3D model(scrambled, 0.5);
    const triangleMesh_t& mesh = model.geometry()->mesh();
    EXPECT_EQ(model.getTriangleCount(), c.faces) << seed;
    EXPECT_EQ(mesh.shellSeeds().size(), c.shells) << seed;
    // An edge with a triangle on one side only would be a border, so an empty list means that the
    // holes of the damaged cubes were filled.
    EXPECT_TRUE(mesh.borderEdges().empty()) << seed;
    EXPECT_TRUE(model.geometry()->borderLines().empty()) << seed;
    EXPECT_TRUE(meshfix::consistentlyOriented(mesh)) << seed;
    // With every shell consistent, only the right volume leaves no shell turned the wrong way.
    EXPECT_NEAR(modelVolume(model), c.volume, 1e-9 * c.volume) << seed;
    EXPECT_EQ(model.margin(), 0.5);
    EXPECT_TRUE(model.isSelected());
    EXPECT_FALSE(model.mirrored());
    // This holds for the cubes with holes too: mending a mesh does not raise the flag. It is set
    // through setSourceHadErrors().
    EXPECT_FALSE(model.sourceHadErrors());
    EXPECT_TRUE(model.name().empty());
  }
}

// The names become part of the test names, where GoogleTest takes only letters, digits and
// underscores, so a fixture name must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Fixtures, modelCases, ::testing::ValuesIn(fixtureModels()),
                         [](const auto& info) { return info.param.name; });

TEST(qvModel3D, SinglePrecisionTrianglesMakeTheModelTheirDoublesMake) {
  // A sphere with a hole and a loose triangle, its corners rounded to floats.
  triangles_t doubles = meshfix::icosphere(1, 2);
  // Dropping one triangle opens the sphere, and the one added at (5, 5, 5) shares no corner with
  // it, so both builds have something to repair.
  doubles.pop_back();
  doubles.push_back(meshfix::tri({5, 5, 5}, {6, 5, 5}, {5, 6.5, 5}));
  std::vector<floatTriangle_t> floats;
  // Rounds each corner to float and writes the rounded value back into the double. Both lists then
  // hold the very same numbers, which is what allows the exact comparisons below; unrounded
  // doubles would differ in their last digits.
  for (triangle3d_t& t : doubles) {
    floatTriangle_t& f = floats.emplace_back();
    for (int i = 0; i < 3; ++i) {
      const vec3d_t c = t.corner(i);
      // The nine floats are the corners one after another: corner 1 sits at indices 3, 4 and 5.
      f.c[3 * i] = float(c.x), f.c[3 * i + 1] = float(c.y), f.c[3 * i + 2] = float(c.z);
    }
    t.set(f.corner(0), f.corner(1), f.corner(2));
  }
  // Both models are built from the same seed, so the random numbers drawn on the way are the same.
  // Without the second call the two could come out in a different order.
  qvplatform::randomSeed(11);
  const qvModel3D fromDoubles(doubles, 0);
  qvplatform::randomSeed(11);
  const qvModel3D fromFloats(floats, 0);
  ASSERT_EQ(fromFloats.getTriangleCount(), fromDoubles.getTriangleCount());
  // Compares index by index, so the order of the triangles and of their corners has to agree and
  // not only the set of faces.
  for (size_t j = 0; j < fromDoubles.getTriangleCount(); ++j) {
    const triangle3d_t a = fromDoubles.getTriangle(j), b = fromFloats.getTriangle(j);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(samePoint(a.corner(i), b.corner(i))) << j;
  }
  const qvGeometry3D& g = *fromDoubles.geometry();
  const qvGeometry3D& h = *fromFloats.geometry();
  EXPECT_TRUE(g.drawPositions() == h.drawPositions());
  EXPECT_TRUE(g.drawNormals() == h.drawNormals());
  EXPECT_TRUE(g.stripCounts() == h.stripCounts());
  EXPECT_EQ(fromDoubles.getBoundingBox().sum.x, fromFloats.getBoundingBox().sum.x);
  EXPECT_EQ(fromDoubles.getBoundingBox().extent.z, fromFloats.getBoundingBox().extent.z);
}

// Walks the strips as OpenGL would and rebuilds the triangles from them, using the sphere's shape
// to tell which way is outward.
TEST(qvModel3D, StripsCoverEveryFaceWithItsOutwardNormal) {
  qvplatform::randomSeed(3);
  const qvModel3D model(meshfix::icosphere(1, 2), 0);
  const qvGeometry3D& g = *model.geometry();
  size_t triangles = 0;
  size_t all = 0;
  for (size_t s = 0; s < g.stripCount(); ++s) {
    const std::vector<vec3d_t> v = g.stripVertices(s);
    const std::vector<vec3d_t> n = g.stripNormals(s);
    ASSERT_EQ(v.size(), n.size());
    all += v.size();
    // From the third vertex on, each vertex completes a triangle with the two before it, so a
    // strip of n vertices stands for n - 2 triangles, the flat ones included.
    for (size_t k = 2; k < v.size(); ++k) {
      // A strip turns by repeating a vertex: such a triangle has no area and is no face.
      if (samePoint(v[k], v[k - 1]) || samePoint(v[k], v[k - 2]) || samePoint(v[k - 1], v[k - 2])) {
        continue;
      }
      // Only triangles with area get here, so the total can be held against the model's own count
      // at the end.
      ++triangles;
      // On a sphere about the origin, the outward normal of a flat face points the way of the
      // face's centre.
      const vec3d_t centre = (v[k - 2] + v[k - 1] + v[k]) / 3;
      EXPECT_GT(n[k].dot(centre), 0) << s << " " << k;
      // Drawn as normalized shorts: each component within half a step of the unit normal's.
      EXPECT_NEAR(n[k].lengthSquared(), 1, 1e-4);
    }
  }
  // Too few would mean that a face is not drawn, too many that one is drawn twice.
  EXPECT_EQ(triangles, model.getTriangleCount());
  // Three numbers per vertex. The count includes the vertices repeated to turn a strip, since they
  // are drawn too.
  EXPECT_EQ(g.drawPositions().size(), 3 * all);
  EXPECT_EQ(g.drawNormals().size(), 3 * all);
}

// The constructor alone provides the box, but the footprint stays empty until updateBounds() has
// run. A tolerance of 0 in EXPECT_NEAR demands equality.
TEST(qvModel3D, BoxHoldsTheRawBoundsAndTheFootprintComesWithUpdateBounds) {
  qvModel3D model({meshfix::tri({0, 0, 0}, {2, 0, 1}, {0, 3, 2})}, 0);
  EXPECT_TRUE(model.footprint().empty());
  EXPECT_NEAR(model.getBoundingBox().maxCorner().y, 3, 0);
  EXPECT_NEAR(model.getBoundingBox().maxCorner().z, 2, 0);
  model.updateBounds();
  // Seen from above the corners are (0, 0), (2, 0) and (0, 3), so their different heights do not
  // matter and the outline has three corners.
  EXPECT_EQ(model.footprint().size(), 3u);
  const vec3d_t lo = model.getBoundingBox().minCorner();
  const vec3d_t hi = model.getBoundingBox().maxCorner();
  EXPECT_EQ(lo.x, 0);
  EXPECT_EQ(lo.y, 0);
  EXPECT_EQ(lo.z, 0);
  EXPECT_EQ(hi.x, 2);
  EXPECT_EQ(hi.y, 3);
  EXPECT_EQ(hi.z, 2);
}

TEST(qvModel3D, CopiesShareTheGeometryAndKeepTheirOwnPlacement) {
  qvModel3D model(box({0, 0, 0}, {1, 1, 1}), 0);
  model.setName("part");
  model.setSourceHadErrors(true);
  model.updateBounds();
  const std::unique_ptr<qvModel3D> copy = model.clone();
  // Compares the pointers: the copy refers to the same geometry object and not to an equal one.
  EXPECT_EQ(copy->geometry(), model.geometry());
  EXPECT_EQ(copy->name(), "part");
  EXPECT_TRUE(copy->sourceHadErrors());
  copy->translate({5, 0, 0});
  EXPECT_EQ(model.getBoundingBox().minCorner().x, 0);
  EXPECT_EQ(copy->getBoundingBox().minCorner().x, 5);
  // Moving the copy takes its footprint along without another updateBounds(), and the original's
  // stays at 0.
  EXPECT_EQ(copy->footprint().boundingRect().xmin, 5);
  EXPECT_EQ(model.footprint().boundingRect().xmin, 0);
  EXPECT_EQ(copy->getWorldTriangles().size(), 12u);

  // Starts with a geometry and size of its own, so the checks show that assignment replaces both
  // the geometry and the placement.
  qvModel3D other(box({0, 0, 0}, {2, 2, 2}), 0);
  other = *copy;
  EXPECT_EQ(other.geometry(), model.geometry());
  EXPECT_EQ(other.getBoundingBox().minCorner().x, 5);
}

TEST(qvModel3D, MirroringTwiceRestoresThePlacementAndKeepsTheCentre) {
  qvModel3D model(box({1, 2, 3}, {4, 4, 4}), 0);
  model.updateBounds();
  // The box then spans x from 1.25 to 4.25, and its centre at 2.75 is neither the origin nor the
  // centre of the untouched geometry. A mirroring about either of those would move it.
  model.translate({0.25, 0, 0});
  const matrix4d_t before = model.placement().matrix();
  // The box keeps the sum of its two corners, so half of it is the centre: (1.25 + 4.25) / 2 =
  // 2.75.
  const vec3d_t centre = model.getBoundingBox().sum / 2;
  model.mirror();
  EXPECT_TRUE(model.mirrored());
  EXPECT_NEAR(model.getBoundingBox().sum.x / 2, centre.x, 1e-12);
  // The first matrix entry scales x. It must be exactly -1 here, while the translation may pick up
  // rounding and gets a tolerance below.
  EXPECT_NEAR(model.placement().matrix().m[0], -1, 0);
  model.mirror();
  EXPECT_FALSE(model.mirrored());
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(model.placement().matrix().m[i], before.m[i], 1e-12);
}

TEST(qvModel3D, ScaleAboutTheCentre) {
  qvModel3D model(box({0, 0, 0}, {2, 2, 2}), 0);
  model.updateBounds();
  // Scaling by one must leave no trace, not even rounding, so the box and the matrix are compared
  // exactly.
  model.scale({1, 1, 1});
  EXPECT_EQ(model.getBoundingBox().minCorner().x, 0);
  EXPECT_EQ(model.getBoundingBox().maxCorner().z, 2);
  // The indices divisible by 5 are 0, 5, 10 and 15, the diagonal of a 4 × 4 matrix.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(model.placement().matrix().m[i], i % 5 == 0 ? 1 : 0);
  // About the centre (1, 1, 1) the half-widths of 1 become 2, 1 and 0.5, so x runs from -1 to 3
  // and z from 0.5 to 1.5. The volume stays 8 · 2 · 1 · 0.5 = 8.
  model.scale({2, 1, 0.5});
  const vec3d_t lo = model.getBoundingBox().minCorner();
  const vec3d_t hi = model.getBoundingBox().maxCorner();
  EXPECT_NEAR(lo.x, -1, 1e-12);
  EXPECT_NEAR(hi.x, 3, 1e-12);
  EXPECT_NEAR(lo.y, 0, 1e-12);
  EXPECT_NEAR(lo.z, 0.5, 1e-12);
  EXPECT_NEAR(hi.z, 1.5, 1e-12);
  EXPECT_NEAR(meshfix::volumeOf(model.getWorldTriangles()), 8, 1e-9);
}

TEST(qvModel3D, QuarterTurnAboutTheVerticalTurnsTheFootprintAndKeepsTheHeight) {
  qvModel3D model(box({0, 0, 0}, {4, 2, 1}), 0);
  model.updateBounds();
  // The axis passes through the centre of the base. Half-widths 2 and 1 change places, so x
  // becomes 2 ± 1 and y becomes 1 ± 2.
  model.rotate({0, 0, 1}, 90, {2, 1, 0});
  const vec3d_t lo = model.getBoundingBox().minCorner();
  const vec3d_t hi = model.getBoundingBox().maxCorner();
  EXPECT_NEAR(lo.x, 1, 1e-12);
  EXPECT_NEAR(hi.x, 3, 1e-12);
  EXPECT_NEAR(lo.y, -1, 1e-12);
  EXPECT_NEAR(hi.y, 3, 1e-12);
  // Turning about the vertical leaves z alone, so the heights are compared exactly, unlike the
  // turned x and y.
  EXPECT_EQ(lo.z, 0);
  EXPECT_EQ(hi.z, 1);
  // The turned footprint is the one the placed model has.
  const qvGeoFrect2d turned = model.footprint().boundingRect();
  model.updateBounds();
  EXPECT_NEAR(model.footprint().boundingRect().xmin, turned.xmin, 1e-12);
  EXPECT_NEAR(model.footprint().boundingRect().ymax, turned.ymax, 1e-12);

  // About a horizontal axis the bounds are recomputed: the box stands up.
  model.rotate({1, 0, 0}, 90, {2, 1, 0.5});
  // After the first turn the long side of 4 lies along y, and a quarter turn about x sets it
  // upright.
  EXPECT_NEAR(model.getBoundingBox().size().z, 4, 1e-12);
}

// Checks each piece while it adds up the volumes. The mesh is built anew from the placed
// triangles, and its border edges can be asked for only after buildTopology(). Moving a piece does
// not change its volume, so the sum may use the model's own coordinates.
double piecesVolume(const chopResult_t& chopped) {
  double v = 0;
  for (const auto& piece : chopped.pieces) {
    triangleMesh_t mesh;
    mesh.addTriangles(piece->getWorldTriangles());
    mesh.buildTopology();
    EXPECT_TRUE(mesh.borderEdges().empty());
    EXPECT_TRUE(piece->isSelected());
    v += modelVolume(*piece);
  }
  return v;
}

TEST(qvModel3D, ChoppedPiecesCloseAndTheirVolumesAddUp) {
  // A plane holds the points with a·x + b·y + c·z + d = 0, so {0, 0, 1, -0.5} is the level z =
  // 0.5. The last number of a case is how many pieces should come back, 1 when the plane misses.
  struct chopCase_t {
    const char* name;
    triangles_t triangles;
    plane3d_t plane;
    size_t pieces;
  };
  const std::vector<chopCase_t> cases{
      {"cube", box({0, 0, 0}, {2, 2, 2}), {0, 0, 1, -0.5}, 2},
      {"tubeThroughAVertexLayer", meshfix::thickTube(16, 2, 3, {0, 1, 3}), {0, 0, 1, -1}, 2},
      {"icosphere", meshfix::icosphere(2, 5), {1, 0, 0, -0.7}, 2},
      {"planeMissesAbove", box({0, 0, 0}, {2, 2, 2}), {0, 0, 1, -5}, 1},
      // Everything on the positive side: the empty negative piece is no model.
      {"planeMissesBelow", box({0, 0, 0}, {2, 2, 2}), {0, 0, 1, 5}, 1},
  };
  for (const chopCase_t& c : cases) {
    qvplatform::randomSeed(11);
    qvModel3D model(c.triangles, 0.25);
    model.translate({1, 0, 0});
    // Measured on the model before the cut, so the pieces are compared with what was really there
    // and not with an ideal sphere or tube.
    const double whole = meshfix::volumeOf(model.getWorldTriangles());
    plane3d_t plane = c.plane;
    // The model was moved by 1 in x, so d changes by a · 1: the sphere's plane x = 0.7 has d =
    // -0.7 and becomes x = 1.7 with d = -1.7. The level planes have a = 0 and stay as they are.
    plane.d -= plane.a;  // the plane moves with the model
    const chopResult_t chopped = model.chop(plane);
    // Holds for the planes that miss as well: with nothing to cap, the result still counts as
    // closed.
    EXPECT_EQ(chopped.caps, capResult_t::closed) << c.name;
    // Has to stop the test on a mismatch, because the first piece is read below.
    ASSERT_EQ(chopped.pieces.size(), c.pieces) << c.name;
    EXPECT_NEAR(piecesVolume(chopped), whole, 1e-9 * whole) << c.name;
    EXPECT_EQ(chopped.pieces[0]->margin(), 0.25);
  }
}

// The ray passes through four level sides, at z = 3, 2, 1 and 0 from above, and the first one it
// meets has to win.
TEST(qvModel3D, PickReturnsTheNearerOfTwoStackedCubes) {
  qvModel3D model(meshfix::concat(box({0, 0, 0}, {1, 1, 1}), box({0, 0, 2}, {1, 1, 3})), 0);
  const std::unique_ptr<qvHitInfo> hit = model.pick({0.3, 0.4, 10}, {0.3, 0.4, -10}, pickTriangles);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->kind, pickTriangles);
  EXPECT_EQ(hit->asModel(), &model);
  EXPECT_NEAR(hit->point.z, 3, 1e-12);
  EXPECT_NEAR(hit->point.x, 0.3, 1e-12);
  // The parameter runs from 0 at the first point to 1 at the second: from z = 10 down to 3 is 7 of
  // the 20 units.
  EXPECT_NEAR(hit->rayParameter, 7.0 / 20, 1e-12);
  const auto* triangle = dynamic_cast<const qvTriangleHitInfo*>(hit.get());
  ASSERT_NE(triangle, nullptr);
  // Only the top of the upper cube has all three corners at z = 3; a triangle of one of its sides
  // would reach down to 2.
  for (const vec3d_t& p : {triangle->triangle.p0, triangle->triangle.p1, triangle->triangle.p2}) {
    EXPECT_EQ(p.z, 3);
  }
  // From below, the lower cube's bottom is nearer.
  const std::unique_ptr<qvHitInfo> fromBelow =
      model.pick({0.3, 0.4, -10}, {0.3, 0.4, 10}, pickTriangles);
  ASSERT_NE(fromBelow, nullptr);
  EXPECT_NEAR(fromBelow->point.z, 0, 1e-12);
}

TEST(qvModel3D, PickThatMissesOrAsksForNothingFindsNothing) {
  qvModel3D model(box({0, 0, 0}, {1, 1, 1}), 0);
  EXPECT_EQ(model.pick({3, 3, 10}, {3, 3, -10}, pickTriangles | pickEdgeLoops), nullptr);
  // This ray does go through the cube, but box faces and cuts are not things a model answers for.
  EXPECT_EQ(model.pick({0.5, 0.5, 10}, {0.5, 0.5, -10}, pickBoxFaces | pickCuts), nullptr);
}

TEST(qvModel3D, PickThroughASharedCornerTouchesEveryFaceThere) {
  qvModel3D model(box({0, 0, 0}, {1, 1, 1}), 0);
  // The ray runs down the cube's vertical edge at x = 1, y = 1 and only grazes the solid. It must
  // still count as a hit, at the corner z = 1: (5 - 1) / 10 = 0.4.
  const std::unique_ptr<qvHitInfo> hit = model.pick({1, 1, 5}, {1, 1, -5}, pickTriangles);
  ASSERT_NE(hit, nullptr);
  EXPECT_NEAR(hit->rayParameter, 0.4, 1e-12);
}

TEST(qvModel3D, EdgePickGivesTheOutlineOfAFaceAtThatEdge) {
  qvModel3D model(box({0, 0, 0}, {1, 1, 1}), 0);
  // Before the wireframe is built there is no loop to find.
  EXPECT_EQ(model.pick({0.5, 0.02, 5}, {0.5, 0.02, -5}, pickEdgeLoops), nullptr);
  model.updateWireframe(qvModel3D::kDefaultWireframeValue, true);
  // The cube's feature edges are its twelve edges; the diagonals of its sides are flat.
  EXPECT_EQ(model.geometry()->wireframeLines().size(), 24u);
  // The ray passes 0.02 beside the edges at y = 0 and far from the others, so nearness and not an
  // exact crossing decides.
  const std::unique_ptr<qvHitInfo> hit = model.pick({0.5, 0.02, 5}, {0.5, 0.02, -5}, pickEdgeLoops);
  ASSERT_NE(hit, nullptr);
  const auto* edge = dynamic_cast<const qvEdgeHitInfo*>(hit.get());
  ASSERT_NE(edge, nullptr);
  EXPECT_EQ(edge->kind, pickEdgeLoops);
  // The top or bottom edge along x at y = 0: edge hits carry no ray parameter to choose by.
  EXPECT_EQ(edge->edgeStart.y, 0);
  EXPECT_EQ(edge->edgeEnd.y, 0);
  EXPECT_EQ(edge->edgeStart.z, edge->edgeEnd.z);
  const double z = edge->edgeStart.z;
  // The outline is left open: it leads from one end of the picked edge round the face to the
  // other, and the picked edge itself would close it.
  ASSERT_EQ(edge->polyline.size(), 4u);
  // The outline may run either way round, so both directions are accepted.
  const bool forward = samePoint(edge->polyline.front(), edge->edgeStart) &&
                       samePoint(edge->polyline.back(), edge->edgeEnd);
  const bool backward = samePoint(edge->polyline.front(), edge->edgeEnd) &&
                        samePoint(edge->polyline.back(), edge->edgeStart);
  EXPECT_TRUE(forward || backward);
  // The four corners lie in one side of the cube.
  const bool level = edge->polyline[1].z == z && edge->polyline[2].z == z;
  // Two sides of the cube meet at the edge, a level one and the one at y = 0. The two middle
  // corners tell which was taken, and exactly one of the two must fit.
  const bool front = edge->polyline[1].y == 0 && edge->polyline[2].y == 0;
  EXPECT_TRUE(level != front);
}

TEST(triangle3d, UnitNormalAndEdgeNearRay) {
  const triangle3d_t t({0, 0, 0}, {2, 0, 0}, {0, 2, 0}, true);
  const vec3d_t n = t.unitNormal();
  EXPECT_EQ(n.z, 1);
  // Three corners on one line span no area; the result is a zero vector and not a division by
  // zero.
  EXPECT_EQ(triangle3d_t({0, 0, 0}, {1, 1, 1}, {2, 2, 2}, true).unitNormal().lengthSquared(), 0);
  // Vertical at y = 0.1, beside the middle of the edge from (0, 0, 0) to (2, 0, 0). The gap of 0.1
  // lies within 0.25 but not within 0.05.
  const ray3d_t down = ray3d_t::throughPoints({1, 0.1, 5}, {1, 0.1, -5});
  double gap = 0;
  EXPECT_TRUE(t.edgeNearRay(0, down, 0.25, &gap));
  EXPECT_NEAR(gap, 0.1, 1e-12);
  EXPECT_FALSE(t.edgeNearRay(0, down, 0.05));
  // Beyond the edge's end by more than the tolerance.
  const ray3d_t beyond = ray3d_t::throughPoints({2.3, 0, 5}, {2.3, 0, -5});
  EXPECT_FALSE(t.edgeNearRay(0, beyond, 0.25));
  // The tolerance reaches past the ends of the edge too: x = 2.2 is 0.2 beyond the end at 2 and
  // counts, while 2.3 is 0.3 beyond and does not.
  const ray3d_t justBeyond = ray3d_t::throughPoints({2.2, 0, 5}, {2.2, 0, -5});
  EXPECT_TRUE(t.edgeNearRay(0, justBeyond, 0.25));
}

std::vector<double> frontFaces(const qvtest::glRecorder& gl) {
  std::vector<double> modes;
  for (const qvtest::glCall& c : gl.named("glFrontFace")) modes.push_back(c.args[0]);
  return modes;
}

// Draws three times, plain, mirrored and mirrored back, each with a fresh recorder. The recorder
// is declared before the object that makes it current, so it outlives it.
TEST(qvModel3D, MirroredModelDrawsWithTheOtherWindingAndBack) {
  qvModel3D model(box({0, 0, 0}, {1, 1, 1}), 0);
  model.updateBounds();
  entityDrawParams params;
  params.showShadedModels = true;
  {
    qvtest::glRecorder gl;
    qvgl::scopedCurrent current(gl);
    model.draw(params);
    EXPECT_TRUE(frontFaces(gl).empty());
    EXPECT_FALSE(gl.named("glDrawArrays").empty());
  }
  model.mirror();
  {
    qvtest::glRecorder gl;
    qvgl::scopedCurrent current(gl);
    model.draw(params);
    // Mirroring reverses the winding seen on screen, so clockwise becomes the front for this
    // model. Counter-clockwise, OpenGL's default, must be set again or later draws would take back
    // for front.
    EXPECT_EQ(frontFaces(gl), (std::vector<double>{qvgl::CW, qvgl::CCW}));
  }
  model.mirror();
  {
    qvtest::glRecorder gl;
    qvgl::scopedCurrent current(gl);
    model.draw(params);
    EXPECT_TRUE(frontFaces(gl).empty());
  }
}

TEST(qvModel3D, DrawsStripsWireframeAndFootprintInOrder) {
  qvModel3D model(box({0, 0, 0}, {1, 1, 1}), 0);
  model.updateBounds();
  model.deselect();
  entityDrawParams params;
  params.showShadedModels = true;
  params.showWireframe = true;
  params.showFootprints = true;
  // Each colour is marked in a different channel, so one used in place of another shows up. The
  // values 0.5, 0.25 and 0.75 are exact in float and survive the change to double.
  params.colours[colourModel][0] = 0.5f;
  params.colours[colourWireframe][1] = 0.25f;
  params.colours[colourFootprint][2] = 0.75f;
  qvtest::glRecorder gl;
  qvgl::scopedCurrent current(gl);
  model.draw(params);
  const std::vector<std::string> names = gl.names();
  ASSERT_GE(names.size(), 4u);
  EXPECT_EQ(names[0], "glPushMatrix");
  EXPECT_EQ(names[1], "glMultMatrixd");
  EXPECT_EQ(gl.named("glMaterialfv").at(0).args[2], 0.5);
  size_t triangles = 0;
  size_t lines = 0;
  for (const qvtest::glCall& c : gl.named("glDrawArrays")) {
    if (c.args[0] == qvgl::TRIANGLE_STRIP) {
      for (size_t k = 2; k < c.vertices.size() / 3; ++k) {
        const double* a = &c.vertices[3 * (k - 2)];
        const double* b = &c.vertices[3 * (k - 1)];
        const double* d = &c.vertices[3 * k];
        const auto same = [](const double* p, const double* q) {
          return p[0] == q[0] && p[1] == q[1] && p[2] == q[2];
        };
        // A repeated vertex only turns the strip; such a triangle has no area and so lies on no
        // one side.
        if (same(a, b) || same(b, d) || same(a, d)) continue;
        ++triangles;
        // The normal OpenGL reads on the vertex that completes a triangle is the unit normal
        // of the box's side it lies on, pointing out of the box.
        const double* n = &c.normals[3 * k];
        int outward = 0;
        for (int axis = 0; axis < 3; ++axis) {
          // All three corners at 0 or all three at 1 on an axis put the triangle on that side of
          // the unit cube, where the normal must be -1 or +1 along that axis and 0 along the
          // others.
          const bool onLow = a[axis] == 0 && b[axis] == 0 && d[axis] == 0;
          const bool onHigh = a[axis] == 1 && b[axis] == 1 && d[axis] == 1;
          const double expected = onLow ? -1 : (onHigh ? 1 : 0);
          EXPECT_NEAR(n[axis], expected, 1e-4) << triangles << " " << axis;
          outward += expected != 0;
        }
        // A triangle that ran through the inside of the box would match no side and give 0.
        EXPECT_EQ(outward, 1);
      }
    }
    // Adds up the vertex counts of the calls and not the lines: 12 edges with two ends each make
    // 24.
    if (c.args[0] == qvgl::LINES) lines += size_t(c.args[2]);
  }
  EXPECT_EQ(triangles, 12u);
  EXPECT_EQ(lines, 24u);
  const std::vector<qvtest::glCall> colours = gl.named("glColor4fv");
  ASSERT_EQ(colours.size(), 2u);
  EXPECT_EQ(colours[0].args[1], 0.25);
  EXPECT_EQ(colours[1].args[2], 0.75);
  // The footprint is drawn after the model's matrix is popped: a prism of four corners.
  const auto pop = std::find(names.begin(), names.end(), "glPopMatrix");
  ASSERT_NE(pop, names.end());
  // Counting starts at glPopMatrix, so anything begun under the model's matrix is left out.
  EXPECT_EQ(std::count(pop, names.end(), "glBegin"), 2);
  EXPECT_EQ(gl.named("glVertex3d").size(), 8u + 10u);
}

TEST(qvModel3D, FootprintAgainstRectangles) {
  // A right triangle seen from above.
  qvModel3D model(meshfix::tetrahedron({0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {0, 0, 1}), 0);
  model.updateBounds();
  // From above, the tetrahedron's tip at (0, 0, 1) falls on a corner of its base, so three corners
  // remain.
  ASSERT_EQ(model.footprint().size(), 3u);
  // The footprint's long side is the line x + y = 4. The rectangle from (3, 3) lies beyond it,
  // since 3 + 3 = 6, while the one from (1.5, 1.5) to (2.5, 2.5) goes from 3 to 5 and crosses it.
  const auto rect = [](double x0, double y0, double x1, double y1) {
    return box3d_t::fromCorners({x0, y0, 0}, {x1, y1, 1});
  };
  // A corner of the footprint inside the rectangle.
  EXPECT_TRUE(model.footprintIntersectsRect(rect(-1, -1, 0.5, 0.5)));
  // The rectangle wholly inside the footprint.
  EXPECT_TRUE(model.footprintIntersectsRect(rect(0.5, 0.5, 1, 1)));
  // Inside the footprint's box, beyond its long side.
  EXPECT_FALSE(model.footprintIntersectsRect(rect(3, 3, 3.9, 3.9)));
  // Wholly outside.
  EXPECT_FALSE(model.footprintIntersectsRect(rect(5, 5, 6, 6)));
  // Across the long side.
  EXPECT_TRUE(model.footprintIntersectsRect(rect(1.5, 1.5, 2.5, 2.5)));
  // Across a corner, with no point of either inside the other: only the sides cross.
  EXPECT_TRUE(model.footprintIntersectsRect(rect(3, -1, 3.5, 3.5)));
}

}  // namespace

namespace {

// Projection · modelview (OpenGL's layout) of a camera on the vertical through (0.5, 0.5),
// at height eyeZ, looking down, with a 90° perspective whose near plane is `near` away.
void model3dCullCamera(double eyeZ, double near, double out[16]) {
  const double far = 1000;
  const double p[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, (far + near) / (near - far), -1,
                        0, 0, 2 * far * near / (near - far), 0};
  // Moves the camera to the origin. For eyeZ = 10 a point at height 0 ends up 10 in front of it.
  const double t[3] = {-0.5, -0.5, -eyeZ};
  for (int i = 0; i < 12; ++i) out[i] = p[i];
  // The translation changes only the last column of the product, so the loop above copies the
  // other three. The last entry becomes -1 · -eyeZ = eyeZ, which is 10 for a camera at 10.
  for (int r = 0; r < 4; ++r) out[12 + r] = p[r] * t[0] + p[4 + r] * t[1] + p[8 + r] * t[2] + p[12 + r];
}

// The culling and lighting-side switches the draw made, and whether each strip call came while
// culling was on and two-sided lighting off.
struct model3dCullTrace {
  std::vector<std::string> switches;  // "on" / "off", "push" / "pop", "one-sided" / "two-sided"
  std::vector<bool> stripsCulled;
};

model3dCullTrace model3dDrawTrace(qvModel3D& model, const entityDrawParams& params) {
  qvtest::glRecorder gl;
  qvgl::scopedCurrent current(gl);
  model.draw(params);
  model3dCullTrace trace;
  // These two follow the OpenGL state as the recorded calls go by, so each strip is judged by the
  // state in force when it was drawn.
  bool on = false;
  bool oneSided = false;  // two-sided lighting switched off inside a pushed lighting state
  for (const qvtest::glCall& c : gl.calls) {
    if ((c.name == "glEnable" || c.name == "glDisable") && c.args[0] == qvgl::CULL_FACE) {
      on = c.name == "glEnable";
      trace.switches.push_back(on ? "on" : "off");
    }
    if (c.name == "glPushAttrib" && c.args[0] == qvgl::LIGHTING_BIT) trace.switches.push_back("push");
    if (c.name == "glLightModeli" && c.args[0] == qvgl::LIGHT_MODEL_TWO_SIDE) {
      oneSided = c.args[1] == 0;
      trace.switches.push_back(oneSided ? "one-sided" : "two-sided");
    }
    if (c.name == "glPopAttrib") {
      // Popping brings back the lighting saved by the push. Culling is not part of the lighting
      // group, so its flag is left alone and needs a glDisable of its own.
      oneSided = false;
      trace.switches.push_back("pop");
    }
    if (c.name == "glDrawArrays" && c.args[0] == qvgl::TRIANGLE_STRIP)
      trace.stripsCulled.push_back(on && oneSided);
  }
  return trace;
}

}  // namespace

// A cavity is closed as well: its shell faces into the hole, away from the solid. An empty mesh
// does not count as closed.
TEST(qvModel3D, OnlyClosedOutwardMeshesCountAsClosed) {
  struct cullCase {
    const char* name;
    triangles_t triangles;
    bool closed;
  };
  // A lone triangle encloses nothing, whatever the repair makes of its edges.
  const std::vector<cullCase> cases = {
      {"cube", box({0, 0, 0}, {1, 1, 1}), true},
      {"cube with a cavity", meshfix::concat(box({0, 0, 0}, {4, 4, 4}),
                                             meshfix::flipped(box({1, 1, 1}, {2, 2, 2}))),
       true},
      {"sheet", {meshfix::tri({0, 0, 0}, {1, 0, 0}, {0, 1, 0})}, false},
  };
  for (const cullCase& c : cases) {
    const qvModel3D model(c.triangles, 0);
    EXPECT_EQ(model.geometry()->closedOutward(), c.closed) << c.name;
  }
  EXPECT_FALSE(meshIsClosedOutward(triangleMesh_t{}));
}

// Back faces skipped and lit on the front side only, the lighting state restored afterwards.
const std::vector<std::string> model3dCullSwitches = {"on", "push", "one-sided", "pop", "off"};

TEST(qvModel3D, ClosedModelBeyondTheNearPlaneSkipsItsBackFacesForItsStripsOnly) {
  qvModel3D cube(box({0, 0, 0}, {1, 1, 1}), 0);
  cube.updateBounds();
  entityDrawParams params;
  params.showShadedModels = true;
  params.showWireframe = true;

  // Without the frame's camera the draw cannot tell.
  model3dCullTrace trace = model3dDrawTrace(cube, params);
  EXPECT_TRUE(trace.switches.empty());

  // With the camera at 10 and the near plane 1 away, everything below z = 9 lies beyond that
  // plane. The cube reaches up to 1 only.
  params.hasWorldToClip = true;
  model3dCullCamera(10, 1, params.worldToClip);
  trace = model3dDrawTrace(cube, params);
  EXPECT_EQ(trace.switches, model3dCullSwitches);
  // std::all_of is true for an empty range, so without this check a draw with no strips at all
  // would pass.
  ASSERT_FALSE(trace.stripsCulled.empty());
  EXPECT_TRUE(std::all_of(trace.stripsCulled.begin(), trace.stripsCulled.end(),
                          [](bool culled) { return culled; }));

  // The near plane at z = 0.7 cuts the top of the cube open: the inside shows.
  model3dCullCamera(1.2, 0.5, params.worldToClip);
  EXPECT_TRUE(model3dDrawTrace(cube, params).switches.empty());
  // The placement counts: lifted by 10 the cube reaches past the camera at 10.
  cube.translate({0, 0, 9.5});
  // The cube now spans z from 9.5 to 10.5, while the near plane is at z = 9. The same camera
  // allowed culling before the move, so the box must be tested where the model is placed.
  model3dCullCamera(10, 1, params.worldToClip);
  EXPECT_TRUE(model3dDrawTrace(cube, params).switches.empty());
  cube.translate({0, 0, -9.5});
  EXPECT_EQ(model3dDrawTrace(cube, params).switches, model3dCullSwitches);

  // Keeps the camera that let the cube be culled, so being open is the sheet's only reason to draw
  // both sides.
  qvModel3D sheet({meshfix::tri({0, 0, 0}, {1, 0, 0}, {0, 1, 0})}, 0);
  sheet.updateBounds();
  EXPECT_TRUE(model3dDrawTrace(sheet, params).switches.empty());
}

// A model large enough to be placed in parts on threads: every triangle, in order, as on
// one thread.
TEST(qvModel3D, WorldTrianglesOnThreadsAreThoseOfOneThread) {
  triangles_t boxes;
  for (int k = 0; k < 5000; ++k) {
    // Lays the boxes out in rows of 70. The division is between integers, so k = 71 gives column 1
    // in row 1, at x = 1.5 and y = 1.5. With a width of 1 and a depth of 1.2 they leave gaps and
    // never touch.
    const double x = (k % 70) * 1.5, y = (k / 70) * 1.5, z = (k % 7) * 0.3;
    const triangles_t one = box({x, y, z}, {x + 1, y + 1.2, z + 0.7 + (k % 3) * 0.2});
    boxes.insert(boxes.end(), one.begin(), one.end());
  }
  qvModel3D model(boxes, 0);
  // The boxes give 5000 · 12 = 60000 triangles. The check keeps the test from running on a model
  // too small to be split.
  ASSERT_GE(model.getTriangleCount(), 50000u);
  model.rotate({0.3, 0.2, 1}, 37, {20, 30, 1});
  model.scale({1.5, 0.75, 2});
  // The reference is made without a thread count. Each triangle is placed by the same arithmetic
  // whichever part it falls in, so the points are compared exactly.
  const triangles_t one = model.getWorldTriangles();
  for (int threads : {2, 5}) {
    const triangles_t parts = model.getWorldTriangles(threads);
    ASSERT_EQ(parts.size(), one.size());
    for (size_t j = 0; j < one.size(); ++j)
      ASSERT_TRUE(samePoint(parts[j].p0, one[j].p0) && samePoint(parts[j].p1, one[j].p1) &&
                  samePoint(parts[j].p2, one[j].p2))
          << threads << ": " << j;
  }
}
