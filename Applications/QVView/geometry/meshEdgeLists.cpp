/*
 * Collects border edges, and edges where neighbouring faces bend, as two end points and a value.
 * The search for bends uses the face marks as its visited set, so it needs the neighbour links in
 * place and leaves every face marked.
 */
#include <cmath>

#include "triangleMesh.h"

void triangleMesh_t::listBorderEdges(std::vector<featureEdge_t>& out) const {
  if (out.capacity() < borderEdges_.size()) out.reserve(borderEdges_.size());
  for (const meshEdge_t& e : borderEdges()) out.push_back({*e.a, *e.b, 1.0});
}

void triangleMesh_t::listFeatureEdges() {
  featureEdges_.clear();
  clearMarks();
  // Marked faces come earlier in face order, so each pair of neighbours is looked at once.
  for (meshFace_t& face : faces_) {
    if (face.marked()) continue;
    face.setMark();
    const vec3d_t n = face.normal();
    for (size_t k = 0; k < face.neighbourCount(); ++k) {
      const meshFace_t* other = face.neighbour(k);
      if (other->marked()) continue;
      // The absolute cosine between the normals: 1 for flat neighbours, even when wound opposite
      // ways, and 0 at a right angle.
      const double e = std::fabs(n.dot(other->normal()));
      if (!(e < kFeatureEdgeLimit)) continue;
      switch (face.neighbourCode(k)) {
        case 1:
          featureEdges_.push_back({*face.p0, *face.p1, e});
          break;
        case 2:
          featureEdges_.push_back({*face.p2, *face.p0, e});
          break;
        default:
          featureEdges_.push_back({*face.p1, *face.p2, e});
          break;
      }
    }
  }
}
