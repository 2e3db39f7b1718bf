/*
 * Sorts doubles with radixSortStable, keyed by orderedBits, and holds the result against
 * std::stable_sort. The shared helper tags each value with its input position, sorts one copy each
 * way and compares the tags, so equal values must also keep their order. The tests feed it special
 * values, crowded values, a wide spread and lists too short to need sorting; one more takes keys
 * back to doubles.
 */
#include "radixSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace {

using keyed_t = std::pair<double, int>;

// The radix order against std::stable_sort by the double's own comparison.
void expectSameAsStableSort(const std::vector<double>& values) {
  std::vector<keyed_t> items;
  for (size_t i = 0; i < values.size(); ++i) items.emplace_back(values[i], int(i));
  std::vector<keyed_t> expected = items;
  std::stable_sort(expected.begin(), expected.end(),
                   [](const keyed_t& a, const keyed_t& b) { return a.first < b.first; });
  radixSortStable(items, [](const keyed_t& item) { return orderedBits(item.first); });
  ASSERT_EQ(items.size(), expected.size());
  for (size_t i = 0; i < items.size(); ++i) {
    // Positions are distinct, so equal positions imply equal values, while a swap of two equal
    // values still shows.
    EXPECT_EQ(items[i].second, expected[i].second) << "at " << i;
  }
}

TEST(radixSort, OrdersSignsZerosAndInfinitiesAsComparisonDoes) {
  const double inf = std::numeric_limits<double>::infinity();
  expectSameAsStableSort({3.5, -0.0, 0.0, -2.25, inf, -inf, 1e-300, -1e-300, 0.0, -0.0, 7.0, -7.0,
                          std::numeric_limits<double>::denorm_min(), 3.5, -2.25});
}

TEST(radixSort, ManyCloseValuesWithRepeatsKeepTheirOrder) {
  // Values that share their sign, exponent and high bits, so that some digits are skipped,
  // with many repeats that must keep their first order.
  std::mt19937 generator(11);
  std::uniform_int_distribution<int> pick(0, 2000);
  std::vector<double> values;
  for (int i = 0; i < 20000; ++i) values.push_back(20.0 + pick(generator) / 1024.0);
  expectSameAsStableSort(values);
}

TEST(radixSort, WideRandomValues) {
  std::mt19937 generator(5);
  std::normal_distribution<double> spread(0.0, 1e6);
  std::vector<double> values;
  for (int i = 0; i < 5000; ++i) values.push_back(spread(generator));
  expectSameAsStableSort(values);
}

TEST(radixSort, BitsRoundTrip) {
  for (const double v : {1.0, -1.0, 0.0, 123.456, -1e-310, std::numeric_limits<double>::max()})
    EXPECT_EQ(fromOrderedBits(orderedBits(v)), v);
  // Comparison holds the two zeros equal, so their keys must match too, or a stable sort by key
  // would move one zero past the other.
  EXPECT_EQ(orderedBits(-0.0), orderedBits(0.0));
}

TEST(radixSort, ShortListsAreLeftAlone) {
  expectSameAsStableSort({});
  expectSameAsStableSort({2.0});
}

}  // namespace
