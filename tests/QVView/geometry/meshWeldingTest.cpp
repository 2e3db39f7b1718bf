#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "meshFixtures.h"
#include "randomGenerator.h"
#include "triangleMesh.h"
#include "vertexTree.h"

using meshfix::tri;

TEST(VertexTree, TolerancesAreTheProductAndTheAxisLimit) {
  vertexTree_t tree;
  EXPECT_EQ(tree.squaredTolerance(), 1.0000000000000002e-10);
  EXPECT_EQ(tree.axisTolerance(), 1e-5);
}

struct weldCase_t {
  const char* name;
  vec3d_t first;
  vec3d_t second;
  size_t expectedVertices;
};

TEST(VertexTree, WeldsCornersWithinBothTolerances) {
  const weldCase_t cases[] = {
      {"0.9e-5 in x", {0, 0, 0}, {0.9e-5, 0, 0}, 1},
      {"exactly 1e-5 in x", {0, 0, 0}, {1e-5, 0, 0}, 2},
      {"exactly 1e-5 in z, below", {0, 0, 0}, {0, 0, -1e-5}, 2},
      {"0.8e-5 on every axis", {0, 0, 0}, {0.8e-5, 0.8e-5, 0.8e-5}, 2},
      {"0.5e-5 on every axis", {0, 0, 0}, {0.5e-5, -0.5e-5, 0.5e-5}, 1},
      {"equal", {3, 4, 5}, {3, 4, 5}, 1},
      {"negative zero", {0, 0, 0}, {-0.0, -0.0, -0.0}, 1},
  };
  for (const weldCase_t& c : cases) {
    SCOPED_TRACE(c.name);
    vertexTree_t tree;
    const vec3d_t* a = tree.findOrAdd(c.first);
    const vec3d_t* b = tree.findOrAdd(c.second);
    EXPECT_EQ(tree.vertexCount(), c.expectedVertices);
    EXPECT_EQ(a == b, c.expectedVertices == 1);
    // The vertex that was stored first is the one kept.
    EXPECT_EQ(a->x, c.first.x);
    EXPECT_EQ(a->y, c.first.y);
    EXPECT_EQ(a->z, c.first.z);
  }
}

TEST(VertexTree, FindsAMatchAcrossASplittingPlane) {
  vertexTree_t tree;
  const vec3d_t* root = tree.findOrAdd({0, 0, 0});
  // x = 4e-6 is not below the root's 0: it goes to the root's greater-or-equal side.
  const vec3d_t* right = tree.findOrAdd({4e-6, 5, 0});
  ASSERT_NE(root, right);
  // This query descends to the smaller side, where nothing is; its match is on the other side.
  const vec3d_t* found = tree.findOrAdd({-3e-6, 5, 0});
  EXPECT_EQ(found, right);
  EXPECT_EQ(tree.vertexCount(), 2u);
}

// Every answer of the tree is checked against a search of all vertices stored before it.
TEST(VertexTree, AgreesWithAnExhaustiveSearchOnClusteredPoints) {
  qvplatform::randomSeed(7);
  vertexTree_t tree;
  std::vector<const vec3d_t*> stored;
  auto jitter = [] { return (qvplatform::randomNext() % 41 - 20) * 0.5e-6; };
  for (int i = 0; i < 3000; ++i) {
    // Few cluster centres and a jitter of up to 1e-5 on every axis: many queries fall near
    // splitting planes and near the tolerance.
    const vec3d_t centre{double(qvplatform::randomNext() % 5), double(qvplatform::randomNext() % 5),
                         double(qvplatform::randomNext() % 3)};
    const vec3d_t p = centre + vec3d_t{jitter(), jitter(), jitter()};
    const size_t before = tree.vertexCount();
    const vec3d_t* v = tree.findOrAdd(p);
    auto matches = [&p](const vec3d_t& q) {
      const vec3d_t d = p - q;
      return std::fabs(d.x) < 1e-5 && std::fabs(d.y) < 1e-5 && std::fabs(d.z) < 1e-5 &&
             d.lengthSquared() < 1.0000000000000002e-10;
    };
    bool anyMatch = false;
    for (const vec3d_t* s : stored) anyMatch = anyMatch || matches(*s);
    if (tree.vertexCount() == before) {
      ASSERT_TRUE(matches(*v)) << i;
    } else {
      ASSERT_FALSE(anyMatch) << i;
      stored.push_back(v);
    }
  }
  EXPECT_GT(stored.size(), 50u);
  EXPECT_LT(stored.size(), 3000u);
}

TEST(VertexTree, KeepsVertexAddressesWhileGrowing) {
  vertexTree_t tree;
  std::vector<const vec3d_t*> first;
  for (int i = 0; i < 5000; ++i) {
    const vec3d_t* v = tree.findOrAdd({double(i), double(i % 7), 0});
    if (i < 10) first.push_back(v);
  }
  ASSERT_EQ(tree.vertexCount(), 5000u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(first[i]->x, double(i));
    EXPECT_EQ(tree.indexOf(first[i]), size_t(i));
  }
  EXPECT_EQ(tree.indexOf(&tree.vertex(4321)), 4321u);
  const vec3d_t outside{};
  EXPECT_EQ(tree.indexOf(&outside), vertexTree_t::npos);
  tree.releaseNodes();
  EXPECT_FALSE(tree.hasTree());
  EXPECT_EQ(tree.vertexCount(), 5000u);
  EXPECT_EQ(first[3]->x, 3.0);
}

TEST(TriangleMesh, WeldsTheCornersOfAFirstTriangleInTheOrderQ2Q1Q0) {
  triangleMesh_t mesh;
  mesh.addTriangles({tri({0, 0, 0}, {1, 0, 0}, {0, 1, 0})});
  ASSERT_EQ(mesh.vertices.vertexCount(), 3u);
  EXPECT_EQ(mesh.vertices.vertex(0).y, 1.0);  // q2
  EXPECT_EQ(mesh.vertices.vertex(1).x, 1.0);  // q1
  EXPECT_EQ(mesh.vertices.vertex(2).x, 0.0);  // q0
  EXPECT_EQ(mesh.vertices.vertex(2).y, 0.0);
  ASSERT_EQ(mesh.faces.size(), 1u);
  EXPECT_EQ(mesh.faces[0].p0, &mesh.vertices.vertex(2));
  EXPECT_EQ(mesh.faces[0].p1, &mesh.vertices.vertex(1));
  EXPECT_EQ(mesh.faces[0].p2, &mesh.vertices.vertex(0));
}

TEST(TriangleMesh, RotatesAFaceSoThatTheMiddleZIsSecond) {
  triangleMesh_t mesh;
  mesh.addTriangles({tri({0, 0, 5}, {1, 0, 9}, {0, 1, 1})});
  const meshFace_t& f = mesh.faces[0];
  EXPECT_EQ(f.p0->z, 1.0);  // q2
  EXPECT_EQ(f.p1->z, 5.0);  // q0
  EXPECT_EQ(f.p2->z, 9.0);  // q1
}

TEST(TriangleMesh, KeepsAFaceWeldedToOneVertexUntilTheTopology) {
  triangleMesh_t mesh;
  mesh.addTriangles({tri({0, 0, 0}, {2e-6, 0, 0}, {0, 2e-6, 0})});
  ASSERT_EQ(mesh.faces.size(), 1u);
  EXPECT_EQ(mesh.vertices.vertexCount(), 1u);
  EXPECT_EQ(mesh.faces[0].p0, mesh.faces[0].p1);
  EXPECT_EQ(mesh.faces[0].p1, mesh.faces[0].p2);
  mesh.buildTopology();
  EXPECT_TRUE(mesh.faces.empty());
  EXPECT_TRUE(mesh.borderEdges.empty());
  EXPECT_EQ(mesh.edgeCount, 0);
}

TEST(TriangleMesh, RefusesTrianglesWithCoordinatesThatAreNotFinite) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double bad[] = {nan, inf, -inf};
  for (double b : bad) {
    for (int corner = 0; corner < 3; ++corner) {
      for (int axis = 0; axis < 3; ++axis) {
        std::vector<triangle3d_t> tris = meshfix::tetrahedron();
        vec3d_t* p = corner == 0 ? &tris[1].p0 : (corner == 1 ? &tris[1].p1 : &tris[1].p2);
        (axis == 0 ? p->x : (axis == 1 ? p->y : p->z)) = b;
        triangleMesh_t mesh;
        EXPECT_EQ(mesh.addTriangles(tris), 1u);
        EXPECT_EQ(mesh.faces.size(), 3u);
        EXPECT_EQ(mesh.vertices.vertexCount(), 4u);
        mesh.buildTopology();
        EXPECT_EQ(mesh.borderEdges.size(), 3u);
        EXPECT_EQ(mesh.edgeCount, 6);
      }
    }
  }
}

// A hostile file may hold nothing but undefined values.
TEST(TriangleMesh, BuildsAnEmptyMeshFromOnlyUndefinedTriangles) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<triangle3d_t> tris(100, tri({nan, nan, nan}, {nan, 0, 0}, {0, nan, 0}));
  triangleMesh_t mesh;
  EXPECT_EQ(mesh.addTriangles(tris), 100u);
  mesh.buildTopology();
  std::vector<meshStrip_t> strips;
  mesh.buildStrips(strips);
  mesh.listFeatureEdges();
  EXPECT_TRUE(mesh.faces.empty());
  EXPECT_TRUE(mesh.shellSeeds.empty());
  EXPECT_TRUE(strips.empty());
  EXPECT_TRUE(mesh.featureEdges.empty());
}

TEST(TriangleMesh, WeldsTheSharedCornersOfACube) {
  triangleMesh_t mesh;
  mesh.addTriangles(meshfix::cube());
  EXPECT_EQ(mesh.faces.size(), 12u);
  EXPECT_EQ(mesh.vertices.vertexCount(), 8u);
}
