#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "meshFixtures.h"
#include "randomGenerator.h"
#include "triangleMesh.h"

using meshfix::tri;

namespace {

// The triangles a strip draws, by the OpenGL rule, without the degenerate ones.
std::vector<meshfix::faceKey_t> stripTriangles(const meshStrip_t& s) {
  std::vector<meshfix::faceKey_t> out;
  for (size_t k = 0; k + 2 < s.size(); ++k) {
    const vec3d_t* a = k % 2 == 0 ? s[k] : s[k + 1];
    const vec3d_t* b = k % 2 == 0 ? s[k + 1] : s[k];
    const vec3d_t* c = s[k + 2];
    if (a == b || b == c || a == c) continue;
    out.push_back(meshfix::canonical(a, b, c));
  }
  return out;
}

// Every face is drawn exactly once, in its own winding, and nothing else is drawn.
void expectStripsCoverFacesOnce(const triangleMesh_t& mesh,
                                const std::vector<meshStrip_t>& strips) {
  std::map<meshfix::faceKey_t, int> drawn;
  for (const meshStrip_t& s : strips) {
    for (const meshfix::faceKey_t& t : stripTriangles(s)) ++drawn[t];
  }
  EXPECT_EQ(drawn.size(), mesh.faces().size());
  for (const meshFace_t& f : mesh.faces()) {
    auto it = drawn.find(meshfix::canonical(f.p0, f.p1, f.p2));
    ASSERT_NE(it, drawn.end());
    EXPECT_EQ(it->second, 1);
  }
}

}  // namespace

TEST(MeshStrips, ASingleTriangleIsOneStripOfItsCorners) {
  triangleMesh_t mesh;
  mesh.addTriangles({tri({0, 0, 0}, {1, 0, 0}, {0, 1, 0})});
  mesh.buildTopology();
  std::vector<meshStrip_t> strips;
  mesh.buildStrips(strips);
  ASSERT_EQ(strips.size(), 1u);
  const meshFace_t& f = mesh.face(0);
  EXPECT_EQ(strips[0], (meshStrip_t{f.p0, f.p1, f.p2}));
}

TEST(MeshStrips, TwoTrianglesOnAnEdgeMakeOneStripOfFour) {
  // The shared edge is b-c, p1-p2 of the first face.
  const vec3d_t a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0}, d{1, 1, 0};
  triangleMesh_t mesh;
  mesh.addTriangles({tri(a, b, c), tri(c, b, d)});
  mesh.buildTopology();
  std::vector<meshStrip_t> strips;
  mesh.buildStrips(strips);
  ASSERT_EQ(strips.size(), 1u);
  EXPECT_EQ(strips[0].size(), 4u);
  expectStripsCoverFacesOnce(mesh, strips);
}

// The strip of a seed and one neighbour, vertex by vertex: the rotation that gives the longest
// trial wins, the first of equal ones.
TEST(MeshStrips, TakeTheFirstOfTheLongestRotations) {
  const vec3d_t a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0}, d{1, 1, 0}, e{-1, 0.5, 0};
  struct stripCase_t {
    const char* name;
    triangle3d_t neighbour;
    std::vector<vec3d_t> strip;
  };
  const stripCase_t cases[] = {
      // Across b-c, p1-p2 of the seed (a, b, c): rotations 0 and 1 both reach the neighbour.
      {"across p1-p2", tri(c, b, d), {a, b, c, d}},
      // Across c-a, p2-p0: rotation 0 does not reach it, 1 and 2 do.
      {"across p2-p0", tri(a, c, e), {b, c, a, e}},
  };
  auto same = [](const vec3d_t& p, const vec3d_t& q) {
    return p.x == q.x && p.y == q.y && p.z == q.z;
  };
  for (const stripCase_t& sc : cases) {
    SCOPED_TRACE(sc.name);
    triangleMesh_t mesh;
    mesh.addTriangles({tri(a, b, c), sc.neighbour});
    mesh.buildTopology();
    ASSERT_EQ(mesh.faces().size(), 2u);
    ASSERT_TRUE(same(*mesh.faces()[0].p0, a));  // the seed keeps its corners and winding
    ASSERT_TRUE(same(*mesh.faces()[0].p1, b));
    std::vector<meshStrip_t> strips;
    mesh.buildStrips(strips);
    ASSERT_EQ(strips.size(), 1u);
    ASSERT_EQ(strips[0].size(), sc.strip.size());
    for (size_t k = 0; k < sc.strip.size(); ++k) EXPECT_TRUE(same(*strips[0][k], sc.strip[k])) << k;
    expectStripsCoverFacesOnce(mesh, strips);
  }
}

TEST(MeshStrips, AnEvenBackwardPartStartsWithItsVertexTwice) {
  // The shared edge is a-b, p0-p1 of the seed: the first rotation reaches the other face only
  // through its backward walk.
  const vec3d_t a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0}, e{0.5, -1, 0};
  triangleMesh_t mesh;
  mesh.addTriangles({tri(a, b, c), tri(b, a, e)});
  mesh.buildTopology();
  std::vector<meshStrip_t> strips;
  mesh.buildStrips(strips);
  ASSERT_EQ(strips.size(), 1u);
  const meshStrip_t& s = strips[0];
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[0], s[1]);
  EXPECT_EQ(s[0]->y, -1.0);
  const meshFace_t& seed = mesh.face(0);
  EXPECT_EQ(s[2], seed.p0);
  EXPECT_EQ(s[3], seed.p1);
  EXPECT_EQ(s[4], seed.p2);
  expectStripsCoverFacesOnce(mesh, strips);
}

TEST(MeshStrips, CoverEveryFaceOnceWithItsWinding) {
  qvplatform::randomSeed(5);
  std::vector<triangle3d_t> scrambled = meshfix::concat(meshfix::cube(), meshfix::tube(9));
  meshfix::scramble(scrambled);
  std::vector<triangle3d_t> grid;
  for (int i = 0; i < 12; ++i) {
    for (int j = 0; j < 9; ++j) {
      const vec3d_t o{double(i), double(j), 0};
      grid.push_back(tri(o, o + vec3d_t{1, 0, 0}, o + vec3d_t{1, 1, 0}));
      grid.push_back(tri(o, o + vec3d_t{1, 1, 0}, o + vec3d_t{0, 1, 0}));
    }
  }
  const std::vector<std::pair<std::string, std::vector<triangle3d_t>>> cases = {
      {"tetrahedron", meshfix::tetrahedron()},
      {"cube", meshfix::cube()},
      {"sphere", meshfix::sphere(12, 16)},
      {"scrambled cube and tube", scrambled},
      {"grid", grid},
  };
  for (const auto& [name, tris] : cases) {
    SCOPED_TRACE(name);
    triangleMesh_t mesh;
    mesh.addTriangles(tris);
    mesh.buildTopology();
    std::vector<meshStrip_t> strips;
    mesh.buildStrips(strips);
    expectStripsCoverFacesOnce(mesh, strips);
    size_t vertices = 0;
    for (const meshStrip_t& s : strips) vertices += s.size();
    // Strips share vertices between triangles: far fewer than three per face.
    if (mesh.faces().size() > 50) {
      EXPECT_LT(vertices, 2 * mesh.faces().size());
    }
  }
}

TEST(MeshStrips, AppendToTheCallersStrips) {
  triangleMesh_t mesh;
  mesh.addTriangles(meshfix::tetrahedron());
  mesh.buildTopology();
  std::vector<meshStrip_t> strips(2);
  mesh.buildStrips(strips);
  EXPECT_GT(strips.size(), 2u);
  EXPECT_TRUE(strips[0].empty());
  strips.erase(strips.begin(), strips.begin() + 2);
  expectStripsCoverFacesOnce(mesh, strips);
}

// A face with several neighbours across one edge (a non-manifold edge): its strip goes on
// through the first of them, in list order, that no earlier strip has taken.
TEST(MeshStrips, ContinueThroughTheFirstFreeNeighbourAcrossAnEdge) {
  const vec3d_t a{0, 0, 0}, b{1, 0, 0}, s{0.5, 1, 0}, p1{0.5, -1, 0}, p2{0.5, -0.5, 0},
      x{-1, -1, 0};
  triangleMesh_t mesh;
  mesh.addTriangles({tri(b, a, p1), tri(p1, a, x), tri(a, b, s), tri(b, a, p2)});
  meshFace_t& first = mesh.face(0);
  meshFace_t& other = mesh.face(1);
  meshFace_t& seed = mesh.face(2);
  meshFace_t& second = mesh.face(3);
  const vec3d_t* va = seed.p0;
  const vec3d_t* vb = seed.p1;
  const vec3d_t* vp1 = first.p2;
  first.addNeighbour(&other, {va, vp1, nullptr});
  other.addNeighbour(&first, {va, vp1, nullptr});
  seed.addNeighbour(&first, {va, vb, nullptr});
  seed.addNeighbour(&second, {va, vb, nullptr});
  second.addNeighbour(&seed, {va, vb, nullptr});
  ASSERT_EQ(seed.neighbourCode(0), seed.neighbourCode(1));

  std::vector<meshStrip_t> strips;
  mesh.buildStrips(strips);
  ASSERT_EQ(strips.size(), 2u);
  const std::vector<meshfix::faceKey_t> expected = {
      meshfix::canonical(second.p0, second.p1, second.p2),
      meshfix::canonical(seed.p0, seed.p1, seed.p2)};
  std::vector<meshfix::faceKey_t> drawn = stripTriangles(strips[1]);
  ASSERT_EQ(drawn.size(), 2u);
  std::sort(drawn.begin(), drawn.end());
  std::vector<meshfix::faceKey_t> sortedExpected = expected;
  std::sort(sortedExpected.begin(), sortedExpected.end());
  EXPECT_EQ(drawn, sortedExpected);
  expectStripsCoverFacesOnce(mesh, strips);
}
