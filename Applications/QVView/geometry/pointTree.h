#pragma once
// A k-d tree of records that carry a 2D or 3D point, searched by box; used to find border
// vertices on an edge, the nearest partner of an open hole end and of an open cut end.

#include "chunkedArray.h"
#include "vec2d.h"
#include "vec3d.h"

#include <type_traits>
#include <utility>
#include <vector>

// `Where` names the record's point member; its type (vec2d_t or vec3d_t) sets the axes.
template <typename Record, auto Where = &Record::coordinates>
class pointTree_t {
 public:
  using point_t = std::remove_cvref_t<decltype(std::declval<const Record&>().*Where)>;

  struct node_t {
    Record record;
    node_t* lessOrEqual = nullptr;
    node_t* greater = nullptr;
  };

  // The root splits on x, its children on y, then (in 3D) z, x and so on.
  void insert(const Record& record) {
    node_t* added = nodes_.append(node_t{record, nullptr, nullptr});
    if (root_ == nullptr) {
      root_ = added;
      return;
    }
    node_t* node = root_;
    int axis = 0;
    while (true) {
      node_t*& child = coordinate(node->record.*Where, axis) >= coordinate(record.*Where, axis)
                           ? node->lessOrEqual
                           : node->greater;
      if (child == nullptr) {
        child = added;
        return;
      }
      node = child;
      axis = (axis + 1) % kAxes;
    }
  }

  // Calls visit(record) for every node whose subtree may reach the box [lo, hi], breadth first;
  // the visitor tests the record itself. The queue is kept between searches, so that a search
  // allocates nothing: one tree is searched by one thread at a time.
  template <typename Visitor>
  void search(const point_t& lo, const point_t& hi, Visitor&& visit) const {
    if (root_ == nullptr) return;
    std::vector<std::pair<const node_t*, int>>& queue = queue_;
    queue.clear();
    queue.emplace_back(root_, 0);
    for (size_t head = 0; head < queue.size(); ++head) {
      const auto [node, axis] = queue[head];
      visit(node->record);
      const double h = coordinate(node->record.*Where, axis);
      const int next = (axis + 1) % kAxes;
      if (node->lessOrEqual != nullptr && h > coordinate(lo, axis)) {
        queue.emplace_back(node->lessOrEqual, next);
      }
      if (node->greater != nullptr && coordinate(hi, axis) > h) {
        queue.emplace_back(node->greater, next);
      }
    }
  }

  std::size_t size() const { return nodes_.size(); }
  const chunkedArray_t<node_t>& nodes() const { return nodes_; }

 private:
  static constexpr int kAxes = std::is_same_v<point_t, vec2d_t> ? 2 : 3;

  static double coordinate(const point_t& p, int axis) {
    if constexpr (kAxes == 2) {
      return axis == 0 ? p.x : p.y;
    } else {
      return axis == 0 ? p.x : (axis == 1 ? p.y : p.z);
    }
  }

  chunkedArray_t<node_t> nodes_;
  node_t* root_ = nullptr;
  mutable std::vector<std::pair<const node_t*, int>> queue_;
};
