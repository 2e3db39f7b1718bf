#pragma once
// Generated triangle soups for the mesh tests, and checks that read a built mesh.

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "randomGenerator.h"
#include "triangle3d.h"
#include "triangleMesh.h"

namespace meshfix {

// The random seeds every generated-mesh test runs with.
inline constexpr uint32_t kMeshSeeds[] = {1, 2, 3, 42, 4711, 99991};

inline triangle3d_t tri(const vec3d_t& a, const vec3d_t& b, const vec3d_t& c) {
  triangle3d_t t;
  t.set(a, b, c);
  return t;
}

// A closed tetrahedron, counter-clockwise seen from outside when (b - a, c - a, d - a) is a
// right-handed triple.
inline std::vector<triangle3d_t> tetrahedron(const vec3d_t& a, const vec3d_t& b, const vec3d_t& c,
                                             const vec3d_t& d) {
  return {tri(a, c, b), tri(a, b, d), tri(a, d, c), tri(b, c, d)};
}

inline std::vector<triangle3d_t> tetrahedron(const vec3d_t& o = {0, 0, 0}) {
  return tetrahedron(o, o + vec3d_t{1, 0, 0}, o + vec3d_t{0, 1, 0}, o + vec3d_t{0, 0, 1});
}

// An axis-aligned cube of twelve triangles, counter-clockwise seen from outside.
inline std::vector<triangle3d_t> cube(const vec3d_t& lo = {0, 0, 0}, double size = 1) {
  auto v = [&](int i, int j, int k) { return lo + vec3d_t{i * size, j * size, k * size}; };
  auto quad = [&](std::vector<triangle3d_t>& out, vec3d_t a, vec3d_t b, vec3d_t c, vec3d_t d) {
    out.push_back(tri(a, b, c));
    out.push_back(tri(a, c, d));
  };
  std::vector<triangle3d_t> out;
  quad(out, v(0, 0, 0), v(0, 1, 0), v(1, 1, 0), v(1, 0, 0));  // z = 0, normal -z
  quad(out, v(0, 0, 1), v(1, 0, 1), v(1, 1, 1), v(0, 1, 1));  // z = 1, normal +z
  quad(out, v(0, 0, 0), v(1, 0, 0), v(1, 0, 1), v(0, 0, 1));  // y = 0, normal -y
  quad(out, v(0, 1, 0), v(0, 1, 1), v(1, 1, 1), v(1, 1, 0));  // y = 1, normal +y
  quad(out, v(0, 0, 0), v(0, 0, 1), v(0, 1, 1), v(0, 1, 0));  // x = 0, normal -x
  quad(out, v(1, 0, 0), v(1, 1, 0), v(1, 1, 1), v(1, 0, 1));  // x = 1, normal +x
  return out;
}

// An open tube about the z axis: one ring of n quads, no caps, facing outward. A twist turns
// the top ring against the bottom one.
inline std::vector<triangle3d_t> tube(int n, double radius = 1, double height = 1,
                                      double twist = 0) {
  std::vector<triangle3d_t> out;
  const double pi = std::acos(-1.0);
  for (int i = 0; i < n; ++i) {
    const double a0 = 2 * pi * i / n, a1 = 2 * pi * (i + 1) / n;
    const vec3d_t b0{radius * std::cos(a0), radius * std::sin(a0), 0};
    const vec3d_t b1{radius * std::cos(a1), radius * std::sin(a1), 0};
    const vec3d_t t0{radius * std::cos(a0 + twist), radius * std::sin(a0 + twist), height};
    const vec3d_t t1{radius * std::cos(a1 + twist), radius * std::sin(a1 + twist), height};
    out.push_back(tri(b0, b1, t1));
    out.push_back(tri(b0, t1, t0));
  }
  return out;
}

// A closed latitude-longitude sphere, facing outward. A bumpy sphere moves each vertex in or
// out by up to a tenth of the radius, which breaks the tessellation's symmetries.
inline std::vector<triangle3d_t> sphere(int rings, int segments, double radius = 1,
                                        const vec3d_t& centre = {0, 0, 0}, bool bumpy = false) {
  const double pi = std::acos(-1.0);
  auto at = [&](int r, int s) {
    s = (r == 0 || r == rings) ? 0 : s % segments;
    const double bump = bumpy ? 0.1 * std::sin(r * 12.9898 + s * 78.233 + 0.5) : 0.0;
    const double rad = radius * (1 + bump);
    if (r == 0) return centre + vec3d_t{0, 0, -rad};
    if (r == rings) return centre + vec3d_t{0, 0, rad};
    const double theta = -pi / 2 + pi * r / rings, phi = 2 * pi * s / segments;
    return centre + vec3d_t{rad * std::cos(theta) * std::cos(phi),
                            rad * std::cos(theta) * std::sin(phi), rad * std::sin(theta)};
  };
  std::vector<triangle3d_t> out;
  for (int r = 0; r < rings; ++r) {
    for (int s = 0; s < segments; ++s) {
      const vec3d_t a = at(r, s), b = at(r, s + 1), c = at(r + 1, s + 1), d = at(r + 1, s);
      if (r != 0) out.push_back(tri(a, b, d));
      if (r != rings - 1) out.push_back(tri(b, c, d));
    }
  }
  return out;
}

inline void addQuad(std::vector<triangle3d_t>& out, vec3d_t a, vec3d_t b, vec3d_t c, vec3d_t d) {
  out.emplace_back(a, b, c, true);
  out.emplace_back(a, c, d, true);
}

// The six sides of an axis box, counter-clockwise from outside, two triangles each, in the
// order -z, +z, -y, +y, -x, +x; `skip` leaves sides out by that index.
inline std::vector<triangle3d_t> box(vec3d_t lo, vec3d_t hi, const std::vector<int>& skip = {}) {
  auto want = [&](int side) { return std::find(skip.begin(), skip.end(), side) == skip.end(); };
  std::vector<triangle3d_t> t;
  const double x0 = lo.x, y0 = lo.y, z0 = lo.z, x1 = hi.x, y1 = hi.y, z1 = hi.z;
  if (want(0)) addQuad(t, {x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0});
  if (want(1)) addQuad(t, {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1});
  if (want(2)) addQuad(t, {x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1});
  if (want(3)) addQuad(t, {x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0});
  if (want(4)) addQuad(t, {x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0});
  if (want(5)) addQuad(t, {x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1});
  return t;
}

// A closed tube of `sides` facets between the radii r and R, with vertex rings at every layer
// height, facing outward.
inline std::vector<triangle3d_t> thickTube(int sides, double r, double R,
                                           const std::vector<double>& layers) {
  std::vector<triangle3d_t> t;
  auto at = [&](double radius, int i, double z) {
    // The seam takes the first column's own coordinates: shared edges are bit for bit shared.
    const double angle = 2 * std::acos(-1.0) * (i % sides) / sides;
    return vec3d_t{radius * std::cos(angle), radius * std::sin(angle), z};
  };
  const double bottom = layers.front();
  const double top = layers.back();
  for (int i = 0; i < sides; ++i) {
    for (std::size_t k = 0; k + 1 < layers.size(); ++k) {
      const double z0 = layers[k];
      const double z1 = layers[k + 1];
      addQuad(t, at(R, i, z0), at(R, i + 1, z0), at(R, i + 1, z1), at(R, i, z1));
      addQuad(t, at(r, i, z0), at(r, i, z1), at(r, i + 1, z1), at(r, i + 1, z0));
    }
    addQuad(t, at(r, i, top), at(R, i, top), at(R, i + 1, top), at(r, i + 1, top));
    addQuad(t, at(r, i, bottom), at(r, i + 1, bottom), at(R, i + 1, bottom), at(R, i, bottom));
  }
  return t;
}

// An icosahedron of the given radius, each face split into four `levels` times, the new
// vertices pushed out to the sphere; facing outward.
inline std::vector<triangle3d_t> icosphere(int levels, double radius = 1) {
  const double g = (1 + std::sqrt(5.0)) / 2;
  const vec3d_t v[12] = {{-1, g, 0},  {1, g, 0},  {-1, -g, 0}, {1, -g, 0}, {0, -1, g},  {0, 1, g},
                         {0, -1, -g}, {0, 1, -g}, {g, 0, -1},  {g, 0, 1},  {-g, 0, -1}, {-g, 0, 1}};
  const int f[20][3] = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                        {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                        {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                        {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
  auto onSphere = [&](vec3d_t p) {
    p.normalize();
    return p * radius;
  };
  std::vector<triangle3d_t> out;
  for (const auto& face : f) {
    out.push_back(tri(onSphere(v[face[0]]), onSphere(v[face[1]]), onSphere(v[face[2]])));
  }
  for (int level = 0; level < levels; ++level) {
    std::vector<triangle3d_t> finer;
    for (const triangle3d_t& t : out) {
      const vec3d_t a = onSphere((t.p0 + t.p1) / 2);
      const vec3d_t b = onSphere((t.p1 + t.p2) / 2);
      const vec3d_t c = onSphere((t.p2 + t.p0) / 2);
      finer.push_back(tri(t.p0, a, c));
      finer.push_back(tri(a, t.p1, b));
      finer.push_back(tri(c, b, t.p2));
      finer.push_back(tri(a, b, c));
    }
    out.swap(finer);
  }
  return out;
}

// The signed volume of a triangle list, positive when it faces outward.
inline double volumeOf(const std::vector<triangle3d_t>& tris) {
  double v = 0;
  for (const triangle3d_t& t : tris) {
    vec3d_t c;
    t.p1.crossProduct(t.p2, c);
    v += t.p0.dot(c) / 6;
  }
  return v;
}

inline int randomBelow(int n) { return qvplatform::randomNext() % n; }

// Shuffles the triangles and gives each one a random start corner and a random winding.
inline void scramble(std::vector<triangle3d_t>& tris) {
  for (size_t i = tris.size(); i > 1; --i) std::swap(tris[i - 1], tris[randomBelow(int(i))]);
  for (triangle3d_t& t : tris) {
    const triangle3d_t o = t;
    const int r = randomBelow(3);
    if (r == 1) t.set(o.p1, o.p2, o.p0);
    if (r == 2) t.set(o.p2, o.p0, o.p1);
    if (randomBelow(2) == 1) std::swap(t.p0, t.p2);
  }
}

inline std::vector<triangle3d_t> concat(std::vector<triangle3d_t> a,
                                        const std::vector<triangle3d_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline std::vector<triangle3d_t> flipped(std::vector<triangle3d_t> tris) {
  for (triangle3d_t& t : tris) std::swap(t.p0, t.p2);
  return tris;
}

// The unnormalised normal of a face, (p1 - p0) x (p2 - p0).
inline vec3d_t faceNormal(const meshFace_t& f) {
  vec3d_t n;
  (*f.p1 - *f.p0).crossProduct(*f.p2 - *f.p0, n);
  return n;
}

inline vec3d_t faceCentre(const meshFace_t& f) { return (*f.p0 + *f.p1 + *f.p2) / 3.0; }

// True when every linked pair of faces runs its shared edge in opposite directions.
inline bool consistentlyOriented(const triangleMesh_t& mesh) {
  for (const meshFace_t& f : mesh.faces()) {
    const vec3d_t* fv[3] = {f.p0, f.p1, f.p2};
    for (size_t k = 0; k < f.neighbourCount(); ++k) {
      const meshFace_t* g = f.neighbour(k);
      const vec3d_t* gv[3] = {g->p0, g->p1, g->p2};
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
          if (fv[i] == gv[j] && fv[(i + 1) % 3] == gv[(j + 1) % 3]) return false;
        }
      }
    }
  }
  return true;
}

// What the model constructor does with its triangles.
inline void buildAndRepair(triangleMesh_t& mesh, const std::vector<triangle3d_t>& triangles) {
  mesh.addTriangles(triangles);
  mesh.buildTopology();
  if (!mesh.borderEdges().empty()) {
    mesh.repairTJunctions(1e-5);
    mesh.closeHoles();
  }
}

inline double signedVolume(const triangleMesh_t& mesh) {
  double v = 0;
  for (const meshFace_t& f : mesh.faces()) {
    vec3d_t c;
    f.p1->crossProduct(*f.p2, c);
    v += f.p0->dot(c) / 6;
  }
  return v;
}

// The signed volume of each shell, found by walking neighbours from every shell seed.
inline std::vector<double> shellVolumes(const triangleMesh_t& mesh) {
  std::vector<double> volumes;
  for (const meshFace_t* seed : mesh.shellSeeds()) {
    std::vector<const meshFace_t*> faces{seed};
    std::vector<const meshFace_t*> seen{seed};
    for (size_t head = 0; head < faces.size(); ++head) {
      for (size_t k = 0; k < faces[head]->neighbourCount(); ++k) {
        const meshFace_t* g = faces[head]->neighbour(k);
        if (std::find(seen.begin(), seen.end(), g) != seen.end()) continue;
        seen.push_back(g);
        faces.push_back(g);
      }
    }
    double v = 0;
    for (const meshFace_t* f : faces) {
      vec3d_t c;
      f->p1->crossProduct(*f->p2, c);
      v += f->p0->dot(c) / 6;
    }
    volumes.push_back(v);
  }
  return volumes;
}

// Faces as vertex triples brought to a canonical rotation, so that equal windings compare equal.
using faceKey_t = std::array<const vec3d_t*, 3>;
inline faceKey_t canonical(const vec3d_t* a, const vec3d_t* b, const vec3d_t* c) {
  const faceKey_t k{a, b, c};
  const auto first = std::min_element(k.begin(), k.end(), std::less<const vec3d_t*>()) - k.begin();
  return {k[first], k[(first + 1) % 3], k[(first + 2) % 3]};
}

}  // namespace meshfix
