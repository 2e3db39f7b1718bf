/*
 * Cuts chains wherever two of their items lie on the same point and checks the parts that come
 * out. Chains are lists of indices into a table of points, which lets a test tell which visit of a
 * point went to which part. For random chains a slow reference sorts every part afresh, and both
 * the parts and their order must agree with it. The other tests use chains whose parts can be
 * worked out by hand.
 */
#include "repeatedPointSplit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace {

using point_t = std::array<double, 2>;
using chain_t = std::vector<int>;

// By ==, 0.0 and -0.0 are one point, and a point with a NaN coordinate does not equal even itself.
bool samePoint(const point_t& p, const point_t& q) { return p[0] == q[0] && p[1] == q[1]; }

// The splitting done the plain way: every chain sorted afresh by point and position, its
// neighbouring equal points taken as pairs, and cut at the first pair.
std::vector<chain_t> splitByResorting(std::vector<chain_t> chains,
                                      const std::vector<point_t>& points) {
  std::deque<chain_t> work(chains.begin(), chains.end());
  std::vector<chain_t> result;
  while (!work.empty()) {
    chain_t chain = work.front();
    work.pop_front();
    std::vector<std::pair<point_t, std::size_t>> order;
    for (std::size_t i = 0; i < chain.size(); ++i) order.emplace_back(points[chain[i]], i);
    // Position breaks ties, so equal points stand in order of visit and every pair below has i <
    // j. A NaN would break the strict weak order std::sort needs, so this reference is for chains
    // without one.
    std::sort(order.begin(), order.end(), [](const auto& l, const auto& r) {
      if (l.first < r.first) return true;
      if (r.first < l.first) return false;
      return l.second < r.second;
    });
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    // A point visited m times gives m - 1 pairs: visits 0, 3 and 5 give (0, 3) and (3, 5).
    for (std::size_t k = 0; k + 1 < order.size(); ++k) {
      if (samePoint(order[k].first, order[k + 1].first)) {
        pairs.emplace_back(order[k].second, order[k + 1].second);
      }
    }
    if (pairs.empty()) {
      result.push_back(chain);
      continue;
    }
    // The first pair belongs to the lowest repeated point, at its first two visits. Cutting 0 1 2
    // 3 4 5 at (0, 3) makes one = 3 4 5 and two = 0 1 2, so each part keeps one of the two visits.
    const auto [i, j] = pairs[0];
    chain_t one(chain.begin(), chain.begin() + static_cast<std::ptrdiff_t>(i));
    one.insert(one.end(), chain.begin() + static_cast<std::ptrdiff_t>(j), chain.end());
    chain_t two(chain.begin() + static_cast<std::ptrdiff_t>(i),
                chain.begin() + static_cast<std::ptrdiff_t>(j));
    // A single pair is parted by the cut, so both parts are finished. Otherwise both go to the
    // back of the queue, and that order of work decides the order of the result.
    if (pairs.size() == 1) {
      result.push_back(one);
      result.push_back(two);
    } else {
      work.push_back(one);
      work.push_back(two);
    }
  }
  return result;
}

std::vector<chain_t> splitIndexed(std::vector<chain_t> chains, const std::vector<point_t>& points) {
  return splitAtRepeatedPoints<int, 2>(std::move(chains), [&](int item) { return points[item]; });
}

TEST(repeatedPointSplit, GivesTheSamePartsInTheSameOrderAsResortingEveryPart) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    // Points on a small grid repeat often, on a large one seldom; -0.0 stands beside 0.0.
    const uint32_t grid = 2 + seed % 50;
    std::vector<point_t> points;
    std::vector<chain_t> chains(1 + random() % 4);
    for (chain_t& chain : chains) {
      // Length 0 is among the draws; the reference passes an empty chain through as an empty part.
      const int length = static_cast<int>(random() % 120);
      for (int k = 0; k < length; ++k) {
        const int kind = static_cast<int>(random() % 20);
        point_t p{static_cast<double>(random() % grid), static_cast<double>(random() % grid)};
        if (kind == 1 && p[0] == 0) p[0] = -0.0;
        chain.push_back(static_cast<int>(points.size()));
        points.push_back(p);
      }
    }
    EXPECT_EQ(splitIndexed(chains, points), splitByResorting(chains, points));
  }
}

TEST(repeatedPointSplit, PointsWithNaNAreEqualToNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<point_t> points{{0, 0}, {nan, 1}, {1, 1}, {nan, 1}, {0, 0}, {1, nan}, {1, 1}};
  const std::vector<chain_t> parts = splitIndexed({{0, 1, 2, 3, 4, 5, 6}}, points);
  // (0, 0) is visited at 0 and 4, (1, 1) at 2 and 6; the cut at (0, 0) puts the two visits of
  // (1, 1) into different parts, and the NaN points repeat nothing.
  EXPECT_EQ(parts, (std::vector<chain_t>{{4, 5, 6}, {0, 1, 2, 3}}));
}

TEST(repeatedPointSplit, FigureEightGivesTheStretchBetweenTheVisitsSecond) {
  const std::vector<point_t> points{{0, 0}, {2, -1}, {2, 1}, {0, 0}, {-2, -1}, {-2, 1}};
  const std::vector<chain_t> parts = splitIndexed({{0, 1, 2, 3, 4, 5}}, points);
  EXPECT_EQ(parts, (std::vector<chain_t>{{3, 4, 5}, {0, 1, 2}}));
}

TEST(repeatedPointSplit, FlowerOfManyPetalsFallsApartIntoPetals) {
  // Every petal leaves the centre and comes back to it: the centre is visited once per petal.
  const int petals = 20000;
  std::vector<point_t> points;
  chain_t chain;
  for (int k = 0; k < petals; ++k) {
    const double angle = 2 * 3.141592653589793 * k / petals;
    for (const point_t p : {point_t{0, 0}, point_t{std::cos(angle), std::sin(angle)},
                            point_t{2 * std::cos(angle), 2 * std::sin(angle)}}) {
      chain.push_back(static_cast<int>(points.size()));
      points.push_back(p);
    }
  }
  const std::vector<chain_t> parts = splitIndexed({chain}, points);
  // 20000 visits of the centre take 19999 cuts, which leave 20000 parts of the centre and two
  // outer points each.
  ASSERT_EQ(parts.size(), static_cast<std::size_t>(petals));
  for (const chain_t& part : parts) EXPECT_EQ(part.size(), 3u);
}

}  // namespace
