#include <algorithm>
#include <cmath>
#include <memory>

#include "faceBoxTree.h"
#include "triangleMesh.h"

namespace {

bool sameCoordinates(const vec3d_t& a, const vec3d_t& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}

bool hasZeroNormal(const plane3d_t& p) { return p.a * p.a + p.b * p.b + p.c * p.c == 0; }

// Both planes contain the line; a face whose corners all lie strictly on one side of either
// cannot meet it.
bool straddles(const plane3d_t& plane, const meshFace_t& f) {
  const double d0 = plane.distance(*f.p0);
  const double d1 = plane.distance(*f.p1);
  const double d2 = plane.distance(*f.p2);
  if (d0 > 0 && d1 > 0 && d2 > 0) return false;
  if (d0 < 0 && d1 < 0 && d2 < 0) return false;
  return true;
}

// The line through p and q meets the triangle when, for the plane through each corner and
// the line, the other two corners are not both strictly on one side.
bool lineCrossesFace(const meshFace_t& f, const vec3d_t& p, const vec3d_t& q) {
  const vec3d_t* v[3] = {f.p0, f.p1, f.p2};
  for (int i = 0; i < 3; ++i) {
    const plane3d_t e = plane3d_t::throughPoints(*v[i], p, q);
    if (e.distance(*v[(i + 1) % 3]) * e.distance(*v[(i + 2) % 3]) > 0) return false;
  }
  return true;
}

// Largest t first. A face that lies in a plane containing the line gets an undefined t; such
// hits go last so that the order stays a strict weak order whatever the values.
bool hitBefore(const rayHit_t& a, const rayHit_t& b) {
  if (std::isnan(a.t)) return false;
  if (std::isnan(b.t)) return true;
  return a.t > b.t;
}

}  // namespace

void triangleMesh_t::orientShells() {
  clearMarks();
  // Each shell casts a line through all faces: with many shells (a soup whose corners did not
  // weld has a shell per triangle) that would grow with the square of the faces, so the
  // faces near each line are found through a box tree instead. Both give the same hits.
  constexpr size_t kShellsForBoxTree = 8;
  std::unique_ptr<faceBoxTree_t> boxes;
  if (shellSeeds.size() > kShellsForBoxTree) boxes = std::make_unique<faceBoxTree_t>(faces);
  for (meshFace_t* seed : shellSeeds) {
    const vec3d_t c = (*seed->p0 + *seed->p1 + *seed->p2) / 3.0;
    const vec3d_t n = seed->normal();
    const std::vector<rayHit_t> hits = castLine(c, c + n, boxes.get());
    // Hits before the seed's own lie behind it: an even number there means its normal points
    // inward, in a shell that the line crosses an even number of times in all.
    size_t k = 0;
    while (k < hits.size()) {
      const meshFace_t& f = *hits[k].face;
      if (sameCoordinates(*f.p0, *seed->p0) && sameCoordinates(*f.p1, *seed->p1) &&
          sameCoordinates(*f.p2, *seed->p2)) {
        break;
      }
      ++k;
    }
    if (hits.size() % 2 == 0 && k < hits.size() && k % 2 == 0) seed->flip();
    propagateOrientation(seed);
  }
}

void triangleMesh_t::propagateOrientation(meshFace_t* seed) {
  std::vector<meshFace_t*> queue;
  seed->setMark();
  queue.push_back(seed);
  for (size_t head = 0; head < queue.size(); ++head) {
    prefetchAhead(queue, head);
    const meshFace_t* f = queue[head];
    for (size_t k = 0; k < f->neighbourCount(); ++k) {
      meshFace_t* g = f->neighbour(k);
      if (g->marked()) continue;
      g->setMark();
      const vec3d_t* x;
      const vec3d_t* y;
      switch (f->neighbourCode(k)) {
        case 1:
          x = f->p0;
          y = f->p1;
          break;
        case 2:
          x = f->p2;
          y = f->p0;
          break;
        default:
          x = f->p1;
          y = f->p2;
          break;
      }
      bool sameDirection;
      if (x == g->p0) {
        sameDirection = y == g->p1;
      } else if (x == g->p1) {
        sameDirection = y == g->p2;
      } else {
        sameDirection = y == g->p0;
      }
      if (sameDirection) g->flip();
      queue.push_back(g);
    }
  }
}

std::vector<rayHit_t> triangleMesh_t::castLine(const vec3d_t& p, const vec3d_t& q,
                                               const faceBoxTree_t* boxes) {
  std::vector<rayHit_t> hits;
  vec3d_t d = q - p;
  d.normalize();
  vec3d_t u{-d.y, d.x, 0};
  if (u.x == 0 && u.y == 0 && u.z == 0) u = {1, 0, 0};
  vec3d_t w;
  d.crossProduct(u, w);
  const plane3d_t side1 = plane3d_t::throughPoints(p, q, p + u);
  const plane3d_t side2 = plane3d_t::throughPoints(p, q, p + w);
  if (hasZeroNormal(side1) || hasZeroNormal(side2)) return hits;

  std::vector<uint32_t> near;
  if (boxes != nullptr && !boxes->facesNearLine(p, d, near)) boxes = nullptr;
  const size_t count = boxes != nullptr ? near.size() : faces.size();
  auto faceAt = [&](size_t k) -> meshFace_t& { return faces[boxes != nullptr ? near[k] : k]; };
  constexpr size_t kAhead = 8;
  for (size_t i = 0; i < count; ++i) {
    if (i + kAhead < count) {
      const meshFace_t& ahead = faceAt(i + kAhead);
      __builtin_prefetch(ahead.p0);
      __builtin_prefetch(ahead.p1);
      __builtin_prefetch(ahead.p2);
    }
    meshFace_t& f = faceAt(i);
    if (!straddles(side1, f) || !straddles(side2, f)) continue;
    if (!lineCrossesFace(f, p, q)) continue;
    const plane3d_t F = plane3d_t::throughPoints(*f.p0, *f.p1, *f.p2);
    const double t = (F.a * q.x + F.b * q.y + F.c * q.z + F.d) /
                     (F.a * (q.x - p.x) + F.b * (q.y - p.y) + F.c * (q.z - p.z));
    hits.push_back({&f, t, p * t + q * (1 - t)});
  }
  std::stable_sort(hits.begin(), hits.end(), hitBefore);
  return hits;
}
