#include <algorithm>
#include <bit>
#include <cfloat>
#include <cstdint>
#include <cmath>
#include <iterator>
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

// Whether the line through p with direction d passes through, or within rounding of, the
// border of the face: there the crossing may count for no face or for every face that holds
// that edge or corner. The weights of the crossing point are the triple products of the line
// with the face's edges, over their sum; a face parallel to the line is grazed when it holds it.
bool lineGrazesFace(const meshFace_t& f, const vec3d_t& p, const vec3d_t& d, bool crosses) {
  const vec3d_t a = *f.p0 - p;
  const vec3d_t b = *f.p1 - p;
  const vec3d_t c = *f.p2 - p;
  vec3d_t x;
  a.crossProduct(b, x);
  double sc = d.dot(x);
  b.crossProduct(c, x);
  double sa = d.dot(x);
  c.crossProduct(a, x);
  double sb = d.dot(x);
  const double sum = sa + sb + sc;
  if (sum == 0) return crosses;
  if (sum < 0) {
    sa = -sa;
    sb = -sb;
    sc = -sc;
  }
  const double far = std::fmax(a.lengthSquared(), std::fmax(b.lengthSquared(), c.lengthSquared()));
  const double tolerance = 1e-9 * std::fabs(sum) + 1e-14 * far;
  if (sa < -tolerance || sb < -tolerance || sc < -tolerance) return false;
  return sa <= tolerance || sb <= tolerance || sc <= tolerance;
}

// Largest t first. A face that lies in a plane containing the line gets an undefined t; such
// hits go last so that the order stays a strict weak order whatever the values.
bool hitBefore(const rayHit_t& a, const rayHit_t& b) {
  if (std::isnan(a.t)) return false;
  if (std::isnan(b.t)) return true;
  return a.t > b.t;
}

// Points inside a seed face for lines cast again, as weights of its corners: uneven, so that
// they do not fall on the lines of symmetry of regular tessellations.
constexpr double kRetryWeights[][3] = {{0.47, 0.31, 0.22}, {0.23, 0.49, 0.28}, {0.29, 0.21, 0.50},
                                       {0.62, 0.23, 0.15}, {0.14, 0.61, 0.25}, {0.26, 0.13, 0.61}};

}  // namespace

// The line through p and q as the face tests want it: its direction and two planes that hold
// it; not valid when p and q are too close to span them.
struct triangleMesh_t::lineTest_t {
  vec3d_t p;
  vec3d_t q;
  vec3d_t d;
  plane3d_t side1;
  plane3d_t side2;
  bool valid = false;

  lineTest_t(const vec3d_t& from, const vec3d_t& to) : p(from), q(to), d(to - from) {
    d.normalize();
    vec3d_t u{-d.y, d.x, 0};
    if (u.x == 0 && u.y == 0 && u.z == 0) u = {1, 0, 0};
    vec3d_t w;
    d.crossProduct(u, w);
    side1 = plane3d_t::throughPoints(p, q, p + u);
    side2 = plane3d_t::throughPoints(p, q, p + w);
    valid = !hasZeroNormal(side1) && !hasZeroNormal(side2);
  }

  // Appends the crossing with f, if any; with `grazes`, also sets it when the line passes
  // through (or within rounding of) an edge or a corner of f, unless already set. False when
  // f lies wholly on one side of a plane of the line, which the order of its corners cannot
  // change.
  bool test(meshFace_t& f, std::vector<rayHit_t>& hits, bool* grazes) const {
    if (!straddles(side1, f) || !straddles(side2, f)) return false;
    const bool crosses = lineCrossesFace(f, p, q);
    if (grazes != nullptr && !*grazes) *grazes = lineGrazesFace(f, p, d, crosses);
    if (!crosses) return true;
    const plane3d_t F = plane3d_t::throughPoints(*f.p0, *f.p1, *f.p2);
    const double t = (F.a * q.x + F.b * q.y + F.c * q.z + F.d) /
                     (F.a * (q.x - p.x) + F.b * (q.y - p.y) + F.c * (q.z - p.z));
    hits.push_back({&f, t, p * t + q * (1 - t)});
    return true;
  }
};

namespace {

// What the orientation knows of one shell once its faces agree with its seed.
struct shellInfo_t {
  uint32_t count : 31 = 0;  // of faces; a mesh holds fewer than 2^30
  uint32_t closed : 1 = 1;
};

struct measure_t {
  double volume = 0;
  vec3d_t lo{DBL_MAX, DBL_MAX, DBL_MAX};
  vec3d_t hi{-DBL_MAX, -DBL_MAX, -DBL_MAX};
  // Its lexicographically least vertex: a point of the shell that the order of its faces and
  // corners cannot change.
  vec3d_t least{DBL_MAX, DBL_MAX, DBL_MAX};
};

bool boxHolds(const measure_t& outer, const measure_t& inner) {
  return outer.lo.x <= inner.lo.x && outer.lo.y <= inner.lo.y && outer.lo.z <= inner.lo.z &&
         inner.hi.x <= outer.hi.x && inner.hi.y <= outer.hi.y && inner.hi.z <= outer.hi.z;
}

// Whether the two triangles lie more than `reach` apart along the axis.
bool separatedAlong(const vec3d_t& axis, const vec3d_t* const a[3], const vec3d_t* const b[3],
                    double reach) {
  const double length = std::sqrt(axis.lengthSquared());
  if (!(length > 0)) return false;
  double aLo = DBL_MAX, aHi = -DBL_MAX, bLo = DBL_MAX, bHi = -DBL_MAX;
  for (int i = 0; i < 3; ++i) {
    const double pa = axis.dot(*a[i]);
    const double pb = axis.dot(*b[i]);
    aLo = std::min(aLo, pa);
    aHi = std::max(aHi, pa);
    bLo = std::min(bLo, pb);
    bHi = std::max(bHi, pb);
  }
  const double gap = reach * length;
  return aHi + gap < bLo || bHi + gap < aLo;
}

// Whether two triangles meet or come within `reach` of each other: no axis separates them
// among their normals, the crossings of their edges and their edges' normals in their planes
// (which separate triangles of one plane).
bool trianglesMeet(const meshFace_t& f, const meshFace_t& g, double reach) {
  const vec3d_t* const a[3] = {f.p0, f.p1, f.p2};
  const vec3d_t* const b[3] = {g.p0, g.p1, g.p2};
  const vec3d_t ea[3] = {*a[1] - *a[0], *a[2] - *a[1], *a[0] - *a[2]};
  const vec3d_t eb[3] = {*b[1] - *b[0], *b[2] - *b[1], *b[0] - *b[2]};
  vec3d_t na, nb, axis;
  ea[0].crossProduct(ea[1], na);
  eb[0].crossProduct(eb[1], nb);
  if (separatedAlong(na, a, b, reach) || separatedAlong(nb, a, b, reach)) return false;
  for (const vec3d_t& e : ea) {
    for (const vec3d_t& o : eb) {
      e.crossProduct(o, axis);
      if (separatedAlong(axis, a, b, reach)) return false;
    }
    na.crossProduct(e, axis);
    if (separatedAlong(axis, a, b, reach)) return false;
  }
  for (const vec3d_t& o : eb) {
    nb.crossProduct(o, axis);
    if (separatedAlong(axis, a, b, reach)) return false;
  }
  return true;
}

// A coarse grid over a box, a bit a cell, marking the cells that the boxes put in it cover:
// faces whose boxes share no marked cell cannot meet.
class cellMarks_t {
 public:
  cellMarks_t(const vec3d_t& lo, const vec3d_t& hi)
      : lo_(lo), bits_(kCells * kCells * kCells / 64) {
    const double extent[3] = {hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
    for (int a = 0; a < 3; ++a) scale_[a] = extent[a] > 0 ? kCells / extent[a] : 0;
  }
  void mark(const vec3d_t& lo, const vec3d_t& hi) {
    visit(lo, hi, [&](size_t c) {
      bits_[c >> 6] |= uint64_t(1) << (c & 63);
      return false;
    });
  }
  bool marked(const vec3d_t& lo, const vec3d_t& hi) const {
    return visit(lo, hi, [&](size_t c) { return (bits_[c >> 6] >> (c & 63) & 1) != 0; });
  }

 private:
  static constexpr int kCells = 64;
  int cellOf(double v, double origin, double scale) const {
    const double c = (v - origin) * scale;
    if (!(c > 0)) return 0;
    return c >= kCells - 1 ? kCells - 1 : static_cast<int>(c);
  }
  // Calls `at` with every cell of the box until it answers true.
  template <typename At>
  bool visit(const vec3d_t& lo, const vec3d_t& hi, At&& at) const {
    const int x0 = cellOf(lo.x, lo_.x, scale_[0]), x1 = cellOf(hi.x, lo_.x, scale_[0]);
    const int y0 = cellOf(lo.y, lo_.y, scale_[1]), y1 = cellOf(hi.y, lo_.y, scale_[1]);
    const int z0 = cellOf(lo.z, lo_.z, scale_[2]), z1 = cellOf(hi.z, lo_.z, scale_[2]);
    for (int x = x0; x <= x1; ++x) {
      for (int y = y0; y <= y1; ++y) {
        for (int z = z0; z <= z1; ++z) {
          if (at((static_cast<size_t>(x) * kCells + static_cast<size_t>(y)) * kCells +
                 static_cast<size_t>(z))) {
            return true;
          }
        }
      }
    }
    return false;
  }
  vec3d_t lo_;
  double scale_[3] = {};
  std::vector<uint64_t> bits_;
};

// Directions of the lines cast from a shell, each near an axis and tilted a little off it,
// so that from a vertex of a shell of axis-aligned sides a line runs along no face.
constexpr double kTilt[2] = {0.0137, 0.0291};

double axisValue(const vec3d_t& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

}  // namespace

void triangleMesh_t::orientShells() {
  clearMarks();
  shellWalk_t walk;
  walk.shellOf.resize(faces_.size());
  faceQueue_t queue;
  for (size_t s = 0; s < shellSeeds_.size(); ++s) {
    walkShell(shellSeed(s), queue, agreeAcrossEdge);
    for (const meshFace_t* f : queue) {
      walk.shellOf[static_cast<size_t>(f - faces_.data())] = static_cast<uint32_t>(s);
    }
    walk.counts.push_back(static_cast<uint32_t>(queue.size()));
  }
  orientWalkedShells(std::move(walk));
}

void triangleMesh_t::orientWalkedShells(shellWalk_t walk) {
  if (faces_.empty()) return;
  // The shell of every face, so that a shell can be measured and turned round as a whole.
  largeVector_t<shellInfo_t> shells(shellSeeds_.size());
  const largeVector_t<uint32_t>& shellOf = walk.shellOf;
  faceQueue_t queue;
  for (size_t s = 0; s < shellSeeds_.size(); ++s) {
    shells[s].count = walk.counts[s] & 0x7FFFFFFFu;
  }
  for (const uint32_t record : borderEdges_) shells[shellOf[record >> 2]].closed = 0;
  // Every face is marked now. A shell is turned round by walking it again from its seed, over
  // the faces whose mark is the seed's, changing the mark as it goes: its faces then agree
  // again, so a shell may be turned more than once.
  auto flipShell = [&](size_t s) {
    meshFace_t* seed = shellSeed(s);
    const bool state = seed->marked();
    auto change = [state](meshFace_t* f) { state ? f->clearMark() : f->setMark(); };
    queue.clear();
    change(seed);
    queue.push_back(seed);
    for (size_t head = 0; head < queue.size(); ++head) {
      const meshFace_t* f = queue[head];
      const size_t count = f->neighbourCount();
      for (size_t k = 0; k < count; ++k) {
        meshFace_t* g = f->neighbour(k);
        if (g->marked() != state) continue;
        change(g);
        queue.push_back(g);
      }
    }
    for (meshFace_t* f : queue) f->flip();
  };

  // A closed shell faces outward by its own volume; it faces inward only as a cavity, lying
  // wholly inside an odd number of other closed shells. Shells that cross or touch each other
  // are each a solid of their own.
  // A closed shell of fewer than four faces (a triangle and its twin) encloses nothing.
  // Per shell, where its volume and bounds are kept; only when some shell is measured: a soup
  // of triangles closed by their twins has a shell for every two faces and measures none.
  std::vector<measure_t> measures;
  std::vector<uint32_t> measureIndex;
  for (size_t s = 0; s < shells.size(); ++s) {
    if (!shells[s].closed || shells[s].count < 4) continue;
    if (measureIndex.empty()) measureIndex.assign(shells.size(), UINT32_MAX);
    measureIndex[s] = static_cast<uint32_t>(measures.size());
    measures.emplace_back();
  }
  auto measureAt = [&](size_t s) { return measureIndex.empty() ? UINT32_MAX : measureIndex[s]; };
  // Measured in the faces' own order, which reads memory straight through.
  for (size_t i = 0; i < faces_.size() && !measures.empty(); ++i) {
    const uint32_t m = measureIndex[shellOf[i]];
    if (m == UINT32_MAX) continue;
    measure_t& shell = measures[m];
    const meshFace_t& f = faces_[i];
    const vec3d_t& origin = *shellSeed(shellOf[i])->p0;
    vec3d_t c;
    (*f.p1 - origin).crossProduct(*f.p2 - origin, c);
    shell.volume += (*f.p0 - origin).dot(c);
    // Coordinates are finite: plain comparisons do what fmin and fmax would, without a call.
    auto lower = [](double a, double b) { return b < a ? b : a; };
    auto higher = [](double a, double b) { return b > a ? b : a; };
    for (const vec3d_t* p : {f.p0, f.p1, f.p2}) {
      shell.lo = {lower(shell.lo.x, p->x), lower(shell.lo.y, p->y), lower(shell.lo.z, p->z)};
      shell.hi = {higher(shell.hi.x, p->x), higher(shell.hi.y, p->y), higher(shell.hi.z, p->z)};
      if (p->x <= shell.least.x && vec3d_t::lexLess(*p, shell.least)) shell.least = *p;
    }
  }
  std::vector<uint32_t> solids;
  for (size_t s = 0; s < shells.size(); ++s) {
    if (measureAt(s) == UINT32_MAX) continue;
    measure_t& shell = measures[measureAt(s)];
    shell.volume /= 6;
    if (shell.volume < 0) {
      flipShell(s);
      shell.volume = -shell.volume;
    }
    // A shell without volume (a triangle closed by its own twin) holds nothing.
    if (shell.volume > 0) solids.push_back(static_cast<uint32_t>(s));
  }

  std::unique_ptr<faceBoxTree_t> boxes;
  auto boxTree = [&]() -> const faceBoxTree_t* {
    if (!boxes) boxes = std::make_unique<faceBoxTree_t>(faces_);
    return boxes.get();
  };
  vec3d_t allLo{DBL_MAX, DBL_MAX, DBL_MAX};
  vec3d_t allHi{-DBL_MAX, -DBL_MAX, -DBL_MAX};
  auto measureOf = [&](uint32_t s) -> const measure_t& { return measures[measureIndex[s]]; };
  for (const uint32_t s : solids) {
    const measure_t& m = measureOf(s);
    allLo = {std::fmin(allLo.x, m.lo.x), std::fmin(allLo.y, m.lo.y), std::fmin(allLo.z, m.lo.z)};
    allHi = {std::fmax(allHi.x, m.hi.x), std::fmax(allHi.y, m.hi.y), std::fmax(allHi.z, m.hi.z)};
  }
  // Few solids are paired by their boxes directly, and their lines test every face sooner than
  // a box tree of all of them is built; many are asked along one line each, through the tree.
  constexpr size_t kSolidsForPairs = 64;
  const bool manySolids = solids.size() > kSolidsForPairs;
  std::vector<uint32_t> near;
  std::vector<uint32_t> crossings(solids.empty() ? 0 : shells.size(), 0);
  std::vector<uint32_t> touched;
  std::vector<uint8_t> isSolid(solids.empty() ? 0 : shells.size(), 0);
  for (const uint32_t s : solids) isSolid[s] = 1;
  // Pairs (inner, outer): the line from the inner shell's least vertex crosses the outer one an
  // odd number of times, so that point lies inside it.
  std::vector<std::pair<uint32_t, uint32_t>> around;
  for (const uint32_t s : solids) {
    const measure_t& shell = measureOf(s);
    if (!manySolids) {
      bool enclosed = false;
      for (const uint32_t t : solids)
        enclosed = enclosed || (t != s && boxHolds(measureOf(t), shell));
      if (!enclosed) continue;
    }
    // The first line leaves along the axis with the shortest way out of all the solids, so
    // that it meets few other shells; the others follow when a line grazes an edge or corner.
    const vec3d_t& p = shell.least;
    struct way_t {
      double length;
      int axis;
      double sign;
    };
    way_t ways[6];
    for (int a = 0; a < 3; ++a) {
      ways[2 * a] = {axisValue(allHi, a) - axisValue(p, a), a, 1};
      ways[2 * a + 1] = {axisValue(p, a) - axisValue(allLo, a), a, -1};
    }
    std::stable_sort(std::begin(ways), std::end(ways),
                     [](const way_t& x, const way_t& y) { return x.length < y.length; });
    bool decided = false;
    for (size_t retry = 0; !decided && retry < std::size(ways); ++retry) {
      const int axis = ways[retry].axis;
      const double tilt[3] = {axis == 0 ? ways[retry].sign : kTilt[0],
                              axis == 1 ? ways[retry].sign : kTilt[axis == 0 ? 0 : 1],
                              axis == 2 ? ways[retry].sign : kTilt[1]};
      const vec3d_t d{tilt[0], tilt[1], tilt[2]};
      near.clear();
      const bool boxed = manySolids && boxTree()->facesNearLine(p, d, near);
      const size_t count = boxed ? near.size() : faces_.size();
      bool grazes = false;
      touched.clear();
      for (size_t k = 0; k < count && !grazes; ++k) {
        const uint32_t i = boxed ? near[k] : static_cast<uint32_t>(k);
        const uint32_t t = shellOf[i];
        if (t == s || !isSolid[t] || !boxHolds(measureOf(t), shell)) continue;
        const meshFace_t& f = faces_[i];
        const plane3d_t plane = plane3d_t::throughPoints(*f.p0, *f.p1, *f.p2);
        const double along = plane.a * d.x + plane.b * d.y + plane.c * d.z;
        const bool crosses = lineCrossesFace(f, p, p + d);
        grazes = lineGrazesFace(f, p, d, crosses);
        if (!crosses || along == 0 || -plane.distance(p) / along <= 0) continue;
        if (crossings[t]++ == 0) touched.push_back(t);
      }
      if (!grazes) {
        decided = true;
        for (const uint32_t t : touched) {
          if (crossings[t] % 2 == 1) around.emplace_back(s, t);
        }
      }
      for (const uint32_t t : touched) crossings[t] = 0;
    }
    // A line that grazes another shell from every direction tried: the point lies on it, and
    // the shells touch.
  }

  // A shell around a point of another holds all of it unless their surfaces meet somewhere,
  // and a shell that crosses or touches any other solid is a solid itself: a shell around an
  // odd number of whose points lie solids is a cavity exactly when it meets no other solid.
  std::vector<uint32_t> depth;
  for (const auto& [inner, outer] : around) {
    if (depth.empty()) depth.assign(shells.size(), 0);
    ++depth[inner];
  }
  std::vector<uint32_t> slotOf;
  std::vector<std::vector<uint32_t>> facesOf;
  for (size_t s = 0; s < depth.size(); ++s) {
    if (depth[s] % 2 == 0) continue;
    if (slotOf.empty()) slotOf.assign(shells.size(), UINT32_MAX);
    slotOf[s] = static_cast<uint32_t>(facesOf.size());
    facesOf.emplace_back();
  }
  if (!facesOf.empty()) {
    for (size_t i = 0; i < faces_.size(); ++i) {
      const uint32_t slot = slotOf[shellOf[i]];
      if (slot != UINT32_MAX) facesOf[slot].push_back(static_cast<uint32_t>(i));
    }
    const double largest = std::max({std::fabs(allLo.x), std::fabs(allLo.y), std::fabs(allLo.z),
                                     std::fabs(allHi.x), std::fabs(allHi.y), std::fabs(allHi.z)});
    // Within rounding of the coordinates, surfaces touch.
    const double reach = 1e-9 * (1 + largest);
    const vec3d_t widen{reach, reach, reach};
    auto boxOf = [](const meshFace_t& f, vec3d_t& lo, vec3d_t& hi) {
      lo = *f.p0;
      hi = *f.p0;
      for (const vec3d_t* v : {f.p1, f.p2}) {
        lo = {std::fmin(lo.x, v->x), std::fmin(lo.y, v->y), std::fmin(lo.z, v->z)};
        hi = {std::fmax(hi.x, v->x), std::fmax(hi.y, v->y), std::fmax(hi.z, v->z)};
      }
    };
    std::vector<meshFace_t> others;
    std::vector<uint32_t> hits;
    for (size_t s = 0; s < depth.size(); ++s) {
      if (depth[s] % 2 == 0) continue;
      // The faces of other solids within the shell's box, in a tree of their own, which the
      // shell's faces ask one by one.
      // A coarse grid of the cells the shell's faces cover first keeps only the faces near them.
      const measure_t& shell = measureOf(static_cast<uint32_t>(s));
      const std::vector<uint32_t>& own = facesOf[slotOf[s]];
      cellMarks_t cells(shell.lo - widen, shell.hi + widen);
      vec3d_t lo, hi;
      for (const uint32_t i : own) {
        boxOf(faces_[i], lo, hi);
        cells.mark(lo - widen, hi + widen);
      }
      near.clear();
      if (manySolids) {
        boxTree()->facesNearBox(shell.lo - widen, shell.hi + widen, near);
      } else {
        for (size_t j = 0; j < faces_.size(); ++j) {
          if (isSolid[shellOf[j]] && shellOf[j] != s) near.push_back(static_cast<uint32_t>(j));
        }
      }
      others.clear();
      for (const uint32_t j : near) {
        const uint32_t t = shellOf[j];
        if (t == s || !isSolid[t]) continue;
        const meshFace_t& g = faces_[j];
        boxOf(g, lo, hi);
        if (cells.marked(lo - widen, hi + widen)) others.emplace_back(g.p0, g.p1, g.p2, true);
      }
      if (others.empty()) continue;
      const faceBoxTree_t otherBoxes(others);
      bool meets = false;
      for (size_t k = 0; k < own.size() && !meets; ++k) {
        const meshFace_t& f = faces_[own[k]];
        boxOf(f, lo, hi);
        hits.clear();
        otherBoxes.facesNearBox(lo - widen, hi + widen, hits);
        for (const uint32_t j : hits) {
          if (trianglesMeet(f, others[j], reach)) {
            meets = true;
            break;
          }
        }
      }
      if (meets) depth[s] = 0;
    }
  }
  for (size_t s = 0; s < depth.size(); ++s) {
    if (depth[s] % 2 == 1) flipShell(s);
  }

  // An open shell has no inside: its seed keeps the winding under which the line along its
  // normal leaves the mesh, counted over every face. A loose triangle touches nothing it
  // could face away from and keeps its winding; a soup of them would otherwise cast a line
  // through the whole model per triangle.
  largeVector_t<uint8_t> loose;
  std::vector<uint32_t> casting;
  for (size_t s = 0; s < shells.size(); ++s) {
    if (shells[s].closed) continue;
    if (shells[s].count == 1) {
      if (loose.empty()) loose = looseFaces();
      if (loose[shellSeeds_[s]]) continue;
    }
    casting.push_back(static_cast<uint32_t>(s));
  }
  // Lines fewer than a few times the depth of a box tree test every face sooner than the tree
  // of all of them is built, and in less room: a few joined triangles among a soup of loose
  // ones cast few lines through many faces.
  const size_t linesWithoutTree = 4 * static_cast<size_t>(std::bit_width(faces_.size()));
  const faceBoxTree_t* lineBoxes =
      casting.size() > linesWithoutTree || boxes ? boxTree() : nullptr;
  auto firstLine = [&](uint32_t s) {
    const meshFace_t* seed = shellSeed(s);
    const vec3d_t c = (*seed->p0 + *seed->p1 + *seed->p2) / 3.0;
    return lineCast_t{c, c + seed->normal(), {}, {}, false};
  };
  // Without a tree, the first lines of all the shells are cast in one pass over the faces. A
  // line is cast again by itself where it came near a face of a shell turned since, whose
  // corners then come in another order.
  std::vector<lineCast_t> together;
  if (lineBoxes == nullptr && casting.size() > 1) {
    for (const uint32_t s : casting) together.push_back(firstLine(s));
    castLinesNoting(together);
  }
  std::vector<uint32_t> turned;
  auto nearTurned = [&](const lineCast_t& line) {
    return std::any_of(line.examined.begin(), line.examined.end(), [&](uint32_t i) {
      return std::find(turned.begin(), turned.end(), shellOf[i]) != turned.end();
    });
  };
  for (size_t cast = 0; cast < casting.size(); ++cast) {
    const uint32_t s = casting[cast];
    const meshFace_t* seed = shellSeed(s);
    lineCast_t line = together.empty() ? firstLine(s) : std::move(together[cast]);
    const vec3d_t n = line.q - line.p;
    bool grazes = line.grazes;
    std::vector<rayHit_t> hits = std::move(line.hits);
    if (together.empty() || nearTurned(line)) {
      grazes = false;
      hits = castLineNoting(line.p, line.q, lineBoxes, &grazes);
    }
    // A line through an edge or a corner counts every face that holds it (or, by rounding, none).
    // Such a line is cast again through other points inside the seed; only when all of them
    // graze too does the first line decide.
    for (size_t retry = 0; grazes && retry < std::size(kRetryWeights); ++retry) {
      const double* w = kRetryWeights[retry];
      const vec3d_t r = *seed->p0 * w[0] + *seed->p1 * w[1] + *seed->p2 * w[2];
      grazes = false;
      std::vector<rayHit_t> again = castLineNoting(r, r + n, lineBoxes, &grazes);
      if (!grazes) hits.swap(again);
    }
    // Hits before the seed's own lie behind it: an even number there means its normal points
    // inward, in a mesh that the line crosses an even number of times in all.
    size_t k = 0;
    while (k < hits.size()) {
      const meshFace_t& f = *hits[k].face;
      if (sameCoordinates(*f.p0, *seed->p0) && sameCoordinates(*f.p1, *seed->p1) &&
          sameCoordinates(*f.p2, *seed->p2)) {
        break;
      }
      ++k;
    }
    if (hits.size() % 2 == 0 && k < hits.size() && k % 2 == 0) {
      flipShell(s);
      turned.push_back(s);
    }
  }
}

void triangleMesh_t::agreeAcrossEdge(const meshFace_t& f, size_t k, meshFace_t& g) {
  const vec3d_t* x;
  const vec3d_t* y;
  switch (f.neighbourCode(k)) {
    case 1:
      x = f.p0;
      y = f.p1;
      break;
    case 2:
      x = f.p2;
      y = f.p0;
      break;
    default:
      x = f.p1;
      y = f.p2;
      break;
  }
  bool sameDirection;
  if (x == g.p0) {
    sameDirection = y == g.p1;
  } else if (x == g.p1) {
    sameDirection = y == g.p2;
  } else {
    sameDirection = y == g.p0;
  }
  if (sameDirection) g.flip();
}

void triangleMesh_t::propagateOrientation(meshFace_t* seed) {
  faceQueue_t queue;
  walkShell(seed, queue, agreeAcrossEdge);
}

std::vector<rayHit_t> triangleMesh_t::castLine(const vec3d_t& p, const vec3d_t& q,
                                               const faceBoxTree_t* boxes) {
  return castLineNoting(p, q, boxes, nullptr);
}

std::vector<rayHit_t> triangleMesh_t::castLineNoting(const vec3d_t& p, const vec3d_t& q,
                                                     const faceBoxTree_t* boxes, bool* grazes) {
  std::vector<rayHit_t> hits;
  const lineTest_t line(p, q);
  if (!line.valid) return hits;
  std::vector<uint32_t> near;
  if (boxes != nullptr && !boxes->facesNearLine(p, line.d, near)) boxes = nullptr;
  const size_t count = boxes != nullptr ? near.size() : faces_.size();
  auto faceAt = [&](size_t k) -> meshFace_t& { return faces_[boxes != nullptr ? near[k] : k]; };
  constexpr size_t kAhead = 8;
  for (size_t i = 0; i < count; ++i) {
    if (i + kAhead < count) {
      const meshFace_t& ahead = faceAt(i + kAhead);
      __builtin_prefetch(ahead.p0);
      __builtin_prefetch(ahead.p1);
      __builtin_prefetch(ahead.p2);
    }
    line.test(faceAt(i), hits, grazes);
  }
  std::stable_sort(hits.begin(), hits.end(), hitBefore);
  return hits;
}

void triangleMesh_t::castLinesNoting(std::vector<lineCast_t>& lines) {
  std::vector<lineTest_t> tests;
  // The first plane of every line, side by side: most faces lie wholly on one side of it, which
  // the corners read once tell for all the lines in one sweep.
  std::vector<double> firstPlanes;
  for (lineCast_t& line : lines) {
    line.hits.clear();
    line.examined.clear();
    line.grazes = false;
    tests.emplace_back(line.p, line.q);
    const plane3d_t& side = tests.back().side1;
    firstPlanes.insert(firstPlanes.end(), {side.a, side.b, side.c, side.d});
  }
  constexpr size_t kAhead = 8;
  for (size_t i = 0; i < faces_.size(); ++i) {
    if (i + kAhead < faces_.size()) {
      const meshFace_t& ahead = faces_[i + kAhead];
      __builtin_prefetch(ahead.p0);
      __builtin_prefetch(ahead.p1);
      __builtin_prefetch(ahead.p2);
    }
    meshFace_t& f = faces_[i];
    const vec3d_t v0 = *f.p0, v1 = *f.p1, v2 = *f.p2;
    for (size_t k = 0; k < lines.size(); ++k) {
      const double* plane = &firstPlanes[4 * k];
      const double e0 = plane[0] * v0.x + plane[1] * v0.y + plane[2] * v0.z + plane[3];
      const double e1 = plane[0] * v1.x + plane[1] * v1.y + plane[2] * v1.z + plane[3];
      const double e2 = plane[0] * v2.x + plane[1] * v2.y + plane[2] * v2.z + plane[3];
      if ((e0 > 0 && e1 > 0 && e2 > 0) || (e0 < 0 && e1 < 0 && e2 < 0)) continue;
      if (tests[k].valid && tests[k].test(f, lines[k].hits, &lines[k].grazes)) {
        lines[k].examined.push_back(static_cast<uint32_t>(i));
      }
    }
  }
  for (lineCast_t& line : lines) std::stable_sort(line.hits.begin(), line.hits.end(), hitBefore);
}
