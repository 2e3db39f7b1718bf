// The balanced point tree built at once finds what the tree built one insertion at a time
// finds, also where many points share a coordinate.

#include "pointTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// The index tells points apart that share all three coordinates, so a lost or repeated duplicate
// shows up.
struct taggedPoint_t {
  vec3d_t coordinates;
  int index;
};

using tree_t = pointTree_t<taggedPoint_t>;
using balanced_t = balancedPointTree_t<taggedPoint_t>;

// The points strictly inside the box, by index.
template <typename Tree>
std::vector<int> inside(const Tree& tree, const vec3d_t& lo, const vec3d_t& hi) {
  std::vector<int> found;
  // The strict test is applied to whatever search hands over, so the answer does not depend on how
  // search treats points on or outside the faces of the box.
  tree.search(lo, hi, [&](const taggedPoint_t& p) {
    const vec3d_t& c = p.coordinates;
    if (lo.x < c.x && c.x < hi.x && lo.y < c.y && c.y < hi.y && lo.z < c.z && c.z < hi.z) {
      found.push_back(p.index);
    }
  });
  // The trees may visit points in different orders; sorting gives the ascending order in which the
  // brute-force loop collects its indices.
  std::sort(found.begin(), found.end());
  return found;
}

TEST(pointTree, BuiltAtOnceFindsWhatInsertionsAndABruteForceFind) {
  // Coarse grids give long runs of equal coordinates on every axis.
  for (const int steps : {3, 20, 1000}) {
    // With 3 steps there are only 27 places for 4000 points, about 148 on each.
    std::mt19937 random(static_cast<unsigned>(steps));
    std::uniform_int_distribution<int> cell(0, steps - 1);
    std::vector<taggedPoint_t> points;
    for (int i = 0; i < 4000; ++i) {
      points.push_back({{cell(random) * 0.5, cell(random) * 0.5, cell(random) * 0.5}, i});
    }
    tree_t inserted;
    for (const taggedPoint_t& p : points) inserted.insert(p);
    const balanced_t built(points);
    EXPECT_EQ(built.size(), points.size());

    // For 3 steps the coordinates are 0, 0.5 and 1, while corners run from -0.3 to 1.5 and extents
    // stay below 0.3. Many boxes therefore fall between grid planes and must come back empty.
    std::uniform_real_distribution<double> corner(-0.3, steps * 0.5);
    std::uniform_real_distribution<double> extent(0, 0.1 * steps);
    for (int q = 0; q < 300; ++q) {
      const vec3d_t lo{corner(random), corner(random), corner(random)};
      const vec3d_t hi = lo + vec3d_t{extent(random), extent(random), extent(random)};
      std::vector<int> expected;
      for (const taggedPoint_t& p : points) {
        const vec3d_t& c = p.coordinates;
        if (lo.x < c.x && c.x < hi.x && lo.y < c.y && c.y < hi.y && lo.z < c.z && c.z < hi.z) {
          expected.push_back(p.index);
        }
      }
      EXPECT_EQ(inside(built, lo, hi), expected) << steps << " " << q;
      EXPECT_EQ(inside(inserted, lo, hi), expected) << steps << " " << q;
    }
  }
}

TEST(pointTree, BalancedTreeOfNoneOrOnePoint) {
  const balanced_t none({});
  EXPECT_EQ(none.size(), 0u);
  EXPECT_TRUE(inside(none, {-1, -1, -1}, {1, 1, 1}).empty());
  const balanced_t one({{{0, 0, 0}, 7}});
  EXPECT_EQ(inside(one, {-1, -1, -1}, {1, 1, 1}), std::vector<int>{7});
  EXPECT_TRUE(inside(one, {0.5, -1, -1}, {1, 1, 1}).empty());
}

}  // namespace
