#include "triangleMesh.h"

#include <cmath>

namespace {

bool isFinitePoint(const vec3d_t& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

}  // namespace

void triangleMesh_t::clear() {
  faces.clear();
  borderEdges.clear();
  shellSeeds.clear();
  vertices.clear();
  boundsMin = vec3d_t{};
  boundsMax = vec3d_t{};
  featureEdges.clear();
  facesToRemove.clear();
  newFaces.clear();
  edgeCount = 0;
}

size_t triangleMesh_t::addTriangles(const std::vector<triangle3d_t>& triangles) {
  if (faces.capacity() < faces.size() + triangles.size()) {
    faces.reserve(faces.size() + triangles.size());
  }
  size_t refused = 0;
  // Corners of a soup lie anywhere in memory's order; loading the welding data of the
  // triangles a little ahead hides most of the waiting.
  constexpr size_t kSlotsAhead = 8;
  constexpr size_t kVertexAhead = 4;
  for (size_t k = 0; k < triangles.size(); ++k) {
    if (k + kSlotsAhead < triangles.size()) {
      const triangle3d_t& ahead = triangles[k + kSlotsAhead];
      vertices.prefetch(ahead.p2);
      vertices.prefetch(ahead.p1);
      vertices.prefetch(ahead.p0);
    }
    if (k + kVertexAhead < triangles.size()) {
      const triangle3d_t& ahead = triangles[k + kVertexAhead];
      vertices.prefetchMatch(ahead.p2);
      vertices.prefetchMatch(ahead.p1);
      vertices.prefetchMatch(ahead.p0);
    }
    const triangle3d_t& t = triangles[k];
    // A coordinate that is not finite would have no place in the welding tree and no order
    // in the edge sort; such a triangle never enters the mesh.
    if (!isFinitePoint(t.p0) || !isFinitePoint(t.p1) || !isFinitePoint(t.p2)) {
      ++refused;
      continue;
    }
    const vec3d_t* w2 = vertices.findOrAdd(t.p2);
    const vec3d_t* w1 = vertices.findOrAdd(t.p1);
    const vec3d_t* w0 = vertices.findOrAdd(t.p0);
    faces.emplace_back(w0, w1, w2, false);
  }
  return refused;
}

size_t triangleMesh_t::bytesHeld() const {
  size_t bytes =
      faces.capacity() * sizeof(meshFace_t) + borderEdges.capacity() * sizeof(meshEdge_t) +
      shellSeeds.capacity() * sizeof(meshFace_t*) + vertices.bytesHeld() +
      featureEdges.capacity() * sizeof(featureEdge_t) +
      facesToRemove.capacity() * sizeof(meshFace_t*) + newFaces.capacity() * sizeof(meshFace_t);
  for (const meshFace_t& f : faces) {
    if (f.neighbourCount() > 3) bytes += f.neighbourCount() * (sizeof(meshFace_t*) + 1);
  }
  return bytes;
}
