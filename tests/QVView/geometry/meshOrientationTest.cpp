#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "meshFixtures.h"
#include "planeCut.h"
#include "randomGenerator.h"
#include "faceBoxTree.h"
#include "triangleMesh.h"

using meshfix::signedVolume;
using meshfix::tri;

namespace {

// +1 when the face's normal points away from the centre, -1 when towards it.
int facing(const meshFace_t& f, const vec3d_t& centre) {
  const double s = meshfix::faceNormal(f).dot(meshfix::faceCentre(f) - centre);
  return s > 0 ? 1 : (s < 0 ? -1 : 0);
}

size_t countFacing(const triangleMesh_t& mesh, const vec3d_t& centre, int direction) {
  size_t n = 0;
  for (const meshFace_t& f : mesh.faces()) n += facing(f, centre) == direction ? 1 : 0;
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
    ASSERT_EQ(mesh.shellSeeds().size(), 3u);
    for (const meshFace_t& f : mesh.faces()) {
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
      ASSERT_EQ(mesh.shellSeeds().size(), 2u);
      for (const meshFace_t& f : mesh.faces()) {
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
  for (const meshFace_t& f : mesh.faces()) {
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
    ASSERT_EQ(mesh.shellSeeds().size(), 1u);
    const std::vector<rayHit_t> hits =
        mesh.castLine(meshfix::faceCentre(mesh.faces()[0]),
                      meshfix::faceCentre(mesh.faces()[0]) + vec3d_t{0, 0, 1});
    EXPECT_EQ(hits.size(), 1u);
    EXPECT_EQ(countFacing(mesh, {0.5, 0.5, 0.5}, seedInward ? -1 : 1), 10u);
  }
}

namespace {

// Closed convex shells whose tessellation is symmetric enough that
// the line through a seed's centre often passes exactly through an edge or a corner of a face.
struct symmetricCase_t {
  std::string name;
  std::vector<std::vector<triangle3d_t>> shells;
};

void PrintTo(const symmetricCase_t& c, std::ostream* os) { *os << c.name; }

std::vector<triangle3d_t> halfSphere(int rings, int segments, bool positive) {
  std::vector<triangle3d_t> up;
  std::vector<triangle3d_t> down;
  // The plane x = 0 holds both poles.
  EXPECT_EQ(
      cutGeometryByPlane(meshfix::sphere(rings, segments, 2), plane3d_t{1, 0, 0, 0}, up, down),
      capResult_t::closed);
  return positive ? up : down;
}

std::vector<symmetricCase_t> symmetricCases() {
  using meshfix::sphere;
  const std::vector<triangle3d_t> cube = meshfix::cube();
  return {
      {"sphere3x7", {sphere(3, 7)}},
      {"sphere6x7", {sphere(6, 7)}},
      {"sphere3x11", {sphere(3, 11)}},
      {"sphere4x11", {sphere(4, 11)}},
      {"sphere5x8", {sphere(5, 8)}},
      {"sphere7x8", {sphere(7, 8)}},
      {"sphere3x10", {sphere(3, 10)}},
      {"sphere5x12", {sphere(5, 12)}},
      {"cubeAndCornerTetrahedronBelow", {cube, meshfix::tetrahedron({2.0 / 3, -1.0 / 3, -2})}},
      {"cubeAndCornerTetrahedronAbove", {cube, meshfix::tetrahedron({1.0 / 3, 1.0 / 3, 5.0 / 3})}},
      {"halfSphere4x8Positive", {halfSphere(4, 8, true)}},
      {"halfSphere4x8Negative", {halfSphere(4, 8, false)}},
      {"halfSphere4x11Positive", {halfSphere(4, 11, true)}},
      {"halfSphere5x9Negative", {halfSphere(5, 9, false)}},
  };
}

}  // namespace

class symmetricShells : public ::testing::TestWithParam<symmetricCase_t> {};

// Every face of every shell is the seed once, with the windings as given, all reversed and
// mixed at random: each shell ends facing outward.
TEST_P(symmetricShells, EndFacingOutwardWhateverTheSeed) {
  const symmetricCase_t& c = GetParam();
  std::vector<triangle3d_t> all;
  std::vector<std::pair<vec3d_t, vec3d_t>> boxes;  // apart from each other
  std::vector<vec3d_t> insides;
  double volume = 0;
  for (const std::vector<triangle3d_t>& shell : c.shells) {
    vec3d_t lo = shell[0].p0, hi = shell[0].p0, sum;
    for (const triangle3d_t& t : shell) {
      for (const vec3d_t& p : {t.p0, t.p1, t.p2}) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        sum = sum + p;
      }
    }
    boxes.emplace_back(lo, hi);
    insides.push_back(sum / (3.0 * double(shell.size())));  // the shells are convex
    // The same cap triangles close both halves of a cut, so the windings given are mixed; the
    // size of the volume does not depend on them.
    triangleMesh_t alone;
    build(alone, shell);
    volume += std::fabs(signedVolume(alone));
    all.insert(all.end(), shell.begin(), shell.end());
  }
  ASSERT_GT(volume, 0);
  size_t seeds = 0;
  for (size_t first = 0; first < all.size(); ++first) {
    vec3d_t area;
    (all[first].p1 - all[first].p0).crossProduct(all[first].p2 - all[first].p0, area);
    // The cut leaves cap triangles of no area along the rim; they have no side to decide by.
    if (area.lengthSquared() < 1e-20) continue;
    ++seeds;
    for (int winding = 0; winding < 3; ++winding) {
      SCOPED_TRACE("seed " + std::to_string(first) + ", winding " + std::to_string(winding));
      std::vector<triangle3d_t> tris = all;
      std::swap(tris[0], tris[first]);
      if (winding == 1) tris = meshfix::flipped(tris);
      if (winding == 2) {
        qvplatform::randomSeed(uint32_t(first) + 1);
        for (triangle3d_t& t : tris) {
          if (meshfix::randomBelow(2) == 1) std::swap(t.p0, t.p2);
        }
      }
      triangleMesh_t mesh;
      build(mesh, tris);
      ASSERT_EQ(mesh.shellSeeds().size(), c.shells.size());
      EXPECT_NEAR(signedVolume(mesh), volume, 1e-9 * volume);
      size_t wrong = 0;
      for (const meshFace_t& f : mesh.faces()) {
        const vec3d_t centre = meshfix::faceCentre(f);
        size_t s = 0;
        while (s + 1 < boxes.size() &&
               !(centre.x >= boxes[s].first.x && centre.x <= boxes[s].second.x &&
                 centre.y >= boxes[s].first.y && centre.y <= boxes[s].second.y &&
                 centre.z >= boxes[s].first.z && centre.z <= boxes[s].second.z)) {
          ++s;
        }
        // A face of no area faces nowhere.
        if (meshfix::faceNormal(f).lengthSquared() < 1e-20) continue;
        wrong += facing(f, insides[s]) == 1 ? 0 : 1;
      }
      EXPECT_EQ(wrong, 0u);
      EXPECT_TRUE(meshfix::consistentlyOriented(mesh));
    }
  }
  EXPECT_GT(seeds, all.size() / 2);
}

INSTANTIATE_TEST_SUITE_P(MeshOrientation, symmetricShells, ::testing::ValuesIn(symmetricCases()),
                         [](const auto& info) { return info.param.name; });

// With many shells the lines are cast through the box tree, and so are the lines cast again.
TEST(MeshOrientation, ManySymmetricShellsEndFacingOutward) {
  std::vector<triangle3d_t> tris;
  std::vector<vec3d_t> centres;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 3; ++j) {
      const vec3d_t centre{3.0 * i, 3.0 * j, 0.0};
      const std::vector<triangle3d_t> ball = meshfix::sphere(3 + (i + j) % 3, 7 + 2 * j, 1, centre);
      tris.insert(tris.end(), ball.begin(), ball.end());
      centres.push_back(centre);
    }
  }
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    qvplatform::randomSeed(seed);
    std::vector<triangle3d_t> scrambled = tris;
    meshfix::scramble(scrambled);
    triangleMesh_t mesh;
    build(mesh, scrambled);
    ASSERT_EQ(mesh.shellSeeds().size(), centres.size());
    size_t wrong = 0;
    for (const meshFace_t& f : mesh.faces()) {
      const vec3d_t c = meshfix::faceCentre(f);
      const vec3d_t centre{3.0 * std::round(c.x / 3), 3.0 * std::round(c.y / 3), 0.0};
      wrong += facing(f, centre) == 1 ? 0 : 1;
    }
    EXPECT_EQ(wrong, 0u);
  }
}

TEST(MeshOrientation, FlipsTheSecondOfTwoFacesThatRunAnEdgeTheSameWay) {
  const vec3d_t a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0}, d{1, 1, 0};
  triangleMesh_t mesh;
  build(mesh, {tri(a, b, c), tri(b, c, d)});
  ASSERT_EQ(mesh.faces().size(), 2u);
  // The seed keeps its winding (a lone flat pair is crossed once); the other one turns.
  EXPECT_GT(meshfix::faceNormal(mesh.faces()[0]).z, 0);
  EXPECT_GT(meshfix::faceNormal(mesh.faces()[1]).z, 0);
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
    ASSERT_EQ(mesh.faces().size(), 2u);
    const meshFace_t& seed = mesh.faces()[0];
    EXPECT_EQ(seed.normal().lengthSquared(), 0.0);
    EXPECT_EQ(seed.p0, &mesh.vertices().vertex(2));  // a, still first: the seed did not turn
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

// The box tree only narrows the faces tested; every face that the exact test keeps must be
// among those it gives.
TEST(FaceBoxTree, NeverLosesAFaceThatALineCrosses) {
  qvplatform::randomSeed(17);
  auto coordinate = [] { return (qvplatform::randomNext() % 2001 - 1000) * 0.01; };
  std::vector<triangle3d_t> tris;
  for (int i = 0; i < 1500; ++i) {
    const vec3d_t a{coordinate(), coordinate(), coordinate()};
    const double size = i % 10 == 0 ? 8 : 0.6;
    auto near = [&] {
      return a + vec3d_t{coordinate() * size / 10, coordinate() * size / 10,
                         i % 3 == 0 ? 0.0 : coordinate() * size / 10};
    };
    tris.push_back(tri(a, near(), near()));
  }
  // Lines along the axes and along faces' normals, through corners and edges of faces.
  triangleMesh_t mesh;
  mesh.addTriangles(tris);
  mesh.buildTopology();
  const faceBoxTree_t boxes(mesh.faces());
  EXPECT_GT(boxes.nodeCount(), 100u);
  size_t crossings = 0;
  for (int k = 0; k < 300; ++k) {
    const meshFace_t& f = mesh.faces()[size_t(qvplatform::randomNext()) % mesh.faces().size()];
    vec3d_t p = k % 3 == 0 ? *f.p0 : (k % 3 == 1 ? (*f.p0 + *f.p1) / 2 : meshfix::faceCentre(f));
    vec3d_t d = k % 4 == 0 ? vec3d_t{0, 0, 1} : (k % 4 == 1 ? vec3d_t{1, 0, 0} : f.normal());
    if (k % 4 == 3) d = vec3d_t{coordinate(), coordinate(), coordinate()};
    d.normalize();
    if (d.lengthSquared() == 0) continue;
    std::vector<uint32_t> near;
    boxes.facesNearLine(p, d, near);
    ASSERT_TRUE(std::is_sorted(near.begin(), near.end()));
    ASSERT_TRUE(std::adjacent_find(near.begin(), near.end()) == near.end());
    EXPECT_LT(near.size(), mesh.faces().size() / 4);
    for (const rayHit_t& hit : mesh.castLine(p, p + d)) {
      const auto index = uint32_t(hit.face - mesh.faces().data());
      ASSERT_TRUE(std::binary_search(near.begin(), near.end(), index)) << k;
      ++crossings;
    }
  }
  EXPECT_GT(crossings, 300u);
}

// Hundreds of shells, so that each line is cast through the box tree: lines from one ball
// cross many others, and the nested balls bound cavities.
TEST(MeshOrientation, OrientsManyShellsWhoseLinesCrossEachOther) {
  qvplatform::randomSeed(23);
  std::vector<triangle3d_t> tris;
  std::vector<vec3d_t> centres;
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) {
      for (int k = 0; k < 5; ++k) {
        const vec3d_t centre{i * 2.1, j * 2.1 + 0.13 * i, k * 2.1 + 0.07 * j};
        const std::vector<triangle3d_t> outer = meshfix::sphere(5, 6, 0.8, centre, true);
        tris.insert(tris.end(), outer.begin(), outer.end());
        centres.push_back(centre);
        if ((i + j + k) % 4 == 0) {
          const std::vector<triangle3d_t> inner = meshfix::sphere(4, 5, 0.3, centre, true);
          tris.insert(tris.end(), inner.begin(), inner.end());
        }
      }
    }
  }
  meshfix::scramble(tris);
  triangleMesh_t mesh;
  mesh.addTriangles(tris);
  mesh.buildTopology();
  ASSERT_GT(mesh.shellSeeds().size(), 200u);
  size_t inward = 0;
  for (const meshFace_t& f : mesh.faces()) {
    const vec3d_t c = meshfix::faceCentre(f);
    vec3d_t centre = centres[0];
    for (const vec3d_t& m : centres) {
      if ((m - c).lengthSquared() < (centre - c).lengthSquared()) centre = m;
    }
    const bool inner = (c - centre).lengthSquared() < 0.5 * 0.5;
    EXPECT_EQ(facing(f, centre), inner ? -1 : 1);
    inward += inner ? 1 : 0;
  }
  EXPECT_GT(inward, 30u * 40);
}

// The same hits, in the same order, whether all faces are tested or those the tree gives.
TEST(MeshOrientation, CastLineThroughTheBoxTreeGivesTheSameHits) {
  qvplatform::randomSeed(29);
  std::vector<triangle3d_t> tris;
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      const std::vector<triangle3d_t> c = meshfix::cube({i * 1.5, j * 1.5, 0.0});
      tris.insert(tris.end(), c.begin(), c.end());
    }
  }
  const std::vector<triangle3d_t> ball = meshfix::sphere(9, 11, 4, {3, 3, 0.5}, true);
  tris.insert(tris.end(), ball.begin(), ball.end());
  // Far too large for the exact test's squares: it keeps such faces whatever the line.
  tris.push_back(tri({1e200, 0, 0}, {0, 1e200, 0}, {0, 0, 1e200}));
  tris.push_back(tri({-1e300, 5, 5}, {5, -1e300, 5}, {5, 5, 1e300}));
  triangleMesh_t mesh;
  mesh.addTriangles(tris);
  mesh.buildTopology();
  const faceBoxTree_t boxes(mesh.faces());
  size_t total = 0;
  for (size_t k = 0; k < mesh.faces().size(); k += 3) {
    const meshFace_t& f = mesh.faces()[k];
    // Lines through face centres, corners and edge middles: many meet edges exactly.
    const vec3d_t starts[3] = {meshfix::faceCentre(f), *f.p1, (*f.p0 + *f.p2) / 2};
    for (const vec3d_t& p : starts) {
      const vec3d_t q = p + f.normal();
      const std::vector<rayHit_t> all = mesh.castLine(p, q);
      const std::vector<rayHit_t> near = mesh.castLine(p, q, &boxes);
      ASSERT_EQ(all.size(), near.size()) << k;
      for (size_t h = 0; h < all.size(); ++h) {
        ASSERT_EQ(all[h].face, near[h].face);
        ASSERT_TRUE(all[h].t == near[h].t || (std::isnan(all[h].t) && std::isnan(near[h].t)));
      }
      total += all.size();
    }
  }
  EXPECT_GT(total, mesh.faces().size());
}

// A box query gives every face whose own box meets the query box, whatever its size.
TEST(MeshOrientation, FacesNearABoxAreEveryFaceWhoseBoxMeetsIt) {
  qvplatform::randomSeed(31);
  std::vector<triangle3d_t> tris;
  auto coordinate = [] { return (qvplatform::randomNext() % 2001 - 1000) * 0.01; };
  for (int i = 0; i < 800; ++i) {
    const vec3d_t a{coordinate(), coordinate(), coordinate()};
    const double size = i % 25 == 0 ? 0.5 : 0.05;
    tris.push_back(tri(a, a + vec3d_t{coordinate() * size, coordinate() * size, 0},
                       a + vec3d_t{0, coordinate() * size, coordinate() * size}));
  }
  triangleMesh_t mesh;
  mesh.addTriangles(tris);
  mesh.buildTopology();
  const faceBoxTree_t boxes(mesh.faces());
  for (int k = 0; k < 200; ++k) {
    const vec3d_t c{coordinate(), coordinate(), coordinate()};
    const double r = k % 2 == 0 ? 0.3 : 2.5;
    const vec3d_t lo = c - vec3d_t{r, r, r}, hi = c + vec3d_t{r, r, r};
    std::vector<uint32_t> near;
    boxes.facesNearBox(lo, hi, near);
    std::sort(near.begin(), near.end());
    ASSERT_TRUE(std::adjacent_find(near.begin(), near.end()) == near.end());
    for (size_t i = 0; i < mesh.faces().size(); ++i) {
      const meshFace_t& f = mesh.faces()[i];
      bool meets = true;
      for (int a = 0; a < 3; ++a) {
        auto at = [a](const vec3d_t& v) { return a == 0 ? v.x : (a == 1 ? v.y : v.z); };
        const double flo = std::min({at(*f.p0), at(*f.p1), at(*f.p2)});
        const double fhi = std::max({at(*f.p0), at(*f.p1), at(*f.p2)});
        meets = meets && flo <= at(hi) && at(lo) <= fhi;
      }
      if (meets) {
        ASSERT_TRUE(std::binary_search(near.begin(), near.end(), uint32_t(i))) << k;
      }
    }
    EXPECT_LT(near.size(), mesh.faces().size() / 2) << k;
  }
}
