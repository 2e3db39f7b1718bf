#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "layerVisitOrder.h"

namespace {

std::vector<int> visits(int first, int count) {
  layerVisitOrder_t order(first, count);
  std::vector<int> layers;
  int layer = 0;
  while (order.next(layer)) layers.push_back(layer);
  return layers;
}

TEST(LayerVisitOrder, MiddleFirstThenHalvesAndQuarters) {
  struct row_t {
    int first, count;
    std::vector<int> order;
  };
  // Worked by hand: f 0, n 8: step 4.5, pos 3.5 -> 5; pos 8 reaches n, step 2.25, pos 1.25
  // -> 2; pos 3.5 -> 5 taken, pos 5.75 -> 7; step 1.125, pos 0.125 -> 1; then 3, 6, 8; step
  // 0.5625 finds 4 last.
  const row_t table[] = {
      {0, 8, {5, 2, 7, 1, 3, 6, 8, 4}},
      {0, 5, {3, 2, 5, 1, 4}},
      // f 1, n 4: step 2, pos 2 -> 3; step 1, pos 1 -> 2; pos 2 -> 3 taken, pos 3 -> 4.
      {1, 4, {3, 2, 4}},
      {3, 4, {4}},
  };
  for (const row_t& row : table) EXPECT_EQ(visits(row.first, row.count), row.order) << row.first << " " << row.count;
}

TEST(LayerVisitOrder, EveryLayerAfterTheFirstExactlyOnce) {
  for (int first : {0, 1, 2, 30}) {
    for (int count = first + 1; count <= first + 600; ++count) {
      std::vector<int> layers = visits(first, count);
      ASSERT_EQ(int(layers.size()), count - first) << first << " " << count;
      std::sort(layers.begin(), layers.end());
      for (int k = 0; k < count - first; ++k) ASSERT_EQ(layers[size_t(k)], first + 1 + k) << first << " " << count;
    }
  }
}

TEST(LayerVisitOrder, NothingToVisitWithoutLayersAfterTheFirst) {
  EXPECT_TRUE(visits(5, 5).empty());
  EXPECT_TRUE(visits(6, 5).empty());
}

}  // namespace
