/*
 * Checks which edges a built mesh lists as feature or border edges, and the value and direction
 * stored with each. Each test adds triangles, calls buildTopology to link the faces, and only then
 * asks for the lists. Feature edges are kept by the mesh itself, while border edges are appended
 * to a vector the caller owns. Expected edges come from the geometry of small shapes: a cube, a
 * flat square and two hinged triangles.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "meshFixtures.h"
#include "triangleMesh.h"

using meshfix::tri;

namespace {

using pointPair_t = std::pair<std::array<double, 3>, std::array<double, 3>>;

// Puts the lexicographically smaller end first, so an edge compares equal whichever way it runs.
// Coordinates are compared exactly.
pointPair_t unordered(const vec3d_t& a, const vec3d_t& b) {
  std::array<double, 3> p{a.x, a.y, a.z}, q{b.x, b.y, b.z};
  if (q < p) std::swap(p, q);
  return {p, q};
}

}  // namespace

TEST(MeshEdgeLists, ACubeHasTwelveFeatureEdgesAndNoneOnItsDiagonals) {
  // Seeding first makes the shuffle repeatable.
  qvplatform::randomSeed(2);
  std::vector<triangle3d_t> tris = meshfix::cube();
  meshfix::scramble(tris);
  triangleMesh_t mesh;
  mesh.addTriangles(tris);
  mesh.buildTopology();
  mesh.listFeatureEdges();
  // Twelve triangles have 18 edges; the six face diagonals join coplanar triangles and must not be
  // listed.
  ASSERT_EQ(mesh.featureEdges().size(), 12u);
  std::set<pointPair_t> sides;
  for (const featureEdge_t& e : mesh.featureEdges()) {
    EXPECT_NEAR(e.value, 0.0, 1e-15);
    // A side of the cube changes exactly one coordinate.
    const int changed = (e.a.x != e.b.x) + (e.a.y != e.b.y) + (e.a.z != e.b.z);
    EXPECT_EQ(changed, 1);
    sides.insert(unordered(e.a, e.b));
  }
  // As many distinct sides as records means that no edge was listed twice, once from each of its
  // faces.
  EXPECT_EQ(sides.size(), 12u);
  // Every face is left marked.
  for (const meshFace_t& f : mesh.faces()) EXPECT_TRUE(f.marked());
  // The second call starts with all faces marked and the list full, yet must again give twelve,
  // neither none nor 24.
  mesh.listFeatureEdges();
  EXPECT_EQ(mesh.featureEdges().size(), 12u);
}

TEST(MeshEdgeLists, RecordsRunAlongTheEdgeOfTheEarlierFace) {
  triangleMesh_t mesh;
  mesh.addTriangles(meshfix::cube());
  mesh.buildTopology();
  mesh.listFeatureEdges();
  auto same = [](const vec3d_t& p, const vec3d_t& q) {
    return p.x == q.x && p.y == q.y && p.z == q.z;
  };
  ASSERT_EQ(mesh.featureEdges().size(), 12u);
  for (const featureEdge_t& e : mesh.featureEdges()) {
    // The first face in face order that holds both end points runs from a to b.
    for (const meshFace_t& f : mesh.faces()) {
      const vec3d_t* v[3] = {f.p0, f.p1, f.p2};
      int ia = -1, ib = -1;
      for (int i = 0; i < 3; ++i) {
        if (same(*v[i], e.a)) ia = i;
        if (same(*v[i], e.b)) ib = i;
      }
      if (ia < 0 || ib < 0) continue;
      // The end corner must follow the start corner in the face's winding, with 2 wrapping round
      // to 0.
      EXPECT_EQ(ib, (ia + 1) % 3);
      // The other face on this edge runs it from b to a, so checking it too would fail.
      break;
    }
  }
}

TEST(MeshEdgeLists, AFlatSquareHasFourBorderEdgesAndNoFeatureEdge) {
  const vec3d_t a{0, 0, 0}, b{1, 0, 0}, c{1, 1, 0}, d{0, 1, 0};
  triangleMesh_t mesh;
  mesh.addTriangles({tri(a, b, c), tri(a, c, d)});
  mesh.buildTopology();
  mesh.listFeatureEdges();
  EXPECT_TRUE(mesh.featureEdges().empty());
  // One record is already in the vector, so the border edges start at index 1 and line up with
  // borderEdges() at i - 1.
  std::vector<featureEdge_t> lines = {{{9, 9, 9}, {8, 8, 8}, 0.5}};
  mesh.listBorderEdges(lines);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].value, 0.5);  // what the caller had stays
  std::set<pointPair_t> borders;
  for (size_t i = 1; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].value, 1.0);
    EXPECT_EQ(lines[i].a.x, mesh.borderEdges()[i - 1].a->x);
    EXPECT_EQ(lines[i].b.y, mesh.borderEdges()[i - 1].b->y);
    borders.insert(unordered(lines[i].a, lines[i].b));
  }
  EXPECT_EQ(borders, (std::set<pointPair_t>{unordered(a, b), unordered(b, c), unordered(c, d),
                                            unordered(d, a)}));
}

TEST(MeshEdgeLists, ValuesAreTheAbsoluteCosineOfTheFaceNormals) {
  const double pi = std::acos(-1.0);
  struct foldCase_t {
    double degrees;  // angle between the two faces' normals
    size_t records;
  };
  // The absolute cosine is about 0.9994 at 2 degrees and 0.9962 at 5, so the cutoff lies between
  // them. At 179 degrees it is about 0.9998, so a face folded almost flat onto its neighbour
  // counts as smooth too.
  const foldCase_t cases[] = {{0, 0}, {2, 0}, {5, 1}, {90, 1}, {150, 1}, {179, 0}};
  for (const foldCase_t& c : cases) {
    SCOPED_TRACE(c.degrees);
    const double t = c.degrees * pi / 180;
    // The faces hinge on the edge from a to b: p stays at x = -1 while q swings about the y axis.
    // At 0 degrees the two lie flat, with both normals along +z.
    const vec3d_t a{0, 0, 0}, b{0, 1, 0}, p{-1, 0.5, 0}, q{std::cos(t), 0.5, std::sin(t)};
    triangleMesh_t mesh;
    mesh.addTriangles({tri(a, b, p), tri(b, a, q)});
    mesh.buildTopology();
    mesh.listFeatureEdges();
    ASSERT_EQ(mesh.featureEdges().size(), c.records);
    if (c.records == 1) {
      EXPECT_NEAR(mesh.featureEdges()[0].value, std::fabs(std::cos(t)), 1e-12);
    }
  }
}

TEST(MeshEdgeLists, ADegenerateNeighbourGivesAFeatureEdge) {
  // The second face's corners lie on one line: it has no normal, and the value is 0.
  const vec3d_t a{0, 0, 0}, b{2, 0, 0}, c{1, 1, 0}, m{1, 0, 0};
  triangleMesh_t mesh;
  // Point m is the midpoint of a and b, so the second triangle has no area but still shares that
  // whole edge with the first.
  mesh.addTriangles({tri(a, b, c), tri(b, a, m)});
  mesh.buildTopology();
  mesh.listFeatureEdges();
  ASSERT_EQ(mesh.featureEdges().size(), 1u);
  EXPECT_EQ(mesh.featureEdges()[0].value, 0.0);
}
