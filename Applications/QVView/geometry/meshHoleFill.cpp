#include "holeCloser.h"
#include "matrix4d.h"
#include "monotoneFill.h"
#include "triangleMesh.h"

#include <algorithm>
#include <malloc.h>
#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace {

constexpr double kRunReach = 0.2;

// Hole outlines are sliced into runs that stay this near one corner's plane.
bool nearPlane(const plane3d_t& plane, const vec3d_t* p) {
  return std::fabs(plane.distance(*p)) <= kRunReach;
}

// The plane of the corner at loop[s].a, or false when its two sides are collinear (no normal).
bool cornerPlane(const std::vector<meshEdge_t>& loop, std::size_t s, plane3d_t& plane) {
  const std::size_t n = loop.size();
  const vec3d_t& p = *loop[(s + n - 1) % n].a;
  const vec3d_t& q = *loop[s].a;
  const vec3d_t& r = *loop[(s + 1) % n].a;
  vec3d_t normal;
  (q - p).crossProduct(r - p, normal);
  const double scale = std::sqrt((q - p).lengthSquared() * (r - p).lengthSquared());
  if (!(std::sqrt(normal.lengthSquared()) > 1e-12 * scale)) return false;
  plane = plane3d_t::throughPoints(p, q, r);
  return true;
}

// The corners of a loop in order: each edge's start, and its end too where the next edge starts
// elsewhere: ends joined across a gap are two vertices, so the gap is bridged.
std::vector<const vec3d_t*> loopCorners(const std::vector<meshEdge_t>& loop) {
  std::vector<const vec3d_t*> corners;
  for (std::size_t i = 0; i < loop.size(); ++i) {
    corners.push_back(loop[i].a);
    const vec3d_t* following = i + 1 == loop.size() ? loop.front().a : loop[i + 1].a;
    if (loop[i].b != following) corners.push_back(loop[i].b);
  }
  return corners;
}

// Projects the run onto the corner plane's image in the xy plane and triangulates it; false (and
// no face) when any step fails.
bool triangulateRun(const std::vector<meshEdge_t>& run, const plane3d_t& plane,
                    std::vector<meshFace_t>& out) {
  const vec3d_t n{plane.a, plane.b, plane.c};
  matrix4d_t rotation;
  if (n.x != 0 || n.y != 0) {
    // The turn about n × z by the angle between n and z takes n onto +z.
    vec3d_t axis{n.y, -n.x, 0};
    axis.normalize();
    rotation = transform3d_t::rotation(axis * std::acos(std::clamp(n.z, -1.0, 1.0))).matrix();
  }
  const std::vector<const vec3d_t*> vertices = loopCorners(run);
  fillPolygon_t polygon;
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    const vec3d_t onPlane = *vertices[i] - n * n.dot(*vertices[i]);
    const vec3d_t image = rotation.transformPoint(onPlane);
    polygon.push_back({{image.x, image.y}, static_cast<int>(i)});
  }
  std::vector<fillPolygon_t> polygons{std::move(polygon)};
  if (!orientPolygonsByParity(polygons)) return false;
  std::vector<fillTriangle_t> triangles;
  // Hole outlines often run straight through vertices; such a corner on the first chain is cut
  // off at once, as a face without area that still pairs the outline's edges.
  if (triangulatePolygons(polygons, monotoneRules_t{true}, triangles) != monotoneResult_t::done) {
    return false;
  }
  for (const fillTriangle_t& t : triangles) {
    out.emplace_back(vertices[t.corners[0].id], vertices[t.corners[1].id],
                     vertices[t.corners[2].id], false);
  }
  return true;
}

// The loop's best-fit plane through the origin, by Newell's normal; false when the loop
// encloses no area in any direction.
bool newellPlane(const std::vector<meshEdge_t>& loop, plane3d_t& plane) {
  vec3d_t n;
  for (const meshEdge_t& e : loop) {
    const vec3d_t& p = *e.a;
    const vec3d_t& q = *e.b;
    n = n +
        vec3d_t{(p.y - q.y) * (p.z + q.z), (p.z - q.z) * (p.x + q.x), (p.x - q.x) * (p.y + q.y)};
  }
  n.normalize();
  if (!(n.lengthSquared() > 0)) return false;
  plane = {n.x, n.y, n.z, 0};
  return true;
}

// Loops of more corners than this are not filled in space: the search takes the cube of the
// corners in time and their square in room.
constexpr std::size_t kSpaceFillCorners = 500;

// Fills the loop with the triangles of least total area that span its corners, found over the
// corner polygon itself, with no plane to project on: a loop that folds or pinches on every plane
// (a slit between two rows of corners nearly on top of each other) has no simple outline there,
// and whether rounding let a projection through hung on which way the loop ran and on the exact
// coordinates that welding kept. Ties go to the lower corner, counted from the loop's start.
bool fillInSpace(const std::vector<meshEdge_t>& loop, std::vector<meshFace_t>& out) {
  const std::vector<const vec3d_t*> corners = loopCorners(loop);
  const std::size_t n = corners.size();
  if (n < 3 || n > kSpaceFillCorners) return false;
  // cost[i n + j]: the least area spanning corners i to j, with `apex` the corner that the
  // side i-j takes as its triangle's third.
  std::vector<double> cost(n * n, 0.0);
  std::vector<uint32_t> apex(n * n, 0);
  auto area = [&](std::size_t i, std::size_t k, std::size_t j) {
    vec3d_t c;
    (*corners[k] - *corners[i]).crossProduct(*corners[j] - *corners[i], c);
    return std::sqrt(c.lengthSquared());
  };
  for (std::size_t span = 2; span < n; ++span) {
    for (std::size_t i = 0; i + span < n; ++i) {
      const std::size_t j = i + span;
      double best = 0;
      std::size_t bestApex = 0;
      for (std::size_t k = i + 1; k < j; ++k) {
        const double total = cost[i * n + k] + cost[k * n + j] + area(i, k, j);
        if (bestApex == 0 || total < best) {
          best = total;
          bestApex = k;
        }
      }
      if (!std::isfinite(best)) return false;
      cost[i * n + j] = best;
      apex[i * n + j] = static_cast<uint32_t>(bestApex);
    }
  }
  // Corners all on one line enclose nothing to fill.
  if (!(cost[n - 1] > 0)) return false;
  std::vector<std::pair<std::size_t, std::size_t>> sides{{0, n - 1}};
  while (!sides.empty()) {
    const auto [i, j] = sides.back();
    sides.pop_back();
    if (j - i < 2) continue;
    const std::size_t k = apex[i * n + j];
    out.emplace_back(corners[i], corners[k], corners[j], false);
    sides.push_back({i, k});
    sides.push_back({k, j});
  }
  return true;
}

// A triangle whose corners are far from collinear: its corner plane is sound, so filling it
// as a hole loop gives exactly its reversed twin.
bool wellShaped(const meshFace_t& f) {
  vec3d_t normal;
  (*f.p1 - *f.p0).crossProduct(*f.p2 - *f.p0, normal);
  const double longest = std::max({(*f.p1 - *f.p0).lengthSquared(),
                                   (*f.p2 - *f.p1).lengthSquared(),
                                   (*f.p0 - *f.p2).lengthSquared()});
  return std::sqrt(normal.lengthSquared()) > 1e-6 * longest;
}

// Fills the loop run by run near the planes of its corners, what is left of a run that folds
// on its best-fit plane; appends the faces to out, false when a step failed.
bool fillByCornerRuns(const std::vector<meshEdge_t>& hole, std::vector<meshFace_t>& out) {
  std::vector<meshEdge_t> loop = hole;
  if (loop.size() < 3) return false;
  // A loop that folds over itself on the plane of the corners where filling starts may still be
  // simple on its own best-fit plane: what is left of it is filled there as a whole.
  auto fillOnBestPlane = [&]() {
    plane3d_t plane;
    std::vector<meshFace_t> faces;
    if (!newellPlane(loop, plane) || !triangulateRun(loop, plane, faces)) return false;
    out.insert(out.end(), faces.begin(), faces.end());
    return true;
  };
  auto at = [&](long i) -> meshEdge_t& {
    const long n = static_cast<long>(loop.size());
    return loop[static_cast<std::size_t>(((i % n) + n) % n)];
  };

  std::size_t longest = 0;
  double longestLength = -1;
  for (std::size_t i = 0; i < loop.size(); ++i) {
    const double length = (*loop[i].b - *loop[i].a).lengthSquared();
    if (length > longestLength) {
      longest = i;
      longestLength = length;
    }
  }
  long s = static_cast<long>(longest);
  if (const meshFace_t* f = loop[longest].face; f != nullptr) {
    // The face's plane, through the edge as the loop runs it and the face's third corner: how
    // the face happens to be wound before the hole is closed does not turn the plane round.
    const vec3d_t* a = loop[longest].a;
    const vec3d_t* b = loop[longest].b;
    const vec3d_t* third =
        f->p0 != a && f->p0 != b ? f->p0 : (f->p1 != a && f->p1 != b ? f->p1 : f->p2);
    const plane3d_t facePlane = plane3d_t::throughPoints(*a, *b, *third);
    if (facePlane.distance(*at(s + 1).b) > facePlane.distance(*at(s - 1).a)) s += 1;
  }

  while (loop.size() >= 3) {
    const long n = static_cast<long>(loop.size());
    s = ((s % n) + n) % n;
    // A corner whose sides run straight has no plane; the next corner that has one starts.
    plane3d_t plane;
    long tries = 0;
    while (!cornerPlane(loop, static_cast<std::size_t>(s), plane)) {
      if (++tries == n) return fillOnBestPlane();
      s = (s + 1) % n;
    }

    long count = 0;
    long end = s;
    while (count < n && nearPlane(plane, at(end).b)) {
      ++end;
      ++count;
    }
    long first = s;
    while (count < n && nearPlane(plane, at(first - 1).a)) {
      --first;
      ++count;
    }
    const bool whole = count == n;
    if (whole) first = s;
    std::vector<meshEdge_t> run;
    for (long i = first; i < first + count; ++i) run.push_back(at(i));
    if (!whole) {
      // The chord that closes the run's polygon also closes the loop that remains.
      run.push_back({at(end - 1).b, at(first).a, nullptr});
    }

    std::vector<meshFace_t> faces;
    if (!triangulateRun(run, plane, faces)) return fillOnBestPlane();
    out.insert(out.end(), faces.begin(), faces.end());
    if (whole) return true;

    std::vector<meshEdge_t> rest;
    for (long i = end; i < first + n; ++i) rest.push_back(at(i));
    rest.push_back({rest.back().b, rest.front().a, nullptr});
    const bool chordStarts = std::fabs(plane.distance(*rest.front().b)) >
                             std::fabs(plane.distance(*rest[rest.size() - 2].a));
    s = chordStarts ? static_cast<long>(rest.size()) - 1 : 0;
    loop = std::move(rest);
  }
  return true;
}

// Whether the faces close the loop: each side of its outline (its edges and the bridges across
// gaps between them) belongs to exactly one face, every other face edge to exactly two.
bool closesLoop(const std::vector<meshEdge_t>& loop, const std::vector<meshFace_t>& faces) {
  using side_t = std::pair<const vec3d_t*, const vec3d_t*>;
  const std::less<const vec3d_t*> before;
  auto sideOf = [&](const vec3d_t* a, const vec3d_t* b) {
    return before(a, b) ? side_t{a, b} : side_t{b, a};
  };
  std::vector<side_t> outline;
  for (std::size_t i = 0; i < loop.size(); ++i) {
    outline.push_back(sideOf(loop[i].a, loop[i].b));
    const vec3d_t* following = loop[(i + 1) % loop.size()].a;
    if (loop[i].b != following) outline.push_back(sideOf(loop[i].b, following));
  }
  std::vector<side_t> sides;
  for (const meshFace_t& f : faces) {
    sides.push_back(sideOf(f.p0, f.p1));
    sides.push_back(sideOf(f.p1, f.p2));
    sides.push_back(sideOf(f.p2, f.p0));
  }
  std::sort(outline.begin(), outline.end());
  std::sort(sides.begin(), sides.end());
  for (std::size_t i = 0; i < sides.size();) {
    std::size_t j = i + 1;
    while (j < sides.size() && sides[j] == sides[i]) ++j;
    const bool onOutline = std::binary_search(outline.begin(), outline.end(), sides[i]);
    if (j - i != (onOutline ? 1u : 2u)) return false;
    i = j;
  }
  // Every side of the outline was met: none left uncovered.
  return std::all_of(outline.begin(), outline.end(), [&](const side_t& e) {
    return std::binary_search(sides.begin(), sides.end(), e);
  });
}

// The loop from its lexicographically least corner on (of two edges from there, the one to the
// lesser end).
std::vector<meshEdge_t> rotatedToLeastCorner(const std::vector<meshEdge_t>& loop) {
  std::size_t first = 0;
  for (std::size_t i = 1; i < loop.size(); ++i) {
    const vec3d_t& a = *loop[i].a;
    const vec3d_t& least = *loop[first].a;
    if (vec3d_t::lexLess(a, least) ||
        (!vec3d_t::lexLess(least, a) && vec3d_t::lexLess(*loop[i].b, *loop[first].b))) {
      first = i;
    }
  }
  std::vector<meshEdge_t> turned(loop.begin() + static_cast<std::ptrdiff_t>(first), loop.end());
  turned.insert(turned.end(), loop.begin(), loop.begin() + static_cast<std::ptrdiff_t>(first));
  return turned;
}

// The loop from its least corner on, run the way that turns counter-clockwise there, seen from
// +z (else from +y, else from +x, where the turn has no side): the filler breaks its ties by
// position in the loop, which then depends neither on where the walk began nor on the sign of
// a sum of areas that rounding decides for a loop seen almost edge-on. The turn's sign is
// exact under reversal: the two sides exchange, and its value only changes sign.
std::vector<meshEdge_t> fromLeastCorner(const std::vector<meshEdge_t>& loop) {
  std::vector<meshEdge_t> turned = rotatedToLeastCorner(loop);
  if (turned.size() < 3) return turned;
  const vec3d_t& corner = *turned.front().a;
  const vec3d_t& next = *turned.front().b;
  const vec3d_t& previous = *turned.back().a;
  auto turn = [&](double vec3d_t::*u, double vec3d_t::*v) {
    return (next.*u - corner.*u) * (previous.*v - corner.*v) -
           (next.*v - corner.*v) * (previous.*u - corner.*u);
  };
  double side = turn(&vec3d_t::x, &vec3d_t::y);
  if (side == 0) side = turn(&vec3d_t::z, &vec3d_t::x);
  if (side == 0) side = turn(&vec3d_t::y, &vec3d_t::z);
  if (!(side < 0)) return turned;
  std::vector<meshEdge_t> reversed;
  for (auto e = turned.rbegin(); e != turned.rend(); ++e) reversed.push_back({e->b, e->a, e->face});
  return rotatedToLeastCorner(reversed);
}

}  // namespace

bool triangleMesh_t::fillHole(const std::vector<meshEdge_t>& hole) {
  if (hole.size() < 3) return false;
  // A fill that leaves sides of the outline open, or covers one twice, is not kept: the loop
  // is filled as a whole on its best-fit plane instead, or left for the caller to report.
  std::vector<meshFace_t> faces;
  if (!fillByCornerRuns(hole, faces) || !closesLoop(hole, faces)) {
    faces.clear();
    plane3d_t plane;
    if (!newellPlane(hole, plane) || !triangulateRun(hole, plane, faces) ||
        !closesLoop(hole, faces)) {
      faces.clear();
      if (!fillInSpace(hole, faces) || !closesLoop(hole, faces)) return false;
    }
  }
  newFaces_.insert(newFaces_.end(), faces.begin(), faces.end());
  return true;
}

void triangleMesh_t::twinFaces(const largeVector_t<uint8_t>& twinned, size_t count) {
  if (count == 0) return;
  const size_t n = faces_.size();
  std::erase_if(borderEdges_, [&](uint32_t record) { return twinned[record >> 2] != 0; });
  // The records of the twinned faces give their room back before the faces grow.
  borderEdges_.shrink_to_fit();
  // Room too for the fills of the loops left, which take about a face per border edge.
  if (faces_.capacity() < n + count) moveFaces(n + count + borderEdges_.size());
  for (size_t i = 0; i < n; ++i) {
    if (!twinned[i]) continue;
    meshFace_t& f = faces_[i];
    faces_.emplace_back(f.p0, f.p2, f.p1, false);
    meshFace_t& twin = faces_.back();
    // Linked once, by the edge that comes first in the edge order, as their shared records
    // would pair first; the twin joins its face's shell, which was walked already.
    meshEdge_t first{f.p0, f.p1, &f};
    for (const meshEdge_t e : {meshEdge_t{f.p1, f.p2, &f}, meshEdge_t{f.p2, f.p0, &f}}) {
      if (edgeKeyLess(e, first)) first = e;
    }
    f.addNeighbour(&twin, first);
    twin.addNeighbour(&f, first);
    twin.setMark();
  }
}

holeReport_t triangleMesh_t::closeHoles() {
  holeReport_ = {};
  if (borderEdges_.empty()) {
    dropVertexRanks();
    return holeReport_;
  }
  // A loose triangle is a hole loop of its own, whose fill is its reversed twin: a soup of
  // them needs no loop matching, and the twins need no rebuild. Where two vertices may share
  // coordinates, the matching could join such a triangle to another loop, and every loop goes
  // through it.
  if (vertices_.coordinatesUnique()) {
    largeVector_t<uint8_t> twinned = looseFaces();
    size_t count = 0;
    for (size_t i = 0; i < faces_.size(); ++i) {
      if (twinned[i] && !wellShaped(faces_[i])) twinned[i] = 0;
      count += twinned[i];
    }
    // The rebuild that the loops left may need ranks its vertices again; the room goes to the
    // twins, as does the room the work arrays of the steps before left free on the heap.
    if (count != 0) {
      dropVertexRanks();
      malloc_trim(0);
    }
    twinFaces(twinned, count);
    holeReport_.filled = count;
  }
  if (borderEdges_.empty()) return holeReport_;
  holeCloser_t closer;
  const borderEdgeList_t border = borderEdges();
  closer.run(std::vector<meshEdge_t>(border.begin(), border.end()));
  for (std::size_t i = 0; i < closer.loops.size(); ++i) {
    if (!closer.isClosed(i)) {
      ++holeReport_.open;
    } else if (fillHole(fromLeastCorner(closer.loops[i]))) {
      ++holeReport_.filled;
    } else {
      ++holeReport_.notFilled;
    }
  }
  if (hasPendingEdits()) {
    // The few loops left after the loose triangles need not rebuild the whole topology.
    if (!linkAdditionsInPlace()) applyFaceEdits();
  } else if (holeReport_.filled != 0) {
    // Open shells are oriented by lines that may cross the new twins, as after a rebuild.
    orientShells();
  }
  dropVertexRanks();
  return holeReport_;
}
