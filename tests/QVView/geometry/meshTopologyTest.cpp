#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "faceVector.h"
#include "meshFixtures.h"
#include "randomGenerator.h"
#include "triangleMesh.h"

using meshfix::tri;

namespace {

struct fixture_t {
  std::string name;
  std::vector<triangle3d_t> triangles;
  size_t vertices;
  int32_t edges;
  size_t faces;
  size_t borders;
  size_t shells;
  // The side every face must face after orientation: a point it faces away from (+1) or
  // towards (-1); no check without one.
  std::function<int(const vec3d_t& faceCentre, vec3d_t& from)> facing;
};

int awayFrom(const vec3d_t& centre, vec3d_t& from) {
  from = centre;
  return 1;
}

// +1 when the face's normal points away from the point, -1 when towards it.
int sideOf(const meshFace_t& f, const vec3d_t& from) {
  const double s = meshfix::faceNormal(f).dot(meshfix::faceCentre(f) - from);
  return s > 0 ? 1 : (s < 0 ? -1 : 0);
}

std::vector<triangle3d_t> cubeMissingOneTriangle() {
  std::vector<triangle3d_t> tris = meshfix::cube();
  tris.erase(tris.begin() + 2);  // one triangle of the top side
  return tris;
}

std::vector<triangle3d_t> cubeMissingOneSide() {
  std::vector<triangle3d_t> tris = meshfix::cube();
  tris.erase(tris.begin() + 2, tris.begin() + 4);  // the top side
  return tris;
}

std::vector<fixture_t> fixtures() {
  std::vector<triangle3d_t> scrambledCube = meshfix::cube();
  meshfix::scramble(scrambledCube);
  std::vector<triangle3d_t> scrambledPair =
      meshfix::concat(meshfix::cube(), meshfix::cube({5, 0, 0}));
  meshfix::scramble(scrambledPair);
  std::vector<triangle3d_t> scrambledNest =
      meshfix::concat(meshfix::cube({-2, -2, -2}, 4), meshfix::cube());
  meshfix::scramble(scrambledNest);
  const auto unitCube = [](const vec3d_t&, vec3d_t& from) {
    return awayFrom({0.5, 0.5, 0.5}, from);
  };
  const auto pair = [](const vec3d_t& c, vec3d_t& from) {
    return awayFrom(c.x > 3 ? vec3d_t{5.5, 0.5, 0.5} : vec3d_t{0.5, 0.5, 0.5}, from);
  };
  // The inner cube bounds a cavity: its faces face into it.
  const auto nest = [](const vec3d_t& c, vec3d_t& from) {
    const bool inner = std::fabs(c.x) < 1.5 && std::fabs(c.y) < 1.5 && std::fabs(c.z) < 1.5;
    from = inner ? vec3d_t{0.5, 0.5, 0.5} : vec3d_t{0, 0, 0};
    return inner ? -1 : 1;
  };
  const auto axis = [](const vec3d_t& c, vec3d_t& from) { return awayFrom({0, 0, c.z}, from); };
  return {
      {"single triangle", {tri({0, 0, 0}, {1, 0, 0}, {0, 1, 0})}, 3, 3, 1, 3, 1, nullptr},
      {"tetrahedron", meshfix::tetrahedron(), 4, 6, 4, 0, 1,
       [](const vec3d_t&, vec3d_t& from) {
         return awayFrom({0.25, 0.25, 0.25}, from);
       }},
      {"cube", meshfix::cube(), 8, 18, 12, 0, 1, unitCube},
      {"cube with random winding and order", scrambledCube, 8, 18, 12, 0, 1, unitCube},
      {"two disjoint cubes", meshfix::concat(meshfix::cube(), meshfix::cube({5, 0, 0})), 16, 36, 24,
       0, 2, pair},
      {"two disjoint cubes, scrambled", scrambledPair, 16, 36, 24, 0, 2, pair},
      {"cube inside a cube", meshfix::concat(meshfix::cube({-2, -2, -2}, 4), meshfix::cube()), 16,
       36, 24, 0, 2, nest},
      {"cube inside a cube, scrambled", scrambledNest, 16, 36, 24, 0, 2, nest},
      {"tube of 8 sides", meshfix::tube(8), 16, 32, 16, 16, 1, axis},
      {"inward tube of 8 sides, twisted", meshfix::flipped(meshfix::tube(8, 1, 1, 0.1)), 16, 32, 16,
       16, 1, axis},
      {"cube missing one side", cubeMissingOneSide(), 8, 17, 10, 4, 1, unitCube},
      {"cube missing one triangle", cubeMissingOneTriangle(), 8, 18, 11, 3, 1, unitCube},
      {"sphere", meshfix::sphere(6, 10), 52, 150, 100, 0, 1,
       [](const vec3d_t&, vec3d_t& from) {
         return awayFrom({0, 0, 0}, from);
       }},
  };
}

size_t countNeighbours(const triangleMesh_t& mesh) {
  size_t n = 0;
  for (const meshFace_t& f : mesh.faces()) n += f.neighbourCount();
  return n;
}

}  // namespace

TEST(MeshTopology, CountsOfGeneratedFixtures) {
  qvplatform::randomSeed(11);
  for (const fixture_t& fx : fixtures()) {
    SCOPED_TRACE(fx.name);
    triangleMesh_t mesh;
    mesh.addTriangles(fx.triangles);
    mesh.buildTopology();
    EXPECT_EQ(mesh.vertices().vertexCount(), fx.vertices);
    EXPECT_EQ(mesh.edgeCount(), fx.edges);
    EXPECT_EQ(mesh.faces().size(), fx.faces);
    EXPECT_EQ(mesh.borderEdges().size(), fx.borders);
    EXPECT_EQ(mesh.shellSeeds().size(), fx.shells);
    // Each paired edge gives both of its faces one link.
    EXPECT_EQ(countNeighbours(mesh), size_t(2 * (fx.edges - int32_t(fx.borders))));
    EXPECT_FALSE(mesh.vertices().hasTree());
    if (fx.facing) {
      for (const meshFace_t& f : mesh.faces()) {
        vec3d_t from;
        const int expected = fx.facing(meshfix::faceCentre(f), from);
        EXPECT_EQ(sideOf(f, from), expected);
      }
      EXPECT_TRUE(meshfix::consistentlyOriented(mesh));
    }
  }
}

TEST(MeshTopology, NeighbourLinksAreMutualAndCarryTheSharedEdge) {
  triangleMesh_t mesh;
  mesh.addTriangles(meshfix::sphere(5, 7));
  mesh.buildTopology();
  for (const meshFace_t& f : mesh.faces()) {
    EXPECT_EQ(f.neighbourCount(), 3u);
    for (size_t k = 0; k < f.neighbourCount(); ++k) {
      const meshFace_t* g = f.neighbour(k);
      const int code = f.neighbourCode(k);
      const vec3d_t* a = code == 1 ? f.p0 : (code == 2 ? f.p2 : f.p1);
      const vec3d_t* b = code == 1 ? f.p1 : (code == 2 ? f.p0 : f.p2);
      EXPECT_NE(g->edgeCode(a, b), 0);
      bool back = false;
      for (size_t j = 0; j < g->neighbourCount(); ++j) back = back || g->neighbour(j) == &f;
      EXPECT_TRUE(back);
    }
  }
}

TEST(MeshTopology, EdgeCodesFollowTheCornerNumbers) {
  const vec3d_t a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0}, other{5, 5, 5};
  const meshFace_t f(&a, &b, &c, true);
  EXPECT_EQ(f.edgeCode(&a, &b), 1);
  EXPECT_EQ(f.edgeCode(&b, &a), 1);
  EXPECT_EQ(f.edgeCode(&c, &a), 2);
  EXPECT_EQ(f.edgeCode(&b, &c), 3);
  EXPECT_EQ(f.edgeCode(&a, &other), 0);
}

TEST(MeshTopology, DropsARepeatedFaceOnlyWhenItFollowsItsTwin) {
  const vec3d_t a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0}, d{1, 1, 0};
  {
    triangleMesh_t mesh;
    mesh.addTriangles({tri(a, b, c), tri(c, a, b), tri(b, a, c)});
    mesh.buildTopology();
    ASSERT_EQ(mesh.faces().size(), 1u);
    EXPECT_EQ(mesh.borderEdges().size(), 3u);
  }
  {
    triangleMesh_t mesh;
    mesh.addTriangles({tri(a, b, c), tri(b, d, c), tri(a, b, c)});
    mesh.buildTopology();
    EXPECT_EQ(mesh.faces().size(), 3u);
  }
}

// Twins that another face keeps apart survive the repeat test and share all three edges:
// they are linked once, by the edge that comes first in the edge order.
TEST(MeshTopology, TwinsKeptApartAreLinkedOnceByTheirFirstEdge) {
  const vec3d_t a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0};
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed);
    triangleMesh_t mesh;
    mesh.addTriangles({tri(a, b, c), tri({5, 5, 5}, {6, 5, 5}, {5, 6, 5}),
                       reversed ? tri(c, b, a) : tri(a, b, c)});
    mesh.buildTopology();
    ASSERT_EQ(mesh.faces().size(), 3u);
    EXPECT_EQ(mesh.borderEdges().size(), 3u);  // those of the face between them
    EXPECT_EQ(mesh.edgeCount(), 6);            // (9 - 3) / 2 + 3
    const meshFace_t* twins[2] = {&mesh.faces()[0], &mesh.faces()[2]};
    for (int i = 0; i < 2; ++i) {
      const meshFace_t& f = *twins[i];
      ASSERT_EQ(f.neighbourCount(), 1u);
      EXPECT_EQ(f.neighbour(0), twins[1 - i]);
      // Of the face's edges, a-c has the smallest key: (0, 0, 0) then (0, 1, 0).
      const int code = f.neighbourCode(0);
      const vec3d_t* x = code == 1 ? f.p0 : (code == 2 ? f.p2 : f.p1);
      const vec3d_t* y = code == 1 ? f.p1 : (code == 2 ? f.p0 : f.p2);
      const meshEdge_t linked{x, y, nullptr};
      const meshEdge_t edges[3] = {
          {f.p0, f.p1, nullptr}, {f.p1, f.p2, nullptr}, {f.p2, f.p0, nullptr}};
      for (const meshEdge_t& e : edges) EXPECT_FALSE(edgeKeyLess(e, linked));
      EXPECT_EQ(x->y + y->y, 1.0);
      EXPECT_EQ(x->x + y->x, 0.0);
    }
  }
}

TEST(MeshTopology, SameFaceComparesTheVertexSetInAnyOrder) {
  const vec3d_t a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0}, d{1, 1, 0};
  const meshFace_t f(&a, &b, &c, true);
  EXPECT_TRUE(sameFace(f, meshFace_t(&c, &b, &a, true)));
  EXPECT_TRUE(sameFace(f, meshFace_t(&b, &c, &a, true)));
  EXPECT_FALSE(sameFace(f, meshFace_t(&a, &b, &d, true)));
  // Equal coordinates held by another vertex are not the same face.
  const vec3d_t c2 = c;
  EXPECT_FALSE(sameFace(f, meshFace_t(&a, &b, &c2, true)));
}

TEST(MeshTopology, DropsAFaceWeldedIntoTwoVerticesWithoutABorderEdge) {
  triangleMesh_t mesh;
  mesh.addTriangles({tri({0, 0, 0}, {1, 0, 0}, {1 + 3e-6, 0, 0})});
  mesh.buildTopology();
  EXPECT_TRUE(mesh.faces().empty());
  EXPECT_TRUE(mesh.borderEdges().empty());
  EXPECT_TRUE(mesh.shellSeeds().empty());
}

TEST(MeshTopology, ThreeFacesOnOneEdgePairTwoAndLeaveABorder) {
  // The shared edge is the lexicographically largest, so its three records end the sorted list.
  const vec3d_t a{9, 9, 0}, b{9, 9, 1};
  for (bool sharedLast : {true, false}) {
    SCOPED_TRACE(sharedLast);
    const vec3d_t shift = sharedLast ? vec3d_t{0, 0, 0} : vec3d_t{-20, -20, 0};
    triangleMesh_t mesh;
    mesh.addTriangles({tri(a + shift, b + shift, vec3d_t{0, 0, 0}),
                       tri(b + shift, a + shift, vec3d_t{1, 0, 0}),
                       tri(a + shift, b + shift, vec3d_t{0, 1, 0})});
    mesh.buildTopology();
    ASSERT_EQ(mesh.faces().size(), 3u);
    EXPECT_EQ(countNeighbours(mesh), 2u);
    EXPECT_EQ(mesh.borderEdges().size(), 7u);
    size_t onShared = 0;
    for (const meshEdge_t& e : mesh.borderEdges()) {
      if ((e.a->z == 0 && e.b->z == 1) || (e.a->z == 1 && e.b->z == 0)) {
        if (e.a->x == a.x + shift.x && e.b->x == a.x + shift.x) ++onShared;
      }
    }
    EXPECT_EQ(onShared, 1u);
    EXPECT_EQ(mesh.edgeCount(), 8);
  }
}

// Border edges name their face and keep the direction the face ran when they were listed, also
// after the face is turned round by hand and the faces have moved to a larger block.
TEST(MeshTopology, BorderEdgesKeepTheirDirectionWhenTheirFaceTurns) {
  const vec3d_t a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0}, d{1, 1, 0};
  triangleMesh_t mesh;
  mesh.addTriangles({tri(a, b, c), tri(b, d, c)});
  mesh.buildTopology();
  // Each edge as its two ends and the position of its face.
  auto listed = [&] {
    std::vector<std::array<double, 7>> out;
    for (const meshEdge_t& e : mesh.borderEdges()) {
      out.push_back({e.a->x, e.a->y, e.a->z, e.b->x, e.b->y, e.b->z,
                     double(e.face - mesh.faces().data())});
    }
    return out;
  };
  const auto before = listed();
  ASSERT_EQ(before.size(), 4u);
  mesh.face(0).flip();
  mesh.face(0).flip();
  mesh.face(1).flip();
  EXPECT_EQ(listed(), before);
  // The face block grows by realloc, which may extend it where it lies: more faces go in
  // until it has moved, and the border edges must follow it.
  const meshFace_t* block = mesh.faces().data();
  for (int round = 0; round < 8 && mesh.faces().data() == block; ++round) {
    std::vector<triangle3d_t> far;
    for (int i = 0; i < 5000; ++i) {
      const double x = 100.0 + 10000.0 * round + i;
      far.push_back(tri({x, 0, 0}, {x + 0.5, 0, 0}, {x, 1, 0}));
    }
    mesh.addTriangles(far);
    EXPECT_EQ(listed(), before);
  }
  ASSERT_NE(mesh.faces().data(), block) << "the face block never moved";
}

TEST(MeshTopology, LinksFacesThatDisagreeInOrientation) {
  const vec3d_t a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0}, d{1, 1, 0};
  triangleMesh_t mesh;
  // Both run the edge b->c.
  mesh.addTriangles({tri(a, b, c), tri(b, c, d)});
  mesh.buildTopology();
  ASSERT_EQ(mesh.faces().size(), 2u);
  EXPECT_EQ(mesh.faces()[0].neighbourCount(), 1u);
  EXPECT_EQ(mesh.faces()[0].neighbour(0), &mesh.faces()[1]);
  EXPECT_EQ(mesh.shellSeeds().size(), 1u);
}

TEST(MeshTopology, ShellSeedsAreTheFirstFaceOfEachShellInFaceOrder) {
  triangleMesh_t mesh;
  std::vector<triangle3d_t> first = meshfix::tetrahedron();
  std::vector<triangle3d_t> second = meshfix::tetrahedron({5, 5, 5});
  // Interleave the two shells' faces.
  mesh.addTriangles(
      {second[0], first[0], second[1], first[1], first[2], second[2], second[3], first[3]});
  mesh.buildTopology();
  ASSERT_EQ(mesh.shellSeeds().size(), 2u);
  EXPECT_EQ(mesh.shellSeeds()[0], &mesh.faces()[0]);
  EXPECT_EQ(mesh.shellSeeds()[1], &mesh.faces()[1]);
}

TEST(MeshTopology, BorderEdgesLeaveInTheOrderOfTheEdgeKey) {
  qvplatform::randomSeed(3);
  std::vector<triangle3d_t> tris = meshfix::tube(12);
  const std::vector<triangle3d_t> more = meshfix::sphere(4, 5, 0.5, {4, 0, 0});
  tris.insert(tris.end(), more.begin(), more.begin() + 17);
  meshfix::scramble(tris);
  triangleMesh_t mesh;
  mesh.addTriangles(tris);
  mesh.buildTopology();
  ASSERT_GT(mesh.borderEdges().size(), 20u);
  EXPECT_TRUE(std::is_sorted(mesh.borderEdges().begin(), mesh.borderEdges().end(), edgeKeyLess));
  for (size_t i = 0; i + 1 < mesh.borderEdges().size(); ++i) {
    EXPECT_TRUE(edgeKeyLess(mesh.borderEdges()[i], mesh.borderEdges()[i + 1])) << i;
  }
}

TEST(MeshTopology, EdgeKeyOrdersByTheSmallerThenTheLargerEndPoint) {
  const vec3d_t a{0, 0, 0}, b{0, 0, 1}, c{0, 1, 0}, d{1, 0, 0};
  EXPECT_TRUE(edgeKeyLess({&b, &a, nullptr}, {&a, &c, nullptr}));  // (a, b) before (a, c)
  EXPECT_FALSE(edgeKeyLess({&a, &c, nullptr}, {&b, &a, nullptr}));
  EXPECT_FALSE(edgeKeyLess({&a, &b, nullptr}, {&b, &a, nullptr}));  // the same edge
  EXPECT_TRUE(edgeKeyLess({&d, &b, nullptr}, {&c, &d, nullptr}));   // (0, 0, 1) before (0, 1, 0)
  EXPECT_FALSE(edgeKeyLess({&c, &d, nullptr}, {&d, &b, nullptr}));
}

// A crafted mesh: a thousand faces share one edge. Pairing links them two by two; nothing
// overflows and every other step copes.
TEST(MeshTopology, ManyFacesOnOneEdgeLinkPairwise) {
  std::vector<triangle3d_t> fan;
  const int blades = 1001;
  for (int i = 0; i < blades; ++i) {
    const double a = 6.283185307179586 * i / blades;
    fan.push_back(tri({0, 0, 0}, {0, 0, 1}, {std::cos(a), std::sin(a), 0.5}));
  }
  triangleMesh_t mesh;
  mesh.addTriangles(fan);
  mesh.buildTopology();
  ASSERT_EQ(mesh.faces().size(), size_t(blades));
  for (const meshFace_t& f : mesh.faces()) EXPECT_LE(f.neighbourCount(), 1u);
  EXPECT_EQ(countNeighbours(mesh), size_t(blades - 1));
  EXPECT_EQ(mesh.borderEdges().size(), size_t(1 + 2 * blades));
  EXPECT_EQ(mesh.edgeCount(), blades / 2 + 1 + 2 * blades);
  EXPECT_EQ(mesh.shellSeeds().size(), size_t(blades / 2 + 1));
  std::vector<meshStrip_t> strips;
  mesh.buildStrips(strips);
  size_t triangles = 0;
  for (const meshStrip_t& s : strips) {
    for (size_t k = 0; k + 2 < s.size(); ++k) triangles += s[k] != s[k + 1] ? 1 : 0;
  }
  EXPECT_EQ(triangles, size_t(blades));
  mesh.listFeatureEdges();
  EXPECT_LE(mesh.featureEdges().size(), size_t(blades / 2));
}

TEST(MeshFace, HoldsAnyNumberOfNeighbours) {
  const vec3d_t a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0};
  std::vector<meshFace_t> others(600, meshFace_t(&a, &b, &c, true));
  meshFace_t f(&a, &b, &c, true);
  const meshEdge_t edges[3] = {{&a, &b, nullptr}, {&c, &a, nullptr}, {&b, &c, nullptr}};
  for (size_t i = 0; i < others.size(); ++i) {
    EXPECT_EQ(f.addNeighbour(&others[i], edges[i % 3]), i);
  }
  // Adding a face again changes nothing and gives its position.
  EXPECT_EQ(f.addNeighbour(&others[300], edges[1]), 300u);
  ASSERT_EQ(f.neighbourCount(), 600u);
  f.setMark();
  for (size_t i = 0; i < others.size(); ++i) {
    ASSERT_EQ(f.neighbour(i), &others[i]);
    ASSERT_EQ(f.neighbourCode(i), int(i % 3) + 1);
  }
  EXPECT_TRUE(f.marked());

  f.flip();
  EXPECT_EQ(f.p0, &c);
  EXPECT_EQ(f.p2, &a);
  const int flippedCode[3] = {3, 2, 1};
  for (size_t i = 0; i < others.size(); ++i) ASSERT_EQ(f.neighbourCode(i), flippedCode[i % 3]);
  EXPECT_TRUE(f.marked());

  meshFace_t copy(f);
  meshFace_t moved(std::move(copy));
  EXPECT_EQ(copy.neighbourCount(), 0u);
  ASSERT_EQ(moved.neighbourCount(), 600u);
  EXPECT_EQ(moved.neighbour(599), &others[599]);
  meshFace_t assigned(&a, &b, &c, true);
  assigned = moved;
  EXPECT_EQ(assigned.neighbourCode(598), flippedCode[598 % 3]);
  assigned = meshFace_t(&a, &b, &c, true);
  EXPECT_EQ(assigned.neighbourCount(), 0u);

  f.resetLinks();
  EXPECT_EQ(f.neighbourCount(), 0u);
  EXPECT_FALSE(f.marked());
}

TEST(MeshFace, LinksHoldWhenTheFacesMoveTogetherOrOneIsCopiedAway) {
  const vec3d_t a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0}, d{1, 1, 0};
  faceVector_t faces;
  faces.emplace_back(&a, &b, &c, true);
  faces.emplace_back(&b, &d, &c, true);
  faces[0].addNeighbour(&faces[1], {&b, &c, nullptr});
  faces[1].addNeighbour(&faces[0], {&c, &b, nullptr});
  faces[0].setMark();
  // The faces grow into a mapping of their own, moved there together, as a mesh's faces grow.
  const auto from = reinterpret_cast<uintptr_t>(faces.data());
  faces.reserve(100000);
  for (meshFace_t& f : faces) f.rebaseNeighbours(from, faces.data());
  ASSERT_EQ(faces[0].neighbourCount(), 1u);
  EXPECT_EQ(faces[0].neighbour(0), &faces[1]);
  EXPECT_EQ(faces[1].neighbour(0), &faces[0]);
  EXPECT_EQ(faces[0].neighbourCode(0), 3);
  EXPECT_EQ(faces[1].neighbourCode(0), 2);
  EXPECT_TRUE(faces[0].marked());
  EXPECT_FALSE(faces[1].marked());

  // A copy on the stack, one on the heap and a face moved out of the block all link the same
  // faces.
  meshFace_t copy(faces[0]);
  EXPECT_EQ(copy.neighbour(0), &faces[1]);
  EXPECT_TRUE(copy.marked());
  auto far = std::make_unique<meshFace_t>(faces[0]);
  EXPECT_EQ(far->neighbour(0), &faces[1]);
  meshFace_t moved(std::move(faces[1]));
  EXPECT_EQ(faces[1].neighbourCount(), 0u);
  ASSERT_EQ(moved.neighbourCount(), 1u);
  EXPECT_EQ(moved.neighbour(0), &faces[0]);
  moved.flip();
  EXPECT_EQ(moved.neighbourCode(0), 2);
  EXPECT_TRUE(moved.flippedSinceReset());
  copy = moved;
  EXPECT_EQ(copy.neighbour(0), &faces[0]);
  EXPECT_FALSE(copy.marked());
  copy.flip();
  EXPECT_EQ(copy.neighbourCode(0), 2);
  EXPECT_FALSE(copy.flippedSinceReset());
  // A neighbour added to a copy far away joins the one it has.
  EXPECT_EQ(copy.addNeighbour(&faces[1], {&b, &d, nullptr}), 1u);
  EXPECT_EQ(copy.neighbour(0), &faces[0]);
  EXPECT_EQ(copy.neighbour(1), &faces[1]);
  EXPECT_EQ(copy.neighbourCode(1), copy.edgeCode(&b, &d));
}

TEST(MeshFace, FlipExchangesTheEdgeCodesOneAndThree) {
  const vec3d_t a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0};
  meshFace_t f(&a, &b, &c, true), g1(f), g2(f), g3(f);
  f.addNeighbour(&g1, {&a, &b, nullptr});
  f.addNeighbour(&g2, {&a, &c, nullptr});
  f.addNeighbour(&g3, {&b, &c, nullptr});
  f.flip();
  // After the flip p0-p1 is the old p2-p1 edge.
  EXPECT_EQ(f.neighbourCode(0), 3);
  EXPECT_EQ(f.neighbourCode(1), 2);
  EXPECT_EQ(f.neighbourCode(2), 1);
  EXPECT_EQ(f.edgeCode(&a, &b), 3);
}

TEST(MeshTopology, FaceEditsReplaceFacesAndRebuild) {
  triangleMesh_t mesh;
  mesh.addTriangles(meshfix::cube());
  mesh.buildTopology();
  const meshFace_t removed = mesh.faces()[1];
  // The bottom side goes; one of its faces is listed twice and removed once.
  for (size_t i : {1, 0, 1}) mesh.scheduleRemoval(&mesh.faces()[i]);
  mesh.applyFaceEdits();
  EXPECT_EQ(mesh.faces().size(), 10u);
  EXPECT_EQ(mesh.borderEdges().size(), 4u);
  EXPECT_EQ(mesh.edgeCount(), 17);
  EXPECT_TRUE(mesh.pendingRemovals().empty());
  EXPECT_TRUE(mesh.pendingAdditions().empty());

  mesh.scheduleAddition(meshFace_t(removed.p0, removed.p1, removed.p2, false));
  mesh.applyFaceEdits();
  EXPECT_EQ(mesh.faces().size(), 11u);
  EXPECT_EQ(mesh.borderEdges().size(), 3u);
  EXPECT_EQ(mesh.shellSeeds().size(), 1u);
  EXPECT_EQ(countNeighbours(mesh), 2u * 15u);
}

TEST(MeshTopology, AnEmptyMeshHasNoEdgesAndNoShells) {
  triangleMesh_t mesh;
  mesh.buildTopology();
  EXPECT_EQ(mesh.edgeCount(), 0);
  EXPECT_TRUE(mesh.borderEdges().empty());
  EXPECT_TRUE(mesh.shellSeeds().empty());
  mesh.applyFaceEdits();
  EXPECT_TRUE(mesh.faces().empty());
}

// A mesh large enough that its edge records are paired in parts: an open sphere with a fin of
// faces standing on one of its edges, scrambled. Nothing is lost or paired twice.
TEST(MeshTopology, LargeMeshPairsEveryEdgeRecordOnce) {
  qvplatform::randomSeed(5);
  std::vector<triangle3d_t> tris = meshfix::sphere(120, 150, 10);
  tris.resize(tris.size() - 400);
  const triangle3d_t& first = tris.front();
  tris.push_back(tri(first.p0, first.p1, first.p0 + vec3d_t{0, 0, 5}));
  tris.push_back(tri(first.p1, first.p0, first.p0 + vec3d_t{5, 0, 0}));
  meshfix::scramble(tris);
  ASSERT_GT(tris.size() * 3, size_t(1) << 16);
  triangleMesh_t mesh;
  mesh.addTriangles(tris);
  mesh.buildTopology();
  ASSERT_EQ(mesh.faces().size(), tris.size());
  const borderEdgeList_t border = mesh.borderEdges();
  ASSERT_GT(border.size(), 20u);
  for (size_t i = 0; i + 1 < border.size(); ++i) {
    ASSERT_TRUE(edgeKeyLess(border[i], border[i + 1])) << i;
  }
  const size_t records = 3 * mesh.faces().size();
  EXPECT_EQ(countNeighbours(mesh), records - border.size());
  EXPECT_EQ(size_t(mesh.edgeCount()), (records - border.size()) / 2 + border.size());
  for (const meshFace_t& f : mesh.faces()) {
    for (size_t k = 0; k < f.neighbourCount(); ++k) {
      const meshFace_t* g = f.neighbour(k);
      size_t back = 0;
      for (size_t j = 0; j < g->neighbourCount(); ++j) back += g->neighbour(j) == &f;
      ASSERT_EQ(back, 1u);
    }
  }
}

// Closing loose triangles twice as many faces: from a block on the heap to a mapped one, and
// from a mapped block to a larger one. Every twin links back to its face wherever they moved.
TEST(MeshTopology, TwinsOfLooseTrianglesLinkAcrossAGrowingFaceStore) {
  for (const int count : {15000, 30000}) {
    SCOPED_TRACE(count);
    std::vector<triangle3d_t> soup;
    for (int i = 0; i < count; ++i) {
      const double x = (i % 200) * 2.0, y = (i / 200) * 2.0;
      soup.push_back(tri({x, y, 0}, {x + 1, y, 0.5}, {x, y + 1, 0.25}));
    }
    triangleMesh_t mesh;
    meshfix::buildAndRepair(mesh, soup);
    ASSERT_EQ(mesh.faces().size(), size_t(2 * count));
    EXPECT_TRUE(mesh.borderEdges().empty());
    const std::span<const meshFace_t> faces = mesh.faces();
    for (const meshFace_t& f : faces) {
      ASSERT_EQ(f.neighbourCount(), 1u);
      const meshFace_t* twin = f.neighbour(0);
      ASSERT_TRUE(twin >= faces.data() && twin < faces.data() + faces.size());
      ASSERT_EQ(twin->neighbour(0), &f);
      EXPECT_TRUE(sameFace(f, *twin));
    }
  }
}
