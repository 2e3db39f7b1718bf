#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>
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
      // Both axis differences under 1e-5, their squares adding up to exactly the tolerance.
      {"squared distance exactly the tolerance",
       {0, 0, 0},
       {7.071067811865307e-06, 7.071067811865644e-06, 0},
       2},
      {"squared distance just under the tolerance",
       {0, 0, 0},
       {7.071067811865307e-06, 7.071067811865642e-06, 0},
       1},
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

namespace {

// The welding tree exactly as the mesh defines it, kept as plain as possible: every query
// walks the tree. The real one must give the same vertex for every query.
class referenceWelder_t {
 public:
  size_t findOrAdd(const vec3d_t& p) {
    if (nodes_.empty()) return add(p, nullptr);
    std::deque<std::pair<size_t, int>> deferred;
    size_t* freeSlot = nullptr;
    size_t node = 0;
    int axis = 0;
    for (;;) {
      const vec3d_t& v = points_[node];
      const double d[3] = {p.x - v.x, p.y - v.y, p.z - v.z};
      const double pa = axis == 0 ? p.x : (axis == 1 ? p.y : p.z);
      const double va = axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
      const bool below = pa < va;
      if (std::fabs(d[axis]) < 1e-5) {
        if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < 1e-5 * 1e-5) return node;
        const size_t across = below ? nodes_[node].greater : nodes_[node].smaller;
        if (across != kNone) deferred.emplace_back(across, (axis + 1) % 3);
      }
      size_t* child = below ? &nodes_[node].smaller : &nodes_[node].greater;
      axis = (axis + 1) % 3;
      if (*child != kNone) {
        node = *child;
        continue;
      }
      if (freeSlot == nullptr) freeSlot = child;
      if (deferred.empty()) return add(p, freeSlot);
      node = deferred.front().first;
      axis = deferred.front().second;
      deferred.pop_front();
    }
  }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);
  struct node_t {
    size_t smaller = kNone;
    size_t greater = kNone;
  };
  size_t add(const vec3d_t& p, size_t* slot) {
    const size_t index = points_.size();
    if (slot != nullptr) *slot = index;
    points_.push_back(p);
    nodes_.push_back({});
    return index;
  }
  std::vector<vec3d_t> points_;
  std::deque<node_t> nodes_;  // stable addresses for the slot pointer
};

}  // namespace

// Clusters of near-coincident corners, where one point lies within the tolerances of two
// stored vertices and only the tree's order of search decides.
TEST(VertexTree, WeldsClustersExactlyAsTheTreeSearchDoes) {
  struct soup_t {
    const char* name;
    double spacing;  // of the lattice the points are drawn from
    double huge;     // offset of some points to where doubles lie further apart than the
                     // tolerance
    double border;   // if not 0, x lies on doubles around this value
  };
  const double exactFrom = 549755813888.0;   // 2^39
  const double stepBelow = 6.103515625e-05;  // the spacing of doubles just below 2^39
  const soup_t soups[] = {
      {"tight clusters", 0.35e-5, 0, 0},
      {"clusters at the tolerance", 0.6e-5, 0, 0},
      {"clusters with far points", 0.5e-5, 3e13, 0},
      {"clusters at 2^39", 0.5e-5, 0, exactFrom},
      {"clusters at -2^39", 0.5e-5, 0, -exactFrom},
  };
  for (const soup_t& soup : soups) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE(std::string(soup.name) + " seed " + std::to_string(seed));
      qvplatform::randomSeed(seed);
      vertexTree_t tree;
      referenceWelder_t reference;
      size_t ambiguous = 0;
      for (int i = 0; i < 4000; ++i) {
        const int r = qvplatform::randomNext();
        vec3d_t p{(r % 7) * soup.spacing, (r / 7 % 5) * soup.spacing, (r / 35 % 4) * soup.spacing};
        p = p + vec3d_t{double(r % 3), 0, 0};
        // A spread of ordinary points first, so that the tree is built late from them.
        if (i < 1500) p = {r % 97 * 0.37, r / 97 % 89 * 0.41, r % 13 * 0.29 + 10};
        if (soup.huge != 0 && r % 5 == 0) p.y += soup.huge;
        if (soup.border != 0) p.x = soup.border + (r % 5 - 2) * stepBelow;
        if (r % 11 == 0) p.z += (qvplatform::randomNext() % 100) * 1e-8;
        const size_t before = tree.vertexCount();
        const vec3d_t* v = tree.findOrAdd(p);
        const size_t expected = reference.findOrAdd(p);
        ASSERT_EQ(tree.indexOf(v), expected) << i;
        if (tree.vertexCount() == before && (*v - p).lengthSquared() != 0) ++ambiguous;
      }
      EXPECT_GT(tree.vertexCount(), 10u);
      EXPECT_GT(ambiguous, 100u);
      EXPECT_TRUE(tree.hasTree());
    }
  }
}

// The order of search matters: here a point lies within the tolerances of two stored
// vertices, and the tree meets the second one first.
TEST(VertexTree, AnAmbiguousPointTakesTheVertexTheTreeMeetsFirst) {
  vertexTree_t tree;
  tree.findOrAdd({0, 0, 0});
  const vec3d_t* a = tree.findOrAdd({-0.2e-5, 5, 0});
  const vec3d_t* b = tree.findOrAdd({1.3e-5, 5, 0});
  ASSERT_EQ(tree.vertexCount(), 3u);
  const vec3d_t q{0.55e-5, 5, 0};
  ASSERT_LT((q - *a).lengthSquared(), 1e-10);
  ASSERT_LT((q - *b).lengthSquared(), 1e-10);
  EXPECT_EQ(tree.findOrAdd(q), b);
  // Later points keep welding as before.
  EXPECT_EQ(tree.findOrAdd({-0.2e-5, 5, 0}), a);
  const vec3d_t* c = tree.findOrAdd({7, 7, 7});
  EXPECT_EQ(tree.indexOf(c), 3u);
  EXPECT_EQ(tree.findOrAdd({7, 7, 7 + 1e-6}), c);
}

TEST(VertexTree, WeldsPointsFarBeyondTheUsualRange) {
  vertexTree_t tree;
  const vec3d_t* far = tree.findOrAdd({1e200, -3e15, 1});
  const vec3d_t* near = tree.findOrAdd({1, 2, 3});
  EXPECT_EQ(tree.findOrAdd({1e200, -3e15, 1 + 1e-6}), far);
  EXPECT_EQ(tree.findOrAdd({1 + 1e-6, 2, 3}), near);
  EXPECT_NE(tree.findOrAdd({1e200, -3e15 + 1, 1}), far);
  EXPECT_EQ(tree.vertexCount(), 3u);
  const double big = std::numeric_limits<double>::max();
  EXPECT_NE(tree.findOrAdd({big, big, -big}), far);
  EXPECT_EQ(tree.findOrAdd({big, big, -big}), &tree.vertex(3));
}

TEST(VertexTree, KeepsVertexAddressesWhileGrowing) {
  vertexTree_t tree;
  std::vector<const vec3d_t*> first;
  const int count = 70000;  // many blocks of vertices
  for (int i = 0; i < count; ++i) {
    const vec3d_t* v = tree.findOrAdd({double(i), double(i % 7), 0});
    if (i < 10) first.push_back(v);
  }
  ASSERT_EQ(tree.vertexCount(), size_t(count));
  for (int i = 0; i < count; ++i) ASSERT_EQ(tree.indexOf(&tree.vertex(i)), size_t(i));
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(first[i]->x, double(i));
    EXPECT_EQ(tree.indexOf(first[i]), size_t(i));
  }
  EXPECT_EQ(tree.indexOf(&tree.vertex(4321)), 4321u);
  const vec3d_t outside{};
  EXPECT_EQ(tree.indexOf(&outside), vertexTree_t::npos);
  tree.releaseNodes();
  EXPECT_FALSE(tree.hasTree());
  EXPECT_EQ(tree.vertexCount(), size_t(count));
  EXPECT_EQ(first[3]->x, 3.0);
}

// The welding tree lives only while triangles are added: once the topology has released it, a
// later point starts a new tree and welds to nothing stored before.
TEST(TriangleMesh, WeldsNothingToVerticesStoredBeforeTheTopology) {
  triangleMesh_t mesh;
  mesh.addTriangles(meshfix::cube());
  mesh.buildTopology();
  ASSERT_EQ(mesh.vertices().vertexCount(), 8u);
  const vec3d_t* first = &mesh.vertices().vertex(0);
  mesh.addTriangles(meshfix::cube());
  EXPECT_EQ(mesh.vertices().vertexCount(), 16u);
  EXPECT_EQ(first, &mesh.vertices().vertex(0));  // the store kept its addresses
  const vec3d_t again = mesh.vertices().vertex(0);
  mesh.addTriangles({meshfix::tri(again, again, again)});
  EXPECT_EQ(mesh.faces().back().p0, &mesh.vertices().vertex(8));
  EXPECT_EQ(mesh.vertices().vertexCount(), 16u);
}

TEST(TriangleMesh, WeldsTheCornersOfAFirstTriangleInTheOrderQ2Q1Q0) {
  triangleMesh_t mesh;
  mesh.addTriangles({tri({0, 0, 0}, {1, 0, 0}, {0, 1, 0})});
  ASSERT_EQ(mesh.vertices().vertexCount(), 3u);
  EXPECT_EQ(mesh.vertices().vertex(0).y, 1.0);  // q2
  EXPECT_EQ(mesh.vertices().vertex(1).x, 1.0);  // q1
  EXPECT_EQ(mesh.vertices().vertex(2).x, 0.0);  // q0
  EXPECT_EQ(mesh.vertices().vertex(2).y, 0.0);
  ASSERT_EQ(mesh.faces().size(), 1u);
  EXPECT_EQ(mesh.faces()[0].p0, &mesh.vertices().vertex(2));
  EXPECT_EQ(mesh.faces()[0].p1, &mesh.vertices().vertex(1));
  EXPECT_EQ(mesh.faces()[0].p2, &mesh.vertices().vertex(0));
}

TEST(TriangleMesh, RotatesAFaceSoThatTheMiddleZIsSecond) {
  triangleMesh_t mesh;
  mesh.addTriangles({tri({0, 0, 5}, {1, 0, 9}, {0, 1, 1})});
  const meshFace_t& f = mesh.faces()[0];
  EXPECT_EQ(f.p0->z, 1.0);  // q2
  EXPECT_EQ(f.p1->z, 5.0);  // q0
  EXPECT_EQ(f.p2->z, 9.0);  // q1
}

TEST(TriangleMesh, KeepsAFaceWeldedToOneVertexUntilTheTopology) {
  triangleMesh_t mesh;
  mesh.addTriangles({tri({0, 0, 0}, {2e-6, 0, 0}, {0, 2e-6, 0})});
  ASSERT_EQ(mesh.faces().size(), 1u);
  EXPECT_EQ(mesh.vertices().vertexCount(), 1u);
  EXPECT_EQ(mesh.faces()[0].p0, mesh.faces()[0].p1);
  EXPECT_EQ(mesh.faces()[0].p1, mesh.faces()[0].p2);
  mesh.buildTopology();
  EXPECT_TRUE(mesh.faces().empty());
  EXPECT_TRUE(mesh.borderEdges().empty());
  EXPECT_EQ(mesh.edgeCount(), 0);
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
        EXPECT_EQ(mesh.faces().size(), 3u);
        EXPECT_EQ(mesh.vertices().vertexCount(), 4u);
        mesh.buildTopology();
        EXPECT_EQ(mesh.borderEdges().size(), 3u);
        EXPECT_EQ(mesh.edgeCount(), 6);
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
  EXPECT_TRUE(mesh.faces().empty());
  EXPECT_TRUE(mesh.shellSeeds().empty());
  EXPECT_TRUE(strips.empty());
  EXPECT_TRUE(mesh.featureEdges().empty());
}

TEST(TriangleMesh, WeldsTheSharedCornersOfACube) {
  triangleMesh_t mesh;
  mesh.addTriangles(meshfix::cube());
  EXPECT_EQ(mesh.faces().size(), 12u);
  EXPECT_EQ(mesh.vertices().vertexCount(), 8u);
}

// Triangles handed over are welded exactly as triangles lent, while their room goes back as
// the welding passes it: the same faces on the same vertices, and the vector ends empty.
TEST(MeshWelding, TrianglesHandedOverWeldAsTrianglesLent) {
  qvplatform::randomSeed(37);
  std::vector<triangle3d_t> soup = meshfix::sphere(150, 400, 20);
  meshfix::scramble(soup);
  soup.push_back(tri({0, 0, 0}, {std::numeric_limits<double>::infinity(), 0, 0}, {0, 1, 0}));
  ASSERT_GT(soup.size() * sizeof(triangle3d_t), size_t(8) << 20);
  triangleMesh_t lent;
  const size_t refusedLent = lent.addTriangles(soup);
  std::vector<triangle3d_t> copy = soup;
  triangleMesh_t handed;
  const size_t refusedHanded = handed.addTriangles(std::move(copy));
  EXPECT_TRUE(copy.empty());
  EXPECT_EQ(refusedLent, 1u);
  EXPECT_EQ(refusedHanded, 1u);
  ASSERT_EQ(lent.faces().size(), handed.faces().size());
  for (size_t i = 0; i < lent.faces().size(); ++i) {
    const meshFace_t& f = lent.faces()[i];
    const meshFace_t& g = handed.faces()[i];
    const std::pair<const vec3d_t*, const vec3d_t*> corners[] = {
        {f.p0, g.p0}, {f.p1, g.p1}, {f.p2, g.p2}};
    for (const auto& [p, q] : corners) {
      ASSERT_EQ(p->x, q->x) << i;
      ASSERT_EQ(p->y, q->y) << i;
      ASSERT_EQ(p->z, q->z) << i;
    }
  }
}
