/*
 * Cuts small triangle models with planes and checks the two triangle lists that come back: closed
 * models must give closed, consistently oriented pieces whose volumes add up to the whole, and
 * section points must agree bit for bit. A parameterised test runs a box, a tube and a sphere
 * through planes along each axis and measures the pieces with a mesh built from the bare
 * triangles. The other tests pin down ties and near-ties with the plane, planes that miss, the
 * order of the caps and the result reported for models that are not closed.
 */
#include "planeCut.h"
#include "meshFixtures.h"
#include "triangleMesh.h"

#include "randomGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

using meshfix::addQuad;
using meshfix::box;
namespace {

using triangles_t = std::vector<triangle3d_t>;

// A latitude-longitude sphere; an even number of bands puts a vertex ring on the equator.
triangles_t sphere(double radius, int bands, int sectors) {
  triangles_t t;
  // The sector is taken modulo the count, so the last column ends on exactly the first column's
  // points. With an azimuth of 2 pi instead, the sine would be about -2e-16 rather than 0 and the
  // seam would not match bit for bit.
  auto at = [&](int band, int sector) {
    const double polar = std::numbers::pi * band / bands;
    const double azimuth = 2 * std::numbers::pi * (sector % sectors) / sectors;
    return vec3d_t{radius * std::sin(polar) * std::cos(azimuth),
                   radius * std::sin(polar) * std::sin(azimuth), radius * std::cos(polar)};
  };
  for (int b = 0; b < bands; ++b) {
    for (int s = 0; s < sectors; ++s) {
      const vec3d_t p00 = at(b, s), p01 = at(b, s + 1), p10 = at(b + 1, s), p11 = at(b + 1, s + 1);
      // Bands at a pole give one triangle per sector, because the other would have two corners at
      // the pole and no area. With 12 bands and 20 sectors that leaves 2 * 11 * 20 = 440
      // triangles.
      if (b > 0) t.emplace_back(p00, p10, p01, true);
      if (b + 1 < bands) t.emplace_back(p01, p10, p11, true);
    }
  }
  return t;
}

struct piece_t {
  std::size_t borderEdges;
  bool consistent;
  double volume;
  std::size_t faces;
};

// Builds the piece as a model would (welding, topology, orientation) without repair. The volume is
// signed: a closed piece turned outward encloses a positive one.
piece_t measure(const triangles_t& triangles) {
  triangleMesh_t mesh;
  mesh.addTriangles(triangles);
  mesh.buildTopology();
  double v = 0;
  // Counts how often faces run along each directed edge. Vertices are compared by address, which
  // works because faces of the welded mesh point to shared vertices.
  std::map<std::pair<const vec3d_t*, const vec3d_t*>, int> runs;
  for (const meshFace_t& f : mesh.faces()) {
    // p0 . (p1 x p2) / 6 is the signed volume of the tetrahedron from the origin to the face. Over
    // a closed surface the sum does not depend on where the origin lies; over an open one it does.
    vec3d_t c;
    f.p1->crossProduct(*f.p2, c);
    v += f.p0->dot(c) / 6;
    ++runs[{f.p0, f.p1}];
    ++runs[{f.p1, f.p2}];
    ++runs[{f.p2, f.p0}];
  }
  bool consistent = true;
  // In a closed, evenly oriented surface two neighbours run along their common edge in opposite
  // directions, once each. A face turned over makes one direction count 2 and leaves the reverse
  // without an entry.
  for (const auto& [edge, count] : runs) {
    const auto back = runs.find({edge.second, edge.first});
    consistent = consistent && count == 1 && back != runs.end() && back->second == 1;
  }
  return {mesh.borderEdges().size(), consistent, v, mesh.faces().size()};
}

struct cutCase_t {
  std::string name;
  triangles_t model;
  plane3d_t plane;
};

// GoogleTest finds this function by argument lookup and uses it to show the parameter; without it
// a failure would print the raw bytes of the struct.
void PrintTo(const cutCase_t& c, std::ostream* os) { *os << c.name; }

std::vector<cutCase_t> cutCases() {
  std::vector<cutCase_t> cases;
  const triangles_t cube = box({0, 0, 0}, {1, 1, 1});
  const triangles_t pipe = meshfix::thickTube(24, 3, 5, {0, 2, 4, 6});
  const triangles_t ball = sphere(10, 12, 20);
  const char* axes = "xyz";
  for (int axis = 0; axis < 3; ++axis) {
    // The plane where the chosen coordinate equals at: axis 1 at 0.3 sets b = 1 and d = -0.3, so y
    // > 0.3 is the positive side.
    auto plane = [&](double at) {
      plane3d_t p;
      (axis == 0 ? p.a : axis == 1 ? p.b : p.c) = 1;
      p.d = -at;
      return p;
    };
    // The axis letter keeps the generated test names unique, which GoogleTest requires. The names
    // must also stay alphanumeric.
    const std::string a(1, axes[axis]);
    cases.push_back({"cubeMiddle" + a, cube, plane(0.5)});
    cases.push_back({"cubeOffCentre" + a, cube, plane(0.3)});
    // Along z the plane at 3 falls between the listed values 2 and 4; tubeVertexLayer below takes
    // 2, one of the values themselves.
    cases.push_back({"tubeMiddle" + a, pipe, plane(axis == 2 ? 3 : 0.7)});
    // This plane runs through vertices of the ball on all three axes, some of them off by rounding
    // only: the equator ring has z = 10 cos(pi / 2), about 6e-16 instead of 0.
    cases.push_back({"sphereCentre" + a, ball, plane(0)});
    cases.push_back({"sphereOffCentre" + a, ball, plane(-4.3)});
    // The radius is 10, so a plane at 12 leaves the positive piece empty.
    cases.push_back({"sphereMissed" + a, ball, plane(12)});
  }
  cases.push_back({"tubeVertexLayer", pipe, plane3d_t{0, 0, 1, -2}});
  // 4z - 2 = 0 is the plane z = 0.5 with a normal four times unit length, so the cut may not count
  // on a normalised plane.
  cases.push_back({"cubeAtScale", cube, plane3d_t{0, 0, 4, -2}});
  // -z + 0.25 = 0 turns the normal down: the positive piece is the part below z = 0.25.
  cases.push_back({"cubeDownwards", cube, plane3d_t{0, 0, -1, 0.25}});
  return cases;
}

class planeCutCases : public ::testing::TestWithParam<cutCase_t> {};

TEST_P(planeCutCases, BothPiecesCloseAndTheirVolumesAddUp) {
  const cutCase_t& c = GetParam();
  const piece_t whole = measure(c.model);
  // The model has to be closed to begin with, otherwise neither its volume nor the border count of
  // its pieces would say anything about the cut.
  ASSERT_EQ(whole.borderEdges, 0u);
  // Seeding before each cut makes a run repeatable, and three seeds check that the result does not
  // hang on one random sequence.
  for (const uint32_t seed : {1u, 7u, 2024u}) {
    qvplatform::randomSeed(seed);
    triangles_t positive;
    triangles_t negative;
    EXPECT_EQ(cutGeometryByPlane(c.model, c.plane, positive, negative), capResult_t::closed);
    const piece_t up = measure(positive);
    const piece_t down = measure(negative);
    for (const piece_t& piece : {up, down}) {
      // A missed model leaves one piece without faces; its volume of 0 would fail the check for a
      // positive one.
      if (piece.faces == 0) continue;
      EXPECT_EQ(piece.borderEdges, 0u) << seed;
      EXPECT_TRUE(piece.consistent) << seed;
      EXPECT_GT(piece.volume, 0);
    }
    // For the unit cube cut at z = 0.3 the pieces hold 0.7 and 0.3. The tolerance is relative, so
    // it suits the cube as well as the ball of radius 10.
    EXPECT_NEAR(up.volume + down.volume, whole.volume, 1e-9 * whole.volume) << seed;
  }
}

INSTANTIATE_TEST_SUITE_P(Models, planeCutCases, ::testing::ValuesIn(cutCases()),
                         [](const auto& info) { return info.param.name; });

// Stricter than comparing the coordinates with ==, since 0.0 and -0.0 count as different here.
bool sameBits(const vec3d_t& p, const vec3d_t& q) { return std::memcmp(&p, &q, sizeof p) == 0; }
bool sameTriangle(const triangle3d_t& s, const triangle3d_t& t) {
  return sameBits(s.p0, t.p0) && sameBits(s.p1, t.p1) && sameBits(s.p2, t.p2);
}

TEST(planeCut, PointsOnSharedEdgesAreBitIdentical) {
  // Tilted models put the section points on edges in every direction.
  triangles_t ball = sphere(10, 9, 14);
  // The shear depends only on the point, so equal corners of neighbouring triangles stay equal bit
  // for bit. It leaves z alone, hence the three heights below still pass between the vertex rings.
  for (triangle3d_t& t : ball) {
    for (vec3d_t* p : {&t.p0, &t.p1, &t.p2}) *p = {p->x + 0.37 * p->z, p->y - 0.21 * p->z, p->z};
  }
  for (const double at : {-3.3, 0.05, 6.1}) {
    triangles_t positive;
    triangles_t negative;
    ASSERT_EQ(cutGeometryByPlane(ball, plane3d_t{0, 0, 1, -at}, positive, negative),
              capResult_t::closed);
    // Caps come last in both lists; the split pieces come before them.
    std::size_t caps = 0;
    // The number of caps is not known beforehand. It is found by walking back from the ends of
    // both lists for as long as the triangles are identical.
    while (
        caps < positive.size() && caps < negative.size() &&
        sameTriangle(positive[positive.size() - 1 - caps], negative[negative.size() - 1 - caps])) {
      ++caps;
    }
    EXPECT_GT(caps, 0u);
    // Points are grouped by x and y rounded to 1e-6, so copies that differ in their last bits
    // normally meet under one key, where the bitwise comparison can tell them apart.
    std::map<std::tuple<long, long, long>, std::vector<vec3d_t>> near;
    for (const triangles_t* list : {&positive, &negative}) {
      // Written as i + caps so that the unsigned difference of size and caps is never formed.
      for (std::size_t i = 0; i + caps < list->size(); ++i) {
        const triangle3d_t& t = (*list)[i];
        for (const vec3d_t& p : {t.p0, t.p1, t.p2}) {
          if (std::fabs(p.z - at) < 1e-9) {
            near[{std::lround(p.x * 1e6), std::lround(p.y * 1e6), 0}].push_back(p);
          }
        }
      }
    }
    ASSERT_FALSE(near.empty());
    for (const auto& [key, points] : near) {
      for (const vec3d_t& p : points) {
        EXPECT_TRUE(sameBits(p, points.front()))
            << std::hexfloat << p.x << " " << p.y << " " << p.z << " / " << points.front().x << " "
            << points.front().y << " " << points.front().z;
      }
    }
  }
}

TEST(planeCut, SharedEdgeGivesTheSamePointWhicheverWayItIsListed) {
  // The two triangles run their shared edge a-b in opposite directions.
  const vec3d_t a{0.3, 0.1, -1.7}, b{1.9, 0.7, 2.3};
  const triangles_t two{triangle3d_t({0, 0, 0.5}, a, b, true),
                        triangle3d_t(b, a, {2, -1, -0.5}, true)};
  triangles_t positive;
  triangles_t negative;
  // Two triangles are no closed model: their section is one segment, which bounds nothing.
  EXPECT_EQ(cutGeometryByPlane(two, plane3d_t{0.2, -0.1, 1, -0.13}, positive, negative),
            capResult_t::notClosed);
  // The plane leaves a alone on its side in the first triangle and b alone in the second. Each
  // triangle splits into a lone piece and a pair, and each of these holds the crossing at least
  // once, which gives the four copies required below.
  std::vector<vec3d_t> onEdge;
  for (const triangles_t* list : {&positive, &negative}) {
    for (const triangle3d_t& t : *list) {
      for (const vec3d_t& p : {t.p0, t.p1, t.p2}) {
        vec3d_t off;
        (p - a).crossProduct(b - a, off);
        // The cross product's length is the distance from the line a-b times |b - a|, about 4.35,
        // so this accepts points within some 2.3e-10 of the line. The ends a and b lie on it too
        // and are left out.
        if (off.lengthSquared() < 1e-18 && !sameBits(p, a) && !sameBits(p, b)) onEdge.push_back(p);
      }
    }
  }
  // Pieces of both triangles hold the crossing of a-b: every copy is the same value.
  ASSERT_GE(onEdge.size(), 4u);
  for (const vec3d_t& p : onEdge) EXPECT_TRUE(sameBits(p, onEdge.front()));
}

TEST(planeCut, PlaneThatMissesSendsEverythingToOneSide) {
  const triangles_t cube = box({0, 0, 0}, {1, 1, 1});
  triangles_t positive;
  triangles_t negative;
  EXPECT_EQ(cutGeometryByPlane(cube, plane3d_t{0, 0, 1, -5}, positive, negative),
            capResult_t::closed);
  EXPECT_TRUE(positive.empty());
  EXPECT_EQ(negative.size(), cube.size());
  // The lists are emptied so that the counts below come from the second cut alone.
  positive.clear();
  negative.clear();
  EXPECT_EQ(cutGeometryByPlane(cube, plane3d_t{0, 0, 1, 5}, positive, negative),
            capResult_t::closed);
  EXPECT_EQ(positive.size(), cube.size());
  EXPECT_TRUE(negative.empty());
}

TEST(planeCut, TriangleOnThePlaneGoesToTheNegativeSide) {
  triangles_t positive;
  triangles_t negative;
  EXPECT_EQ(cutGeometryByPlane({triangle3d_t({0, 0, 1}, {1, 0, 1}, {0, 1, 1}, true)},
                               plane3d_t{0, 0, 1, -1}, positive, negative),
            capResult_t::closed);
  EXPECT_TRUE(positive.empty());
  ASSERT_EQ(negative.size(), 1u);
}

TEST(planeCut, VertexOnThePlaneIsTheLoneVertexOfTheNegativeSide) {
  triangles_t positive;
  triangles_t negative;
  EXPECT_EQ(cutGeometryByPlane({triangle3d_t({0, 0, 0}, {1, 0, 1}, {0, 1, 1}, true)},
                               plane3d_t{0, 0, 1, 0}, positive, negative),
            capResult_t::closed);
  // The negative side gets (L, X1, X2), all three at the vertex: no area, no section segment,
  // hence no cap.
  ASSERT_EQ(negative.size(), 1u);
  // The positive side is a quadrilateral with two corners at the vertex. It is still given as two
  // triangles, one of them without area.
  ASSERT_EQ(positive.size(), 2u);
  for (const vec3d_t& p : {negative[0].p0, negative[0].p1, negative[0].p2}) {
    EXPECT_NEAR(p.x, 0, 1e-15);
    EXPECT_NEAR(p.y, 0, 1e-15);
    EXPECT_NEAR(p.z, 0, 1e-15);
  }
}

TEST(planeCut, VertexNearThePlaneIsPushedToTwiceItsDistance) {
  triangles_t positive;
  triangles_t negative;
  EXPECT_EQ(cutGeometryByPlane({triangle3d_t({0, 0, 1e-9}, {1, 0, 1}, {0, 1, 1}, true)},
                               plane3d_t{0, 0, 1, 0}, positive, negative),
            capResult_t::closed);
  // Unlike a vertex exactly on the plane, this one counts as positive, so the triangle stays whole
  // and nothing reaches the negative list.
  ASSERT_EQ(positive.size(), 1u);
  EXPECT_TRUE(negative.empty());
  bool moved = false;
  // The comparison can be exact because doubling a floating-point number does not round.
  for (const vec3d_t& p : {positive[0].p0, positive[0].p1, positive[0].p2}) {
    moved = moved || (p.x == 0 && p.y == 0 && p.z == 2e-9);
  }
  EXPECT_TRUE(moved);
}

TEST(planeCut, CubeCutInHalfGetsTheSameCapsOnBothSides) {
  triangles_t positive;
  triangles_t negative;
  ASSERT_EQ(
      cutGeometryByPlane(box({0, 0, 0}, {1, 1, 1}), plane3d_t{0, 0, 1, -0.5}, positive, negative),
      capResult_t::closed);
  // Four side faces of two triangles each are split: 8 triangles give 1 + 2 pieces. Whole: the
  // top's two triangles up, the bottom's down. The section has eight corners (the side diagonals
  // cross it too), so the cap is six triangles, on each side.
  const std::size_t capsEach = 6;
  EXPECT_EQ(positive.size() + negative.size(), 8 * 3 + 4 + 2 * capsEach);
  for (std::size_t i = 0; i < capsEach; ++i) {
    // Caps have the same corner order on both sides, although the pieces face opposite ways there.
    // Turning them outward is left to whoever builds a mesh, as measure does.
    const triangle3d_t& up = positive[positive.size() - 1 - i];
    const triangle3d_t& down = negative[negative.size() - 1 - i];
    EXPECT_TRUE(sameBits(up.p0, down.p0) && sameBits(up.p1, down.p1) && sameBits(up.p2, down.p2));
    for (const vec3d_t& p : {up.p0, up.p1, up.p2}) EXPECT_NEAR(p.z, 0.5, 1e-15);
  }
}

TEST(planeCut, AxisPlaneAlongZKeepsTableCoordinates) {
  // The frame of (0, 0, 1, -z0) is a pure shift along z: cap corners are the section points'
  // own x and y, at z0.
  triangles_t positive;
  triangles_t negative;
  ASSERT_EQ(cutGeometryByPlane(box({0.125, 0.375, 0}, {1.625, 2.5, 1}), plane3d_t{0, 0, 1, -0.75},
                               positive, negative),
            capResult_t::closed);
  ASSERT_GE(positive.size(), 6u);
  std::vector<std::pair<double, double>> section;
  for (std::size_t i = 0; i + 6 < positive.size(); ++i) {
    const triangle3d_t& t = positive[i];
    for (const vec3d_t& p : {t.p0, t.p1, t.p2}) {
      // The tolerance only collects candidates from the split pieces; the caps are then looked up
      // among them with exact equality.
      if (std::fabs(p.z - 0.75) < 1e-12) section.emplace_back(p.x, p.y);
    }
  }
  for (std::size_t i = positive.size() - 6; i < positive.size(); ++i) {
    const triangle3d_t& cap = positive[i];
    for (const vec3d_t& p : {cap.p0, cap.p1, cap.p2}) {
      EXPECT_EQ(p.z, 0.75);
      EXPECT_NE(std::find(section.begin(), section.end(), std::pair{p.x, p.y}), section.end());
    }
  }
}

TEST(planeCut, ABoxWithAnOpenSideReportsACapItCouldNotClose) {
  // The side x = 1 is missing: the section is a chain of three sides, open at x = 1.
  triangles_t open = box({0, 0, 0}, {1, 1, 1});
  // Relies on box listing the two triangles of the side x = 1 last.
  open.erase(open.end() - 2, open.end());
  triangles_t positive;
  triangles_t negative;
  EXPECT_EQ(cutGeometryByPlane(open, plane3d_t{0, 0, 1, -0.5}, positive, negative),
            capResult_t::partlyClosed);
}

}  // namespace
