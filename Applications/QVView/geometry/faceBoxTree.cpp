/*
 * Builds a binary tree of bounding boxes over mesh faces and walks it to collect candidates for a
 * line or a box. The constructor boxes the faces, sets aside those too large, fixes the margin and
 * then splits the rest by the median of their centres. The build permutes order_, not the faces,
 * and the boxes are afterwards rearranged to match, so a leaf is one run of positions in both
 * arrays. Queries discard a subtree as soon as its box is missed, and add the set-aside faces
 * without a test.
 */
#include "faceBoxTree.h"

#include "largePages.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

// A node with this many faces or fewer is not split; its faces are then tested box by box.
constexpr uint32_t kLeafSize = 8;
// Beyond this, squares of coordinates overflow in the exact test, which then keeps the face
// whatever its place: such faces are candidates for every line.
constexpr double kBoxableLimit = 1e150;

}  // namespace

faceBoxTree_t::faceBoxTree_t(std::span<const meshFace_t> faces) {
  // Faces are numbered in 32 bits throughout the tree, so a larger mesh could not be indexed.
  if (faces.size() >= UINT32_MAX) throw std::length_error("too many faces in one mesh");
  boxes_.resize(faces.size() * 6);
  largeVector_t<double> centres(faces.size() * 3, 0.0);
  double largest = 0;
  for (size_t i = 0; i < faces.size(); ++i) {
    const vec3d_t* v[3] = {faces[i].p0, faces[i].p1, faces[i].p2};
    double* box = &boxes_[6 * i];
    box[0] = std::min({v[0]->x, v[1]->x, v[2]->x});
    box[1] = std::min({v[0]->y, v[1]->y, v[2]->y});
    box[2] = std::min({v[0]->z, v[1]->z, v[2]->z});
    box[3] = std::max({v[0]->x, v[1]->x, v[2]->x});
    box[4] = std::max({v[0]->y, v[1]->y, v[2]->y});
    box[5] = std::max({v[0]->z, v[1]->z, v[2]->z});
    double size = 0;
    for (int k = 0; k < 6; ++k) size = std::max(size, std::fabs(box[k]));
    if (!(size <= kBoxableLimit)) {
      unboxed_.push_back(static_cast<uint32_t>(i));
      continue;
    }
    largest = std::max(largest, size);
    order_.push_back(static_cast<uint32_t>(i));
    for (int k = 0; k < 3; ++k) centres[3 * i + k] = (box[k] + box[k + 3]) / 2;
  }
  // The exact test's rounding is a few units of the last place of the coordinates.
  margin_ = 1e-9 * (1 + largest);
  if (!order_.empty()) {
    nodes_.reserve(2 * (order_.size() / kLeafSize + 1));
    build(0, static_cast<uint32_t>(order_.size()), centres);
  }
  releaseRoom(centres);
  // The leaves read their faces' boxes one after another.
  largeVector_t<double> widened(order_.size() * 6);
  // Up to here boxes_ is indexed by face number, from here on by position in order_. The build
  // needs the first form, the queries the second.
  for (size_t k = 0; k < order_.size(); ++k) {
    const double* box = &boxes_[6 * order_[k]];
    for (int a = 0; a < 3; ++a) {
      widened[6 * k + a] = box[a] - margin_;
      widened[6 * k + a + 3] = box[a + 3] + margin_;
    }
  }
  boxes_.swap(widened);
}

// Writes the subtree in preorder: the first child lands right after its parent, so only the second
// child's index is stored. 20 faces split into 10 and 10, then into fives: the root is node 0, its
// children are 1 and 4, and the leaves are 2, 3, 5 and 6.
uint32_t faceBoxTree_t::build(uint32_t first, uint32_t count, const largeVector_t<double>& centres) {
  const auto index = static_cast<uint32_t>(nodes_.size());
  nodes_.push_back({});
  // Filled as a local and stored by index at the end, because the recursive calls append to nodes_
  // and may move it, which would leave a reference dangling.
  node_t n{};
  for (int a = 0; a < 3; ++a) {
    n.lo[a] = std::numeric_limits<double>::infinity();
    n.hi[a] = -std::numeric_limits<double>::infinity();
  }
  double clo[3] = {n.lo[0], n.lo[1], n.lo[2]}, chi[3] = {n.hi[0], n.hi[1], n.hi[2]};
  for (uint32_t k = first; k < first + count; ++k) {
    const double* box = &boxes_[6 * order_[k]];
    for (int a = 0; a < 3; ++a) {
      n.lo[a] = std::min(n.lo[a], box[a] - margin_);
      n.hi[a] = std::max(n.hi[a], box[a + 3] + margin_);
      clo[a] = std::min(clo[a], centres[3 * order_[k] + a]);
      chi[a] = std::max(chi[a], centres[3 * order_[k] + a]);
    }
  }
  if (count <= kLeafSize) {
    n.first = first;
    n.count = count;
    nodes_[index] = n;
    return index;
  }
  // Splits along the axis on which the centres spread most, since the centres decide which half a
  // face joins.
  int axis = 0;
  for (int a = 1; a < 3; ++a) {
    if (chi[a] - clo[a] > chi[axis] - clo[axis]) axis = a;
  }
  const uint32_t half = count / 2;
  // Halving by count keeps the depth logarithmic even when all centres coincide. The face number
  // breaks ties, which makes the ordering strict and total.
  std::nth_element(order_.begin() + first, order_.begin() + first + half,
                   order_.begin() + first + count, [&centres, axis](uint32_t a, uint32_t b) {
                     const double ca = centres[3 * a + axis], cb = centres[3 * b + axis];
                     return ca < cb || (ca == cb && a < b);
                   });
  build(first, half, centres);
  n.first = build(first + half, count - half, centres);
  n.count = 0;
  nodes_[index] = n;
  return index;
}

// Narrows the range of line parameters axis by axis to where the line is between both planes. The
// range starts infinite in both directions, so boxes behind the point count too. For x in 1..3 and
// y in -1..1 the ranges share only 1: the line touches the box, and that counts as meeting it.
bool faceBoxTree_t::lineMeetsBox(const double* lo, const double* hi, const line_t& line) {
  double tmin = -std::numeric_limits<double>::infinity();
  double tmax = std::numeric_limits<double>::infinity();
  for (int a = 0; a < 3; ++a) {
    const double low = lo[a] - line.widening;
    const double high = hi[a] + line.widening;
    // Without a component on this axis the line never leaves its coordinate there, so it must
    // already lie between the planes.
    if (!line.along[a]) {
      if (line.point[a] < low || line.point[a] > high) return false;
      continue;
    }
    const double t1 = (low - line.point[a]) * line.inverse[a];
    const double t2 = (high - line.point[a]) * line.inverse[a];
    tmin = std::max(tmin, std::min(t1, t2));
    tmax = std::min(tmax, std::max(t1, t2));
  }
  return tmin <= tmax;
}

bool faceBoxTree_t::facesNearLine(const vec3d_t& p, const vec3d_t& d,
                                  std::vector<uint32_t>& out) const {
  const double size = std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
  if (!(size <= kBoxableLimit)) return false;
  // Only what is appended from here on gets sorted; entries the caller already had keep their
  // places.
  const size_t start = out.size();
  out.insert(out.end(), unboxed_.begin(), unboxed_.end());
  // A component this small moves the line by far less than the widening of the boxes over
  // any distance that boxed coordinates allow; it counts as none, which also keeps its
  // reciprocal finite.
  constexpr double kNone = 1e-200;
  line_t line{{p.x, p.y, p.z},
              {0, 0, 0},
              {std::fabs(d.x) > kNone, std::fabs(d.y) > kNone, std::fabs(d.z) > kNone},
              1e-9 * size};
  const double dir[3] = {d.x, d.y, d.z};
  for (int a = 0; a < 3; ++a) {
    if (line.along[a]) line.inverse[a] = 1 / dir[a];
  }
  if (!nodes_.empty()) {
    std::vector<uint32_t> stack{0};
    while (!stack.empty()) {
      const uint32_t index = stack.back();
      const node_t& n = nodes_[index];
      stack.pop_back();
      if (!lineMeetsBox(n.lo, n.hi, line)) continue;
      if (n.count != 0) {
        for (uint32_t k = n.first; k < n.first + n.count; ++k) {
          const double* box = &boxes_[6 * k];
          if (lineMeetsBox(box, box + 3, line)) out.push_back(order_[k]);
        }
        continue;
      }
      // The second child goes on first, so that the walk continues with the first child, the next
      // node in memory.
      stack.push_back(n.first);
      stack.push_back(index + 1);
    }
  }
  std::sort(out.begin() + static_cast<std::ptrdiff_t>(start), out.end());
  return true;
}

// Faces that merely touch the box count as meeting it. The given box is not widened, as the margin
// is already in the stored boxes.
void faceBoxTree_t::facesNearBox(const vec3d_t& lo, const vec3d_t& hi,
                                 std::vector<uint32_t>& out) const {
  out.insert(out.end(), unboxed_.begin(), unboxed_.end());
  if (nodes_.empty()) return;
  const double low[3] = {lo.x, lo.y, lo.z};
  const double high[3] = {hi.x, hi.y, hi.z};
  auto meets = [&](const double* a, const double* b) {
    return a[0] <= high[0] && a[1] <= high[1] && a[2] <= high[2] && low[0] <= b[0] &&
           low[1] <= b[1] && low[2] <= b[2];
  };
  // The tree halves its faces at every level: a walk holds at most one node a level, and one.
  uint32_t stack[72];
  size_t depth = 0;
  stack[depth++] = 0;
  while (depth != 0) {
    const uint32_t index = stack[--depth];
    const node_t& n = nodes_[index];
    if (!meets(n.lo, n.hi)) continue;
    if (n.count != 0) {
      for (uint32_t k = n.first; k < n.first + n.count; ++k) {
        const double* box = &boxes_[6 * k];
        if (meets(box, box + 3)) out.push_back(order_[k]);
      }
      continue;
    }
    stack[depth++] = n.first;
    stack[depth++] = index + 1;
  }
}
