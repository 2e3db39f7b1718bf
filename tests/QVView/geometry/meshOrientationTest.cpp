#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "meshFixtures.h"
#include "randomGenerator.h"
#include "triangleMesh.h"

using meshfix::tri;

namespace {

// +1 when the face's normal points away from the centre, -1 when towards it.
int facing(const meshFace_t& f, const vec3d_t& centre) {
  const double s = meshfix::faceNormal(f).dot(meshfix::faceCentre(f) - centre);
  return s > 0 ? 1 : (s < 0 ? -1 : 0);
}

size_t countFacing(const triangleMesh_t& mesh, const vec3d_t& centre, int direction) {
  size_t n = 0;
  for (const meshFace_t& f : mesh.faces) n += facing(f, centre) == direction ? 1 : 0;
  return n;
}

void build(triangleMesh_t& mesh, const std::vector<triangle3d_t>& tris) {
  mesh.addTriangles(tris);
  mesh.buildTopology();
}

}  // namespace

TEST(MeshOrientation, TurnsAnInwardCubeOutward) {
  triangleMesh_t mesh;
  build(mesh, meshfix::flipped(meshfix::cube()));
  EXPECT_EQ(countFacing(mesh, {0.5, 0.5, 0.5}, 1), 12u);
  EXPECT_TRUE(meshfix::consistentlyOriented(mesh));
}

TEST(MeshOrientation, RepairsOneReversedTriangleWhateverTheSeed) {
  for (size_t reversed = 0; reversed < 12; ++reversed) {
    for (size_t first = 0; first < 12; ++first) {
      SCOPED_TRACE(std::to_string(reversed) + " reversed, first " + std::to_string(first));
      std::vector<triangle3d_t> tris = meshfix::cube();
      std::swap(tris[reversed].p0, tris[reversed].p2);
      std::swap(tris[0], tris[first]);  // the first face is the shell's seed
      triangleMesh_t mesh;
      build(mesh, tris);
      EXPECT_EQ(countFacing(mesh, {0.5, 0.5, 0.5}, 1), 12u);
    }
  }
}

TEST(MeshOrientation, TurnsScrambledClosedShellsOutward) {
  for (uint32_t seed = 1; seed <= 50; ++seed) {
    SCOPED_TRACE(seed);
    qvplatform::randomSeed(seed);
    std::vector<triangle3d_t> cubeTris = meshfix::cube();
    // Shapes and places chosen so that no line through a seed meets a shell on an edge or a
    // corner, where a crossing counts once per face and rounding decides whether it counts.
    std::vector<triangle3d_t> tetra =
        meshfix::tetrahedron({5, 3, 0.2}, {6.1, 3.2, 0.3}, {5.3, 4.2, 0.1}, {5.2, 3.4, 1.3});
    std::vector<triangle3d_t> ball = meshfix::sphere(7, 10, 1.5, {0.3, 6, 0.2}, true);
    std::vector<triangle3d_t> all = meshfix::concat(meshfix::concat(cubeTris, tetra), ball);
    meshfix::scramble(all);
    triangleMesh_t mesh;
    build(mesh, all);
    ASSERT_EQ(mesh.shellSeeds.size(), 3u);
    for (const meshFace_t& f : mesh.faces) {
      const vec3d_t c = meshfix::faceCentre(f);
      const vec3d_t centre = c.x > 4 ? vec3d_t{5.4, 3.45, 0.475}
                                     : (c.y > 4 ? vec3d_t{0.3, 6, 0.2} : vec3d_t{0.5, 0.5, 0.5});
      EXPECT_EQ(facing(f, centre), 1);
    }
    EXPECT_TRUE(meshfix::consistentlyOriented(mesh));
  }
}

// The inner shell of a hollow part bounds a cavity: it faces into the cavity.
TEST(MeshOrientation, AShellInsideAShellFacesIntoTheCavity) {
  const std::vector<std::vector<triangle3d_t>> inners = {
      meshfix::cube(), meshfix::sphere(6, 8, 0.4, {0.5, 0.5, 0.5})};
  for (size_t which = 0; which < inners.size(); ++which) {
    for (bool innerFirst : {false, true}) {
      SCOPED_TRACE(std::to_string(which) + (innerFirst ? " inner first" : " outer first"));
      std::vector<triangle3d_t> outer = meshfix::sphere(10, 12, 3, {0.5, 0.5, 0.5});
      std::vector<triangle3d_t> tris = innerFirst ? meshfix::concat(inners[which], outer)
                                                  : meshfix::concat(outer, inners[which]);
      triangleMesh_t mesh;
      build(mesh, tris);
      ASSERT_EQ(mesh.shellSeeds.size(), 2u);
      for (const meshFace_t& f : mesh.faces) {
        const bool inner = (meshfix::faceCentre(f) - vec3d_t{0.5, 0.5, 0.5}).lengthSquared() < 1;
        EXPECT_EQ(facing(f, {0.5, 0.5, 0.5}), inner ? -1 : 1);
      }
    }
  }
}

TEST(MeshOrientation, TurnsAnInwardTubeOutward) {
  triangleMesh_t mesh;
  // Twisted, so that the line through the seed does not meet the far side on an edge (a line
  // through an edge counts both of its faces).
  build(mesh, meshfix::flipped(meshfix::tube(10, 1, 1, 0.1)));
  for (const meshFace_t& f : mesh.faces) {
    const vec3d_t c = meshfix::faceCentre(f);
    EXPECT_EQ(facing(f, {0, 0, c.z}), 1);
  }
}

// The line through the seed of an open box leaves through the open side: it crosses the
// surface an odd number of times and the seed's winding decides.
TEST(MeshOrientation, AnOpenBoxKeepsTheSeedsWinding) {
  for (bool seedInward : {false, true}) {
    SCOPED_TRACE(seedInward);
    std::vector<triangle3d_t> tris = meshfix::cube();
    tris.erase(tris.begin() + 2, tris.begin() + 4);  // open at the top
    if (seedInward) tris = meshfix::flipped(tris);
    std::swap(tris[0], tris[1]);  // seed on the bottom, its line runs up through the opening
    triangleMesh_t mesh;
    build(mesh, tris);
    ASSERT_EQ(mesh.shellSeeds.size(), 1u);
    const std::vector<rayHit_t> hits = mesh.castLine(
        meshfix::faceCentre(mesh.faces[0]), meshfix::faceCentre(mesh.faces[0]) + vec3d_t{0, 0, 1});
    EXPECT_EQ(hits.size(), 1u);
    EXPECT_EQ(countFacing(mesh, {0.5, 0.5, 0.5}, seedInward ? -1 : 1), 10u);
  }
}

TEST(MeshOrientation, FlipsTheSecondOfTwoFacesThatRunAnEdgeTheSameWay) {
  const vec3d_t a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0}, d{1, 1, 0};
  triangleMesh_t mesh;
  build(mesh, {tri(a, b, c), tri(b, c, d)});
  ASSERT_EQ(mesh.faces.size(), 2u);
  // The seed keeps its winding (a lone flat pair is crossed once); the other one turns.
  EXPECT_GT(meshfix::faceNormal(mesh.faces[0]).z, 0);
  EXPECT_GT(meshfix::faceNormal(mesh.faces[1]).z, 0);
  EXPECT_TRUE(meshfix::consistentlyOriented(mesh));
}

TEST(MeshOrientation, ADegenerateSeedKeepsItsWindingAndTheShellFollowsIt) {
  // A flat strip: the seed's corners lie on one line, so it has no normal; its neighbour runs
  // the shared edge the same way and turns to agree with it.
  const vec3d_t a{0, 0, 0}, b{1, 0, 0}, c{2, 0, 0}, d{1, 1, 0};
  for (bool secondReversed : {false, true}) {
    SCOPED_TRACE(secondReversed);
    triangleMesh_t mesh;
    build(mesh, {tri(a, b, c), secondReversed ? tri(d, a, c) : tri(c, a, d)});
    ASSERT_EQ(mesh.faces.size(), 2u);
    const meshFace_t& seed = mesh.faces[0];
    EXPECT_EQ(seed.normal().lengthSquared(), 0.0);
    EXPECT_EQ(seed.p0, &mesh.vertices.vertex(2));  // a, still first: the seed did not turn
    EXPECT_TRUE(meshfix::consistentlyOriented(mesh));
  }
}

TEST(MeshOrientation, CastLineReportsCrossingsByParameterDescending) {
  triangleMesh_t mesh;
  build(mesh, meshfix::cube());
  const vec3d_t p{-1, 0.3, 0.6}, q{2, 0.3, 0.6};
  const std::vector<rayHit_t> hits = mesh.castLine(p, q);
  ASSERT_EQ(hits.size(), 2u);
  // t = 1 at p and 0 at q: the side x = 0 is nearer p.
  EXPECT_NEAR(hits[0].t, 2.0 / 3.0, 1e-12);
  EXPECT_NEAR(hits[0].point.x, 0, 1e-12);
  EXPECT_NEAR(hits[0].point.y, 0.3, 1e-12);
  EXPECT_NEAR(hits[1].t, 1.0 / 3.0, 1e-12);
  EXPECT_NEAR(hits[1].point.x, 1, 1e-12);
  EXPECT_EQ(facing(*hits[0].face, {0.5, 0.5, 0.5}), 1);
}

TEST(MeshOrientation, CastLineCountsEveryFaceOfAnEdgeItPasses) {
  triangleMesh_t mesh;
  build(mesh, meshfix::cube());
  // Through the middle of the x = 0 and x = 1 sides, which is on their diagonals.
  EXPECT_EQ(mesh.castLine({-1, 0.5, 0.5}, {2, 0.5, 0.5}).size(), 4u);
  // A line of no length has no direction.
  EXPECT_TRUE(mesh.castLine({0.2, 0.2, 0.2}, {0.2, 0.2, 0.2}).empty());
}

// A face in a plane that holds the line gets an undefined parameter; it goes last and does not
// disturb the order of the others.
TEST(MeshOrientation, CastLinePutsUndefinedParametersLast) {
  triangleMesh_t mesh;
  std::vector<triangle3d_t> tris;
  for (int i = 0; i < 40; ++i) {
    // Faces in the plane y = 0.5 that hold the line, among faces that cross it.
    tris.push_back(tri({double(i), 0.5, -1}, {i + 0.5, 0.5, 1}, {i + 1.0, 0.5, -1}));
    tris.push_back(tri({i + 0.25, 0, -1}, {i + 0.25, 1, -1}, {i + 0.25, 0.5, 1}));
  }
  build(mesh, tris);
  const std::vector<rayHit_t> hits = mesh.castLine({-1, 0.5, 0}, {100, 0.5, 0});
  ASSERT_GT(hits.size(), 40u);
  size_t defined = 0;
  while (defined < hits.size() && !std::isnan(hits[defined].t)) ++defined;
  EXPECT_EQ(defined, 40u);
  for (size_t i = 0; i + 1 < defined; ++i) EXPECT_GT(hits[i].t, hits[i + 1].t);
  for (size_t i = defined; i < hits.size(); ++i) EXPECT_TRUE(std::isnan(hits[i].t));
}
