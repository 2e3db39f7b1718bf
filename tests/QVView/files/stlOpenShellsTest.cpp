// STL files whose closed shells cross, touch or nest, opened as a user opens them: whatever
// order the model's shuffle puts the triangles in, every shell faces the same way.

#include <gtest/gtest.h>

#include "../geometry/meshFixtures.h"
#include "model3d.h"
#include "randomGenerator.h"
#include "stlReader.h"
#include "testEnvironment.h"

#include <algorithm>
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

TEST(stlOpenShells, everyShuffleGivesTheSameShellsFacingTheSameWay) {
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
// its eyes cross its head.
TEST(stlOpenShells, eyesCrossingTheHeadFaceOutwardUnderEveryShuffle) {
  const std::vector<triangle3d_t> triangles = trianglesOf("assimp/Spider_binary.stl");
  size_t shells = 0;
  for (uint32_t seed = 1; seed <= 10; ++seed) {
    qvplatform::randomSeed(seed);
    const qvModel3D model(triangles, 0.0);
    const std::vector<double> volumes = shellVolumes(model.geometry()->mesh());
    ASSERT_FALSE(volumes.empty());
    EXPECT_GT(volumes.front(), 0) << seed;
    if (shells == 0) shells = volumes.size();
    EXPECT_EQ(volumes.size(), shells) << seed;
  }
}

}  // namespace
