#pragma once
// A k-d tree of records that carry a 2D or 3D point, searched by box; used to find border
// vertices on an edge, the nearest partner of an open hole end and of an open cut end.

#include "chunkedArray.h"
#include "vec2d.h"
#include "vec3d.h"

#include <algorithm>
#include <cstddef>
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

// A k-d tree built once from all its records, held in one array without links: each part's
// middle record splits the part on the part's axis (x, y, then z), the records before it
// lying at or below it, those after it at or above. Half the memory of the linked tree, and
// the depth is logarithmic whatever the order of the records.
template <typename Record, auto Where = &Record::coordinates>
class balancedPointTree_t {
 public:
  using point_t = std::remove_cvref_t<decltype(std::declval<const Record&>().*Where)>;

  explicit balancedPointTree_t(std::vector<Record> records) : records_(std::move(records)) {
    arrange(0, records_.size(), 0);
  }

  // Calls visit(record) for every record of every part that may reach the box [lo, hi]
  // (every record inside it among them); the visitor tests the record itself.
  template <typename Visitor>
  void search(const point_t& lo, const point_t& hi, Visitor&& visit) const {
    std::vector<part_t>& stack = stack_;
    stack.clear();
    stack.push_back({0, records_.size(), 0});
    while (!stack.empty()) {
      const part_t part = stack.back();
      stack.pop_back();
      if (part.first >= part.end) continue;
      const size_t middle = part.first + (part.end - part.first) / 2;
      const Record& record = records_[middle];
      visit(record);
      const double h = coordinate(record.*Where, part.axis);
      const int next = (part.axis + 1) % kAxes;
      if (coordinate(lo, part.axis) <= h) stack.push_back({part.first, middle, next});
      if (h <= coordinate(hi, part.axis)) stack.push_back({middle + 1, part.end, next});
    }
  }

  size_t size() const { return records_.size(); }

 private:
  static constexpr int kAxes = std::is_same_v<point_t, vec2d_t> ? 2 : 3;

  struct part_t {
    size_t first, end;
    int axis;
  };

  static double coordinate(const point_t& p, int axis) {
    if constexpr (kAxes == 2) {
      return axis == 0 ? p.x : p.y;
    } else {
      return axis == 0 ? p.x : (axis == 1 ? p.y : p.z);
    }
  }

  void arrange(size_t first, size_t end, int axis) {
    while (end - first > 1) {
      const size_t middle = first + (end - first) / 2;
      const auto at = [&](size_t i) { return records_.begin() + static_cast<std::ptrdiff_t>(i); };
      std::nth_element(at(first), at(middle), at(end), [axis](const Record& l, const Record& r) {
        return coordinate(l.*Where, axis) < coordinate(r.*Where, axis);
      });
      const int next = (axis + 1) % kAxes;
      arrange(first, middle, next);
      first = middle + 1;
      axis = next;
    }
  }

  std::vector<Record> records_;
  // The parts still to look at in one search, kept to avoid an allocation per search: one tree
  // is searched by one thread at a time.
  mutable std::vector<part_t> stack_;
};
