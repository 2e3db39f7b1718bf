#include "pointTree.h"
#include "triangleMesh.h"

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <optional>
#include <unordered_map>
#include <vector>

namespace {

// The border vertices on one side of a face, ordered along the side's winding.
using sideJunctions_t = std::vector<const vec3d_t*>;

// Splits the triangle (x, y, z) so that every junction vertex of its sides becomes a corner: the
// side carrying junctions is fanned from the opposite corner, and the two other sides' junctions
// go on into the first and last fan triangles, which hold those sides.
void splitTriangle(const vec3d_t* x, const vec3d_t* y, const vec3d_t* z, sideJunctions_t xy,
                   sideJunctions_t yz, sideJunctions_t zx, std::vector<meshFace_t>& out) {
  if (xy.empty()) {
    if (!yz.empty()) return splitTriangle(y, z, x, std::move(yz), std::move(zx), {}, out);
    if (!zx.empty()) return splitTriangle(z, x, y, std::move(zx), {}, {}, out);
    out.emplace_back(x, y, z, false);
    return;
  }
  std::vector<const vec3d_t*> fan{x};
  fan.insert(fan.end(), xy.begin(), xy.end());
  fan.push_back(y);
  const std::size_t last = fan.size() - 2;
  for (std::size_t i = 0; i + 1 < fan.size(); ++i) {
    if (i == 0 && !zx.empty()) {
      splitTriangle(fan[0], fan[1], z, {}, {}, zx, out);
    } else if (i == last && !yz.empty()) {
      splitTriangle(fan[i], fan[i + 1], z, {}, yz, {}, out);
    } else {
      out.emplace_back(fan[i], fan[i + 1], z, false);
    }
  }
}

struct borderPoint_t {
  vec3d_t coordinates;
  const vec3d_t* vertex = nullptr;
  double parameter = -100.0;
};

}  // namespace

void triangleMesh_t::repairTJunctions(double tolerance) {
  // Splitting a loose triangle's side could pair none of its pieces with another face: its
  // sides are not searched, though its corners may still split the sides of other faces.
  const std::vector<uint8_t> loose = looseFaces();
  const auto isLoose = [&](const meshEdge_t& e) {
    return loose[static_cast<std::size_t>(e.face - faces_.data())] != 0;
  };
  const std::size_t searched = static_cast<std::size_t>(
      std::count_if(borderEdges_.begin(), borderEdges_.end(),
                    [&](const meshEdge_t& e) { return !isLoose(e); }));
  if (searched == 0) return;
  std::vector<borderPoint_t> points;
  points.reserve(borderEdges_.size());
  std::vector<uint8_t> listed(vertices_.vertexCount(), 0);
  for (const meshEdge_t& e : borderEdges_) {
    for (const vec3d_t* v : {e.a, e.b}) {
      uint8_t& seen = listed[vertices_.indexOf(v)];
      if (seen) continue;
      seen = 1;
      points.push_back({*v, v, -100.0});
    }
  }
  listed = {};
  // A few edges look at every border vertex sooner than a tree of them is built; the tree
  // only spares the test of vertices that the test would refuse.
  constexpr std::size_t kEdgesWithoutTree = 64;
  const bool scan = searched <= kEdgesWithoutTree;
  std::optional<balancedPointTree_t<borderPoint_t>> tree;
  if (!scan) tree.emplace(std::move(points));
  // A face may have junctions on more than one side; it is split once against all of them, so
  // that no part of it is covered twice.
  struct faceSplit_t {
    meshFace_t* face;
    std::array<sideJunctions_t, 3> sides;  // p0→p1, p1→p2, p2→p0
  };
  std::vector<faceSplit_t> splits;
  std::unordered_map<meshFace_t*, std::size_t> splitOfFace;

  const std::less<const vec3d_t*> before;
  const double squaredTolerance = tolerance * tolerance;
  std::vector<borderPoint_t> kept;
  for (const meshEdge_t& edge : borderEdges_) {
    if (isLoose(edge)) continue;
    const vec3d_t& a = *edge.a;
    const vec3d_t& b = *edge.b;
    // A junction lies within the tolerance of the edge, so a box that much wider (with room for
    // rounding) holds them all. A fixed wide margin would make a small model's every search visit
    // nearly all its border vertices.
    const double magnitude = std::max(a.maxAbsComponent(), b.maxAbsComponent());
    const double margin =
        std::min(0.1, 2 * tolerance + 8 * std::numeric_limits<double>::epsilon() * magnitude);
    const vec3d_t lo{std::min(a.x, b.x) - margin, std::min(a.y, b.y) - margin,
                     std::min(a.z, b.z) - margin};
    const vec3d_t hi{std::max(a.x, b.x) + margin, std::max(a.y, b.y) + margin,
                     std::max(a.z, b.z) + margin};
    const vec3d_t ab = b - a;
    const double lengthSquared = ab.lengthSquared();
    kept.clear();
    auto test = [&](const borderPoint_t& p) {
      if (p.vertex == edge.a || p.vertex == edge.b) return;
      const double s = (p.coordinates - a).dot(ab) / lengthSquared;
      if (!(s > 0 && s < 1)) return;
      if ((a + ab * s - p.coordinates).lengthSquared() <= squaredTolerance) {
        kept.push_back(p);
        kept.back().parameter = s;
      }
    };
    if (scan) {
      for (const borderPoint_t& p : points) test(p);
    } else {
      tree->search(lo, hi, test);
    }
    if (kept.empty()) continue;
    std::sort(kept.begin(), kept.end(), [&](const borderPoint_t& l, const borderPoint_t& r) {
      if (l.parameter != r.parameter) return l.parameter < r.parameter;
      return before(l.vertex, r.vertex);
    });
    // Orienting the shells may have turned the face round after its border edges were listed,
    // so the edge may run against the face's winding.
    meshFace_t* face = edge.face;
    const vec3d_t* corners[3] = {face->p0, face->p1, face->p2};
    int side = 2;
    bool against = false;
    for (int i = 0; i < 3; ++i) {
      const vec3d_t* from = corners[i];
      const vec3d_t* to = corners[(i + 1) % 3];
      if ((edge.a == from && edge.b == to) || (edge.a == to && edge.b == from)) {
        side = i;
        against = edge.a == to;
        break;
      }
    }
    auto [it, added] = splitOfFace.try_emplace(face, splits.size());
    if (added) splits.push_back({face, {}});
    sideJunctions_t& junctions = splits[it->second].sides[side];
    for (const borderPoint_t& p : kept) junctions.push_back(p.vertex);
    if (against) std::reverse(junctions.begin(), junctions.end());
  }

  for (faceSplit_t& split : splits) {
    meshFace_t* f = split.face;
    facesToRemove_.push_back(f);
    splitTriangle(f->p0, f->p1, f->p2, std::move(split.sides[0]), std::move(split.sides[1]),
                  std::move(split.sides[2]), newFaces_);
  }
  // Nothing split, nothing to rebuild.
  if (!splits.empty()) applyFaceEdits();
}
