/*
 * Joins loose border edges of a mesh into loops around its holes. Each edge gets two end records;
 * these are paired first where they coincide, then across small gaps, and the pairs link the edges
 * into chains. The chains are walked, turned head to tail, given one sense of rotation and finally
 * split at repeated points. The steps share the edge and end records and depend on the order in
 * run. The records point to the caller's vertices and faces, which have to stay in place
 * meanwhile.
 */
#include "holeCloser.h"

#include "pointTree.h"
#include "randomShuffle.h"
#include "repeatedPointSplit.h"

#include <algorithm>
#include <array>

namespace {

// Exact on purpose: joined ends hold identical coordinates, either from the start or because
// matchGaps writes one midpoint into both.
bool samePoint(const vec3d_t& p, const vec3d_t& q) {
  return p.x == q.x && p.y == q.y && p.z == q.z;
}

}  // namespace

void holeCloser_t::run(const std::vector<meshEdge_t>& borderEdges) {
  load(borderEdges);
  matchExact();
  matchGaps();
  walkLoops();
  splitLoops();
}

void holeCloser_t::load(const std::vector<meshEdge_t>& borderEdges) {
  loopEdges.clear();
  loopEnds.clear();
  matchedPairs.clear();
  loops.clear();
  chains_.clear();
  // Ends and edges point at each other: the room is reserved so that nothing moves.
  loopEdges.reserve(borderEdges.size());
  loopEnds.reserve(2 * borderEdges.size());
  for (const meshEdge_t& e : borderEdges) {
    loopEdges.push_back({e.a, e.b, e.face, nullptr, nullptr, nullptr, nullptr, 0});
    loopEnds.push_back({*e.a, &loopEdges.back(), 1, 0, -1});
    loopEnds.push_back({*e.b, &loopEdges.back(), 0, 0, -1});
  }
  // The shuffle moves the end records, so their indices and the edges' pointers to them are set
  // only afterwards. It also decides the order in which matchGaps inserts and visits ends.
  randomShuffle(loopEnds);
  for (std::size_t i = 0; i < loopEnds.size(); ++i) {
    loopEnd_t& end = loopEnds[i];
    end.index = static_cast<int>(i);
    (end.isStart ? end.edge->startEnd : end.edge->finishEnd) = &end;
  }
}

// Two starts or two finishes may be joined as well, so previous and next tell only which end a
// neighbour hangs on, not that it runs the same way. walkLoops sorts out the directions.
void holeCloser_t::link(loopEnd_t& e, loopEnd_t& f) {
  (e.isStart ? e.edge->previous : e.edge->next) = f.edge;
  (f.isStart ? f.edge->previous : f.edge->next) = e.edge;
  e.matched = 1;
  f.matched = 1;
  matchedPairs.emplace_back(e, f);
}

namespace {

// Whether the edge runs from a to b as its face now winds it; an edge without a face runs as
// given.
bool runsWithFace(const loopEdge_t& e) {
  const meshFace_t* f = e.face;
  if (f == nullptr) return true;
  return (e.a == f->p0 && e.b == f->p1) || (e.a == f->p1 && e.b == f->p2) ||
         (e.a == f->p2 && e.b == f->p0);
}

// The end of the edge away from this one.
const vec3d_t& farCoordinates(const loopEnd_t& end) {
  return end.isStart ? *end.edge->b : *end.edge->a;
}

bool farBefore(const loopEnd_t* l, const loopEnd_t* r) {
  return vec3d_t::lexLess(farCoordinates(*l), farCoordinates(*r));
}

}  // namespace

void holeCloser_t::matchExact() {
  std::vector<loopEnd_t*> sorted;
  sorted.reserve(loopEnds.size());
  for (loopEnd_t& end : loopEnds) sorted.push_back(&end);
  std::sort(sorted.begin(), sorted.end(), [](const loopEnd_t* l, const loopEnd_t* r) {
    return vec3d_t::lexLess(l->coordinates, r->coordinates);
  });
  std::vector<loopEnd_t*> arriving;
  std::vector<loopEnd_t*> leaving;
  std::size_t k = 0;
  while (k + 1 < sorted.size()) {
    std::size_t group = k + 1;
    while (group < sorted.size() && samePoint(sorted[group]->coordinates, sorted[k]->coordinates)) {
      ++group;
    }
    if (group - k > 2) {
      // Where a hole's rim passes through a point more than once, each edge that arrives there,
      // as its face winds it, is joined to one that leaves, so that the rims keep their way
      // round; in the order of their far ends, so that the joins do not follow the faces' order.
      arriving.clear();
      leaving.clear();
      for (std::size_t i = k; i < group; ++i) {
        loopEnd_t* end = sorted[i];
        // The start of an edge that runs with its face leaves the point, and so does the finish of
        // one that runs against it; in both cases the two sides of the comparison agree.
        const bool leaves = runsWithFace(*end->edge) == (end->isStart != 0);
        (leaves ? leaving : arriving).push_back(end);
      }
      std::sort(arriving.begin(), arriving.end(), farBefore);
      std::sort(leaving.begin(), leaving.end(), farBefore);
      const std::size_t pairs = std::min(arriving.size(), leaving.size());
      for (std::size_t i = 0; i < pairs; ++i) {
        // Both ends of an edge without length fall into the same group; joining them would link
        // the edge to itself.
        if (arriving[i]->edge != leaving[i]->edge) link(*arriving[i], *leaving[i]);
      }
      // Ends left over (of faces wound against their neighbours) pair among themselves.
      std::vector<loopEnd_t*>& rest = arriving.size() > pairs ? arriving : leaving;
      // With three arriving ends and one leaving, the first pair is made above and arriving ends 1
      // and 2 are joined here. An odd one left over stays unmatched for matchGaps.
      for (std::size_t i = pairs; i + 1 < rest.size(); i += 2) {
        if (rest[i]->edge != rest[i + 1]->edge) link(*rest[i], *rest[i + 1]);
      }
      k = group;
      continue;
    }
    loopEnd_t& e = *sorted[k];
    loopEnd_t& f = *sorted[k + 1];
    if (samePoint(e.coordinates, f.coordinates) && e.edge != f.edge) {
      link(e, f);
      k += 2;
    } else {
      k += 1;
    }
  }
}

void holeCloser_t::matchGaps() {
  struct treeEnd_t {
    vec3d_t coordinates;
    int index;
  };
  pointTree_t<treeEnd_t> tree;
  for (const loopEnd_t& end : loopEnds) {
    if (!end.matched) tree.insert({end.coordinates, end.index});
  }
  const double squaredTolerance = gapTolerance * gapTolerance;
  const vec3d_t reach{gapTolerance, gapTolerance, gapTolerance};
  for (loopEnd_t& end : loopEnds) {
    if (end.matched) continue;
    // Set before the search so that the end cannot find itself, and kept when no partner turns up.
    end.matched = 1;
    loopEnd_t* best = nullptr;
    double bestDistance = 0;
    tree.search(end.coordinates - reach, end.coordinates + reach, [&](const treeEnd_t& t) {
      loopEnd_t& candidate = loopEnds[t.index];
      const double d = (candidate.coordinates - end.coordinates).lengthSquared();
      // The search covers a cube, so the true distance is tested too: with a tolerance of 0.1, an
      // offset of (0.08, 0.08, 0) is in the cube but about 0.113 away. The tree still holds ends
      // joined earlier in this loop, hence the test of matched.
      if (!(d < squaredTolerance) || candidate.matched || candidate.edge == end.edge) return;
      if (best == nullptr || d < bestDistance) {
        best = &candidate;
        bestDistance = d;
      }
    });
    if (best != nullptr) {
      link(end, *best);
    } else {
      matchedPairs.emplace_back(end, end);
    }
  }
  // Only the end records move; the mesh vertices keep their places.
  for (const auto& [first, second] : matchedPairs) {
    if (first.index == second.index) continue;
    const vec3d_t middle = (first.coordinates + second.coordinates) / 2;
    loopEnds[first.index].coordinates = middle;
    loopEnds[second.index].coordinates = middle;
  }
}

// Leaves previous, next and isStart as they were, so it may only be used on a chain whose links
// have already been followed.
void holeCloser_t::turnRound(loopEdge_t* edge) {
  std::swap(edge->a, edge->b);
  std::swap(edge->startEnd, edge->finishEnd);
}

// Open chains come first, each started at an edge with a free end, so that none is entered in the
// middle and cut in two. The edges still unvisited then form rings, which can start anywhere.
void holeCloser_t::walkLoops() {
  std::size_t scan = 0;
  bool closedOnly = false;
  while (true) {
    loopEdge_t* start = nullptr;
    if (!closedOnly) {
      for (; scan < loopEdges.size(); ++scan) {
        loopEdge_t& e = loopEdges[scan];
        if (!e.visited && (e.previous == nullptr || e.next == nullptr)) {
          start = &e;
          break;
        }
      }
      if (start == nullptr) {
        closedOnly = true;
        scan = 0;
      }
    }
    if (closedOnly) {
      for (; scan < loopEdges.size(); ++scan) {
        if (!loopEdges[scan].visited) {
          start = &loopEdges[scan];
          break;
        }
      }
      if (start == nullptr) break;
    }

    chain_t chain;
    // The end through which the walk leaves the current edge; null when no unvisited neighbour
    // exists, which makes a chain of one edge.
    loopEnd_t* point = nullptr;
    if (start->previous != nullptr && !start->previous->visited) {
      point = start->startEnd;
    } else if (start->next != nullptr && !start->next->visited) {
      point = start->finishEnd;
    }
    loopEdge_t* current = start;
    while (true) {
      chain.push_back(current);
      current->visited = 1;
      if (point == nullptr) break;
      loopEdge_t* following = point == current->startEnd ? current->previous : current->next;
      if (following == nullptr || following->visited) break;
      // The end of the next edge that coincides with the point is where the walk enters, so it
      // goes on from the other one.
      point = samePoint(following->startEnd->coordinates, point->coordinates) ? following->finishEnd
                                                                              : following->startEnd;
      current = following;
    }

    // Head to tail, comparing the end records: across a gap they meet at the midpoint.
    if (chain.size() > 1) {
      const vec3d_t& firstStart = chain[0]->startEnd->coordinates;
      // The first edge has no predecessor to follow, so it is turned when its start, not its
      // finish, touches the second edge.
      if (samePoint(firstStart, chain[1]->finishEnd->coordinates) ||
          samePoint(firstStart, chain[1]->startEnd->coordinates)) {
        turnRound(chain[0]);
      }
      for (std::size_t i = 1; i < chain.size(); ++i) {
        if (!samePoint(chain[i]->startEnd->coordinates, chain[i - 1]->finishEnd->coordinates)) {
          turnRound(chain[i]);
        }
      }
    }
    // Twice the signed area seen along z, from the mesh vertices. The square (0,0), (0,1), (1,1),
    // (1,0) gives -2 and is reversed to run counter-clockwise. Order and edges are both turned, or
    // the chain would no longer run head to tail.
    double s = 0;
    for (const loopEdge_t* e : chain) s += e->a->x * e->b->y - e->a->y * e->b->x;
    if (!(s > 0)) {
      std::reverse(chain.begin(), chain.end());
      for (loopEdge_t* e : chain) turnRound(e);
    }
    chains_.push_back(std::move(chain));
  }
  publish();
}

void holeCloser_t::splitLoops() {
  // Keyed by the end record rather than the mesh vertex, so that ends joined across a gap share
  // one point.
  chains_ = splitAtRepeatedPoints<loopEdge_t*, 3>(std::move(chains_), [](const loopEdge_t* e) {
    const vec3d_t& p = e->startEnd->coordinates;
    return std::array<double, 3>{p.x, p.y, p.z};
  });
  publish();
}

// A ring closed across a gap counts as closed although its mesh vertices differ. The index is the
// same as in loops, since publish keeps the order of the chains.
bool holeCloser_t::isClosed(std::size_t loop) const {
  const chain_t& chain = chains_[loop];
  return !chain.empty() &&
         samePoint(chain.front()->startEnd->coordinates, chain.back()->finishEnd->coordinates);
}

// Has to run after each change of chains_, as loops is a copy. The edges carry the direction of
// the walk, which may be against their face's winding.
void holeCloser_t::publish() {
  loops.clear();
  for (const chain_t& chain : chains_) {
    loops.emplace_back();
    for (const loopEdge_t* e : chain) loops.back().push_back({e->a, e->b, e->face});
  }
}
