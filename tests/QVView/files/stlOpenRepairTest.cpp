// STL files whose closed shells cross, touch or nest, and whose holes touch themselves, opened
// as a user opens them: whatever order the model's shuffle puts the triangles in, the repair is
// the same.

#include <gtest/gtest.h>

#include "../geometry/meshFixtures.h"
#include "holeCloser.h"
#include "model3d.h"
#include "randomGenerator.h"
#include "stlReader.h"
#include "testEnvironment.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace {

using qvplatform::sharedCriticalSection_t;

std::vector<triangle3d_t> trianglesOf(const std::string& name) {
  const std::filesystem::path path = qvtest::dataFile(name);
  std::ifstream in(path, std::ios::binary);
  sharedCriticalSection_t lock;
  fileProgress_t progress(lock);
  return readStlTriangles(in, std::filesystem::file_size(path), progress).triangles;
}

// The signed volume of every shell, smallest first.
std::vector<double> shellVolumes(const triangleMesh_t& mesh) {
  std::vector<double> volumes = meshfix::shellVolumes(mesh);
  std::sort(volumes.begin(), volumes.end());
  return volumes;
}

struct shellCase_t {
  const char* file;
  std::vector<double> volumes;  // of the shells, smallest first; a cavity's is negative
};

TEST(stlOpenRepair, everyShuffleGivesTheSameShellsFacingTheSameWay) {
  const shellCase_t cases[] = {
      // A unit box crossing the inner wall of an L-shaped solid of 24, inside its bounds.
      {"stl_box_poking_out_of_l_inner_wall.stl", {1, 24}},
      // A unit box crossing a side of a box turned 45 degrees, inside the turned box's bounds.
      {"stl_box_crossing_turned_box_wall.stl", {1, 128}},
      // A box in a box in a box: the middle one is a cavity, the innermost a solid again.
      {"stl_nested_boxes_cavity.stl", {-64, 8, 216}},
  };
  for (const shellCase_t& c : cases) {
    const std::vector<triangle3d_t> triangles = trianglesOf(c.file);
    for (uint32_t seed = 1; seed <= 20; ++seed) {
      qvplatform::randomSeed(seed);
      const qvModel3D model(triangles, 0.0);
      const triangleMesh_t& mesh = model.geometry()->mesh();
      EXPECT_TRUE(mesh.borderEdges().empty()) << c.file << " " << seed;
      EXPECT_TRUE(meshfix::consistentlyOriented(mesh)) << c.file << " " << seed;
      const std::vector<double> volumes = shellVolumes(mesh);
      ASSERT_EQ(volumes.size(), c.volumes.size()) << c.file << " " << seed;
      for (size_t i = 0; i < volumes.size(); ++i) {
        EXPECT_NEAR(volumes[i], c.volumes[i], 1e-9) << c.file << " " << seed << " " << i;
      }
    }
  }
}

// Test mesh of the Open Asset Import Library (BSD-3-clause, see tests/data/assimp/LICENSE):
// its eyes cross its head, and six of its shells have holes. Every shell faces outward, and
// each comes out with the same volume, its holes filled the same way, under every shuffle.
TEST(stlOpenRepair, eyesCrossingTheHeadFaceOutwardUnderEveryShuffle) {
  const std::vector<triangle3d_t> triangles = trianglesOf("assimp/Spider_binary.stl");
  std::vector<double> first;
  for (uint32_t seed = 1; seed <= 10; ++seed) {
    qvplatform::randomSeed(seed);
    const qvModel3D model(triangles, 0.0);
    const triangleMesh_t& mesh = model.geometry()->mesh();
    EXPECT_TRUE(mesh.borderEdges().empty()) << seed;
    EXPECT_EQ(mesh.holeReport().filled, 6u) << seed;
    const std::vector<double> volumes = shellVolumes(mesh);
    ASSERT_FALSE(volumes.empty());
    EXPECT_GT(volumes.front(), 0) << seed;
    if (first.empty()) first = volumes;
    ASSERT_EQ(volumes.size(), first.size()) << seed;
    for (size_t i = 0; i < volumes.size(); ++i) {
      EXPECT_NEAR(volumes[i], first[i], 1e-9 * std::fabs(first[i])) << seed << " " << i;
    }
  }
}

// The faces the repair added, each as its corners' coordinates from the least one on, sorted.
std::vector<std::array<double, 9>> addedFaces(const triangleMesh_t& mesh,
                                              const std::vector<triangle3d_t>& input) {
  auto key = [](const vec3d_t& a, const vec3d_t& b, const vec3d_t& c) {
    const vec3d_t* v[3] = {&a, &b, &c};
    int first = 0;
    for (int i = 1; i < 3; ++i) {
      if (vec3d_t::lexLess(*v[i], *v[first])) first = i;
    }
    std::array<double, 9> k{};
    for (int i = 0; i < 3; ++i) {
      const vec3d_t& p = *v[(first + i) % 3];
      k[3 * i] = p.x, k[3 * i + 1] = p.y, k[3 * i + 2] = p.z;
    }
    return k;
  };
  // Either winding of an input triangle is the input's.
  std::vector<std::array<double, 9>> given;
  for (const triangle3d_t& t : input) {
    given.push_back(key(t.p0, t.p1, t.p2));
    given.push_back(key(t.p0, t.p2, t.p1));
  }
  std::sort(given.begin(), given.end());
  std::vector<std::array<double, 9>> added;
  for (const meshFace_t& f : mesh.faces()) {
    // Compared in one winding, as the orientation may have turned it.
    std::array<double, 9> k = key(*f.p0, *f.p1, *f.p2);
    if (std::binary_search(given.begin(), given.end(), k)) continue;
    const std::array<double, 9> other = key(*f.p0, *f.p2, *f.p1);
    added.push_back(std::min(k, other));
  }
  std::sort(added.begin(), added.end());
  return added;
}

// Holes in a bumpy ball, each the ring of faces round one vertex, meet at one corner (two
// holes) or at two corners (three in a row): the border round them passes through those
// corners twice.
TEST(stlOpenRepair, holeTouchingItselfIsFilledTheSameUnderEveryShuffle) {
  const struct {
    const char* file;
    size_t holes;
  } cases[] = {{"stl_hole_touching_itself_at_one_point.stl", 2},
               {"stl_hole_touching_itself_at_two_points.stl", 3}};
  for (const auto& c : cases) {
    const std::vector<triangle3d_t> triangles = trianglesOf(c.file);
    std::vector<std::array<double, 9>> first;
    double firstVolume = 0;
    for (uint32_t seed = 1; seed <= 20; ++seed) {
      qvplatform::randomSeed(seed);
      const qvModel3D model(triangles, 0.0);
      const triangleMesh_t& mesh = model.geometry()->mesh();
      EXPECT_TRUE(mesh.borderEdges().empty()) << c.file << " " << seed;
      EXPECT_EQ(mesh.holeReport().filled, c.holes) << c.file << " " << seed;
      EXPECT_EQ(mesh.holeReport().open + mesh.holeReport().notFilled, 0u) << c.file << " " << seed;
      EXPECT_TRUE(meshfix::consistentlyOriented(mesh)) << c.file << " " << seed;
      const double volume = meshfix::signedVolume(mesh);
      EXPECT_GT(volume, 0) << c.file << " " << seed;
      // Each hole is a ring of six corners round the vertex left out: four faces fill it.
      const std::vector<std::array<double, 9>> added = addedFaces(mesh, triangles);
      EXPECT_EQ(added.size(), 4 * c.holes) << c.file << " " << seed;
      if (seed == 1) first = added, firstVolume = volume;
      EXPECT_EQ(added, first) << c.file << " " << seed;
      EXPECT_NEAR(volume, firstVolume, 1e-9) << c.file << " " << seed;
    }
  }
}

// The area of the faces: welding keeps the first corner met of those within 1e-5 of each other,
// so a shuffle may move a corner by that much, and the volume by at most this area times it.
double surfaceArea(const triangleMesh_t& mesh) {
  double area = 0;
  for (const meshFace_t& f : mesh.faces()) {
    area += std::sqrt(meshfix::faceNormal(f).lengthSquared()) / 2;
  }
  return area;
}

// Every real model file of the tests, opened under twenty shuffles, ends closed, with every pair
// of neighbouring faces agreeing, facing outward and with one volume.
TEST(stlOpenRepair, everyRealFileEndsClosedOutwardWithOneVolumeUnderEveryShuffle) {
  const char* const files[] = {
      // Two rows of corners 2.8e-5 apart with a tip at each end: no plane shows the slit's
      // rim as a simple outline.
      "stl_slit_hole_between_near_rows.stl",
      // Test meshes of the Open Asset Import Library (BSD-3-clause, see tests/data/assimp/LICENSE).
      // The figure's 53 pieces leave 54 holes, one a slit between its halves like the one above.
      "assimp/Wuson.stl",
      "assimp/Spider_binary.stl",
      "assimp/sphereWithHole.stl",
      "stl_box_poking_out_of_l_inner_wall.stl",
      "stl_box_crossing_turned_box_wall.stl",
      "stl_nested_boxes_cavity.stl",
      "stl_hole_touching_itself_at_one_point.stl",
      "stl_hole_touching_itself_at_two_points.stl",
  };
  for (const char* file : files) {
    const std::vector<triangle3d_t> triangles = trianglesOf(file);
    double first = 0;
    for (uint32_t seed = 1; seed <= 20; ++seed) {
      qvplatform::randomSeed(seed);
      const qvModel3D model(triangles, 0.0);
      const triangleMesh_t& mesh = model.geometry()->mesh();
      EXPECT_TRUE(mesh.borderEdges().empty()) << file << " " << seed;
      EXPECT_EQ(mesh.holeReport().open + mesh.holeReport().notFilled, 0u) << file << " " << seed;
      EXPECT_TRUE(meshfix::consistentlyOriented(mesh)) << file << " " << seed;
      const double volume = meshfix::signedVolume(mesh);
      EXPECT_GT(volume, 0) << file << " " << seed;
      if (seed == 1) first = volume;
      EXPECT_NEAR(volume, first, 1e-5 * surfaceArea(mesh)) << file << " " << seed;
    }
  }
}

// The slit is one hole, whichever corner its loop starts at and whichever way it runs.
TEST(stlOpenRepair, slitIsFilledFromEveryCornerEitherWayRound) {
  triangleMesh_t mesh;
  mesh.addTriangles(trianglesOf("stl_slit_hole_between_near_rows.stl"));
  mesh.buildTopology();
  holeCloser_t closer;
  const borderEdgeList_t border = mesh.borderEdges();
  closer.run(std::vector<meshEdge_t>(border.begin(), border.end()));
  ASSERT_EQ(closer.loops.size(), 1u);
  const std::vector<meshEdge_t>& loop = closer.loops[0];
  ASSERT_EQ(loop.size(), 32u);
  for (const bool reversed : {false, true}) {
    for (size_t start = 0; start < loop.size(); ++start) {
      std::vector<meshEdge_t> turned;
      for (size_t k = 0; k < loop.size(); ++k) {
        if (reversed) {
          const meshEdge_t& e = loop[(start + loop.size() - k) % loop.size()];
          turned.push_back({e.b, e.a, e.face});
        } else {
          turned.push_back(loop[(start + k) % loop.size()]);
        }
      }
      const size_t before = mesh.pendingAdditions().size();
      EXPECT_TRUE(mesh.fillHole(turned)) << reversed << " " << start;
      // A polygon of 32 corners takes 30 triangles.
      EXPECT_EQ(mesh.pendingAdditions().size() - before, 30u) << reversed << " " << start;
    }
  }
}

}  // namespace
