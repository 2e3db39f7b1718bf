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

  // Puts every record into an empty tree at once, balanced: each node is the median of its
  // part on its axis, those equal to it on the smaller side. Searches find what they would
  // have found after inserting the records one by one, in a tree of logarithmic depth.
  void build(std::vector<Record> records) {
    if (records.empty()) return;
    root_ = buildPart(records, 0, records.size(), 0);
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

  // Builds the part [first, end) of the records, which it reorders; returns its root.
  node_t* buildPart(std::vector<Record>& records, size_t first, size_t end, int axis) {
    const auto at = [&](size_t i) { return records.begin() + static_cast<std::ptrdiff_t>(i); };
    const auto onAxis = [axis](const Record& r) { return coordinate(r.*Where, axis); };
    size_t middle = first + (end - first) / 2;
    std::nth_element(at(first), at(middle), at(end), [&](const Record& l, const Record& r) {
      return onAxis(l) < onAxis(r);
    });
    // Records equal to the median go before it, as insertion would have sent them.
    const double median = onAxis(records[middle]);
    const auto equalEnd = std::partition(at(middle + 1), at(end), [&](const Record& r) {
      return onAxis(r) == median;
    });
    const size_t last = static_cast<size_t>(equalEnd - records.begin()) - 1;
    std::swap(records[middle], records[last]);
    middle = last;
    node_t* node = nodes_.append(node_t{records[middle], nullptr, nullptr});
    const int next = (axis + 1) % kAxes;
    if (first < middle) node->lessOrEqual = buildPart(records, first, middle, next);
    if (middle + 1 < end) node->greater = buildPart(records, middle + 1, end, next);
    return node;
  }

  chunkedArray_t<node_t> nodes_;
  node_t* root_ = nullptr;
  mutable std::vector<std::pair<const node_t*, int>> queue_;
};
