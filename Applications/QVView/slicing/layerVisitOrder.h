#pragma once
// The order in which an estimate visits the layers: the middle one first, then the middles
// of the halves, the quarters and so on, so that early figures already span the model.

#include <vector>

class layerVisitOrder_t {
 public:
  // Layers first + 1 .. count, each once.
  layerVisitOrder_t(int first, int count);

  // The next layer to visit; false when every layer was visited.
  bool next(int& layer);
  int visitedCount() const { return visitedCount_; }
  int total() const { return count_ - first_; }

 private:
  bool wasVisited(int layer) const;

  int first_;
  int count_;
  double step_;
  double pos_;
  int layer_;
  int visitedCount_ = 0;
  bool stopped_ = false;
  // Indexed by layer - first - 1.
  std::vector<bool> visited_;
};
