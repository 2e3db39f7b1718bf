#pragma once
// A 3-d tree of records that carry a point (`coordinates`), searched by box; used to find border
// vertices on an edge and the nearest partner of an open hole end.

#include "chunkedArray.h"
#include "vec3d.h"

#include <deque>

template <typename Record>
class pointTree_t {
 public:
  struct node_t {
    Record record;
    node_t* lessOrEqual = nullptr;
    node_t* greater = nullptr;
  };

  // The root splits on x, its children on y, then z, x and so on.
  void insert(const Record& record) {
    node_t* added = nodes_.append(node_t{record, nullptr, nullptr});
    if (root_ == nullptr) {
      root_ = added;
      return;
    }
    node_t* node = root_;
    int axis = 0;
    while (true) {
      node_t*& child =
          coordinate(node->record.coordinates, axis) >= coordinate(record.coordinates, axis)
              ? node->lessOrEqual
              : node->greater;
      if (child == nullptr) {
        child = added;
        return;
      }
      node = child;
      axis = (axis + 1) % 3;
    }
  }

  // Calls visit(record) for every node whose subtree may reach the box [lo, hi], breadth first;
  // the visitor tests the record itself.
  template <typename Visitor>
  void search(const vec3d_t& lo, const vec3d_t& hi, Visitor&& visit) {
    if (root_ == nullptr) return;
    std::deque<std::pair<node_t*, int>> queue{{root_, 0}};
    while (!queue.empty()) {
      const auto [node, axis] = queue.front();
      queue.pop_front();
      visit(node->record);
      const double h = coordinate(node->record.coordinates, axis);
      const int next = (axis + 1) % 3;
      if (node->lessOrEqual != nullptr && h > coordinate(lo, axis)) {
        queue.emplace_back(node->lessOrEqual, next);
      }
      if (node->greater != nullptr && coordinate(hi, axis) > h) {
        queue.emplace_back(node->greater, next);
      }
    }
  }

  std::size_t size() const { return nodes_.size(); }

 private:
  static double coordinate(const vec3d_t& p, int axis) {
    return axis == 0 ? p.x : (axis == 1 ? p.y : p.z);
  }

  chunkedArray_t<node_t> nodes_;
  node_t* root_ = nullptr;
};
