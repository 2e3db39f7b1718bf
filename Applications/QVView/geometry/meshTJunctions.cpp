#include "pointTree.h"
#include "triangleMesh.h"

#include <algorithm>
#include <array>
#include <bit>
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
  const largeVector_t<uint8_t> loose = looseFaces();
  // The searched edges, each with a box that holds every junction on it: a junction lies
  // within the tolerance of the edge, so a box that much wider (with room for rounding) does.
  // A fixed wide margin would make a small model's every search visit nearly all its border
  // vertices.
  struct searchBox_t {
    vec3d_t lo;
    vec3d_t hi;
    meshEdge_t edge;
  };
  std::vector<searchBox_t> boxes;
  for (const uint32_t record : borderEdges_) {
    if (loose[record >> 2] != 0) continue;
    const meshEdge_t edge = borderEdgeList_t::edgeOf(faces_.data(), record);
    const vec3d_t& a = *edge.a;
    const vec3d_t& b = *edge.b;
    const double magnitude = std::max(a.maxAbsComponent(), b.maxAbsComponent());
    const double margin =
        std::min(0.1, 2 * tolerance + 8 * std::numeric_limits<double>::epsilon() * magnitude);
    boxes.push_back({{std::min(a.x, b.x) - margin, std::min(a.y, b.y) - margin,
                      std::min(a.z, b.z) - margin},
                     {std::max(a.x, b.x) + margin, std::max(a.y, b.y) + margin,
                      std::max(a.z, b.z) + margin},
                     edge});
  }
  if (boxes.empty()) return;
  largeVector_t<uint8_t> listed(vertices_.vertexCount(), 0);
  // Every border vertex once. The corners of a loose triangle are its own: they need no check.
  auto forEachBorderVertex = [&](auto&& visit) {
    std::fill(listed.begin(), listed.end(), 0);
    for (std::size_t i = 0; i < faces_.size(); ++i) {
      if (loose[i] == 0) continue;
      for (const vec3d_t* v : {faces_[i].p0, faces_[i].p1, faces_[i].p2}) visit(v);
    }
    for (const uint32_t record : borderEdges_) {
      if (loose[record >> 2] != 0) continue;
      const meshEdge_t e = borderEdgeList_t::edgeOf(faces_.data(), record);
      for (const vec3d_t* v : {e.a, e.b}) {
        uint8_t& seen = listed[vertices_.indexOf(v)];
        if (seen) continue;
        seen = 1;
        visit(v);
      }
    }
  };

  // Candidates for each searched edge; the exact test below keeps the junctions among them.
  // A few edges look at every border vertex sooner than a tree of them is built. Edges far
  // fewer than the vertices (loose triangles all round a few joined ones) are looked up from
  // each vertex through blocks of their boxes, which costs each vertex no more than a tree's
  // depth and builds nothing of the size of the vertices.
  constexpr std::size_t kEdgesWithoutTree = 64;
  constexpr std::size_t kBoxesPerBlock = 16;
  const std::size_t depth = static_cast<std::size_t>(std::bit_width(borderEdges_.size()));
  const bool scan = boxes.size() <= kEdgesWithoutTree;
  std::vector<const vec3d_t*> everyVertex;
  std::vector<std::vector<const vec3d_t*>> candidates(scan ? 0 : boxes.size());
  auto inside = [](const vec3d_t& p, const vec3d_t& lo, const vec3d_t& hi) {
    return lo.x <= p.x && p.x <= hi.x && lo.y <= p.y && p.y <= hi.y && lo.z <= p.z && p.z <= hi.z;
  };
  if (scan) {
    forEachBorderVertex([&](const vec3d_t* v) { everyVertex.push_back(v); });
  } else if (boxes.size() <= kBoxesPerBlock * depth) {
    std::vector<uint32_t> byLo(boxes.size());
    for (std::size_t k = 0; k < boxes.size(); ++k) byLo[k] = static_cast<uint32_t>(k);
    std::sort(byLo.begin(), byLo.end(), [&](uint32_t l, uint32_t r) {
      return boxes[l].lo.x < boxes[r].lo.x || (boxes[l].lo.x == boxes[r].lo.x && l < r);
    });
    std::vector<std::pair<vec3d_t, vec3d_t>> blocks;
    for (std::size_t first = 0; first < byLo.size(); first += kBoxesPerBlock) {
      std::pair<vec3d_t, vec3d_t> block = {boxes[byLo[first]].lo, boxes[byLo[first]].hi};
      for (std::size_t k = first; k < std::min(byLo.size(), first + kBoxesPerBlock); ++k) {
        const searchBox_t& b = boxes[byLo[k]];
        block.first = {std::min(block.first.x, b.lo.x), std::min(block.first.y, b.lo.y),
                       std::min(block.first.z, b.lo.z)};
        block.second = {std::max(block.second.x, b.hi.x), std::max(block.second.y, b.hi.y),
                        std::max(block.second.z, b.hi.z)};
      }
      blocks.push_back(block);
    }
    forEachBorderVertex([&](const vec3d_t* v) {
      for (std::size_t block = 0; block < blocks.size(); ++block) {
        if (!inside(*v, blocks[block].first, blocks[block].second)) continue;
        const std::size_t first = block * kBoxesPerBlock;
        for (std::size_t k = first; k < std::min(byLo.size(), first + kBoxesPerBlock); ++k) {
          if (inside(*v, boxes[byLo[k]].lo, boxes[byLo[k]].hi)) candidates[byLo[k]].push_back(v);
        }
      }
    });
  }
  std::optional<balancedPointTree_t<borderPoint_t>> tree;
  if (boxes.size() > kBoxesPerBlock * depth) {
    std::vector<borderPoint_t> points;
    points.reserve(borderEdges_.size());
    forEachBorderVertex([&](const vec3d_t* v) { points.push_back({*v, v, -100.0}); });
    tree.emplace(std::move(points));
  }
  releaseRoom(listed);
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
  for (std::size_t k = 0; k < boxes.size(); ++k) {
    const meshEdge_t& edge = boxes[k].edge;
    const vec3d_t& a = *edge.a;
    const vec3d_t& b = *edge.b;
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
    if (tree) {
      tree->search(boxes[k].lo, boxes[k].hi, test);
    } else {
      for (const vec3d_t* v : scan ? everyVertex : candidates[k]) test({*v, v, -100.0});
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
