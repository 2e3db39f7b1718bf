/*
 * Splits a range of layers into blocks and gives each to one build. The constructor fixes the
 * starts, which are read afterwards without the lock; mutex_ guards next_ and the owners. Blocks
 * go out in rising order, by take or by ownerOf.
 */
#include "zsLayerBlocks.h"

#include <algorithm>
#include <cstdlib>

zsLayerBlocks_t::zsLayerBlocks_t(int first, int last, int block, int builds, const std::vector<int>& startsAt) {
  block = std::max(block, 1);
  const int least = std::min(leastBlock, block);
  builds = std::max(builds, 1);
  for (int start = first; start <= last;) {
    starts_.push_back(start);
    const int left = last - start + 1;
    const int size = std::min(left, std::clamp((left + builds - 1) / builds, least, block));
    int next = start + size;
    // The preferred starts on either side of the end the size gives.
    const auto above = std::lower_bound(startsAt.begin(), startsAt.end(), next);
    // A full block away fails the half-block test below, so without a preferred start the end
    // stays put.
    int nearest = next + size;
    if (above != startsAt.end()) nearest = *above;
    // Starts not past this block's own are passed over, as the loop would not advance. A tie goes
    // to the earlier one: an end at 11 between starts 8 and 14 moves to 8.
    if (above != startsAt.begin() && *std::prev(above) > start && next - *std::prev(above) <= nearest - next)
      nearest = *std::prev(above);
    if (std::abs(nearest - next) <= size / 2) next = std::min(nearest, last + 1);
    start = next;
  }
  // Closes the last block; with no layers it is the sole entry and count() is 0.
  starts_.push_back(std::max(first, last + 1));
  owners_.assign(starts_.size() - 1, -1);
}

int zsLayerBlocks_t::blockOf(int layer) const {
  return int(std::upper_bound(starts_.begin(), starts_.end(), layer) - starts_.begin()) - 1;
}

int zsLayerBlocks_t::endOfNextBlock() {
  std::lock_guard<std::mutex> guard(mutex_);
  return starts_[size_t(std::min(next_ + 1, count()))];
}

int zsLayerBlocks_t::take(int who) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (next_ >= count()) return -1;
  owners_[size_t(next_)] = who;
  return next_++;
}

int zsLayerBlocks_t::ownerOf(int block, int who) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (block >= next_) {
    owners_[size_t(block)] = who;
    next_ = block + 1;
  }
  return owners_[size_t(block)];
}

qvBuildModelThread_t::nextLayer_t zsLayerBlocks_t::layersFor(int who, const std::shared_ptr<zsLayerBlocks_t>& blocks) {
  return [blocks, who, layer = 0, end = 0]() mutable {
    if (layer >= end) {
      const int block = blocks->take(who);
      if (block < 0) return -1;
      layer = blocks->firstOf(block);
      end = blocks->endOf(block);
    }
    return layer++;
  };
}
