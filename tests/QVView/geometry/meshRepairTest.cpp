#include "holeCloser.h"
#include "meshFixtures.h"
#include "randomShuffle.h"
#include "triangleMesh.h"

#include "randomGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

using meshfix::addQuad;
using meshfix::box;
using meshfix::buildAndRepair;
using meshfix::signedVolume;
namespace {

using triangles_t = std::vector<triangle3d_t>;

// Every directed edge is run once and its reverse once: closed and consistently wound.
bool closedAndConsistent(const triangleMesh_t& mesh) {
  std::map<std::pair<const vec3d_t*, const vec3d_t*>, int> runs;
  for (const meshFace_t& f : mesh.faces()) {
    ++runs[{f.p0, f.p1}];
    ++runs[{f.p1, f.p2}];
    ++runs[{f.p2, f.p0}];
  }
  for (const auto& [edge, count] : runs) {
    if (count != 1) return false;
    const auto back = runs.find({edge.second, edge.first});
    if (back == runs.end() || back->second != 1) return false;
  }
  return true;
}

double areaInPlaneZ(const triangleMesh_t& mesh, double z) {
  double area = 0;
  for (const meshFace_t& f : mesh.faces()) {
    if (f.p0->z == z && f.p1->z == z && f.p2->z == z) {
      vec3d_t c;
      (*f.p1 - *f.p0).crossProduct(*f.p2 - *f.p0, c);
      area += std::sqrt(c.lengthSquared()) / 2;
    }
  }
  return area;
}

struct repairCase_t {
  std::string name;
  triangles_t triangles;
  double volume;
};

triangles_t cubeMissingOneTriangle() {
  triangles_t t = box({0, 0, 0}, {1, 1, 1});
  t.erase(t.begin() + 3);
  return t;
}

// The top of a 3 x 3 box as a grid of unit squares with an L of three squares left out; the
// grid's side vertices also sit on the side walls' long edges (T-junctions).
triangles_t boxWithLShapedHole() {
  triangles_t t = box({0, 0, 0}, {3, 3, 1}, {1});
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      if ((i == 1 && j == 1) || (i == 2 && j == 1) || (i == 1 && j == 2)) continue;
      const double x = i, y = j;
      addQuad(t, {x, y, 1}, {x + 1, y, 1}, {x + 1, y + 1, 1}, {x, y + 1, 1});
    }
  }
  return t;
}

// A cube whose top has a T-junction: one triangle on one side of the diagonal, two on the other
// with their shared vertex in the middle of the diagonal.
triangles_t cubeWithTJunction() {
  triangles_t t = box({0, 0, 0}, {1, 1, 1}, {1});
  t.emplace_back(vec3d_t{0, 0, 1}, vec3d_t{1, 0, 1}, vec3d_t{1, 1, 1}, true);
  t.emplace_back(vec3d_t{0, 0, 1}, vec3d_t{0.5, 0.5, 1}, vec3d_t{0, 1, 1}, true);
  t.emplace_back(vec3d_t{0.5, 0.5, 1}, vec3d_t{1, 1, 1}, vec3d_t{0, 1, 1}, true);
  return t;
}

// A cube without its top whose rim corner (0, 0, 1) has a second vertex 0.005 away along the
// front edge: the front wall ends there, and a sliver joins it to the corner.
triangles_t openCubeWithNearRimVertices() {
  triangles_t t = box({0, 0, 0}, {1, 1, 1}, {1, 2});
  const vec3d_t e{0, 0, 0}, f{1, 0, 0}, b{1, 0, 1}, a{0, 0, 1}, a2{0.005, 0, 1};
  t.emplace_back(e, f, b, true);
  t.emplace_back(e, b, a2, true);
  t.emplace_back(e, a2, a, true);
  return t;
}

// A 2 x 1 x 1 box without its front wall, whose bottom and top edges along that wall carry two
// extra vertices each, 0.25 from the corners: the hole's longest sides end at straight corners,
// whose plane comes out exactly zero.
triangles_t boxWithStraightCornersAroundHole() {
  triangles_t t = box({0, 0, 0}, {2, 1, 1}, {0, 1, 2});
  for (const double z : {0.0, 1.0}) {
    const vec3d_t apex{0, 1, z};
    const std::vector<vec3d_t> edge{{0, 0, z}, {0.25, 0, z}, {1.75, 0, z}, {2, 0, z}, {2, 1, z}};
    for (std::size_t i = 0; i + 1 < edge.size(); ++i) {
      if (z == 0) {
        t.emplace_back(apex, edge[i + 1], edge[i], true);
      } else {
        t.emplace_back(apex, edge[i], edge[i + 1], true);
      }
    }
  }
  return t;
}

void PrintTo(const repairCase_t& c, std::ostream* os) { *os << c.name; }

class meshRepairCases : public ::testing::TestWithParam<repairCase_t> {};

TEST_P(meshRepairCases, RepairedSolidIsClosedOutwardAndKeepsItsVolume) {
  for (const uint32_t seed : meshfix::kMeshSeeds) {
    qvplatform::randomSeed(seed);
    triangleMesh_t mesh;
    buildAndRepair(mesh, GetParam().triangles);
    EXPECT_TRUE(mesh.borderEdges().empty()) << seed;
    EXPECT_TRUE(closedAndConsistent(mesh)) << seed;
    EXPECT_NEAR(signedVolume(mesh), GetParam().volume, 1e-9) << seed;
    EXPECT_TRUE(mesh.pendingRemovals().empty());
    EXPECT_TRUE(mesh.pendingAdditions().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Solids, meshRepairCases,
    ::testing::Values(repairCase_t{"tJunctionQuad", cubeWithTJunction(), 1},
                      repairCase_t{"cubeMissingOneTriangle", cubeMissingOneTriangle(), 1},
                      repairCase_t{"cubeMissingAFace", box({0, 0, 0}, {1, 1, 1}, {1}), 1},
                      repairCase_t{"lShapedHole", boxWithLShapedHole(), 9},
                      repairCase_t{"holeWithEnds0005Apart", openCubeWithNearRimVertices(), 1},
                      repairCase_t{"straightStartCorner", boxWithStraightCornersAroundHole(), 2}),
    [](const auto& info) { return info.param.name; });

TEST(meshRepair, LShapedHoleIsFilledInsideItsOutline) {
  triangleMesh_t mesh;
  buildAndRepair(mesh, boxWithLShapedHole());
  EXPECT_DOUBLE_EQ(areaInPlaneZ(mesh, 1), 9.0);
}

TEST(meshRepair, FaceTurnedByOrientationIsSplitAlongItsJunctionEdge) {
  // The top triangle with the junction on its diagonal comes in wound the wrong way: orienting
  // the shell turns it round after its border edges were listed.
  triangles_t t = box({0, 0, 0}, {1, 1, 1}, {1});
  t.emplace_back(vec3d_t{0, 0, 1}, vec3d_t{1, 1, 1}, vec3d_t{1, 0, 1}, true);
  t.emplace_back(vec3d_t{0, 0, 1}, vec3d_t{0.5, 0.5, 1}, vec3d_t{0, 1, 1}, true);
  t.emplace_back(vec3d_t{0.5, 0.5, 1}, vec3d_t{1, 1, 1}, vec3d_t{0, 1, 1}, true);
  for (const uint32_t seed : meshfix::kMeshSeeds) {
    qvplatform::randomSeed(seed);
    triangleMesh_t mesh;
    buildAndRepair(mesh, t);
    EXPECT_TRUE(mesh.borderEdges().empty()) << seed;
    EXPECT_TRUE(closedAndConsistent(mesh)) << seed;
    EXPECT_DOUBLE_EQ(areaInPlaneZ(mesh, 1), 1.0) << seed;
    EXPECT_NEAR(signedVolume(mesh), 1.0, 1e-12) << seed;
  }
}

TEST(meshRepair, FaceWithJunctionsOnTwoSidesIsSplitOnce) {
  // The top triangle (0,0)-(1,0)-(1,1) has a junction on its diagonal (from the other half of the
  // top) and one on its side x = 1 (from the side wall, split at its top edge's middle).
  triangles_t t = box({0, 0, 0}, {1, 1, 1}, {1, 5});
  t.emplace_back(vec3d_t{0, 0, 1}, vec3d_t{1, 0, 1}, vec3d_t{1, 1, 1}, true);
  t.emplace_back(vec3d_t{0, 0, 1}, vec3d_t{0.5, 0.5, 1}, vec3d_t{0, 1, 1}, true);
  t.emplace_back(vec3d_t{0.5, 0.5, 1}, vec3d_t{1, 1, 1}, vec3d_t{0, 1, 1}, true);
  t.emplace_back(vec3d_t{1, 0, 0}, vec3d_t{1, 1, 0}, vec3d_t{1, 0.5, 1}, true);
  t.emplace_back(vec3d_t{1, 0, 0}, vec3d_t{1, 0.5, 1}, vec3d_t{1, 0, 1}, true);
  t.emplace_back(vec3d_t{1, 1, 0}, vec3d_t{1, 1, 1}, vec3d_t{1, 0.5, 1}, true);
  for (const uint32_t seed : meshfix::kMeshSeeds) {
    qvplatform::randomSeed(seed);
    triangleMesh_t mesh;
    mesh.addTriangles(t);
    mesh.buildTopology();
    ASSERT_FALSE(mesh.borderEdges().empty());
    mesh.repairTJunctions(1e-5);
    EXPECT_TRUE(mesh.borderEdges().empty());
    EXPECT_TRUE(closedAndConsistent(mesh));
    // Three pieces replace the triangle: the top is covered once.
    EXPECT_DOUBLE_EQ(areaInPlaneZ(mesh, 1), 1.0);
    EXPECT_EQ(mesh.faces().size(), t.size() + 2);
    EXPECT_NEAR(signedVolume(mesh), 1.0, 1e-12);
  }
}

// An open quadrilateral: the triangle (0,0)-(2,0)-(2,2) on one side of the diagonal, and two
// triangles on the other side sharing a vertex m near the diagonal's middle.
triangles_t quadWithJunctionAt(vec3d_t m) {
  return {triangle3d_t({0, 0, 0}, {2, 0, 0}, {2, 2, 0}, true),
          triangle3d_t({0, 0, 0}, m, {0, 2, 0}, true), triangle3d_t(m, {2, 2, 0}, {0, 2, 0}, true)};
}

TEST(meshRepair, TJunctionSplitsTheSingleTriangle) {
  triangleMesh_t mesh;
  mesh.addTriangles(quadWithJunctionAt({1, 1, 0}));
  mesh.buildTopology();
  EXPECT_EQ(mesh.borderEdges().size(), 7u);
  mesh.repairTJunctions(1e-5);
  EXPECT_EQ(mesh.faces().size(), 4u);
  ASSERT_EQ(mesh.borderEdges().size(), 4u);
  for (const meshEdge_t& e : mesh.borderEdges()) {
    // Only the four outer sides are left: each runs along x = 0, x = 2, y = 0 or y = 2.
    const bool side = (e.a->x == e.b->x && (e.a->x == 0 || e.a->x == 2)) ||
                      (e.a->y == e.b->y && (e.a->y == 0 || e.a->y == 2));
    EXPECT_TRUE(side);
  }
}

TEST(meshRepair, JunctionToleranceIsMeasuredFromTheEdgeLine) {
  const double offset = 1 / std::sqrt(2.0);
  for (const auto& [distance, junction] : {std::pair{2e-5, false}, std::pair{0.5e-5, true}}) {
    triangleMesh_t mesh;
    // m lies `distance` off the diagonal y = x, towards the two triangles' side.
    mesh.addTriangles(quadWithJunctionAt({1 - distance * offset, 1 + distance * offset, 0}));
    mesh.buildTopology();
    mesh.repairTJunctions(1e-5);
    EXPECT_EQ(mesh.faces().size(), junction ? 4u : 3u) << distance;
  }
}

TEST(meshRepair, VerticesBeyondTheEdgeOrOffTheBorderAreNoJunctions) {
  // m on the diagonal's extension: s > 1.
  triangleMesh_t beyond;
  beyond.addTriangles({triangle3d_t({0, 0, 0}, {2, 0, 0}, {2, 2, 0}, true),
                       triangle3d_t({2, 2, 0}, {3, 3, 0}, {1, 3, 0}, true)});
  beyond.buildTopology();
  beyond.repairTJunctions(1e-5);
  EXPECT_EQ(beyond.faces().size(), 2u);

  // The centre of a closed fan lies exactly on a border edge of a separate triangle standing
  // across it, but it is on no border edge itself.
  triangleMesh_t inner;
  triangles_t t;
  const vec3d_t c{1, 1, 0};
  const std::vector<vec3d_t> ring{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
  for (std::size_t i = 0; i < ring.size(); ++i) t.emplace_back(c, ring[i], ring[(i + 1) % 4], true);
  t.emplace_back(vec3d_t{0.5, 0.5, 0}, vec3d_t{1.5, 1.5, 0}, vec3d_t{1, 1, 5}, true);
  inner.addTriangles(t);
  inner.buildTopology();
  const std::size_t before = inner.faces().size();
  inner.repairTJunctions(1e-5);
  EXPECT_EQ(inner.faces().size(), before);
}

TEST(meshRepair, TwoJunctionsOnOneEdgeGiveThreeFacesInOrder) {
  triangleMesh_t mesh;
  mesh.addTriangles({triangle3d_t({0, 0, 0}, {3, 0, 0}, {0, 3, 0}, true),
                     triangle3d_t({0, 0, 0}, {0, -3, 0}, {1, 0, 0}, true),
                     triangle3d_t({1, 0, 0}, {0, -3, 0}, {2, 0, 0}, true),
                     triangle3d_t({2, 0, 0}, {0, -3, 0}, {3, 0, 0}, true)});
  mesh.buildTopology();
  mesh.repairTJunctions(1e-5);
  ASSERT_EQ(mesh.faces().size(), 6u);
  EXPECT_EQ(mesh.borderEdges().size(), 4u);
  // The new faces follow the kept ones, ordered along the split edge, each with the apex (0,3).
  std::vector<double> lowestX;
  for (std::size_t i = 3; i < 6; ++i) {
    const meshFace_t& f = mesh.faces()[i];
    double x = 10;
    for (const vec3d_t* p : {f.p0, f.p1, f.p2}) {
      if (p->y == 0) x = std::min(x, p->x);
    }
    lowestX.push_back(x);
  }
  if (lowestX.front() > lowestX.back()) std::reverse(lowestX.begin(), lowestX.end());
  EXPECT_EQ(lowestX, (std::vector<double>{0, 1, 2}));
}

TEST(meshRepair, ClosedMeshIsLeftAlone) {
  triangleMesh_t mesh;
  mesh.addTriangles(box({0, 0, 0}, {1, 1, 1}));
  mesh.buildTopology();
  const std::size_t faces = mesh.faces().size();
  mesh.repairTJunctions(1e-5);
  EXPECT_EQ(mesh.faces().size(), faces);
  // Without border edges the hole closing does not even rebuild the faces.
  const meshFace_t* first = &mesh.faces().front();
  mesh.closeHoles();
  EXPECT_EQ(&mesh.faces().front(), first);
  EXPECT_TRUE(closedAndConsistent(mesh));
}

TEST(meshRepair, OpenChainIsNotFilled) {
  // A chain of border edges whose two ends find no partner stays open.
  holeCloser_t closer;
  const vec3d_t p0{0, 0, 0}, p1{1, 0, 0}, p2{2, 0.5, 0}, p3{3, 0, 0};
  closer.run({{&p0, &p1, nullptr}, {&p1, &p2, nullptr}, {&p2, &p3, nullptr}});
  ASSERT_EQ(closer.loops.size(), 1u);
  EXPECT_EQ(closer.loops[0].size(), 3u);
  EXPECT_FALSE(closer.isClosed(0));
}

TEST(meshRepair, TriangularHoleIsOneCounterClockwiseLoop) {
  for (const uint32_t seed : meshfix::kMeshSeeds) {
    qvplatform::randomSeed(seed);
    holeCloser_t closer;
    const vec3d_t a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0};
    // Given clockwise seen from +z.
    closer.run({{&a, &c, nullptr}, {&c, &b, nullptr}, {&b, &a, nullptr}});
    ASSERT_EQ(closer.loops.size(), 1u);
    const auto& loop = closer.loops[0];
    ASSERT_EQ(loop.size(), 3u);
    EXPECT_TRUE(closer.isClosed(0));
    double s = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(loop[i].b, loop[(i + 1) % 3].a);
      s += loop[i].a->x * loop[i].b->y - loop[i].a->y * loop[i].b->x;
    }
    EXPECT_GT(s, 0);
  }
}

TEST(meshRepair, EdgeOnHoleIsReversed) {
  // Seen from +z the loop has no area (it lies in the plane x = 0). The walk runs backwards from
  // a→b (b→a→c→b) and the zero area turns it round once more.
  holeCloser_t closer;
  const vec3d_t a{0, 0, 0}, b{0, 1, 0}, c{0, 0, 1};
  closer.run({{&a, &b, nullptr}, {&b, &c, nullptr}, {&c, &a, nullptr}});
  ASSERT_EQ(closer.loops.size(), 1u);
  const auto& loop = closer.loops[0];
  ASSERT_EQ(loop.size(), 3u);
  EXPECT_EQ(loop[0].a, &b);
  EXPECT_EQ(loop[0].b, &c);
  EXPECT_EQ(loop[1].b, &a);
  EXPECT_EQ(loop[2].b, &b);
}

TEST(meshRepair, EndsAcrossASmallGapAreJoinedAndTheLoopCloses) {
  for (const uint32_t seed : meshfix::kMeshSeeds) {
    for (const auto& [gap, closes] : {std::pair{0.005, true}, std::pair{0.02, false}}) {
      qvplatform::randomSeed(seed);
      const vec3d_t a{0, 0, 0}, b{1, 0, 0}, c{1, 1, 0}, d{0, 1, 0}, a2{gap, 0, 0};
      holeCloser_t closer;
      // The last side ends near a, not at it.
      closer.run({{&a, &b, nullptr}, {&b, &c, nullptr}, {&c, &d, nullptr}, {&d, &a2, nullptr}});
      ASSERT_EQ(closer.loops.size(), 1u);
      EXPECT_EQ(closer.loops[0].size(), 4u);
      EXPECT_EQ(closer.isClosed(0), closes) << gap;
      // The mesh vertices never move.
      EXPECT_EQ(a2.x, gap);
    }
  }
}

TEST(meshRepair, TwoHolesSharingAVertexEndAsTwoLoops) {
  // Two triangular holes meeting at o: whichever way the ends at o pair up, two simple loops.
  const vec3d_t o{0, 0, 0}, a{1, 0, 0}, b{1, 1, 0}, c{-1, 0, 0}, d{-1, -1, 0};
  for (const uint32_t seed : meshfix::kMeshSeeds) {
    qvplatform::randomSeed(seed);
    holeCloser_t closer;
    closer.run({{&o, &a, nullptr},
                {&a, &b, nullptr},
                {&b, &o, nullptr},
                {&o, &c, nullptr},
                {&c, &d, nullptr},
                {&d, &o, nullptr}});
    ASSERT_EQ(closer.loops.size(), 2u) << seed;
    EXPECT_EQ(closer.loops[0].size(), 3u);
    EXPECT_EQ(closer.loops[1].size(), 3u);
    EXPECT_TRUE(closer.isClosed(0));
    EXPECT_TRUE(closer.isClosed(1));
  }
}

TEST(meshRepair, HolesSharingAVertexKeepTheWayRoundOfTheirRims) {
  // Two square rims through o, run the same way round: at o an arriving edge is joined to a
  // leaving one, so the rims keep their way round, whichever order the ends came in.
  const vec3d_t o{0, 0, 0}, a{1, 0, 0.1}, b{1, 1, 0}, c{0, 1, 0.2}, d{-1, 0, 0.1}, e{-1, -1, 0},
      f{0, -1, 0.3};
  const std::vector<meshEdge_t> rims{{&o, &a, nullptr}, {&a, &b, nullptr}, {&b, &c, nullptr},
                                     {&c, &o, nullptr}, {&o, &d, nullptr}, {&d, &e, nullptr},
                                     {&e, &f, nullptr}, {&f, &o, nullptr}};
  auto given = [&](const meshEdge_t& edge) {
    return std::any_of(rims.begin(), rims.end(),
                       [&](const meshEdge_t& r) { return r.a == edge.a && r.b == edge.b; });
  };
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    qvplatform::randomSeed(seed);
    holeCloser_t closer;
    closer.run(rims);
    ASSERT_EQ(closer.loops.size(), 2u) << seed;
    std::vector<long> asGiven;
    for (std::size_t i = 0; i < 2; ++i) {
      const auto& loop = closer.loops[i];
      ASSERT_EQ(loop.size(), 4u) << seed;
      EXPECT_TRUE(closer.isClosed(i)) << seed;
      asGiven.push_back(std::count_if(loop.begin(), loop.end(), given));
    }
    // Both rims as given, or both turned round with the loop they were walked in.
    EXPECT_TRUE(asGiven[0] == asGiven[1] && (asGiven[0] == 0 || asGiven[0] == 4)) << seed;
  }
}

TEST(meshRepair, FlatHolesTakeOneFaceForATriangleAndTwoForASquare) {
  for (const auto& [triangles, added] :
       {std::pair{cubeMissingOneTriangle(), 1u}, std::pair{box({0, 0, 0}, {1, 1, 1}, {1}), 2u}}) {
    triangleMesh_t mesh;
    mesh.addTriangles(triangles);
    mesh.buildTopology();
    const std::size_t before = mesh.faces().size();
    mesh.closeHoles();
    EXPECT_EQ(mesh.faces().size(), before + added);
  }
}

// A prism over a regular polygon of `sides` corners (radius r, height h), caps fanned from their
// centres; `gap` side quads from the first one on are left out.
triangles_t prism(int sides, double r, double h, int gap) {
  triangles_t t;
  auto corner = [&](int i, double z) {
    const double angle = 2 * 3.14159265358979323846 * i / sides;
    return vec3d_t{r * std::cos(angle), r * std::sin(angle), z};
  };
  for (int i = 0; i < sides; ++i) {
    t.emplace_back(vec3d_t{0, 0, 0}, corner(i + 1, 0), corner(i, 0), true);
    t.emplace_back(vec3d_t{0, 0, h}, corner(i, h), corner(i + 1, h), true);
    if (i >= gap) addQuad(t, corner(i, 0), corner(i + 1, 0), corner(i + 1, h), corner(i, h));
  }
  return t;
}

TEST(meshRepair, CurvedHoleIsFilledInSeveralRuns) {
  // Three side quads of a 16-sided prism are missing: the outline bends 1.7 away from any one
  // corner's plane, so it is filled piece by piece with chords in between. The patch is flatter
  // than the surface it replaces, so a little volume is lost, never gained.
  for (const uint32_t seed : meshfix::kMeshSeeds) {
    qvplatform::randomSeed(seed);
    triangleMesh_t intact;
    buildAndRepair(intact, prism(16, 10, 2, 0));
    triangleMesh_t mesh;
    mesh.addTriangles(prism(16, 10, 2, 3));
    mesh.buildTopology();
    const std::size_t before = mesh.faces().size();
    mesh.closeHoles();
    EXPECT_TRUE(mesh.borderEdges().empty());
    EXPECT_TRUE(closedAndConsistent(mesh));
    // An outline of eight corners takes six faces; they do not all lie in one plane.
    ASSERT_EQ(mesh.faces().size(), before + 6);
    bool bent = false;
    const vec3d_t firstNormal = mesh.faces()[before].normal();
    for (std::size_t i = before + 1; i < mesh.faces().size(); ++i) {
      bent = bent || (mesh.faces()[i].normal() - firstNormal).lengthSquared() > 1e-6;
    }
    EXPECT_TRUE(bent);
    // At worst the patch is the flat chord across the three quads.
    const double angle = 3 * 2 * 3.14159265358979323846 / 16;
    const double flatLoss = 0.5 * 100 * (angle - std::sin(angle)) * 2;
    const double v = signedVolume(mesh);
    EXPECT_LT(v, signedVolume(intact));
    EXPECT_GT(v, signedVolume(intact) - flatLoss);
  }
}

double facesArea(std::span<const meshFace_t> faces) {
  double area = 0;
  for (const meshFace_t& f : faces) {
    vec3d_t c;
    (*f.p1 - *f.p0).crossProduct(*f.p2 - *f.p0, c);
    area += std::sqrt(c.lengthSquared()) / 2;
  }
  return area;
}

TEST(meshRepair, LoopClosedAcrossAGapIsFilledWithBothEnds) {
  // The square's last side ends 0.005 short of the first corner: the loop closes at the ends'
  // midpoint, and the filler takes both vertices as corners, bridging the gap.
  const vec3d_t a{0, 0, 1}, b{1, 0, 1}, c{1, 1, 1}, d{0, 1, 1}, a2{-0.005, 0, 1};
  for (const uint32_t seed : meshfix::kMeshSeeds) {
    qvplatform::randomSeed(seed);
    holeCloser_t closer;
    closer.run({{&a, &b, nullptr}, {&b, &c, nullptr}, {&c, &d, nullptr}, {&d, &a2, nullptr}});
    ASSERT_EQ(closer.loops.size(), 1u);
    ASSERT_TRUE(closer.isClosed(0));
    triangleMesh_t mesh;
    mesh.fillHole(closer.loops[0]);
    ASSERT_EQ(mesh.pendingAdditions().size(), 3u);
    bool usesA = false;
    bool usesA2 = false;
    for (const meshFace_t& f : mesh.pendingAdditions()) {
      for (const vec3d_t* p : {f.p0, f.p1, f.p2}) {
        usesA = usesA || p == &a;
        usesA2 = usesA2 || p == &a2;
      }
    }
    EXPECT_TRUE(usesA);
    EXPECT_TRUE(usesA2);
    // The square and the sliver between d, a2 and a.
    EXPECT_NEAR(facesArea(mesh.pendingAdditions()), 1.0025, 1e-12);
  }
}

TEST(meshRepair, LoopWithoutAnyCornerPlaneStaysOpen) {
  // Every corner runs straight: there is no plane to project on, and nothing is added.
  const vec3d_t a{0, 0, 0}, b{1, 1, 1}, c{2, 2, 2};
  triangleMesh_t mesh;
  mesh.fillHole({{&a, &b, nullptr}, {&b, &c, nullptr}, {&c, &a, nullptr}});
  EXPECT_TRUE(mesh.pendingAdditions().empty());
}

}  // namespace

namespace {

// Cubes with a T-junction on top, side by side, and loose triangles above them: however many
// edges are searched, and among however many border vertices, each junction is split.
TEST(meshRepair, JunctionsAmongManyCubesAndLooseTrianglesAreAllSplit) {
  struct scene_t {
    int cubes;
    int loose;
  };
  for (const scene_t scene : {scene_t{20, 0}, scene_t{40, 0}, scene_t{40, 2000}, scene_t{300, 50}}) {
    triangles_t input;
    for (int i = 0; i < scene.cubes; ++i) {
      for (const triangle3d_t& t : cubeWithTJunction()) {
        const vec3d_t shift{2.0 * i, 0, 0};
        input.emplace_back(t.p0 + shift, t.p1 + shift, t.p2 + shift, true);
      }
    }
    for (int i = 0; i < scene.loose; ++i) {
      const double x = 0.37 * i, z = 10 + 0.01 * (i % 13);
      input.push_back(meshfix::tri({x, 0, z}, {x + 0.2, 0.1, z}, {x, 0.3, z + 0.05}));
    }
    qvplatform::randomSeed(7);
    randomShuffle(input);
    triangleMesh_t mesh;
    buildAndRepair(mesh, input);
    EXPECT_TRUE(mesh.borderEdges().empty()) << scene.cubes << " " << scene.loose;
    EXPECT_TRUE(closedAndConsistent(mesh)) << scene.cubes << " " << scene.loose;
    EXPECT_NEAR(signedVolume(mesh), scene.cubes, 1e-9) << scene.cubes << " " << scene.loose;
    EXPECT_EQ(mesh.holeReport().filled, size_t(scene.loose)) << scene.cubes << " " << scene.loose;
  }
}

}  // namespace
