// Mesh repair on the kinds of input that real exported files hold: bodies that overlap or touch
// along an edge, hole rims that fold, soups of loose triangles and stacks of thin plates. Every
// answer must be the same whatever order the triangles come in.

#include "meshFixtures.h"
#include "randomShuffle.h"
#include "triangleMesh.h"

#include "randomGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using meshfix::box;
using meshfix::buildAndRepair;
using meshfix::shellVolumes;
using meshfix::signedVolume;
using triangles_t = std::vector<triangle3d_t>;

enum class order { only, andWinding };

// Repairs the input shuffled under each seed (and with random windings and start corners when
// asked) and hands the mesh to the check.
template <typename Seeds, typename Check>
void forEachShuffle(const triangles_t& input, const Seeds& seeds, order how, Check check) {
  for (const uint32_t seed : seeds) {
    qvplatform::randomSeed(seed);
    triangles_t t = input;
    if (how == order::andWinding) {
      meshfix::scramble(t);
    } else {
      randomShuffle(t);
    }
    triangleMesh_t mesh;
    buildAndRepair(mesh, t);
    check(mesh, seed);
  }
}

TEST(meshRealFileFaults, OverlappingBoxesBothFaceOutward) {
  // The second box pokes out of the first through its +x side: 8 + 2, counted twice where they
  // overlap, as the file holds them.
  const triangles_t input =
      meshfix::concat(box({0, 0, 0}, {2, 2, 2}), box({1, 0.5, 0.5}, {3, 1.5, 1.5}));
  forEachShuffle(input, meshfix::kMeshSeeds, order::andWinding, [&](const triangleMesh_t& mesh, uint32_t seed) {
    EXPECT_TRUE(mesh.borderEdges().empty()) << seed;
    EXPECT_TRUE(meshfix::consistentlyOriented(mesh)) << seed;
    ASSERT_EQ(mesh.shellSeeds().size(), 2u) << seed;
    for (const double v : shellVolumes(mesh)) EXPECT_GT(v, 0) << seed;
    EXPECT_NEAR(signedVolume(mesh), 10, 1e-12) << seed;
  });
}

TEST(meshRealFileFaults, NestedShellsStillMakeACavityAndASolidInside) {
  // A box in a box in a box: the middle one is a cavity, the innermost a solid again.
  const triangles_t input =
      meshfix::concat(meshfix::concat(box({0, 0, 0}, {6, 6, 6}), box({1, 1, 1}, {5, 5, 5})),
                      box({2, 2, 2}, {4, 4, 4}));
  forEachShuffle(input, meshfix::kMeshSeeds, order::andWinding, [&](const triangleMesh_t& mesh, uint32_t seed) {
    EXPECT_NEAR(signedVolume(mesh), 216 - 64 + 8, 1e-9) << seed;
  });
}

TEST(meshRealFileFaults, ShellsTouchingOrCrossingAnotherFromInsideAreSolids) {
  // Inside a box of 64: a box resting on its floor, whose bottom lies in the floor's plane,
  // and a box crossing a side of the first; a third box floats free inside and is a cavity.
  const triangles_t input = meshfix::concat(
      meshfix::concat(box({0, 0, 0}, {4, 4, 4}), box({1, 1, 0}, {2, 2, 1})),
      meshfix::concat(box({1.5, 1.25, 0.25}, {2.5, 1.75, 0.75}), box({3, 3, 3}, {3.5, 3.5, 3.5})));
  std::vector<uint32_t> seeds;
  for (uint32_t seed = 1; seed <= 10; ++seed) seeds.push_back(seed);
  forEachShuffle(input, seeds, order::andWinding, [&](const triangleMesh_t& mesh, uint32_t seed) {
    std::vector<double> volumes = shellVolumes(mesh);
    std::sort(volumes.begin(), volumes.end());
    ASSERT_EQ(volumes.size(), 4u) << seed;
    EXPECT_NEAR(volumes[0], -0.125, 1e-12) << seed;
    EXPECT_NEAR(volumes[1], 0.25, 1e-12) << seed;
    EXPECT_NEAR(volumes[2], 1, 1e-12) << seed;
    EXPECT_NEAR(volumes[3], 64, 1e-12) << seed;
  });
}

TEST(meshRealFileFaults, CubesTouchingAlongAnEdgeKeepTheirWinding) {
  // The edge x = 1, y = 1 is shared by four faces, two of each cube. The file is wound
  // consistently; only the order of its triangles varies.
  const triangles_t input = meshfix::concat(box({0, 0, 0}, {1, 1, 1}), box({1, 1, 0}, {2, 2, 1}));
  forEachShuffle(input, meshfix::kMeshSeeds, order::only, [&](const triangleMesh_t& mesh, uint32_t seed) {
    EXPECT_TRUE(mesh.borderEdges().empty()) << seed;
    EXPECT_TRUE(meshfix::consistentlyOriented(mesh)) << seed;
    EXPECT_NEAR(signedVolume(mesh), 2, 1e-12) << seed;
    // Every face as the file wound it.
    size_t kept = 0;
    for (const meshFace_t& f : mesh.faces()) {
      for (const triangle3d_t& s : input) {
        const vec3d_t n = triangle3d_t(*f.p0, *f.p1, *f.p2, true).normal();
        const vec3d_t centre = (*f.p0 + *f.p1 + *f.p2) / 3;
        const vec3d_t inputCentre = (s.p0 + s.p1 + s.p2) / 3;
        if ((centre - inputCentre).lengthSquared() == 0) kept += n.dot(s.normal()) > 0 ? 1 : 0;
      }
    }
    EXPECT_EQ(kept, input.size()) << seed;
  });
}

// A cone without its base whose rim zigzags up and down: on its own best-fit plane the rim is a
// simple polygon, but on the plane of three neighbouring rim corners it folds.
triangles_t coneWithFoldingRim(int corners, double zigzag) {
  triangles_t out;
  const double pi = std::acos(-1.0);
  auto rim = [&](int i) {
    const double a = 2 * pi * (i % corners) / corners;
    return vec3d_t{std::cos(a), std::sin(a), i % 2 == 1 ? zigzag : -zigzag};
  };
  for (int i = 0; i < corners; ++i) out.push_back(meshfix::tri(rim(i), rim(i + 1), {0, 0, 1}));
  return out;
}

TEST(meshRealFileFaults, RimThatFoldsInItsCornerPlaneIsFilledOnItsBestPlane) {
  const triangles_t input = coneWithFoldingRim(24, 0.3);
  forEachShuffle(input, meshfix::kMeshSeeds, order::andWinding, [&](const triangleMesh_t& mesh, uint32_t seed) {
    EXPECT_TRUE(mesh.borderEdges().empty()) << seed;
    EXPECT_EQ(mesh.holeReport().filled, 1u) << seed;
    EXPECT_EQ(mesh.holeReport().notFilled, 0u) << seed;
    EXPECT_TRUE(meshfix::consistentlyOriented(mesh)) << seed;
    EXPECT_GT(signedVolume(mesh), 0) << seed;
  });
}

TEST(meshRealFileFaults, RimWithLargeSwingsIsNotLeftHalfCoveredOnItsCornerPlane) {
  // With these swings the runs near the corner planes triangulate, but their faces overlap and
  // leave sides of the rim open: the rim is filled on its best-fit plane instead.
  for (const double zigzag : {0.5, 1.0, 1.5, 3.0}) {
    const triangles_t input = coneWithFoldingRim(24, zigzag);
    forEachShuffle(input, meshfix::kMeshSeeds, order::andWinding,
                   [&](const triangleMesh_t& mesh, uint32_t seed) {
                     EXPECT_TRUE(mesh.borderEdges().empty()) << zigzag << " " << seed;
                     EXPECT_EQ(mesh.holeReport().filled, 1u) << zigzag << " " << seed;
                     EXPECT_TRUE(meshfix::consistentlyOriented(mesh)) << zigzag << " " << seed;
                     EXPECT_GT(signedVolume(mesh), 0) << zigzag << " " << seed;
                   });
  }
}

TEST(meshRealFileFaults, HoleReportCountsTheLoops) {
  triangleMesh_t mesh;
  const vec3d_t a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0};
  mesh.addTriangles({meshfix::tri(a, b, c)});
  mesh.buildTopology();
  EXPECT_EQ(mesh.closeHoles().filled, 1u);
  EXPECT_EQ(mesh.holeReport().notFilled, 0u);
  EXPECT_EQ(mesh.holeReport().open, 0u);

  triangleMesh_t nothing;
  nothing.buildTopology();
  const holeReport_t none = nothing.closeHoles();
  EXPECT_EQ(none.filled + none.open + none.notFilled, 0u);
}

TEST(meshRealFileFaults, LooseTrianglesBecomeClosedTwinsWhateverTheOrder) {
  std::vector<size_t> faces;
  for (const uint32_t seed : meshfix::kMeshSeeds) {
    qvplatform::randomSeed(seed);
    triangles_t t;
    for (int i = 0; i < 3000; ++i) {
      const double x = (qvplatform::randomNext() % 1000) * 0.1;
      const double y = (qvplatform::randomNext() % 1000) * 0.1;
      const double z = (qvplatform::randomNext() % 1000) * 0.1;
      t.push_back(meshfix::tri({x, y, z}, {x + 0.05, y, z + 0.01}, {x, y + 0.05, z + 0.02}));
    }
    triangleMesh_t mesh;
    buildAndRepair(mesh, t);
    EXPECT_TRUE(mesh.borderEdges().empty()) << seed;
    EXPECT_EQ(mesh.holeReport().filled, 3000u) << seed;
    EXPECT_NEAR(signedVolume(mesh), 0, 1e-9) << seed;
    faces.push_back(mesh.faces().size());
  }
  for (const size_t n : faces) EXPECT_EQ(n, 6000u);
}

TEST(meshRealFileFaults, ALooseTriangleAloneOrLastInTheFileIsClosedByItsTwin) {
  // The twin once came right after its triangle and was dropped as a repeated face.
  const triangle3d_t loose = meshfix::tri({5, 5, 5}, {6, 5, 5.5}, {5, 6, 5});
  const triangles_t alone{loose};
  const triangles_t afterACube = meshfix::concat(meshfix::cube(), alone);
  for (const triangles_t* input : {&alone, &afterACube}) {
    triangleMesh_t mesh;
    buildAndRepair(mesh, *input);
    EXPECT_TRUE(mesh.borderEdges().empty()) << input->size();
    EXPECT_EQ(mesh.holeReport().filled, 1u) << input->size();
    ASSERT_EQ(mesh.faces().size(), input->size() + 1);
    EXPECT_TRUE(meshfix::consistentlyOriented(mesh)) << input->size();
    EXPECT_NEAR(signedVolume(mesh), input->size() == 1 ? 0 : 1, 1e-12) << input->size();
    const meshFace_t& kept = mesh.faces()[input->size() - 1];
    const meshFace_t& twin = mesh.faces().back();
    EXPECT_TRUE(sameFace(kept, twin));
    EXPECT_NEAR(kept.normal().dot(twin.normal()), -1, 1e-12);
    ASSERT_EQ(twin.neighbourCount(), 1u);
    EXPECT_EQ(twin.neighbour(0), &kept);
  }
}

TEST(meshRealFileFaults, LooseTrianglesBesideAnOpenBoxAreTwinnedAndTheBoxClosed) {
  // Loose triangles inside and around a box without its top; one touches the rim with a
  // corner, one is a thin sliver, so neither is a shell of its own that is simply twinned.
  triangles_t input = box({0, 0, 0}, {4, 4, 4}, {1});
  input.push_back(meshfix::tri({2, 0, 4}, {2.5, -1, 5}, {1.5, -1, 5}));
  input.push_back(meshfix::tri({-3, -3, -3}, {-2, -3, -3}, {-2.5, -3 + 1e-9, -3}));
  for (int i = 0; i < 40; ++i) {
    const double x = -2 + 0.2 * i, y = 0.1 * (i % 7), z = 1 + 0.13 * (i % 5);
    input.push_back(meshfix::tri({x, y, z}, {x + 0.05, y, z + 0.01}, {x, y + 0.05, z + 0.02}));
  }
  std::vector<size_t> faces;
  forEachShuffle(input, meshfix::kMeshSeeds, order::andWinding, [&](const triangleMesh_t& mesh, uint32_t seed) {
    EXPECT_TRUE(mesh.borderEdges().empty()) << seed;
    EXPECT_TRUE(meshfix::consistentlyOriented(mesh)) << seed;
    EXPECT_EQ(mesh.holeReport().notFilled + mesh.holeReport().open, 0u) << seed;
    EXPECT_NEAR(std::fabs(signedVolume(mesh)), 64, 1e-9) << seed;
    faces.push_back(mesh.faces().size());
  });
  for (const size_t n : faces) EXPECT_EQ(n, faces.front());
}

TEST(meshRealFileFaults, StackedThinPlatesAllFaceOutward) {
  triangles_t input;
  const int plates = 400;
  for (int i = 0; i < plates; ++i) {
    const double z = 0.01 * i;
    input = meshfix::concat(std::move(input), box({0, 0, z}, {10, 10, z + 0.005}));
  }
  forEachShuffle(input, std::vector<uint32_t>{1, 42, 4711}, order::andWinding,
                 [&](const triangleMesh_t& mesh, uint32_t seed) {
                   ASSERT_EQ(mesh.shellSeeds().size(), size_t(plates)) << seed;
                   EXPECT_TRUE(meshfix::consistentlyOriented(mesh)) << seed;
                   EXPECT_NEAR(signedVolume(mesh), plates * 0.5, 1e-9) << seed;
                 });
}

}  // namespace
