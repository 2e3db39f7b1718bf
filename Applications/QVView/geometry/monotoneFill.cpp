/*
 * Fills polygons, holes included, with triangles: a sweep from top to bottom finds diagonals, a
 * walk over the graph of sides and diagonals splits the area into y-monotone pieces, and a pass
 * with a stack cuts each piece into triangles. Sweep and stack pass share one corner order, so
 * equal heights are resolved alike in both. The sweep expects the filled region on the left of
 * each side. orientPolygonsByParity brings polygons into that form, but triangulatePolygons does
 * not call it, so polygons have to be oriented beforehand.
 */
#include "monotoneFill.h"

#include "vec3d.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace {

double crossZ(const vec2d_t& u, const vec2d_t& v) { return u.x * v.y - u.y * v.x; }

// Where the side's line meets the horizontal line y, both as normalised homogeneous lines.
double crossingX(const vec2d_t& a, const vec2d_t& b, double y) {
  const vec3d_t side = vec3d_t::lineThroughPoints2d(a, b);
  vec3d_t level{0, 1, -y};
  level.normalizeLine2d();
  vec3d_t meet;
  side.crossProduct(level, meet);
  return meet.x / meet.z;
}

// The sweep order: a lies below b when lower, or at the same height further right.
bool below(const vec2d_t& a, const vec2d_t& b) { return a.y < b.y || (a.y == b.y && a.x > b.x); }

enum class vertexKind { start, split, end, merge, regular };

// One corner of the planar graph with the sides and diagonals that leave it.
struct graphVertex_t {
  fillVertex_t vertex;
  std::vector<int> outgoing;
};

// The textbook plane sweep that finds the diagonals splitting polygons into y-monotone pieces.
class monotoneSweep_t {
 public:
  explicit monotoneSweep_t(const std::vector<fillPolygon_t>& polygons) : polygons_(polygons) {
    for (const fillPolygon_t& polygon : polygons) {
      // Numbers run on across polygons: for polygons of 4 and 3 corners firstNumber_ is {0, 4},
      // and corner 2 of the second polygon has number 6.
      firstNumber_.push_back(vertexCount_);
      vertexCount_ += static_cast<int>(polygon.size());
    }
  }

  int number(int polygon, int corner) const { return firstNumber_[polygon] + corner; }
  int vertexCount() const { return vertexCount_; }

  // Diagonals as pairs of vertex numbers; false when the sweep finds no helper or no edge.
  bool run(std::vector<std::array<int, 2>>& diagonals) {
    struct queued_t {
      int polygon;
      int corner;
    };
    std::vector<queued_t> order;
    for (int p = 0; p < static_cast<int>(polygons_.size()); ++p) {
      for (int c = 0; c < static_cast<int>(polygons_[p].size()); ++c) order.push_back({p, c});
    }
    kinds_.assign(static_cast<std::size_t>(vertexCount_), vertexKind::regular);
    for (const queued_t& q : order)
      kinds_[number(q.polygon, q.corner)] = classify(q.polygon, q.corner);
    // The arguments are swapped to sort from highest to lowest, left before right at equal height:
    // (1,5), (3,5), (0,2). The stable sort keeps coincident corners in input order.
    std::stable_sort(order.begin(), order.end(), [&](const queued_t& l, const queued_t& r) {
      return below(point(r.polygon, r.corner), point(l.polygon, l.corner));
    });
    active_.clear();
    for (const queued_t& q : order) {
      if (!handle(q.polygon, q.corner, diagonals)) return false;
    }
    return true;
  }

 private:
  // A side that the sweep line currently crosses and that has the region on its right. helper is
  // the number of the latest corner handled next to that region; a merge corner waits there for
  // its diagonal.
  struct activeEdge_t {
    int polygon;
    int side;  // the side from corner `side` to the next corner
    int helper;
  };

  const vec2d_t& point(int polygon, int corner) const { return polygons_[polygon][corner].point; }
  int nextCorner(int polygon, int corner) const {
    return (corner + 1) % static_cast<int>(polygons_[polygon].size());
  }
  int previousCorner(int polygon, int corner) const {
    const int n = static_cast<int>(polygons_[polygon].size());
    return (corner + n - 1) % n;
  }

  vertexKind classify(int polygon, int corner) const {
    const vec2d_t& v = point(polygon, corner);
    const vec2d_t& next = point(polygon, nextCorner(polygon, corner));
    const vec2d_t& prev = point(polygon, previousCorner(polygon, corner));
    // Negative means a convex corner, given the region on the left. For (0,0), (1,0), (0,1) at v =
    // (0,1) the vectors are (-1,0) and (0,1), the product is -1 and v is a start. A product of 0
    // counts as reflex.
    const bool convex = crossZ(next - prev, v - next) < 0;
    if (below(next, v) && below(prev, v)) return convex ? vertexKind::start : vertexKind::split;
    if (below(v, next) && below(v, prev)) return convex ? vertexKind::end : vertexKind::merge;
    return vertexKind::regular;
  }

  int findActive(int polygon, int side) const {
    for (std::size_t i = 0; i < active_.size(); ++i) {
      if (active_[i].polygon == polygon && active_[i].side == side) return static_cast<int>(i);
    }
    return -1;
  }

  // The active edge left of v; -1 when no non-horizontal edge is active.
  int edgeLeftOf(const vec2d_t& v) const {
    // Of the crossings at or left of v the one with the largest x wins: crossings at 1 and 4 with
    // v.x 5 give the side at 4. nearest is the fallback when no crossing lies left of v, for
    // example through rounding.
    int best = -1;
    double bestX = 0;
    int nearest = -1;
    double nearestGap = 0;
    for (std::size_t i = 0; i < active_.size(); ++i) {
      const vec2d_t& a = point(active_[i].polygon, active_[i].side);
      const vec2d_t& b = point(active_[i].polygon, nextCorner(active_[i].polygon, active_[i].side));
      if (a.y == b.y) continue;
      const double x = a.x + (v.y - a.y) * (b.x - a.x) / (b.y - a.y);
      if (x <= v.x && (best < 0 || x > bestX)) {
        best = static_cast<int>(i);
        bestX = x;
      }
      const double gap = std::fabs(x - v.x);
      if (nearest < 0 || gap < nearestGap) {
        nearest = static_cast<int>(i);
        nearestGap = gap;
      }
    }
    return best >= 0 ? best : nearest;
  }

  // Closes the side arriving at the vertex: a merge helper gets a diagonal, the side leaves.
  bool closePrevious(int polygon, int corner, int self,
                     std::vector<std::array<int, 2>>& diagonals) {
    // A side is registered under the corner it starts from, so the arriving one is found by the
    // previous corner. If it is not active, the whole sweep gives up.
    const int e = findActive(polygon, previousCorner(polygon, corner));
    if (e < 0) return false;
    if (kinds_[active_[e].helper] == vertexKind::merge)
      diagonals.push_back({self, active_[e].helper});
    // Erasing shifts the later entries, so an index from edgeLeftOf has to be looked up after this
    // call.
    active_.erase(active_.begin() + e);
    return true;
  }

  bool handle(int polygon, int corner, std::vector<std::array<int, 2>>& diagonals) {
    const int self = number(polygon, corner);
    const vec2d_t& v = point(polygon, corner);
    switch (kinds_[self]) {
      case vertexKind::start:
        active_.push_back({polygon, corner, self});
        return true;
      case vertexKind::end:
        return closePrevious(polygon, corner, self, diagonals);
      case vertexKind::split: {
        const int left = edgeLeftOf(v);
        if (left < 0) return false;
        // A split corner has region above it, so it is joined to the left side's helper whatever
        // kind that is. It then becomes the helper of both that side and the one it opens.
        diagonals.push_back({self, active_[left].helper});
        active_[left].helper = self;
        active_.push_back({polygon, corner, self});
        return true;
      }
      case vertexKind::merge: {
        if (!closePrevious(polygon, corner, self, diagonals)) return false;
        // A merge corner may be waiting at the side just closed and another at the side to the
        // left. This corner then becomes the left side's helper and waits for a lower corner
        // itself.
        const int left = edgeLeftOf(v);
        if (left < 0) return false;
        if (kinds_[active_[left].helper] == vertexKind::merge) {
          diagonals.push_back({self, active_[left].helper});
        }
        active_[left].helper = self;
        return true;
      }
      case vertexKind::regular:
        break;
    }
    // The region lies right of v when the boundary runs downwards through it.
    if (below(point(polygon, nextCorner(polygon, corner)), v)) {
      if (!closePrevious(polygon, corner, self, diagonals)) return false;
      active_.push_back({polygon, corner, self});
      return true;
    }
    // With the region on the left no side is opened or closed; the corner only resolves a waiting
    // merge and becomes the helper.
    const int left = edgeLeftOf(v);
    if (left < 0) return false;
    if (kinds_[active_[left].helper] == vertexKind::merge) {
      diagonals.push_back({self, active_[left].helper});
    }
    active_[left].helper = self;
    return true;
  }

  const std::vector<fillPolygon_t>& polygons_;
  std::vector<int> firstNumber_;
  int vertexCount_ = 0;
  std::vector<vertexKind> kinds_;
  std::vector<activeEdge_t> active_;
};

// Counter-clockwise angle in [0, 2π) from the direction `to` to the direction `back`.
double turnAngle(const vec2d_t& to, const vec2d_t& back) {
  double angle = std::atan2(crossZ(to, back), to.x * back.x + to.y * back.y);
  if (angle < 0) angle += 2 * std::numbers::pi;
  // A tiny negative angle plus 2π can round to exactly 2π, which would rank last instead of first,
  // so it becomes 0.
  if (angle >= 2 * std::numbers::pi) angle = 0;
  return angle;
}

// Traces the faces of the graph, keeping each face on the left: at a fork the walk takes the
// side met first turning clockwise from the way back.
void extractFaces(std::vector<graphVertex_t>& graph, std::vector<fillPolygon_t>& pieces) {
  // Each pass traces one face and uses up its sides. For a unit square numbered 0 to 3 with
  // diagonal 0-2, the walk from 0 gives 0, 1, 2 and the walk from 2 gives 2, 3, 0.
  for (int s = 0; s < static_cast<int>(graph.size()); ++s) {
    if (graph[s].outgoing.empty()) continue;
    fillPolygon_t piece;
    int v = s;
    int previous = -1;
    while (true) {
      std::vector<int>& out = graph[v].outgoing;
      std::size_t chosen = 0;
      if (out.size() > 1) {
        const vec2d_t& here = graph[v].vertex.point;
        const vec2d_t back = previous < 0 ? vec2d_t{} : graph[previous].vertex.point - here;
        bool found = false;
        double bestAngle = 0;
        double bestDistance = 0;
        for (std::size_t i = 0; i < out.size(); ++i) {
          if (out[i] == previous) continue;
          const vec2d_t to = graph[out[i]].vertex.point - here;
          const double angle = turnAngle(to, back);
          const double distance = to.lengthSquared();
          if (!found || angle < bestAngle || (angle == bestAngle && distance < bestDistance)) {
            found = true;
            chosen = i;
            bestAngle = angle;
            bestDistance = distance;
          }
        }
      }
      const int w = out[chosen];
      // Removing the direction just used makes the walk finite. A diagonal is listed in both
      // directions and so ends up in the pieces on both of its sides.
      out.erase(out.begin() + static_cast<std::ptrdiff_t>(chosen));
      piece.push_back(graph[v].vertex);
      previous = v;
      v = w;
      if (v == s || graph[v].outgoing.empty()) break;
    }
    pieces.push_back(std::move(piece));
  }
}

}  // namespace

// The sweep orders corners by their coordinates: a corner that is not a number has no place.
static bool allCornersFinite(const std::vector<fillPolygon_t>& polygons) {
  for (const fillPolygon_t& polygon : polygons) {
    for (const fillVertex_t& corner : polygon) {
      if (!std::isfinite(corner.point.x) || !std::isfinite(corner.point.y)) return false;
    }
  }
  return true;
}

int countCrossingsLeft(const vec2d_t& a, const vec2d_t& b, double y,
                       const std::vector<std::array<vec2d_t, 2>>& spans) {
  std::vector<double> xs;
  for (const auto& span : spans) {
    const double ymin = std::fmin(span[0].y, span[1].y);
    const double ymax = std::fmax(span[0].y, span[1].y);
    // The interval is half open: at y 2 a side from 0 to 2 is left out and one from 2 to 4 counts,
    // so a boundary passing through a corner on the line counts once. Horizontal sides never
    // qualify.
    if (ymin <= y && y < ymax) xs.push_back(crossingX(span[0], span[1], y));
  }
  // Every crossing counts, also repeated ones: two boundaries that touch where the line passes
  // (a figure eight's waist) are two crossings, and dropping one would flip the parity.
  // Crossings of sides near the ends of the double range can overflow to NaN; they sort last,
  // so the order stays a strict weak one.
  const auto before = [](double l, double r) { return std::isnan(r) ? !std::isnan(l) : l < r; };
  std::sort(xs.begin(), xs.end(), before);
  const double reference = crossingX(a, b, y);
  // Counts crossings strictly left of the reference: {1, 4, 4, 7} with reference 4 gives 1. The
  // side a-b, when it is among the spans, yields the same x and does not count itself.
  return static_cast<int>(std::lower_bound(xs.begin(), xs.end(), reference, before) - xs.begin());
}

void reversePolygon(fillPolygon_t& polygon) {
  // Corner 0 keeps its place: 0, 1, 2, 3 becomes 0, 3, 2, 1.
  if (polygon.size() > 1) std::reverse(polygon.begin() + 1, polygon.end());
}

bool orientPolygonsByParity(std::vector<fillPolygon_t>& polygons) {
  if (!allCornersFinite(polygons)) return false;
  std::vector<std::array<vec2d_t, 2>> spans;
  for (const fillPolygon_t& polygon : polygons) {
    for (std::size_t i = 0; i < polygon.size(); ++i) {
      spans.push_back({polygon[i].point, polygon[(i + 1) % polygon.size()].point});
    }
  }
  for (fillPolygon_t& polygon : polygons) {
    if (polygon.empty()) continue;
    const std::size_t n = polygon.size();
    std::size_t steepest = 0;
    double rise = -1;
    for (std::size_t i = 0; i < n; ++i) {
      const double r = std::fabs(polygon[i].point.y - polygon[(i + 1) % n].point.y);
      if (r >= rise) {
        rise = r;
        steepest = i;
      }
    }
    const vec2d_t a = polygon[steepest].point;
    const vec2d_t b = polygon[(steepest + 1) % n].point;
    // All corners share one height, so there is no side to measure. Polygons handled earlier may
    // already be reversed when this returns.
    if (a.y == b.y) return false;
    const int crossings = countCrossingsLeft(a, b, (a.y + b.y) / 2, spans);
    // An even count means the region begins right of the side, which must then run down; after an
    // odd count it must run up. The left side of a lone outline has count 0: if it runs up, false
    // equals false and the polygon is reversed.
    if ((a.y > b.y) == (crossings % 2 == 1)) reversePolygon(polygon);
  }
  return true;
}

bool splitIntoMonotonePieces(const std::vector<fillPolygon_t>& polygons,
                             std::vector<fillPolygon_t>& pieces) {
  if (!allCornersFinite(polygons)) return false;
  monotoneSweep_t sweep(polygons);
  std::vector<graphVertex_t> graph(static_cast<std::size_t>(sweep.vertexCount()));
  for (int p = 0; p < static_cast<int>(polygons.size()); ++p) {
    const int n = static_cast<int>(polygons[p].size());
    for (int c = 0; c < n; ++c) {
      graph[sweep.number(p, c)].vertex = polygons[p][c];
      graph[sweep.number(p, c)].outgoing.push_back(sweep.number(p, (c + 1) % n));
    }
  }
  std::vector<std::array<int, 2>> diagonals;
  if (!sweep.run(diagonals)) return false;
  for (const auto& d : diagonals) {
    graph[d[0]].outgoing.push_back(d[1]);
    graph[d[1]].outgoing.push_back(d[0]);
  }
  extractFaces(graph, pieces);
  return true;
}

bool triangulateMonotone(const fillPolygon_t& piece, const monotoneRules_t& rules,
                         std::vector<fillTriangle_t>& triangles) {
  const std::size_t n = piece.size();
  if (n < 3) return false;
  std::size_t lowest = 0;
  std::size_t highest = 0;
  for (std::size_t i = 1; i < n; ++i) {
    if (below(piece[i].point, piece[lowest].point)) lowest = i;
    if (below(piece[highest].point, piece[i].point)) highest = i;
  }
  // The second chain runs from the lowest corner forwards up to the highest.
  std::vector<bool> secondChain(n, false);
  // With the region on the left this marks the right-hand chain, including the lowest corner but
  // not the highest.
  for (std::size_t i = lowest; i != highest; i = (i + 1) % n) secondChain[i] = true;

  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t l, std::size_t r) {
    return below(piece[r].point, piece[l].point);
  });

  auto emit = [&](std::size_t a, std::size_t b, std::size_t c) {
    triangles.push_back({{piece[a], piece[b], piece[c]}});
  };
  // Holds corners met but not yet cut off. A unit square numbered counter-clockwise from (0,0) has
  // the order 3, 2, 0, 1: corner 0 gives triangle 0, 3, 2 and the last corner gives 1, 2, 0. A
  // piece of n corners yields n - 2 triangles.
  std::vector<std::size_t> stack{order[0], order[1]};
  for (std::size_t j = 2; j + 1 < n; ++j) {
    const std::size_t v = order[j];
    if (secondChain[v] != secondChain[stack.back()]) {
      // From the opposite chain v sees the whole stack, so each neighbouring pair on it forms a
      // triangle. Only the old top and v are needed further.
      for (std::size_t k = 0; k + 1 < stack.size(); ++k) emit(v, stack[k], stack[k + 1]);
      const std::size_t top = stack.back();
      stack = {top, v};
      continue;
    }
    while (stack.size() >= 2) {
      const vec2d_t& top = piece[stack.back()].point;
      const vec2d_t& second = piece[stack[stack.size() - 2]].point;
      const double turn = crossZ(top - second, piece[v].point - top);
      // Going down, a convex corner turns right on the second chain and left on the first, hence
      // the opposite signs. Cutting off a straight corner gives a triangle without area; only the
      // first chain may do so, if the rules allow it.
      const bool convex = secondChain[v]
                              ? turn < 0
                              : (turn > 0 || (turn == 0 && rules.straightCornerConvexOnFirstChain));
      if (!convex) break;
      emit(v, stack.back(), stack[stack.size() - 2]);
      stack.pop_back();
    }
    stack.push_back(v);
  }
  const std::size_t last = order[n - 1];
  for (std::size_t k = 0; k + 1 < stack.size(); ++k) emit(last, stack[k], stack[k + 1]);
  return true;
}

monotoneResult_t triangulatePolygons(const std::vector<fillPolygon_t>& polygons,
                                     const monotoneRules_t& rules,
                                     std::vector<fillTriangle_t>& triangles) {
  std::vector<fillPolygon_t> pieces;
  // A failed sweep adds no triangles, while a piece with fewer than three corners ends the run
  // with the triangles of earlier pieces already added.
  if (!splitIntoMonotonePieces(polygons, pieces)) return monotoneResult_t::sweepFailed;
  for (const fillPolygon_t& piece : pieces) {
    if (!triangulateMonotone(piece, rules, triangles)) return monotoneResult_t::pieceTooSmall;
  }
  return monotoneResult_t::done;
}
