#include "sectionCloser.h"

#include "monotoneFill.h"
#include "randomShuffle.h"
#include "repeatedPointSplit.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <utility>

namespace {

vec2d_t beginOf(const twoDsegm_t& s) { return s.body()->A(); }
vec2d_t endOf(const twoDsegm_t& s) { return s.body()->B(); }

bool isFinitePoint(const vec2d_t& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

bool pointLess(const vec2d_t& a, const vec2d_t& b) {
  return a.x < b.x || (a.x == b.x && a.y < b.y);
}

double squaredDistance(const vec2d_t& a, const vec2d_t& b) { return (a - b).lengthSquared(); }

void reverseChain(segmentChain_t& chain) {
  std::reverse(chain.begin(), chain.end());
  for (twoDsegm_t& s : chain) s.body()->reverse();
}

}  // namespace

void sectionCloser_t::endpointTree_t::insert(const endpointRecord& record) {
  node_t* added = nodes_.append(node_t{record, nullptr, nullptr});
  if (root_ == nullptr) {
    root_ = added;
    return;
  }
  node_t* node = root_;
  int axis = 0;
  while (true) {
    const double here = axis == 0 ? node->record.point.x : node->record.point.y;
    const double value = axis == 0 ? record.point.x : record.point.y;
    node_t*& child = here >= value ? node->left : node->right;
    if (child == nullptr) {
      child = added;
      return;
    }
    node = child;
    axis = 1 - axis;
  }
}

void sectionCloser_t::endpointTree_t::findWithin(const vec2d_t& query, const vec2d_t& lower,
                                                 const vec2d_t& upper, double squaredTolerance,
                                                 std::vector<endpointRecord>& result) const {
  if (root_ == nullptr) return;
  std::deque<std::pair<const node_t*, int>> queue{{root_, 0}};
  while (!queue.empty()) {
    const auto [node, axis] = queue.front();
    queue.pop_front();
    if (squaredDistance(node->record.point, query) < squaredTolerance) {
      result.push_back(node->record);
    }
    const double t = axis == 0 ? node->record.point.x : node->record.point.y;
    const double lo = axis == 0 ? lower.x : lower.y;
    const double hi = axis == 0 ? upper.x : upper.y;
    if (node->left != nullptr && t > lo) queue.emplace_back(node->left, 1 - axis);
    if (node->right != nullptr && t < hi) queue.emplace_back(node->right, 1 - axis);
  }
}

void sectionCloser_t::clear() {
  loops.clear();
  joins.clear();
  endpoints.clear();
  segments.clear();
}

void sectionCloser_t::run(const std::vector<twoDsegm_t>& input, bool split) {
  clear();
  if (input.empty()) return;
  indexEndpoints(input);
  chainSegments();
  joinOpenEnds();
  collectLoops(split);
}

void sectionCloser_t::indexEndpoints(const std::vector<twoDsegm_t>& input) {
  clear();
  // Records point at each other: the room is reserved once so that nothing moves.
  segments.reserve(input.size());
  endpoints.reserve(2 * input.size());
  for (const twoDsegm_t& s : input) {
    // An end beyond the doubles (a cut of a model at the edge of the range) cannot be joined to
    // anything, and would break the ordering of the ends.
    if (!isFinitePoint(beginOf(s)) || !isFinitePoint(endOf(s))) continue;
    segments.emplace_back();
    segmentRecord& record = segments.back();
    record.holder = s;
    endpoints.push_back({beginOf(s), &record, true, false, -1});
    endpoints.push_back({endOf(s), &record, false, false, -1});
  }
  // The shuffle keeps the tree of open ends balanced whatever order the segments came in.
  randomShuffle(endpoints);
  for (std::size_t i = 0; i < endpoints.size(); ++i) {
    endpointRecord& e = endpoints[i];
    e.index = static_cast<int32_t>(i);
    (e.isBegin ? e.segment->beginEndpoint : e.segment->endEndpoint) = &e;
  }
}

void sectionCloser_t::link(const endpointRecord& e, const endpointRecord& f) {
  // The joined end is found by position, so that a segment entered either way links correctly.
  segmentRecord* fs = f.segment;
  segmentRecord* es = e.segment;
  (fs->beginEndpoint->point.equals(f.point) ? fs->beginLink : fs->endLink) = es;
  (es->beginEndpoint->point.equals(e.point) ? es->beginLink : es->endLink) = fs;
}

void sectionCloser_t::joinExact(const endpointRecord& e, const endpointRecord& f) {
  endpoints[e.index].used = true;
  endpoints[f.index].used = true;
  link(e, f);
  joins.push_back({e, f});
}

void sectionCloser_t::joinNearest(const endpointRecord& q, const endpointRecord& p) {
  link(q, p);
  joins.push_back({q, p});
  endpoints[p.index].used = true;
}

void sectionCloser_t::chainSegments() {
  std::vector<endpointRecord> sorted = endpoints;
  std::sort(sorted.begin(), sorted.end(), [](const endpointRecord& l, const endpointRecord& r) {
    return pointLess(l.point, r.point);
  });
  std::size_t i = 0;
  while (i + 1 < sorted.size()) {
    const endpointRecord& e = sorted[i];
    const endpointRecord& f = sorted[i + 1];
    const bool same = std::fabs(e.point.x - f.point.x) <= exactTolerance &&
                      std::fabs(e.point.y - f.point.y) <= exactTolerance;
    if (same && e.segment != f.segment) {
      joinExact(e, f);
      i += 2;
    } else {
      i += 1;
    }
  }
}

void sectionCloser_t::joinOpenEnds() {
  endpointTree_t tree;
  for (const endpointRecord& e : endpoints) {
    if (!e.used) tree.insert(e);
  }
  const double squared = tolerance * tolerance;
  std::vector<endpointRecord> candidates;
  for (endpointRecord& q : endpoints) {
    if (q.used) continue;
    q.used = true;
    candidates.clear();
    tree.findWithin(q.point, q.point - vec2d_t{tolerance, tolerance},
                    q.point + vec2d_t{tolerance, tolerance}, squared, candidates);
    const endpointRecord* best = nullptr;
    double bestDistance = 0;
    for (const endpointRecord& c : candidates) {
      if (endpoints[c.index].used || c.segment == q.segment) continue;
      const double d = squaredDistance(c.point, q.point);
      if (best == nullptr || d < bestDistance) {
        best = &c;
        bestDistance = d;
      }
    }
    if (best != nullptr) {
      joinNearest(q, *best);
    } else {
      joins.push_back({q, q});
    }
  }
  for (const joinRecord& j : joins) {
    if (j.first.index == j.second.index) continue;
    const vec2d_t middle = (j.first.point + j.second.point) / 2;
    endpoints[j.first.index].point = middle;
    endpoints[j.second.index].point = middle;
  }
}

void sectionCloser_t::collectLoops(bool split) {
  buildChains();
  if (split) splitLoops();
}

void sectionCloser_t::buildChains() {
  std::size_t scan = 0;
  bool ringsOnly = false;
  while (true) {
    segmentRecord* start = nullptr;
    if (!ringsOnly) {
      for (; scan < segments.size(); ++scan) {
        segmentRecord& s = segments[scan];
        if (!s.visited && (s.beginLink == nullptr || s.endLink == nullptr)) {
          start = &s;
          break;
        }
      }
      if (start == nullptr) {
        ringsOnly = true;
        scan = 0;
      }
    }
    if (ringsOnly) {
      for (; scan < segments.size(); ++scan) {
        if (!segments[scan].visited) {
          start = &segments[scan];
          break;
        }
      }
      if (start == nullptr) break;
    }

    loops.emplace_back();
    segmentChain_t& chain = loops.back();
    bool leaveByBegin;
    if (start->beginLink != nullptr && !start->beginLink->visited) {
      leaveByBegin = true;
    } else {
      leaveByBegin = !(start->endLink != nullptr && !start->endLink->visited);
    }
    segmentRecord* current = start;
    while (current != nullptr && !current->visited) {
      twoDsegmBase_t* body = current->holder.body();
      // The joined ends' midpoints reach the segments here.
      if (!body->A().equals(current->beginEndpoint->point))
        body->setA(current->beginEndpoint->point);
      if (!body->B().equals(current->endEndpoint->point)) body->setB(current->endEndpoint->point);
      chain.push_back(std::move(current->holder));
      current->visited = true;
      const vec2d_t leftAt =
          leaveByBegin ? current->beginEndpoint->point : current->endEndpoint->point;
      segmentRecord* next = leaveByBegin ? current->beginLink : current->endLink;
      if (next == nullptr || next->visited) break;
      leaveByBegin = !leftAt.equals(next->beginEndpoint->point);
      current = next;
    }

    if (chain.size() > 1) {
      if (beginOf(chain[0]).equals(endOf(chain[1])) ||
          beginOf(chain[0]).equals(beginOf(chain[1]))) {
        chain[0].body()->reverse();
      }
      for (std::size_t i = 1; i < chain.size(); ++i) {
        if (!beginOf(chain[i]).equals(endOf(chain[i - 1]))) chain[i].body()->reverse();
      }
    }
    double s = 0;
    for (const twoDsegm_t& segment : chain) {
      const vec2d_t a = beginOf(segment);
      const vec2d_t b = endOf(segment);
      s += a.x * b.y - a.y * b.x;
    }
    if (!(s > 0)) reverseChain(chain);
  }
}

void sectionCloser_t::splitLoops() {
  loops = splitAtRepeatedPoints<twoDsegm_t, 2>(std::move(loops), [](const twoDsegm_t& s) {
    const vec2d_t p = beginOf(s);
    return std::array<double, 2>{p.x, p.y};
  });
}

bool sectionCloser_t::isClosed(const segmentChain_t& chain) {
  return !chain.empty() && endOf(chain.back()).equals(beginOf(chain.front()));
}

void repairLoop(const segmentChain_t& loop, segmentChain_t& polygon) {
  polygon = loop;
  const std::size_t n = polygon.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (!(loop[i].body()->length() < 0.01)) continue;
    const std::size_t next = (i + 1) % n;
    const std::size_t previous = (n + i - 1) % n;
    const vec2d_t d = endOf(polygon[i]) - beginOf(polygon[i]);
    const vec2d_t dNext = endOf(polygon[next]) - beginOf(polygon[next]);
    const vec2d_t dPrevious = endOf(polygon[previous]) - beginOf(polygon[previous]);
    const double along = dPrevious.x * dNext.x + dPrevious.y * dNext.y;
    const double against = d.x * dNext.x + d.y * dNext.y;
    if (along > 0 && against < 0) {
      // A tiny backward step between two forward ones becomes a tiny forward step.
      polygon[i].body()->reverse();
      polygon[previous] = twoDsegm_t::makeLine(beginOf(polygon[previous]), beginOf(polygon[i]));
      polygon[next] = twoDsegm_t::makeLine(endOf(polygon[i]), endOf(polygon[next]));
    }
  }
}

bool buildCapTriangles(const std::vector<segmentChain_t>& polygons,
                       std::vector<capTriangle_t>& triangles) {
  std::vector<fillPolygon_t> outlines;
  outlines.reserve(polygons.size());
  int id = 0;
  for (const segmentChain_t& polygon : polygons) {
    outlines.emplace_back();
    for (const twoDsegm_t& s : polygon) outlines.back().push_back({beginOf(s), id++});
  }
  if (!orientPolygonsByParity(outlines)) return true;
  std::vector<fillTriangle_t> filled;
  const monotoneResult_t result = triangulatePolygons(outlines, monotoneRules_t{false}, filled);
  if (result == monotoneResult_t::sweepFailed) return true;
  for (const fillTriangle_t& t : filled) {
    triangles.push_back({t.corners[0].point, t.corners[1].point, t.corners[2].point});
  }
  return result != monotoneResult_t::done;
}
