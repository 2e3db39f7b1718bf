#include "triangleMesh.h"

#include "largePages.h"

#include <array>
#include <cmath>

namespace {

bool isFinitePoint(const vec3d_t& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

}  // namespace

void triangleMesh_t::clear() {
  faces_.clear();
  borderEdges_.clear();
  shellSeeds_.clear();
  vertices_.clear();
  boundsMin_ = vec3d_t{};
  boundsMax_ = vec3d_t{};
  featureEdges_.clear();
  facesToRemove_.clear();
  newFaces_.clear();
  edgeCount_ = 0;
  droppedFaces_ = 0;
  holeReport_ = {};
  dropVertexRanks();
}

size_t triangleMesh_t::addTriangles(const std::vector<triangle3d_t>& triangles) {
  return weldTriangles(triangles, [](size_t) {});
}

size_t triangleMesh_t::addTriangles(std::vector<triangle3d_t>&& triangles) {
  return addReleasing(std::move(triangles));
}

size_t triangleMesh_t::addTriangles(std::vector<floatTriangle_t>&& triangles) {
  return addReleasing(std::move(triangles));
}

template <typename Triangle>
size_t triangleMesh_t::addReleasing(std::vector<Triangle>&& triangles) {
  // The pages of the triangles welded go back to the kernel as the welding passes them: the
  // input and the mesh it becomes are never held whole at once. Nothing reads them again before
  // the vector is freed. Whole small pages: a large one is split, which frees its pages at once
  // where a wait for the whole of it would hold up to 2 MB more.
  constexpr uintptr_t kStep = uintptr_t(1) << 12;
  const auto base = reinterpret_cast<uintptr_t>(triangles.data());
  uintptr_t released = (base + kStep - 1) & ~(kStep - 1);
  const size_t refused = weldTriangles(triangles, [&](size_t done) {
    const uintptr_t end = (base + done * sizeof(Triangle)) & ~(kStep - 1);
    if (end <= released) return;
    madvise(reinterpret_cast<void*>(released), end - released, MADV_DONTNEED);
    released = end;
  });
  releaseRoom(triangles);
  return refused;
}

template <typename Triangle, typename Passed>
size_t triangleMesh_t::weldTriangles(const std::vector<Triangle>& triangles, Passed&& passed) {
  dropVertexRanks();
  moveFaces(faces_.size() + triangles.size());
  // A closed mesh holds about half as many vertices as triangles.
  vertices_.reserveCells(triangles.size() / 2);
  size_t refused = 0;
  // Corners of a soup lie anywhere in memory's order; loading the welding data of the
  // triangles a little ahead hides most of the waiting. The look-ups of the triangles ahead
  // are worked out once, in a ring.
  constexpr size_t kSlotsAhead = 8;
  constexpr size_t kVertexAhead = 4;
  constexpr size_t kRing = kSlotsAhead + 1;
  std::array<std::array<vertexTree_t::lookup_t, 3>, kRing> ring;
  auto prepare = [&](size_t k) {
    const Triangle& t = triangles[k];
    ring[k % kRing] = {vertexTree_t::prepare(t.corner(2)), vertexTree_t::prepare(t.corner(1)),
                       vertexTree_t::prepare(t.corner(0))};
    for (const vertexTree_t::lookup_t& look : ring[k % kRing]) vertices_.prefetch(look);
  };
  for (size_t k = 0; k < kSlotsAhead && k < triangles.size(); ++k) prepare(k);
  for (size_t k = 0; k < triangles.size(); ++k) {
    // The triangles before k are done with.
    if ((k & 0xFFF) == 0) passed(k);
    if (k + kSlotsAhead < triangles.size()) prepare(k + kSlotsAhead);
    if (k + kVertexAhead < triangles.size()) {
      for (const vertexTree_t::lookup_t& look : ring[(k + kVertexAhead) % kRing]) {
        vertices_.prefetchMatch(look);
      }
    }
    const std::array<vertexTree_t::lookup_t, 3>& look = ring[k % kRing];
    // A coordinate that is not finite would have no place in the welding tree and no order
    // in the edge sort; such a triangle never enters the mesh.
    if (!isFinitePoint(look[0].point) || !isFinitePoint(look[1].point) ||
        !isFinitePoint(look[2].point)) {
      ++refused;
      continue;
    }
    const vec3d_t* w2 = vertices_.findOrAddPrepared(look[0]);
    const vec3d_t* w1 = vertices_.findOrAddPrepared(look[1]);
    const vec3d_t* w0 = vertices_.findOrAddPrepared(look[2]);
    faces_.emplace_back(w0, w1, w2, false);
  }
  return refused;
}

size_t triangleMesh_t::bytesHeld() const {
  size_t bytes = faces_.capacity() * sizeof(meshFace_t) +
                 borderEdges_.capacity() * sizeof(borderEdgeList_t::record_t) +
                 shellSeeds_.capacity() * sizeof(uint32_t) + vertices_.bytesHeld() +
                 featureEdges_.capacity() * sizeof(featureEdge_t) +
                 facesToRemove_.capacity() * sizeof(meshFace_t*) +
                 newFaces_.capacity() * sizeof(meshFace_t) +
                 vertexRanks_.capacity() * sizeof(uint32_t);
  for (const meshFace_t& f : faces_) {
    if (f.neighbourCount() > 3) bytes += f.neighbourCount() * (sizeof(meshFace_t*) + 1);
  }
  return bytes;
}
