/*
 * Turns loose 2D segments into chains in four steps whose order matters: index the ends, join ends
 * that coincide, join the remaining open ends to near ones, then walk the links to collect chains.
 * Segment and end records point at each other inside two vectors, so neither may be resized or
 * reordered once indexed. Joining changes only the records; the walk writes the joined points into
 * the segments and moves them out into the loops, so a second pass has to start from indexing
 * again. Separate functions mend tiny backward steps in a loop and fill outlines with triangles.
 */
#include "sectionCloser.h"

#include "monotoneFill.h"
#include "pointTree.h"
#include "radixSort.h"
#include "randomShuffle.h"
#include "repeatedPointSplit.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

namespace {

vec2d_t beginOf(const twoDsegm_t& s) { return s.body()->A(); }
vec2d_t endOf(const twoDsegm_t& s) { return s.body()->B(); }

bool isFinitePoint(const vec2d_t& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

bool pointLess(const vec2d_t& a, const vec2d_t& b) {
  return a.x < b.x || (a.x == b.x && a.y < b.y);
}

double squaredDistance(const vec2d_t& a, const vec2d_t& b) { return (a - b).lengthSquared(); }

// Both the order and each segment must be flipped; doing only one would leave the chain no longer
// head to tail.
void reverseChain(segmentChain_t& chain) {
  std::reverse(chain.begin(), chain.end());
  for (twoDsegm_t& s : chain) s.body()->reverse();
}

}  // namespace

// The sorting buffers are left alone, because chainSegments resizes and refills them before
// reading them.
void sectionCloser_t::clear() {
  loops_.clear();
  joins_.clear();
  endpoints_.clear();
  segments_.clear();
}

void sectionCloser_t::run(const std::vector<twoDsegm_t>& input, bool split) {
  clear();
  if (input.empty()) return;
  indexEndpoints(input);
  chainSegments();
  joinOpenEnds();
  collectLoops(split);
}

void sectionCloser_t::run(std::vector<twoDsegm_t>&& input, bool split) {
  clear();
  if (input.empty()) return;
  indexEndpoints(std::move(input));
  chainSegments();
  joinOpenEnds();
  collectLoops(split);
}

void sectionCloser_t::indexEndpoints(const std::vector<twoDsegm_t>& input) { indexSegments(input); }

void sectionCloser_t::indexEndpoints(std::vector<twoDsegm_t>&& input) {
  indexSegments(input);
  // Drops the moved-from segments along with those skipped for a non-finite end, so the caller's
  // vector ends up empty.
  input.clear();
}

// Input is a const vector (the segments are cloned) or a vector whose segments are moved.
template <typename Segments>
void sectionCloser_t::indexSegments(Segments&& input) {
  clear();
  // Records point at each other: the room is reserved once so that nothing moves.
  segments_.reserve(input.size());
  endpoints_.reserve(2 * input.size());
  // Closed outlines join every end but once.
  joins_.reserve(input.size());
  for (auto& s : input) {
    // An end beyond the doubles (a cut of a model at the edge of the range) cannot be joined to
    // anything, and would break the ordering of the ends.
    const vec2d_t begin = beginOf(s), end = endOf(s);
    if (!isFinitePoint(begin) || !isFinitePoint(end)) continue;
    segments_.emplace_back();
    segmentRecord& record = segments_.back();
    // A named rvalue reference is an lvalue, so both overloads arrive here as references and only
    // constness tells cloning from moving.
    if constexpr (std::is_const_v<std::remove_reference_t<Segments>>)
      record.holder = s;
    else
      record.holder = std::move(s);
    endpoints_.push_back({begin, &record, true, false, -1});
    endpoints_.push_back({end, &record, false, false, -1});
  }
  // The shuffle keeps the tree of open ends balanced whatever order the segments_ came in.
  randomShuffle(endpoints_);
  // Positions and back pointers can be set only after the shuffle, which moves the records around.
  // Later steps sort separate keys, so an index stays valid for the rest of the run.
  for (std::size_t i = 0; i < endpoints_.size(); ++i) {
    endpointRecord& e = endpoints_[i];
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

// The arguments are copies, so the used flags are set through the index on the stored records.
void sectionCloser_t::joinExact(const endpointRecord& e, const endpointRecord& f) {
  endpoints_[e.index].used = true;
  endpoints_[f.index].used = true;
  link(e, f);
  joins_.push_back({e, f});
}

// Marks only p; joinOpenEnds has already marked q before searching for its partner.
void sectionCloser_t::joinNearest(const endpointRecord& q, const endpointRecord& p) {
  link(q, p);
  joins_.push_back({q, p});
  endpoints_[p.index].used = true;
}

// Sorts the ends by x, then y, and pairs neighbours in one pass. Ends that find no partner here
// stay unused and go on to joinOpenEnds.
void sectionCloser_t::chainSegments() {
  // The ends in point order. Only the order of ends at one point can differ between sorts.
  // It cannot change what is joined when two ends share a point and no end next to them
  // lies within the exact tolerance: those two are joined to each other or to none, listed
  // in either order. Then the radix order is used, else that of std::sort, as before.
  std::vector<endKey_t>& sorted = sortedEnds_;
  sorted.resize(endpoints_.size());
  const auto fillKeys = [&] {
    for (std::size_t k = 0; k < endpoints_.size(); ++k)
      sorted[k] = {orderedBits(endpoints_[k].point.x), orderedBits(endpoints_[k].point.y),
                   static_cast<int32_t>(k)};
  };
  fillKeys();
  if (sorted.empty()) return;
  // The less significant key goes first: the stable pass over x then keeps the y order among ends
  // with equal x.
  radixSortStable(sorted, [](const endKey_t& k) { return k.y; }, sortSpare_);
  radixSortStable(sorted, [](const endKey_t& k) { return k.x; }, sortSpare_);
  const auto near = [this](const endKey_t& a, const endKey_t& b) {
    return std::fabs(fromOrderedBits(a.x) - fromOrderedBits(b.x)) <= exactTolerance &&
           std::fabs(fromOrderedBits(a.y) - fromOrderedBits(b.y)) <= exactTolerance;
  };
  bool orderMatters = false;
  for (std::size_t k = 0; k + 1 < sorted.size() && !orderMatters; ++k) {
    const endKey_t& a = sorted[k];
    const endKey_t& b = sorted[k + 1];
    if (a.x != b.x || a.y != b.y) continue;
    // A third end at the point is near too.
    orderMatters = (k > 0 && near(sorted[k - 1], a)) || (k + 2 < sorted.size() && near(a, sorted[k + 2]));
  }
  if (orderMatters) {
    // The order std::sort gives to equal ends depends on the order it starts from, so the keys go
    // back to index order first.
    fillKeys();
    std::sort(sorted.begin(), sorted.end(), [](const endKey_t& l, const endKey_t& r) {
      return pointLess({fromOrderedBits(l.x), fromOrderedBits(l.y)}, {fromOrderedBits(r.x), fromOrderedBits(r.y)});
    });
  }
  std::size_t i = 0;
  while (i + 1 < sorted.size()) {
    const endpointRecord e = endpoints_[static_cast<std::size_t>(sorted[i].index)];
    const endpointRecord f = endpoints_[static_cast<std::size_t>(sorted[i + 1].index)];
    const bool same = std::fabs(e.point.x - f.point.x) <= exactTolerance &&
                      std::fabs(e.point.y - f.point.y) <= exactTolerance;
    // Without the segment test, a segment shorter than the tolerance would be joined to itself. On
    // a mismatch the scan moves by one, so f can still pair with the end after it: for a1, a2, b
    // at one point, a1 stays open and a2 joins b.
    if (same && e.segment != f.segment) {
      joinExact(e, f);
      i += 2;
    } else {
      i += 1;
    }
  }
}

// Takes the open ends in their shuffled order and joins each to the nearest one still open. The
// choice is greedy, so an end taken early can claim a partner that lies closer to a later one.
void sectionCloser_t::joinOpenEnds() {
  pointTree_t<endpointRecord, &endpointRecord::point> tree;
  for (const endpointRecord& e : endpoints_) {
    if (!e.used) tree.insert(e);
  }
  const double squared = tolerance * tolerance;
  std::vector<endpointRecord> candidates;
  for (endpointRecord& q : endpoints_) {
    if (q.used) continue;
    // Marked before the search so that q cannot be chosen as a partner, now or later, even if it
    // finds none.
    q.used = true;
    candidates.clear();
    tree.search(q.point - vec2d_t{tolerance, tolerance}, q.point + vec2d_t{tolerance, tolerance},
                [&](const endpointRecord& c) {
                  // The search box reaches further at its corners than the tolerance does: with
                  // tolerance 1, an offset of (0.9, 0.9) is inside the box but has squared
                  // distance 1.62. The strict comparison means a tolerance of 0 joins nothing.
                  if (squaredDistance(c.point, q.point) < squared) candidates.push_back(c);
                });
    const endpointRecord* best = nullptr;
    double bestDistance = 0;
    for (const endpointRecord& c : candidates) {
      // The candidates are copies made from the tree, which still holds ends joined since it was
      // filled, so the current flag is read from endpoints_.
      if (endpoints_[c.index].used || c.segment == q.segment) continue;
      const double d = squaredDistance(c.point, q.point);
      if (best == nullptr || d < bestDistance) {
        best = &c;
        bestDistance = d;
      }
    }
    if (best != nullptr) {
      joinNearest(q, *best);
    } else {
      joins_.push_back({q, q});
    }
  }
  // Runs after all joins, so that distances and links were worked out from the original points.
  // Exact joins are included: both ends must hold the identical point, because buildChains
  // recognises a joined end by comparing points. Ends at (0, 0) and (0.2, 0) both become (0.1, 0).
  for (const joinRecord& j : joins_) {
    if (j.first.index == j.second.index) continue;
    const vec2d_t middle = (j.first.point + j.second.point) / 2;
    endpoints_[j.first.index].point = middle;
    endpoints_[j.second.index].point = middle;
  }
}

void sectionCloser_t::collectLoops(bool split) {
  buildChains();
  if (split) splitLoops();
}

// Starts first from segments with a free end, so an open chain is walked from one tip to the
// other; starting in its middle would break it in two. What is still unvisited afterwards belongs
// to rings, where any start will do.
void sectionCloser_t::buildChains() {
  std::size_t scan = 0;
  bool ringsOnly = false;
  while (true) {
    segmentRecord* start = nullptr;
    if (!ringsOnly) {
      for (; scan < segments_.size(); ++scan) {
        segmentRecord& s = segments_[scan];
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
      for (; scan < segments_.size(); ++scan) {
        if (!segments_[scan].visited) {
          start = &segments_[scan];
          break;
        }
      }
      if (start == nullptr) break;
    }

    loops_.emplace_back();
    segmentChain_t& chain = loops_.back();
    bool leaveByBegin;
    if (start->beginLink != nullptr && !start->beginLink->visited) {
      leaveByBegin = true;
    } else {
      // With no unvisited neighbour on either side the direction is irrelevant, as the walk stops
      // after this segment.
      leaveByBegin = !(start->endLink != nullptr && !start->endLink->visited);
    }
    segmentRecord* current = start;
    while (current != nullptr && !current->visited) {
      twoDsegmBase_t* body = current->holder.body();
      // The joined ends' midpoints reach the segments_ here.
      if (!body->A().equals(current->beginEndpoint->point))
        body->setA(current->beginEndpoint->point);
      if (!body->B().equals(current->endEndpoint->point)) body->setB(current->endEndpoint->point);
      // The record gives up its segment here; from now on only its links, end points and visited
      // flag may be used.
      chain.push_back(std::move(current->holder));
      current->visited = true;
      const vec2d_t leftAt =
          leaveByBegin ? current->beginEndpoint->point : current->endEndpoint->point;
      segmentRecord* next = leaveByBegin ? current->beginLink : current->endLink;
      if (next == nullptr || next->visited) break;
      // If the next segment was entered by its begin it is left by its end, and the other way
      // round.
      leaveByBegin = !leftAt.equals(next->beginEndpoint->point);
      current = next;
    }

    if (chain.size() > 1) {
      // The first segment has no predecessor to follow, so it is turned to end where the second
      // one touches it; each later one is then turned to begin where the one before ends.
      if (beginOf(chain[0]).equals(endOf(chain[1])) ||
          beginOf(chain[0]).equals(beginOf(chain[1]))) {
        chain[0].body()->reverse();
      }
      for (std::size_t i = 1; i < chain.size(); ++i) {
        if (!beginOf(chain[i]).equals(endOf(chain[i - 1]))) chain[i].body()->reverse();
      }
    }
    // Twice the signed area, from segment ends only. A unit square from the origin gives 0 + 1 + 1
    // + 0 = 2 when counter-clockwise and is kept; clockwise gives -2 and is reversed, as is a sum
    // of zero. For an open chain the missing closing edge is not counted.
    double s = 0;
    for (const twoDsegm_t& segment : chain) {
      const vec2d_t a = beginOf(segment);
      const vec2d_t b = endOf(segment);
      s += a.x * b.y - a.y * b.x;
    }
    if (!(s > 0)) reverseChain(chain);
  }
}

void sectionCloser_t::splitLoops() { loops_ = splitAtRepeats(std::move(loops_)); }

std::vector<segmentChain_t> sectionCloser_t::splitAtRepeats(std::vector<segmentChain_t> chains) {
  // Begins alone stand for the corners, since in a head-to-tail chain each end is the next begin.
  // A figure eight with begins P, a, P, b is cut into the loops P, b and P, a.
  return splitAtRepeatedPoints<twoDsegm_t, 2>(std::move(chains), [](const twoDsegm_t& s) {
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
    // Length is taken from the untouched loop, while the directions below come from polygon and so
    // include repairs already made to neighbours.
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
      // Both neighbours are rebuilt as straight lines to meet the reversed step. For
      // (0,0)→(5,0)→(4.995,0)→(9,0) the result is (0,0)→(4.995,0)→(5,0)→(9,0).
      polygon[previous] = twoDsegm_t::makeLine(beginOf(polygon[previous]), beginOf(polygon[i]));
      polygon[next] = twoDsegm_t::makeLine(endOf(polygon[i]), endOf(polygon[next]));
    }
  }
}

capResult_t buildCapTriangles(const std::vector<segmentChain_t>& polygons,
                              std::vector<capTriangle_t>& triangles) {
  std::vector<fillPolygon_t> outlines;
  outlines.reserve(polygons.size());
  int id = 0;
  for (const segmentChain_t& polygon : polygons) {
    outlines.emplace_back();
    // Ids run on across outlines, so no two corners share one even where their points coincide.
    for (const twoDsegm_t& s : polygon) outlines.back().push_back({beginOf(s), id++});
  }
  if (!orientPolygonsByParity(outlines)) return capResult_t::notClosed;
  // Triangles are gathered locally and appended only once the sweep has not failed, so a notClosed
  // result leaves the caller's vector as it was.
  std::vector<fillTriangle_t> filled;
  const monotoneResult_t result = triangulatePolygons(outlines, monotoneRules_t{false}, filled);
  if (result == monotoneResult_t::sweepFailed) return capResult_t::notClosed;
  for (const fillTriangle_t& t : filled) {
    triangles.push_back({t.corners[0].point, t.corners[1].point, t.corners[2].point});
  }
  return result == monotoneResult_t::done ? capResult_t::closed : capResult_t::partlyClosed;
}
