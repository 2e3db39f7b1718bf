/*
 * Walks the range in strides of step_, halving the stride and starting again near the beginning
 * whenever the position runs past the end, and passing over layers already taken.
 */
#include "layerVisitOrder.h"

#include <cmath>

layerVisitOrder_t::layerVisitOrder_t(int first, int count)
    : first_(first), count_(count), visited_(count > first ? static_cast<size_t>(count - first) : 0, false) {
  // With first = 0 and count = 10 the step is 5.5, the position 4.5 and the layer 6; the halved
  // step 2.75 then gives 3, passes over 6 and gives 8.
  step_ = (count - first + 1) / 2.0;
  pos_ = first + step_ - 1;
  layer_ = static_cast<int>(std::trunc(pos_ + 1.5));
}

bool layerVisitOrder_t::wasVisited(int layer) const {
  const int k = layer - first_ - 1;
  // A layer outside the range counts as taken, so the search moves past it.
  return k < 0 || k >= static_cast<int>(visited_.size()) || visited_[static_cast<size_t>(k)];
}

bool layerVisitOrder_t::next(int& layer) {
  if (visitedCount_ >= total() || stopped_) return false;
  if (visitedCount_ > 0) {
    do {
      pos_ += step_;
      if (std::trunc(pos_ + 0.5) >= count_) {
        step_ /= 2;
        if (step_ < 0.5) {
          stopped_ = true;
          return false;
        }
        pos_ = first_ + step_ - 1;
      }
      layer_ = static_cast<int>(std::trunc(pos_ + 1.5));
    } while (wasVisited(layer_));
  }
  if (wasVisited(layer_)) return false;
  visited_[static_cast<size_t>(layer_ - first_ - 1)] = true;
  ++visitedCount_;
  layer = layer_;
  return true;
}
