// Mesh repair, hole filling and the plane cut on input that no modeller should produce but that
// job files from elsewhere may still hold: nothing may crash, hang or grow without bound.

#include "planeCut.h"
#include "sectionCloser.h"
#include "meshFixtures.h"
#include "triangleMesh.h"

#include "randomGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>
#include <vector>

using meshfix::addQuad;
using meshfix::box;
using meshfix::buildAndRepair;
namespace {

using triangles_t = std::vector<triangle3d_t>;

// A flat n x n sheet of squares of side `step` at height 0, leaving out the squares `skip` names.
template <typename Skip>
triangles_t sheet(int n, double step, Skip skip) {
  triangles_t t;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      if (skip(i, j)) continue;
      const double x = i * step, y = j * step;
      addQuad(t, {x, y, 0}, {x + step, y, 0}, {x + step, y + step, 0}, {x, y + step, 0});
    }
  }
  return t;
}

double areaOf(const triangleMesh_t& mesh) {
  double area = 0;
  for (const meshFace_t& f : mesh.faces()) {
    vec3d_t c;
    (*f.p1 - *f.p0).crossProduct(*f.p2 - *f.p0, c);
    area += std::sqrt(c.lengthSquared()) / 2;
  }
  return area;
}

TEST(repairRobustness, EmptyMeshGoesThroughEveryStep) {
  triangleMesh_t mesh;
  mesh.buildTopology();
  mesh.repairTJunctions(1e-5);
  mesh.closeHoles();
  EXPECT_TRUE(mesh.faces().empty());
  EXPECT_TRUE(mesh.borderEdges().empty());
  EXPECT_TRUE(mesh.pendingAdditions().empty());
  EXPECT_TRUE(mesh.pendingRemovals().empty());
}

TEST(repairRobustness, DegenerateFacesAreRepairedWithoutTrouble) {
  triangles_t t;
  for (int i = 0; i < 200; ++i) {
    const double x = i;
    t.emplace_back(vec3d_t{x, 0, 0}, vec3d_t{x, 0, 0}, vec3d_t{x, 1, 0}, true);  // repeated
    t.emplace_back(vec3d_t{x, 0, 1}, vec3d_t{x + 2, 0, 1}, vec3d_t{x + 1, 0, 1},
                   true);                                                        // on a line
    t.emplace_back(vec3d_t{x, 5, 5}, vec3d_t{x, 5, 5}, vec3d_t{x, 5, 5}, true);  // a point
  }
  triangleMesh_t mesh;
  buildAndRepair(mesh, t);
  EXPECT_DOUBLE_EQ(areaOf(mesh), 0.0);
  EXPECT_TRUE(mesh.pendingAdditions().empty());
  EXPECT_TRUE(mesh.pendingRemovals().empty());
}

TEST(repairRobustness, HugeCoordinatesDoNotUpsetTheRepair) {
  for (const double scale : {1e150, 1e200, 1e300}) {
    SCOPED_TRACE(scale);
    triangles_t t = box({0, 0, 0}, {scale, scale, scale});
    t.erase(t.begin() + 3);
    const triangles_t shifted = [&] {
      triangles_t s = box({scale, scale, scale}, {scale + 1e-3 * scale, scale, scale + scale});
      s.erase(s.begin());
      return s;
    }();
    t.insert(t.end(), shifted.begin(), shifted.end());
    triangleMesh_t mesh;
    buildAndRepair(mesh, t);
    EXPECT_TRUE(mesh.pendingAdditions().empty());
  }
}

TEST(repairRobustness, ThousandsOfTinySeparateHolesAreAllFilled) {
  // Every other square of every other row is missing: 2500 square holes of side 0.001, none on
  // the rim.
  const int n = 101;
  const double step = 1e-3;
  triangleMesh_t mesh;
  buildAndRepair(mesh, sheet(n, step, [](int i, int j) { return i % 2 == 1 && j % 2 == 1; }));
  // The sheet's own rim is a hole too: its fill is the sheet's other side.
  EXPECT_TRUE(mesh.borderEdges().empty());
  EXPECT_NEAR(areaOf(mesh), 2 * n * n * step * step, 1e-12);
}

TEST(repairRobustness, CheckerboardHolesThatTouchAtEveryCornerStayBounded) {
  // Holes that meet at their corners: four ends meet at every inner corner, and however they
  // pair up, the loops are split and filled without the mesh growing past the faces the loops'
  // edges can carry.
  for (const uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    qvplatform::randomSeed(seed);
    const int n = 60;
    const triangles_t t = sheet(n, 1.0, [&](int i, int j) {
      return i > 0 && j > 0 && i < n - 1 && j < n - 1 && (i + j) % 2 == 1;
    });
    triangleMesh_t mesh;
    mesh.addTriangles(t);
    mesh.buildTopology();
    const std::size_t border = mesh.borderEdges().size();
    mesh.repairTJunctions(1e-5);
    mesh.closeHoles();
    EXPECT_GT(mesh.faces().size(), t.size());
    EXPECT_LE(mesh.faces().size(), t.size() + 2 * border);
    EXPECT_TRUE(mesh.pendingAdditions().empty());
    EXPECT_TRUE(mesh.pendingRemovals().empty());
  }
}

TEST(repairRobustness, FanWithEveryOtherTriangleMissingGivesEveryTriangleItsBack) {
  // The fan's triangles share nothing but the centre: all their sides are border edges, chained
  // into loops that pass the centre thousands of times. Split there, each loop is one triangle's
  // outline, and filling it gives the triangle its back.
  qvplatform::randomSeed(11);
  const int sectors = 4000;
  triangles_t t;
  double disc = 0;
  for (int i = 0; i < sectors; ++i) {
    const double a0 = 2 * 3.141592653589793 * i / sectors;
    const double a1 = 2 * 3.141592653589793 * (i + 1) / sectors;
    const vec3d_t p{10 * std::cos(a0), 10 * std::sin(a0), 0};
    const vec3d_t q{10 * std::cos(a1), 10 * std::sin(a1), 0};
    disc += (p.x * q.y - p.y * q.x) / 2;
    if (i % 2 == 0) t.emplace_back(vec3d_t{0, 0, 0}, p, q, true);
  }
  triangleMesh_t mesh;
  buildAndRepair(mesh, t);
  EXPECT_TRUE(mesh.borderEdges().empty());
  EXPECT_EQ(mesh.faces().size(), 2 * t.size());
  EXPECT_NEAR(areaOf(mesh), disc, 1e-9);
}

// Squares of side 1 along the diagonal, each touching the next at one corner, as one heap of
// section segments.
std::vector<twoDsegm_t> touchingSquares(int count) {
  std::vector<twoDsegm_t> segments;
  for (int k = 0; k < count; ++k) {
    const double x = k, y = k;
    segments.push_back(twoDsegm_t::makeLine({x, y}, {x + 1, y}));
    segments.push_back(twoDsegm_t::makeLine({x + 1, y}, {x + 1, y + 1}));
    segments.push_back(twoDsegm_t::makeLine({x + 1, y + 1}, {x, y + 1}));
    segments.push_back(twoDsegm_t::makeLine({x, y + 1}, {x, y}));
  }
  return segments;
}

TEST(repairRobustness, SectionWithThousandsOfTouchingLoopsSplitsIntoSimpleLoops) {
  qvplatform::randomSeed(7);
  const int count = 3000;
  sectionCloser_t closer;
  closer.tolerance = 0.1;
  closer.run(touchingSquares(count), true);
  std::size_t segments = 0;
  for (const segmentChain_t& loop : closer.loops()) {
    EXPECT_TRUE(sectionCloser_t::isClosed(loop));
    std::map<std::pair<double, double>, int> begins;
    for (const twoDsegm_t& s : loop) ++begins[{s.begPoint().x, s.begPoint().y}];
    for (const auto& [point, times] : begins) EXPECT_EQ(times, 1);
    segments += loop.size();
  }
  EXPECT_EQ(segments, static_cast<std::size_t>(4 * count));
  std::vector<capTriangle_t> caps;
  EXPECT_EQ(buildCapTriangles(closer.loops(), caps), capResult_t::closed);
  EXPECT_EQ(caps.size(), static_cast<std::size_t>(2 * count));
}

TEST(repairRobustness, CapBuildingTakesDegenerateAndHugePolygons) {
  std::vector<segmentChain_t> polygons(4);
  polygons[1].push_back(twoDsegm_t::makeLine({0, 0}, {1, 1}));
  polygons[2].push_back(twoDsegm_t::makeLine({0, 0}, {1e300, 1e300}));
  polygons[2].push_back(twoDsegm_t::makeLine({1e300, 1e300}, {0, 0}));
  const double h = 1e300;
  for (const auto& [a, b] : std::vector<std::pair<vec2d_t, vec2d_t>>{
           {{-h, -h}, {h, -h}}, {{h, -h}, {h, h}}, {{h, h}, {-h, h}}, {{-h, h}, {-h, -h}}}) {
    polygons[3].push_back(twoDsegm_t::makeLine(a, b));
  }
  std::vector<capTriangle_t> caps;
  EXPECT_NE(buildCapTriangles(polygons, caps), capResult_t::closed);
  EXPECT_EQ(buildCapTriangles({}, caps), capResult_t::closed);
  std::vector<segmentChain_t> huge(1);
  huge[0] = polygons[3];
  caps.clear();
  const capResult_t hugeResult = buildCapTriangles(huge, caps);
  EXPECT_EQ(hugeResult == capResult_t::closed, caps.size() == 2u);
  EXPECT_LE(caps.size(), 2u);
}

TEST(repairRobustness, PlaneCutTakesEmptyDegenerateAndHugeInput) {
  triangles_t positive, negative;
  EXPECT_EQ(cutGeometryByPlane({}, {0, 0, 1, -0.5}, positive, negative), capResult_t::closed);
  EXPECT_TRUE(positive.empty());
  EXPECT_TRUE(negative.empty());

  triangles_t flat;
  for (int i = 0; i < 100; ++i) {
    flat.emplace_back(vec3d_t{0, 0, -1}, vec3d_t{0, 0, 1}, vec3d_t{0, 0, 2}, true);
    flat.emplace_back(vec3d_t{1, 1, 1}, vec3d_t{1, 1, 1}, vec3d_t{1, 1, -1}, true);
  }
  EXPECT_EQ(cutGeometryByPlane(flat, {0, 0, 1, 0}, positive, negative), capResult_t::closed);

  for (const double scale : {1e150, 1e300}) {
    positive.clear();
    negative.clear();
    const triangles_t cube = box({-scale, -scale, -scale}, {scale, scale, scale});
    EXPECT_EQ(cutGeometryByPlane(cube, {0, 0, 1, 0}, positive, negative), capResult_t::closed);
    // Planes far off or hardly planes: only that the cut comes back.
    static_cast<void>(cutGeometryByPlane(cube, {1, 2, 3, 1e300}, positive, negative));
    static_cast<void>(cutGeometryByPlane(cube, {1e-300, 0, 1e-300, 1e300}, positive, negative));
    static_cast<void>(cutGeometryByPlane(cube, {0, 0, 0, 0}, positive, negative));
  }
}

}  // namespace
