#pragma once
// The blocks of a ZS build's layers, each taken by whichever build comes to it first: the
// workers as they have room for more paths, the writing build when it reaches a block
// nobody has taken.

#include <memory>
#include <mutex>
#include <vector>

#include "buildThread.h"

class zsLayerBlocks_t {
 public:
  static constexpr int leastBlock = 8;

  // Blocks of `block` layers from first to last; towards the end they shrink to the share of
  // the layers left that falls to each of the builds (not below leastBlock), so that the
  // builds end about together instead of one of them building a whole block alone.
  // startsAt (rising): the layers a block would rather start at. A block ends at the nearest
  // of them to its size, when one is within half of it.
  zsLayerBlocks_t(int first, int last, int block, int builds, const std::vector<int>& startsAt = {});

  int count() const { return int(owners_.size()); }
  int firstOf(int block) const { return starts_[size_t(block)]; }
  // One past the block's last layer.
  int endOf(int block) const { return starts_[size_t(block) + 1]; }
  int blockOf(int layer) const;
  // The first layer past the block that goes out next.
  int endOfNextBlock();

  // The next block nobody has taken, now who's; -1 when none is left.
  int take(int who);
  // Who builds the block: the writing build (who) when nobody has taken it yet. The blocks
  // before it are all taken, as the writing build comes to them in order.
  int ownerOf(int block, int who);
  // The layers of a worker's blocks in rising order, a block taken when it starts on one.
  static qvBuildModelThread_t::nextLayer_t layersFor(int who, const std::shared_ptr<zsLayerBlocks_t>& blocks);

 private:
  // Where each block starts, and the end of the last.
  std::vector<int> starts_;
  std::mutex mutex_;
  int next_ = 0;
  std::vector<int> owners_;
};
