// Tidying the pens' stroke lists and putting them in an order of short travel.

#include <algorithm>
#include <cmath>

#include "antiGluePen.h"
#include "vec3d.h"

namespace {

double pointDistance(const vec2d_t& a, const vec2d_t& b) {
  return std::sqrt((a - b).lengthSquared());
}
double distanceSquared(const vec2d_t& a, const vec2d_t& b) { return (a - b).lengthSquared(); }

// The point of the segment nearest to p.
vec2d_t nearestOnSegment(const vec2d_t& begin, const vec2d_t& end, const vec2d_t& p) {
  // The line through both ends as x*X + y*Y + z = 0. From (0,0) to (10,0) it is (0,10,0) before
  // scaling; for p = (3,4) the foot below is (3,0), s is 0.3, and the foot is returned.
  vec3d_t line{begin.y - end.y, end.x - begin.x, begin.x * end.y - end.x * begin.y};
  line.normalizeLine2d();
  vec2d_t foot = p;
  const double value = line.x * p.x + line.y * p.y + line.z;
  // Closer to the line than this, p itself serves as the foot, so the returned point may lie
  // slightly off the segment.
  if (std::fabs(value) >= 0.05) {
    const double n2 = line.x * line.x + line.y * line.y;
    foot = {p.x - line.x * value / n2, p.y - line.y * value / n2};
  }
  const vec2d_t along = end - begin;
  // Position of the foot along the segment, 0 at begin and 1 at end; outside that range the nearer
  // end is the answer. It divides by the squared length, so the two ends must differ.
  const double s = ((foot.x - begin.x) * along.x + (foot.y - begin.y) * along.y) / along.lengthSquared();
  if (s >= 1) return end;
  if (s <= 0) return begin;
  return foot;
}

bool pixelLineIsClear(byteRaster_t& work, const vec2d_t& a, const vec2d_t& b) {
  const intPoint2d_t p = a.toIntPoint(), q = b.toIntPoint();
  return lineIsClear(work, p.x, p.y, q.x, q.y, true);
}

}  // namespace

// Splices each list of fewer than six segments into another list, as a detour that leaves at one
// point and returns to it. Going from the last list to the first, an erase shifts only lists
// already visited. A short list that takes in others may reach six segments and then stays when
// its own turn comes.
void tidyShortLists(const antiGluePen_t&, pixRCharHandle_t& handle, strokeLists_t& lists) {
  constexpr size_t longList = 6;
  constexpr double noLink = 100000000.0;
  struct linkCandidate_t {
    double cost;
    size_t list;
    size_t segment;
    vec2d_t point;
  };
  std::vector<linkCandidate_t> candidates;
  byteRaster_t work(handle);
  for (size_t b = lists.size(); b-- > 0;) {
    segmentPath_t& l = lists[b];
    if (l.size() >= longList) continue;
    if (l.empty()) {
      lists.erase(lists.begin() + static_cast<std::ptrdiff_t>(b));
      continue;
    }
    const vec2d_t d = l.front().begPoint(), e = l.back().endPoint();
    // The cheapest clear link wins, the last one met among equals: candidates are tried
    // cheapest first, so that few links are walked over the raster.
    candidates.clear();
    for (size_t t = 0; t < lists.size(); ++t) {
      if (t == b) continue;
      for (size_t k = 0; k < lists[t].size(); ++k) {
        const vec2d_t tb = lists[t][k].begPoint(), te = lists[t][k].endPoint();
        // A segment without length would make nearestOnSegment divide by zero.
        if (tb.equals(te)) continue;
        const vec2d_t v = nearestOnSegment(tb, te, d);
        // Both links meet at v, which is nearest to the start d only; the way back from the end e
        // is measured to that same point. With d 3 away and e 4 away the cost is 7.
        const double cost = pointDistance(e, v) + pointDistance(d, v);
        if (cost <= noLink) candidates.push_back({cost, t, k, v});
      }
    }
    // The sort must be stable: equal costs keep the order they were met in, and the backward walk
    // over each equal run below relies on it.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const linkCandidate_t& x, const linkCandidate_t& y) { return x.cost < y.cost; });
    const linkCandidate_t* chosen = nullptr;
    for (size_t first = 0; first < candidates.size() && !chosen;) {
      size_t end = first + 1;
      while (end < candidates.size() && candidates[end].cost == candidates[first].cost) ++end;
      for (size_t c = end; c-- > first;)
        if (pixelLineIsClear(work, d, candidates[c].point) && pixelLineIsClear(work, e, candidates[c].point)) {
          chosen = &candidates[c];
          break;
        }
      first = end;
    }
    // Without a clear link the list stays on its own.
    if (!chosen) continue;
    const size_t bestList = chosen->list, bestSegment = chosen->segment;
    const vec2d_t bestPoint = chosen->point;

    segmentPath_t& target = lists[bestList];
    const vec2d_t v = bestPoint;
    const vec2d_t tb = target[bestSegment].begPoint(), te = target[bestSegment].endPoint();
    segmentPath_t insert;
    // If the detour begins at the very start of the target, no link out is needed: the path then
    // starts at d, and the link from e leads to the old start.
    if (!(bestSegment == 0 && v.equals(tb))) insert.push_back(twoDsegm_t::makeLine(v, d));
    insert.insert(insert.end(), l.begin(), l.end());
    if (!(bestSegment + 1 == target.size() && v.equals(te))) insert.push_back(twoDsegm_t::makeLine(e, v));
    size_t at = bestSegment;
    // A point inside the segment splits it. With (0,0) to (10,0) and v at (3,0) the order becomes
    // (0,0) to (3,0), link out, short list, link back, (3,0) to (10,0).
    if (!v.equals(tb) && !v.equals(te)) {
      target[bestSegment] = twoDsegm_t::makeLine(tb, v);
      target.insert(target.begin() + static_cast<std::ptrdiff_t>(bestSegment) + 1, twoDsegm_t::makeLine(v, te));
      at = bestSegment + 1;
    }
    target.insert(target.begin() + static_cast<std::ptrdiff_t>(at), insert.begin(), insert.end());
    // Has to come last: l and target refer to elements of lists, which the erase shifts.
    lists.erase(lists.begin() + static_cast<std::ptrdiff_t>(b));
  }
}

// Greedy nearest neighbour: the first non-empty list keeps its place and direction, and each later
// place goes to the remaining list whose start, or end if reversing is allowed, is closest to
// where the previous one ends. Empty lists get no entry, so entries carry their index in lists.
std::vector<loopOrderEntry_t> travelOrder(const strokeLists_t& lists, bool allowReverse) {
  std::vector<loopOrderEntry_t> entries;
  for (size_t k = 0; k < lists.size(); ++k)
    if (!lists[k].empty())
      entries.push_back({twoDsegm_t::makeLine(lists[k].front().begPoint(), lists[k].back().endPoint()), int(k), false});
  for (size_t i = 1; i < entries.size(); ++i) {
    const vec2d_t q = entries[i - 1].chord.endPoint();
    double best = distanceSquared(q, entries[i].chord.begPoint());
    size_t chosen = i;
    for (size_t k = i; k < entries.size(); ++k) {
      const double f = distanceSquared(q, entries[k].chord.begPoint());
      // Without reversing, f + 1 is never below f, so the end can't win and nothing is flipped.
      const double g = allowReverse ? distanceSquared(q, entries[k].chord.endPoint()) : f + 1;
      if (std::fmin(f, g) < best) {
        best = std::fmin(f, g);
        chosen = k;
        // Chord and flag flip together, so an entry flipped here and then beaten by a later one
        // still describes its own direction correctly in the next rounds.
        if (g < f) {
          entries[k].chord->reverse();
          entries[k].reversed = !entries[k].reversed;
        }
      }
    }
    std::swap(entries[i], entries[chosen]);
  }
  return entries;
}

// Appends to out without clearing it.
void orderLists(const strokeLists_t& lists, segmentPath_t& out, bool allowReverse) {
  for (const loopOrderEntry_t& entry : travelOrder(lists, allowReverse)) {
    const segmentPath_t& list = lists[static_cast<size_t>(entry.list)];
    if (!entry.reversed) {
      out.insert(out.end(), list.begin(), list.end());
      continue;
    }
    // Reversing a list takes both steps, the segments from last to first and each one turned
    // round: A to B, B to C becomes C to B, B to A.
    for (size_t k = list.size(); k-- > 0;) {
      twoDsegm_t segment = list[k];
      segment->reverse();
      out.push_back(std::move(segment));
    }
  }
}
