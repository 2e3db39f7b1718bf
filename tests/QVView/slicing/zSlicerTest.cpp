/*
 * Checks the slicer that cuts models into the directed segments of a layer. Shapes of known
 * cross-section go through qvZSlicerModel3D or, as whole containers with their peeling cuts,
 * through qvZSlicerGroup, and the segments are judged by signed area, closed loops and order.
 * STriangle is tested alone for corners lying exactly on a cutting plane. Further tests place
 * triangles in parts or from keys, or slice with clones on threads, and compare with plain
 * slicing. There reservePlacement comes before the keys, and the keys before placeTriangles.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "applicationLog.h"
#include "modelsContainer.h"
#include "peelingCut.h"
#include "sectionCloser.h"
#include "sliceShapes.h"
#include "zSlicer.h"

using slicetest::makeModel;
using slicetest::profilePoint;
using slicetest::revolve;
using slicetest::revolvedArea;
using slicetest::signedArea;

namespace {

// Twice this, about 3e-8, is how far a corner on a cutting plane is expected to be lifted.
constexpr double eps = 0x1p-26;

// Collects the log lines; relies on the application log's own lock.
class recordingLogger : public AAlogger_t {
 public:
  void writeLine(const std::wstring& line) override { lines.push_back(line); }
  std::vector<std::wstring> lines;
};

// Records the log for the length of a scope, and uninstalls the recorder before its lines are
// destroyed. The destructor sets nullptr, not the logger that was there before, so of two alive at
// once the first to go ends the log for both.
class installedLogger {
 public:
  installedLogger() { setApplicationLogger(&logger); }
  ~installedLogger() { setApplicationLogger(nullptr); }
  recordingLogger logger;
};

// Orders by begin x, begin y, end x, then end y. The last comparison allows equality, so identical
// neighbours still count as sorted.
bool sortedAsSliced(const std::vector<twoDsegm_t>& s) {
  for (size_t k = 1; k < s.size(); ++k) {
    const vec2d_t a = s[k - 1].begPoint(), b = s[k].begPoint();
    const vec2d_t c = s[k - 1].endPoint(), d = s[k].endPoint();
    const bool before = a.x != b.x ? a.x < b.x
                        : a.y != b.y ? a.y < b.y
                        : c.x != d.x ? c.x < d.x
                                     : c.y <= d.y;
    if (!before) return false;
  }
  return true;
}

// Every segment ends up in a closed loop of the section closer.
void expectClosedLoops(const std::vector<twoDsegm_t>& segments, const std::string& what) {
  sectionCloser_t closer;
  closer.run(segments, false);
  size_t used = 0;
  for (const segmentChain_t& loop : closer.loops()) {
    EXPECT_TRUE(sectionCloser_t::isClosed(loop)) << what;
    used += loop.size();
  }
  // Comparing the sum with the input catches segments the closer left out, which looking at the
  // loops alone would miss.
  EXPECT_EQ(used, segments.size()) << what;
}

std::vector<std::pair<vec2d_t, vec2d_t>> ends(const std::vector<twoDsegm_t>& segments) {
  std::vector<std::pair<vec2d_t, vec2d_t>> out;
  for (const twoDsegm_t& s : segments) out.emplace_back(s.begPoint(), s.endPoint());
  return out;
}

// Compares by index, so order counts too, and a tolerance of 0 asks for equal coordinates. On
// different sizes the ASSERT leaves only this helper; the calling test goes on.
void expectSameSegments(const std::vector<twoDsegm_t>& a, const std::vector<twoDsegm_t>& b,
                        double tolerance) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t k = 0; k < a.size(); ++k) {
    EXPECT_NEAR(a[k].begPoint().x, b[k].begPoint().x, tolerance) << k;
    EXPECT_NEAR(a[k].begPoint().y, b[k].begPoint().y, tolerance) << k;
    EXPECT_NEAR(a[k].endPoint().x, b[k].endPoint().x, tolerance) << k;
    EXPECT_NEAR(a[k].endPoint().y, b[k].endPoint().y, tolerance) << k;
  }
}

double totalLength(const std::vector<twoDsegm_t>& segments) {
  double sum = 0;
  for (const twoDsegm_t& s : segments) sum += std::sqrt((s.endPoint() - s.begPoint()).lengthSquared());
  return sum;
}

}  // namespace

TEST(zSlicer, unitCubeLayersCutTheFourSidesInSortedOrder) {
  auto cube = makeModel(slicetest::cube({0, 0, 0}, 1));
  qvZSlicerModel3D slicer(*cube, {0.1, 0.0});
  EXPECT_DOUBLE_EQ(slicer.offset(), 0.05);

  const auto& layer0 = slicer.getSlice(0);
  EXPECT_DOUBLE_EQ(slicer.layerZ(0), 0.05);
  // The plane crosses two triangles on each of the four sides, 4 * 2 = 8 segments.
  ASSERT_EQ(layer0.size(), 8u);
  EXPECT_TRUE(sortedAsSliced(layer0));
  for (const auto& [a, b] : ends(layer0)) {
    // On one side of the unit square, both ends.
    const bool onX = (a.x == 0 && b.x == 0) || (a.x == 1 && b.x == 1);
    const bool onY = (a.y == 0 && b.y == 0) || (a.y == 1 && b.y == 1);
    EXPECT_TRUE(onX || onY) << a.x << "," << a.y << " " << b.x << "," << b.y;
  }
  EXPECT_NEAR(totalLength(layer0), 4.0, 1e-12);
  expectClosedLoops(layer0, "layer 0");
  // Material lies to the right of the cut's direction.
  EXPECT_NEAR(signedArea(layer0), -1.0, 1e-12);

  EXPECT_DOUBLE_EQ(slicer.layerZ(9), 0.95);
  const auto& layer9 = slicer.getSlice(9);
  EXPECT_EQ(layer9.size(), 8u);
  EXPECT_NEAR(signedArea(layer9), -1.0, 1e-12);
  // Layer 10 lies at 0.05 + 10 * 0.1 = 1.05, above the cube's top at 1.
  EXPECT_TRUE(slicer.getSlice(10).empty());
  EXPECT_TRUE(slicer.getSliceActive(3).empty());
}

TEST(zSlicer, startLayerCountsHeightsFromItsBottom) {
  auto block = makeModel(slicetest::cube({0, 0, 0}, 4));
  qvZSlicerModel3D slicer(*block, {0.2, 0.0});
  // A layer's height is the bottom plus (layer - start layer) * thickness plus half a thickness:
  // for layer 12, 2.0 + 2 * 0.2 + 0.1 = 2.5.
  slicer.setLayerParams(2.0, 10, 0.2);
  EXPECT_NEAR(slicer.layerZ(10), 2.1, 1e-12);
  EXPECT_NEAR(slicer.layerZ(12), 2.5, 1e-12);
  EXPECT_NEAR(signedArea(slicer.getSlice(12)), -16.0, 1e-9);

  // Re-seated mid-build with another thickness: offset follows it.
  slicer.setLayerParams(3.0, 20, 0.25);
  EXPECT_NEAR(signedArea(slicer.getSlice(21)), -16.0, 1e-9);
  EXPECT_NEAR(slicer.layerZ(21), 0.25 + 3.0 + 0.125, 1e-12);
}

TEST(zSlicer, askingALayerAgainGivesTheSameSegments) {
  const std::vector<profilePoint> torus = slicetest::torusProfile(3, 1, 24);
  auto model = makeModel(revolve(torus, 40));
  qvZSlicerModel3D slicer(*model, {0.1, 0.0});
  slicer.getSlice(0);
  // Kept as a copy, so later calls on the same slicer cannot change what is compared. Going on to
  // layer 2 and back checks that a slice does not depend on the layer asked before it.
  const std::vector<twoDsegm_t> first = slicer.getSlice(1);
  slicer.getSlice(2);
  const std::vector<twoDsegm_t> again = slicer.getSlice(1);
  expectSameSegments(first, again, 0);
  // Downwards and jumping work as well.
  const std::vector<twoDsegm_t> layer15 = slicer.getSlice(15);
  slicer.getSlice(3);
  slicer.getSlice(19);
  expectSameSegments(layer15, slicer.getSlice(15), 0);
  ASSERT_FALSE(first.empty());
}

TEST(zSlicer, vertexOnAPlaneIsMovedJustAboveIt) {
  // Planes lie at 0.05 + 0.1 * k, so 0.45 is the plane of k = 4. The slicers elsewhere are given
  // an offset of 0.0 and arrive at half the thickness themselves.
  const cuttingParams_t params{0.1, 0.05};
  // 0.45 lies on a plane, 0.5 and 0.03 do not.
  STriangle t({0, 0, 0.03}, {1, 0, 0.45}, {0, 1, 0.5}, params);
  EXPECT_EQ(t.zA(), 0.03);
  EXPECT_EQ(t.zB(), 0.45 + 2 * eps);
  EXPECT_EQ(t.zC(), 0.5);
  EXPECT_TRUE(t.valid());
  // Cut at that plane: the segment ends at the moved vertex's edges, not in a point.
  const twoDsegm_t cut = t.getCut(0.45);
  // The plane now crosses one edge right beside (1, 0) and the other at y = 0.42 / 0.47, about
  // 0.89.
  EXPECT_GT((cut.endPoint() - cut.begPoint()).lengthSquared(), 0.0);
}

TEST(zSlicer, flatTriangleOnAPlaneIsLiftedOffIt) {
  const cuttingParams_t params{0.1, 0.05};
  // A face lying in its plane has no single cut line. Lifted as a whole, it is above the plane k =
  // 3 and gives no segment there.
  STriangle flat({0, 0, 0.35}, {1, 0, 0.35}, {0, 1, 0.35}, params);
  EXPECT_TRUE(flat.valid());
  EXPECT_EQ(flat.zA(), 0.35 + 2 * eps);
  EXPECT_FALSE(flat.spans(0.35));
  // The three corners lie on one line, so the triangle has no area.
  STriangle sliver({0, 0, 0}, {1, 1, 0.25}, {2, 2, 0.5}, params);
  EXPECT_FALSE(sliver.valid());
}

TEST(zSlicer, orderingByHeightKeepsTheCutDirection) {
  const cuttingParams_t params{0.1, 0.05};
  // The same triangle given from each of its corners, and reversed.
  const vec3d_t p{0, 0, 0}, q{2, 0, 1}, r{0, 2, 2};
  const twoDsegm_t reference = STriangle(p, q, r, params).getCut(0.75);
  for (const STriangle& t : {STriangle(q, r, p, params), STriangle(r, p, q, params)}) {
    const twoDsegm_t cut = t.getCut(0.75);
    EXPECT_NEAR(cut.begPoint().x, reference.begPoint().x, 1e-12);
    EXPECT_NEAR(cut.endPoint().y, reference.endPoint().y, 1e-12);
  }
  // Swapping two corners turns the triangle's facing over, so begin and end of the cut must change
  // places; moving the corners round, as above, keeps it. If sorting by height lost this,
  // neighbouring cuts would not run on from each other.
  const twoDsegm_t reversed = STriangle(p, r, q, params).getCut(0.75);
  EXPECT_NEAR(reversed.begPoint().x, reference.endPoint().x, 1e-12);
  EXPECT_NEAR(reversed.begPoint().y, reference.endPoint().y, 1e-12);
  EXPECT_NEAR(reversed.endPoint().x, reference.begPoint().x, 1e-12);
  // Both ends lie on the triangle's edges at the cut height: (1.5, 0) and (0, 0.75).
  EXPECT_NEAR(reference.begPoint().x + reference.endPoint().x, 1.5, 1e-12);
  EXPECT_NEAR(reference.begPoint().y + reference.endPoint().y, 0.75, 1e-12);
}

struct shapeCase {
  const char* name;
  std::vector<profilePoint> profile;
  int sectors;
  double thickness;
};

class zSlicerShapes : public ::testing::TestWithParam<int> {};

std::vector<shapeCase> shapeCases() {
  // Plane heights are 0.05 + 0.1 k for thickness 0.1: rings and flat faces sit on them.
  std::vector<double> onPlanes;
  for (int k = 0; k < 20; ++k) onPlanes.push_back(0.05 + 0.1 * k);
  std::vector<double> offPlanes;
  // A ring at 2k / 31 meets a plane at (2m + 1) / 20 only if 40k = 31 * (2m + 1), an even number
  // equal to an odd one, so no ring lies on a plane.
  for (int k = 1; k < 31; ++k) offPlanes.push_back(2.0 * k / 31);
  // The cylinder's step at 0.45 lies on a plane. Its corners are lifted just above, so that layer
  // still cuts the wide part of radius 3.
  return {
      {"sphere with rings on the planes", slicetest::sphereProfile(1, onPlanes), 64, 0.1},
      {"sphere with rings between planes", slicetest::sphereProfile(1, offPlanes), 48, 0.1},
      {"cylinder with a hole, step and top on planes",
       {{1, 0}, {3, 0}, {3, 0.45}, {2, 0.45}, {2, 0.65}, {2, 0.95}, {1, 0.95}},
       36,
       0.1},
      {"torus", slicetest::torusProfile(3, 1, 20), 30, 0.1},
      {"torus, odd thickness", slicetest::torusProfile(3, 1, 20), 30, 0.07},
  };
}

TEST_P(zSlicerShapes, everyLayerClosesIntoLoopsOfTheTrueArea) {
  const shapeCase c = shapeCases()[GetParam()];
  auto model = makeModel(revolve(c.profile, c.sectors));
  qvZSlicerModel3D slicer(*model, {c.thickness, 0.0});
  const double top = model->getBoundingBox().maxCorner().z;
  int layers = 0;
  for (int i = 0; slicer.layerZ(i) < top; ++i, ++layers) {
    const double z = slicer.layerZ(i);
    const auto& segments = slicer.getSlice(i);
    const std::string what = std::string(c.name) + " layer " + std::to_string(i);
    expectClosedLoops(segments, what);
    EXPECT_NEAR(-signedArea(segments), revolvedArea(c.profile, c.sectors, z), 1e-6) << what;
  }
  // Keeps the test from passing on a loop that hardly ran. The cylinder sets the limit: below its
  // top at 0.95, layers 0 to 8 lie at 0.05 to 0.85, and rounding decides whether layer 9 counts.
  EXPECT_GE(layers, 9);
}

// The 5 is the number of entries in shapeCases: a new case runs only once it is raised, and a
// larger range would index past the list's end.
INSTANTIATE_TEST_SUITE_P(shapes, zSlicerShapes, ::testing::Range(0, 5));

TEST(zSlicer, planeOffTheGridThroughAFaceStillClosesTheLoop) {
  installedLogger log;
  auto cube = makeModel(slicetest::cube({0, 0, 0}, 1));
  qvZSlicerModel3D slicer(*cube, {0.1, 0.0});
  // Layer 1 then lies exactly on the bottom face: the side edges there lie in the plane.
  slicer.setLayerParams(-0.05, 1, 0.1);
  // The height is -0.05 plus half of 0.1. It is none of the planes 0.05 + 0.1 * k for which
  // corners are lifted.
  ASSERT_EQ(slicer.layerZ(1), 0.0);
  const auto& segments = slicer.getSlice(1);
  expectClosedLoops(segments, "bottom");
  EXPECT_NEAR(signedArea(segments), -1.0, 1e-12);
  // The message shows that the cut really met edges lying in its plane, and that the loop closed
  // in spite of it.
  EXPECT_NE(std::find(log.logger.lines.begin(), log.logger.lines.end(),
                      L"\t\tSTriangle::getCut problem"),
            log.logger.lines.end());
}

TEST(zSlicer, eachSliceWritesItsLogLine) {
  installedLogger log;
  auto cube = makeModel(slicetest::cube({0, 0, 0}, 1));
  qvZSlicerModel3D slicer(*cube, {0.1, 0.0});
  slicer.getSlice(0);
  slicer.getSlice(2);
  // Neither building the slicer nor the skipped layer 1 writes a line.
  ASSERT_EQ(log.logger.lines.size(), 2u);
  EXPECT_EQ(log.logger.lines[0], L"\t\tgetSlice: layer #0, Z=0.05");
  EXPECT_EQ(log.logger.lines[1], L"\t\tgetSlice: layer #2, Z=0.25");
}

TEST(zSlicer, clonesSliceOnSeveralThreadsIntoOneLog) {
  installedLogger log;
  qvModelsContainer container;
  container.addModel(*makeModel(revolve(slicetest::torusProfile(3, 1, 16), 24)));
  const cuttingParams_t params{0.1, 0.0};
  auto group = std::make_unique<qvZSlicerGroup>(container, params);
  std::vector<std::unique_ptr<qvBaseZSlicer3D>> clones;
  for (int k = 0; k < 4; ++k) clones.push_back(group->clone());
  // A copy, since it has to outlive the group, which is destroyed before the threads start.
  const std::vector<twoDsegm_t> expected = group->getSlice(7);
  group.reset();  // the clones stand alone
  std::vector<std::thread> threads;
  // Each thread writes only its own element and the counts are read after the joins, so they need
  // no lock.
  std::vector<size_t> mismatches(clones.size(), 0);
  for (size_t k = 0; k < clones.size(); ++k)
    threads.emplace_back([&, k] {
      for (int i = 0; i < 20; ++i) {
        const auto& s = clones[k]->getSlice(i);
        if (i == 7 && ends(s).size() != expected.size()) ++mismatches[k];
      }
    });
  for (auto& t : threads) t.join();
  for (size_t m : mismatches) EXPECT_EQ(m, 0u);
  // The group's own slice of layer 7, then twenty per clone.
  ASSERT_EQ(log.logger.lines.size(), 1u + 4 * 20);
  // rfind from position 0 matches only at the start, so text of two threads mixed there would
  // fail.
  for (const std::wstring& line : log.logger.lines)
    EXPECT_EQ(line.rfind(L"\t\tgetSlice: layer #", 0), 0u);
}

// A revolved shape has rings of triangles of one lowest height: placed in parts on several
// threads, they must come out in the order one thread gives, or a file would hang on the
// number of cores.
TEST(zSlicer, trianglesPlacedInPartsComeOutAsPlacedByOneThread) {
  const auto model = makeModel(revolve(slicetest::torusProfile(3, 1, 64), 160));
  ASSERT_GE(model->getTriangleCount(), 4u * 4096);
  const cuttingParams_t params{0.1, 0.0};
  qvZSlicerModel3D one(*model, params), parted(*model, params);
  one.placeTriangles();
  parted.reservePlacement(4);
  parted.placeTriangles();
  const auto& a = one.placedTriangles()->byLowest;
  const auto& b = parted.placedTriangles()->byLowest;
  ASSERT_EQ(a.size(), b.size());
  size_t ties = 0, differ = 0;
  for (size_t k = 0; k < a.size(); ++k) {
    const auto& p = a[k];
    const auto& q = b[k];
    // memcmp compares the corners bit by bit, so 0.0 and -0.0 count as different here, while the
    // heights are compared as numbers.
    differ += std::memcmp(&p.a, &q.a, sizeof p.a) != 0 || std::memcmp(&p.b, &q.b, sizeof p.b) != 0 ||
              std::memcmp(&p.c, &q.c, sizeof p.c) != 0 || p.zA != q.zA || p.zC != q.zC || p.flipped != q.flipped;
    if (k > 0) {
      EXPECT_LE(a[k - 1].zA, p.zA) << k;
      ties += a[k - 1].zA == p.zA;
    }
  }
  EXPECT_EQ(differ, 0u);
  // Only triangles of equal lowest height can change places without breaking the sort, so the test
  // means little unless such ties are common.
  EXPECT_GT(ties, a.size() / 2);
  for (int layer : {0, 17, 25, 39}) expectSameSegments(one.getSlice(layer), parted.getSlice(layer), 0.0);
}

// The bits of two placed lists, entry by entry: the count of entries that differ.
size_t differingEntries(std::span<const placedTriangles_t::entry> a, std::span<const placedTriangles_t::entry> b) {
  // Only zero has a clear meaning: lists of 3 and 2 entries start at 3 and can reach 5, as the
  // common entries are still compared.
  size_t differ = a.size() == b.size() ? 0 : std::max(a.size(), b.size());
  for (size_t k = 0; k < std::min(a.size(), b.size()); ++k) {
    const auto& p = a[k];
    const auto& q = b[k];
    differ += std::memcmp(&p.a, &q.a, sizeof p.a) != 0 || std::memcmp(&p.b, &q.b, sizeof p.b) != 0 ||
              std::memcmp(&p.c, &q.c, sizeof p.c) != 0 || std::memcmp(&p.zA, &q.zA, sizeof p.zA) != 0 ||
              std::memcmp(&p.zC, &q.zC, sizeof p.zC) != 0 || p.flipped != q.flipped;
  }
  return differ;
}

// A build keys the triangles while it collects them in the world and places them from there:
// the list must be the one the model's own faces give, or a file would hang on the way it was
// made. Keys missing for some triangles, or another number of triangles, leave the model's.
TEST(zSlicer, trianglesKeyedAsCollectedArePlacedAsFromTheModel) {
  auto model = makeModel(revolve(slicetest::torusProfile(3, 1, 64), 160));
  matrix4d_t moved(1.0);
  // The shift by (2.5, -1.25, 0.75) sets world coordinates apart from the model's own, so
  // triangles placed without it would show up.
  moved.m[12] = 2.5;
  moved.m[13] = -1.25;
  moved.m[14] = 0.75;
  model->setPlacement(moved);
  ASSERT_GE(model->getTriangleCount(), 4u * 4096);
  const cuttingParams_t params{0.1, 0.0};
  qvZSlicerModel3D one(*model, params);
  one.placeTriangles();
  const auto& expected = one.placedTriangles()->byLowest;
  enum class keys_t { all, half, none };
  struct case_t {
    const char* what;
    keys_t keys;
    bool fewerInWorld;
  };
  for (const case_t& c : {case_t{"keyed", keys_t::all, false}, case_t{"half keyed", keys_t::half, false},
                          case_t{"not keyed", keys_t::none, false}, case_t{"short world", keys_t::all, true}}) {
    qvZSlicerModel3D keyed(*model, params);
    // Room is reserved before the collection because the keys arrive while it runs. In the half
    // case just the part that starts at triangle 0 is keyed.
    keyed.reservePlacement(4);
    std::vector<triangle3d_t> world = model->getWorldTriangles(3, [&](size_t first, std::span<const triangle3d_t> part) {
      if (c.keys == keys_t::all || (c.keys == keys_t::half && first == 0)) keyed.keyPlaced(first, part);
    });
    // The keys are complete but the world list is now one triangle short, so the model's own faces
    // have to be used.
    if (c.fewerInWorld) world.pop_back();
    keyed.placeTriangles(world);
    ASSERT_NE(keyed.placedTriangles(), nullptr) << c.what;
    EXPECT_EQ(differingEntries(expected, keyed.placedTriangles()->byLowest), 0u) << c.what;
    for (int layer : {0, 17, 25, 39}) expectSameSegments(one.getSlice(layer), keyed.getSlice(layer), 0.0);
  }
}

TEST(zSlicer, aGroupTakesEachModelsKeysFromTheContainersCollection) {
  qvModelsContainer container;
  container.addModel(*makeModel(slicetest::cube({0, 0, 0}, 1)));
  container.addModel(*makeModel(revolve(slicetest::torusProfile(3, 1, 64), 160)));
  const cuttingParams_t params{0.1, 0.0};
  qvZSlicerGroup plain(container, params), keyed(container, params);
  plain.placeTriangles();
  keyed.reservePlacement(4);
  const std::vector<triangle3d_t> world = container.collectWorldTriangles(
      3, [&](size_t model, size_t first, std::span<const triangle3d_t> part) { keyed.keyPlaced(model, first, part); });
  // Must come after the collection, whose callback hands over the keys together with each part's
  // model index.
  keyed.placeTriangles(world);
  ASSERT_EQ(keyed.modelSlicers().size(), 2u);
  for (size_t m = 0; m < 2; ++m)
    EXPECT_EQ(differingEntries(plain.modelSlicers()[m]->placedTriangles()->byLowest,
                               keyed.modelSlicers()[m]->placedTriangles()->byLowest),
              0u)
        << m;
}

TEST(zSlicer, groupJoinsItsModelsInContainerOrder) {
  qvModelsContainer container;
  container.addModel(*makeModel(slicetest::cube({0, 0, 0}, 1)));
  container.addModel(*makeModel(slicetest::cube({3, 0, 0.5}, 2)));
  qvZSlicerGroup group(container, {0.1, 0.0});
  ASSERT_EQ(group.modelSlicers().size(), 2u);
  // Each model counts its layers from its own bottom.
  const auto& joined = group.getSlice(2);
  // From its own bottom the second cube is cut at 0.5 + 0.25 = 0.75. A shared height of 0.25 would
  // miss it and leave 8 segments.
  ASSERT_EQ(joined.size(), 16u);
  std::vector<twoDsegm_t> first(joined.begin(), joined.begin() + 8);
  std::vector<twoDsegm_t> second(joined.begin() + 8, joined.end());
  EXPECT_NEAR(signedArea(first), -1.0, 1e-12);
  EXPECT_NEAR(signedArea(second), -4.0, 1e-12);
  EXPECT_GE(second.front().begPoint().x, 3.0);
}

TEST(zSlicer, uprightPeelingFrameGivesTwoSegmentsAtEveryHeight) {
  qvModelsContainer container;
  container.addModel(*makeModel(slicetest::cube({0, 0, 0}, 2)));
  container.addCut(qvPeelingCut3D({0.5, 1, 0}, {0.5, 1, 2}, {1.5, 1, 2}));
  const cuttingParams_t frameParams{0.1, 0.0};
  qvZSlicerGroup group(container, frameParams);
  // The cut is a rectangle at y = 1, from x = 0.5 to 1.5 and z = 0 to 2, made of two triangles.
  // Their shares change with the height, but together they stay 1 long.
  ASSERT_EQ(group.frameTriangles().size(), 2u);
  for (int i = 0; i < 20; ++i) {
    const auto& cuts = group.getSliceActive(i);
    ASSERT_EQ(cuts.size(), 2u) << i;
    for (const auto& [a, b] : ends(cuts)) {
      EXPECT_NEAR(a.y, 1.0, 1e-12);
      EXPECT_NEAR(b.y, 1.0, 1e-12);
    }
    EXPECT_NEAR(totalLength(cuts), 1.0, 1e-9) << i;
  }
  EXPECT_TRUE(group.getSliceActive(25).empty());
  // The model slicers have no frames.
  EXPECT_TRUE(group.modelSlicers()[0]->getSliceActive(5).empty());
}

TEST(zSlicer, placedModelSlicesWhereTheContainerPutIt) {
  qvModelsContainer container;
  container.addModel(*makeModel(slicetest::cube({0, 0, 0}, 1)));
  // The selection comes first, as the next two calls work on it. Scaling gives 2 by 1 by 3, and
  // the quarter turn swaps the first two, hence the box of 1 by 2 by 3.
  container.select();
  container.scaleSelected({2, 1, 3});
  container.rotateSelected({0, 0, 1}, 90, false);
  container.moveModels({10, 20, 0}, true);
  const box3d_t box = container.getBoundingBox();
  const vec3d_t lo = box.minCorner();
  ASSERT_NEAR(box.size().x, 1.0, 1e-9);
  ASSERT_NEAR(box.size().y, 2.0, 1e-9);
  ASSERT_NEAR(box.size().z, 3.0, 1e-9);

  qvZSlicerGroup group(container, {0.1, 0.0});
  for (int i : {0, 14, 29}) {
    const auto& segments = group.getSlice(i);
    EXPECT_NEAR(signedArea(segments), -2.0, 1e-9) << i;
    for (const auto& [a, b] : ends(segments)) {
      // clamp leaves a value inside the range unchanged, so the difference is how far it lies
      // outside. Begin points are enough, as the loops are checked to be closed.
      EXPECT_NEAR(std::clamp(a.x, lo.x, lo.x + 1), a.x, 1e-9);
      EXPECT_NEAR(std::clamp(a.y, lo.y, lo.y + 2), a.y, 1e-9);
    }
    expectClosedLoops(segments, "placed");
  }
  EXPECT_TRUE(group.getSlice(30).empty());
}

TEST(zSlicer, emptyModelAndEmptyContainerGiveEmptySlices) {
  qvModelsContainer container;
  qvZSlicerGroup group(container, {0.1, 0.0});
  EXPECT_TRUE(group.getSlice(0).empty());
  EXPECT_TRUE(group.getSliceActive(0).empty());
}

TEST(zSlicer, brokenPlacementOrThicknessGivesNoNaNSegments) {
  auto cube = makeModel(slicetest::cube({0, 0, 0}, 1));
  // The weight w = z - 1 sends the top corners to infinity.
  matrix4d_t projective;
  projective.at(3, 2) = 1;
  projective.at(3, 3) = -1;
  qvModel3D sent(*cube);
  sent.setPlacement(projective);
  qvZSlicerModel3D infinite(sent, {0.1, 0.0});
  // With a thickness of 0 the layers all fall on one height, and a division by it would give
  // infinity or NaN.
  qvZSlicerModel3D flat(*cube, {0.0, 0.0});
  for (qvZSlicerModel3D* slicer : {&infinite, &flat})
    for (int i = 0; i < 12; ++i)
      for (const auto& [a, b] : ends(slicer->getSlice(i))) {
        // Only NaN is ruled out; an empty slice or an infinite coordinate would pass.
        EXPECT_FALSE(std::isnan(a.x) || std::isnan(a.y)) << i;
        EXPECT_FALSE(std::isnan(b.x) || std::isnan(b.y)) << i;
      }
}
