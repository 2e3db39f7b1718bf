#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "zsLayerBlocks.h"

namespace {

std::vector<int> sizesOf(const zsLayerBlocks_t& blocks) {
  std::vector<int> sizes;
  for (int k = 0; k < blocks.count(); ++k) sizes.push_back(blocks.endOf(k) - blocks.firstOf(k));
  return sizes;
}

// Every layer in exactly one block, blocks in rising order, and each layer's block found.
void expectCover(const zsLayerBlocks_t& blocks, int first, int last) {
  ASSERT_GT(blocks.count(), 0);
  EXPECT_EQ(blocks.firstOf(0), first);
  EXPECT_EQ(blocks.endOf(blocks.count() - 1), last + 1);
  for (int k = 0; k < blocks.count(); ++k) {
    ASSERT_LT(blocks.firstOf(k), blocks.endOf(k)) << k;
    if (k > 0) {
      EXPECT_EQ(blocks.firstOf(k), blocks.endOf(k - 1)) << k;
    }
    for (int layer = blocks.firstOf(k); layer < blocks.endOf(k); ++layer) {
      ASSERT_EQ(blocks.blockOf(layer), k) << layer;
    }
  }
}

TEST(ZsLayerBlocks, WholeBlocksWhileManyLayersAreLeftThenShareOfTheRestDownToTheLeast) {
  struct row_t {
    int first, last, block, builds;
    std::vector<int> sizes;
  };
  const std::vector<row_t> rows{
      // 100 layers, 4 builds: 16 while a quarter of the rest is at least 16, then a quarter
      // of what is left, rounded up, and never below 8 but at the very end.
      {1, 100, 16, 4, {16, 16, 16, 13, 10, 8, 8, 8, 5}},
      // One build: whole blocks, the last one what is left.
      {1, 40, 16, 1, {16, 16, 8}},
      // Fewer layers than one block.
      {5, 7, 16, 8, {3}},
      // A start-up first layer.
      {30, 61, 12, 2, {12, 10, 8, 2}},
  };
  for (const row_t& row : rows) {
    const zsLayerBlocks_t blocks(row.first, row.last, row.block, row.builds);
    expectCover(blocks, row.first, row.last);
    EXPECT_EQ(sizesOf(blocks), row.sizes) << row.first << "-" << row.last << " by " << row.builds;
  }
}

// Blocks would rather start where a window pair does: each block's end moves to the nearest
// such layer when one lies within half the block's size.
TEST(ZsLayerBlocks, BlocksEndWhereAPreferredStartIsNear) {
  std::vector<int> everyTenth;
  for (int layer = 8; layer <= 400; layer += 10) everyTenth.push_back(layer);
  struct row_t {
    const char* name;
    int first, last, block, builds;
    std::vector<int> startsAt, sizes;
  };
  const std::vector<row_t> rows{
      {"blocks of ten from layer 8 on", 1, 60, 10, 2, everyTenth, {7, 10, 10, 10, 10, 10, 3}},
      // 16 from layer 8 ends at 24: 28 is nearer than 18. Near the end the share of 8 moves
      // to the next tenth as well.
      {"sixteen rounds to twenty", 8, 100, 16, 2, everyTenth, {20, 20, 20, 20, 10, 3}},
      // Starts every 40 layers are too far from a block of 10: it keeps its size.
      {"starts too far apart", 1, 50, 10, 1, {8, 48}, {7, 10, 10, 10, 10, 3}},
      // A preferred start past the last layer ends the last block at the last layer.
      {"start past the end", 1, 12, 10, 1, {14}, {12}},
      {"no preferred starts", 1, 40, 16, 1, {}, {16, 16, 8}},
  };
  for (const row_t& row : rows) {
    const zsLayerBlocks_t blocks(row.first, row.last, row.block, row.builds, row.startsAt);
    expectCover(blocks, row.first, row.last);
    EXPECT_EQ(sizesOf(blocks), row.sizes) << row.name;
  }
}

TEST(ZsLayerBlocks, TheFigureOfEightBuildsEndsInSmallBlocks) {
  const zsLayerBlocks_t blocks(1, 337, 16, 8);
  expectCover(blocks, 1, 337);
  const std::vector<int> sizes = sizesOf(blocks);
  for (size_t k = 0; k < sizes.size(); ++k) {
    EXPECT_LE(sizes[k], 16) << k;
    if (k + 1 < sizes.size()) {
      EXPECT_GE(sizes[k], zsLayerBlocks_t::leastBlock) << k;
    }
    if (k > 0) {
      EXPECT_LE(sizes[k], sizes[k - 1]) << k;
    }
  }
  EXPECT_EQ(sizes.front(), 16);
  EXPECT_LE(sizes.back(), zsLayerBlocks_t::leastBlock);
}

// Workers take blocks in order; the writing build takes a block nobody has and then owns it,
// and a worker never gets a block the writing build took.
TEST(ZsLayerBlocks, TheWritingBuildTakesTheBlocksItReachesFirst) {
  auto blocks = std::make_shared<zsLayerBlocks_t>(1, 40, 16, 2);
  auto worker = zsLayerBlocks_t::layersFor(1, blocks);
  std::vector<int> taken;
  for (int k = 0; k < 16; ++k) taken.push_back(worker());
  EXPECT_EQ(taken.front(), 1);
  EXPECT_EQ(taken.back(), 16);
  EXPECT_EQ(blocks->ownerOf(0, 0), 1);
  EXPECT_EQ(blocks->endOfNextBlock(), blocks->endOf(1));
  // The writing build reaches the second block first.
  EXPECT_EQ(blocks->ownerOf(1, 0), 0);
  const int third = worker();
  EXPECT_EQ(third, blocks->firstOf(2));
  EXPECT_EQ(blocks->ownerOf(2, 0), 1);
  std::set<int> rest{third};
  for (int layer = worker(); layer >= 0; layer = worker()) rest.insert(layer);
  for (int layer : rest) {
    EXPECT_GE(blocks->blockOf(layer), 2) << layer;
  }
  EXPECT_EQ(*rest.rbegin(), 40);
  EXPECT_EQ(blocks->take(1), -1);
}

}  // namespace
