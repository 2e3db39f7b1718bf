#pragma once
// A bounding-box hierarchy over the faces of a mesh, to find the faces that a line may cross
// without testing every face.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "largePages.h"
#include "meshFace.h"
#include "vec3d.h"

class faceBoxTree_t {
 public:
  explicit faceBoxTree_t(std::span<const meshFace_t> faces);

  // Appends, in ascending order, the indices of every face whose box (widened a little, so
  // that rounding never loses a face that the exact test would keep) meets the infinite line
  // through p with direction d; faces too large to box are always appended. Gives false, and
  // nothing, for a point too large to box: then every face must be tested.
  bool facesNearLine(const vec3d_t& p, const vec3d_t& d, std::vector<uint32_t>& out) const;

  // Appends the indices of every face whose box (widened as for lines) meets the box from lo
  // to hi, unboxed faces included, in no particular order.
  void facesNearBox(const vec3d_t& lo, const vec3d_t& hi, std::vector<uint32_t>& out) const;

  size_t nodeCount() const { return nodes_.size(); }

 private:
  struct node_t {
    double lo[3];
    double hi[3];
    uint32_t first;  // leaves: range of order_; inner nodes: index of the second child
    uint32_t count;  // 0 for an inner node, whose first child follows it
  };

  // The line as the box test wants it: a point, and per axis the reciprocal of the direction
  // or, for a zero component, nothing.
  struct line_t {
    double point[3];
    double inverse[3];
    bool along[3];    // the direction has a component on this axis
    double widening;  // for the rounding that the size of the line's point brings
  };

  uint32_t build(uint32_t first, uint32_t count, const largeVector_t<double>& centres);
  static bool lineMeetsBox(const double* lo, const double* hi, const line_t& line);

  largeVector_t<node_t> nodes_;
  largeVector_t<uint32_t> order_;
  largeVector_t<double> boxes_;  // lo x, y, z, hi x, y, z per face; after the build, widened
                               // and in the order of order_
  std::vector<uint32_t> unboxed_;
  double margin_ = 0;
};
