#pragma once
// Splits chains that pass through a point more than once into simple chains, for the hole loops
// and the cut section loops.
//
// A chain with repeated points is cut at its lexicographically smallest repeated point, between
// that point's first two visits: part one is the chain before the first visit followed by the
// chain from the second visit on, part two the stretch between them. With exactly one repeat
// both parts are final; otherwise both are examined again, in turn with the chains still waiting.
// Each part keeps its own index of points, and a split moves the smaller part's items out of its
// parent's index, so a chain that touches itself at thousands of points costs about n log² n
// rather than a fresh sort per cut.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <map>
#include <set>
#include <utility>
#include <vector>

template <typename Item, std::size_t Dimensions, typename PointOf>
std::vector<std::vector<Item>> splitAtRepeatedPoints(std::vector<std::vector<Item>> chains,
                                                     PointOf pointOf) {
  using point_t = std::array<double, Dimensions>;
  // Items are numbered chain after chain, so within every part the numbers run in chain order.
  std::vector<Item> items;
  std::vector<point_t> points;
  struct part_t {
    // A chain that repeats no point is kept as its range of numbers, without an index.
    bool plain = false;
    uint32_t first = 0;
    uint32_t last = 0;
    std::set<uint32_t> ids;
    std::map<point_t, std::set<uint32_t>> at;  // every point (NaN-free) with its visits
    std::set<point_t> repeated;                // the points visited more than once
    std::size_t unequal = 0;  // points with a NaN coordinate: equal to nothing, never a repeat
  };
  auto comparable = [](const point_t& p) {
    for (const double c : p) {
      if (c != c) return false;
    }
    return true;
  };
  auto add = [&](part_t& part, uint32_t id) {
    part.ids.insert(id);
    if (!comparable(points[id])) {
      ++part.unequal;
      return;
    }
    std::set<uint32_t>& visits = part.at[points[id]];
    visits.insert(id);
    if (visits.size() == 2) part.repeated.insert(points[id]);
  };
  auto take = [&](part_t& from, part_t& to, uint32_t id) {
    if (comparable(points[id])) {
      const auto found = from.at.find(points[id]);
      found->second.erase(id);
      if (found->second.size() == 1) from.repeated.erase(points[id]);
      if (found->second.empty()) from.at.erase(found);
    } else {
      --from.unequal;
    }
    add(to, id);
  };

  std::deque<part_t> work;
  std::vector<std::pair<point_t, uint32_t>> sorted;
  for (std::vector<Item>& chain : chains) {
    work.emplace_back();
    part_t& part = work.back();
    part.first = static_cast<uint32_t>(items.size());
    sorted.clear();
    for (Item& item : chain) {
      const auto id = static_cast<uint32_t>(items.size());
      points.push_back(pointOf(item));
      items.push_back(std::move(item));
      if (comparable(points[id])) sorted.emplace_back(points[id], id);
    }
    part.last = static_cast<uint32_t>(items.size());
    std::sort(sorted.begin(), sorted.end());
    part.plain = true;
    for (std::size_t k = 0; k + 1 < sorted.size(); ++k) {
      if (sorted[k].first == sorted[k + 1].first) part.plain = false;
    }
    if (!part.plain) {
      for (uint32_t id = part.first; id < part.last; ++id) add(part, id);
    }
  }
  chains.clear();

  std::vector<std::vector<Item>> result;
  auto emit = [&](const part_t& part) {
    result.emplace_back();
    result.back().reserve(part.ids.size());
    for (const uint32_t id : part.ids) result.back().push_back(std::move(items[id]));
  };
  while (!work.empty()) {
    part_t chain = std::move(work.front());
    work.pop_front();
    if (chain.plain) {
      result.emplace_back(std::make_move_iterator(items.begin() + chain.first),
                          std::make_move_iterator(items.begin() + chain.last));
      continue;
    }
    const std::size_t pairs = chain.ids.size() - chain.at.size() - chain.unequal;
    if (pairs == 0) {
      emit(chain);
      continue;
    }
    const std::set<uint32_t>& visits = chain.at.find(*chain.repeated.begin())->second;
    const uint32_t i = *visits.begin();
    const uint32_t j = *std::next(visits.begin());

    // Part two is the items numbered i up to j; find out, stepping through both parts together,
    // which of the two is smaller, and move that one's items into a part of its own.
    const auto twoBegin = chain.ids.find(i);
    const auto twoEnd = chain.ids.find(j);
    bool twoIsSmaller = true;
    {
      auto t = twoBegin;
      auto o = chain.ids.begin() == twoBegin ? twoEnd : chain.ids.begin();
      while (t != twoEnd) {
        if (o == chain.ids.end()) {
          twoIsSmaller = false;
          break;
        }
        ++t;
        ++o;
        if (o == twoBegin) o = twoEnd;
      }
    }
    part_t moved;
    std::vector<uint32_t> movedIds;
    if (twoIsSmaller) {
      movedIds.assign(twoBegin, twoEnd);
    } else {
      movedIds.assign(chain.ids.begin(), twoBegin);
      movedIds.insert(movedIds.end(), twoEnd, chain.ids.end());
    }
    for (const uint32_t id : movedIds) {
      chain.ids.erase(id);
      take(chain, moved, id);
    }
    part_t& one = twoIsSmaller ? chain : moved;
    part_t& two = twoIsSmaller ? moved : chain;
    if (pairs == 1) {
      emit(one);
      emit(two);
    } else {
      work.push_back(std::move(one));
      work.push_back(std::move(two));
    }
  }
  return result;
}
