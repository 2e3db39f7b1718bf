#include <algorithm>
#include <cstdint>
#include <functional>
#include <numeric>
#include <stdexcept>

#include "largePages.h"
#include "radixSort.h"
#include "triangleMesh.h"

namespace {

bool lexLess(const vec3d_t& a, const vec3d_t& b) {
  if (a.x != b.x) return a.x < b.x;
  if (a.y != b.y) return a.y < b.y;
  return a.z < b.z;
}

struct faceCorners_t {
  const vec3d_t* p0;
  const vec3d_t* p1;
  const vec3d_t* p2;
};

bool sameCorners(const faceCorners_t& f, const faceCorners_t& g) {
  // Most faces share no corner with the face before them.
  if (g.p0 != f.p0 && g.p0 != f.p1 && g.p0 != f.p2) return false;
  const vec3d_t* a[3] = {f.p0, f.p1, f.p2};
  const vec3d_t* b[3] = {g.p0, g.p1, g.p2};
  std::sort(a, a + 3, std::less<const vec3d_t*>());
  std::sort(b, b + 3, std::less<const vec3d_t*>());
  if (a[0] != b[0] || a[1] != b[1] || a[2] != b[2]) return false;
  // The same vertices summed in another order may round differently: then the faces count as
  // different.
  const double fx = f.p0->x + f.p1->x + f.p2->x, gx = g.p0->x + g.p1->x + g.p2->x;
  const double fy = f.p0->y + f.p1->y + f.p2->y, gy = g.p0->y + g.p1->y + g.p2->y;
  const double fz = f.p0->z + f.p1->z + f.p2->z, gz = g.p0->z + g.p1->z + g.p2->z;
  return fx == gx && fy == gy && fz == gz;
}

bool isDegenerate(const meshFace_t& f) { return f.p0 == f.p1 || f.p0 == f.p2 || f.p1 == f.p2; }

meshEdge_t edgeOf(meshFace_t& f, uint64_t edge) {
  switch (edge & 3) {
    case 0:
      return {f.p0, f.p1, &f};
    case 1:
      return {f.p1, f.p2, &f};
    default:
      return {f.p2, f.p0, &f};
  }
}

}  // namespace

bool edgeKeyLess(const meshEdge_t& e, const meshEdge_t& f) {
  const vec3d_t* eLo = lexLess(*e.b, *e.a) ? e.b : e.a;
  const vec3d_t* eHi = eLo == e.a ? e.b : e.a;
  const vec3d_t* fLo = lexLess(*f.b, *f.a) ? f.b : f.a;
  const vec3d_t* fHi = fLo == f.a ? f.b : f.a;
  if (lexLess(*eLo, *fLo)) return true;
  if (lexLess(*fLo, *eLo)) return false;
  return lexLess(*eHi, *fHi);
}

meshEdge_t borderEdgeList_t::edgeOf(meshFace_t* faces, record_t record) {
  meshFace_t& f = faces[record >> 2];
  // A face turned round holds the corners p0 and p2 of the listing exchanged.
  const vec3d_t* c0 = f.flippedSinceReset() ? f.p2 : f.p0;
  const vec3d_t* c2 = f.flippedSinceReset() ? f.p0 : f.p2;
  switch (record & 3) {
    case 0:
      return {c0, f.p1, &f};
    case 1:
      return {f.p1, c2, &f};
    default:
      return {c2, c0, &f};
  }
}

bool sameFace(const meshFace_t& f, const meshFace_t& g) {
  return sameCorners({f.p0, f.p1, f.p2}, {g.p0, g.p1, g.p2});
}

void triangleMesh_t::buildTopology() {
  vertices_.releaseNodes();
  // Links of an earlier build point at faces that are about to move: start from none.
  borderEdges_.clear();
  shellSeeds_.clear();
  edgeCount_ = 0;
  for (meshFace_t& f : faces_) f.resetLinks();

  dropRepeatedAndDegenerateFaces();
  linkNeighbours();
  // A closed mesh goes through no repair step that would build again.
  if (borderEdges_.empty()) dropVertexRanks();
  orientWalkedShells(findShellsAgreeing());
}

void triangleMesh_t::dropRepeatedAndDegenerateFaces() {
  // A face repeats the last face kept before it (degenerate or not); of the faces that
  // remain, the degenerate ones go. Both in one pass, keeping the order.
  size_t kept = 0;
  bool haveLast = false;
  faceCorners_t last{};
  for (size_t i = 0; i < faces_.size(); ++i) {
    const faceCorners_t corners{faces_[i].p0, faces_[i].p1, faces_[i].p2};
    if (haveLast && sameCorners(last, corners)) continue;
    last = corners;
    haveLast = true;
    if (isDegenerate(faces_[i])) continue;
    if (kept != i) faces_[kept] = std::move(faces_[i]);
    ++kept;
  }
  droppedFaces_ += faces_.size() - kept;
  faces_.truncate(kept);
}

largeVector_t<uint8_t> triangleMesh_t::looseFaces() const {
  largeVector_t<uint8_t> uses(vertices_.vertexCount(), 0);
  auto use = [&](const vec3d_t* v) -> uint8_t& {
    const size_t i = vertices_.indexOf(v);
    if (i == vertexTree_t::npos) throw std::logic_error("face vertex outside the mesh's store");
    return uses[i];
  };
  for (const meshFace_t& f : faces_) {
    for (const vec3d_t* v : {f.p0, f.p1, f.p2}) {
      uint8_t& n = use(v);
      if (n < 2) ++n;
    }
  }
  largeVector_t<uint8_t> loose(faces_.size(), 0);
  for (size_t i = 0; i < faces_.size(); ++i) {
    const meshFace_t& f = faces_[i];
    loose[i] = f.neighbourCount() == 0 && use(f.p0) == 1 && use(f.p1) == 1 && use(f.p2) == 1;
  }
  return loose;
}

void triangleMesh_t::rankVertices() {
  // Lexicographic rank of every vertex, equal coordinates sharing a rank: the vertices sorted by
  // x with a stable radix sort of the coordinate as an integer of the same order, which takes
  // time in proportion to the vertices where comparing them would not; then each run of one x
  // by y and z, as integers kept beside the vertex's number.
  struct keyed_t {
    uint64_t key;
    uint32_t index;
  };
  const size_t vertexCount = vertices_.vertexCount();
  if (vertexRanks_.size() == vertexCount && (vertexCount == 0 || rankCount_ != 0)) return;
  largeVector_t<uint32_t>& rank = vertexRanks_;
  rank.assign(vertexCount, 0);
  rankCount_ = 0;
  largeVector_t<keyed_t> sorted(vertexCount);
  for (size_t i = 0; i < vertexCount; ++i) {
    sorted[i] = {orderedBits(vertices_.vertex(i).x), static_cast<uint32_t>(i)};
  }
  radixSortStable(sorted, [](const keyed_t& k) { return k.key; });
  struct runEntry_t {
    uint64_t y;
    uint64_t z;
    uint32_t index;
  };
  std::vector<runEntry_t> run;
  for (size_t first = 0; first < vertexCount;) {
    size_t end = first + 1;
    while (end < vertexCount && sorted[end].key == sorted[first].key) ++end;
    if (end - first > 1) {
      run.clear();
      for (size_t k = first; k < end; ++k) {
        const vec3d_t& p = vertices_.vertex(sorted[k].index);
        run.push_back({orderedBits(p.y), orderedBits(p.z), sorted[k].index});
      }
      std::sort(run.begin(), run.end(), [](const runEntry_t& l, const runEntry_t& m) {
        return l.y != m.y ? l.y < m.y : l.z < m.z;
      });
      for (size_t k = first; k < end; ++k) sorted[k].index = run[k - first].index;
    }
    first = end;
  }
  for (size_t k = 0; k < vertexCount; ++k) {
    if (k > 0) {
      const vec3d_t& p = vertices_.vertex(sorted[k - 1].index);
      const vec3d_t& q = vertices_.vertex(sorted[k].index);
      if (p.x != q.x || p.y != q.y || p.z != q.z) ++rankCount_;
    }
    rank[sorted[k].index] = rankCount_;
  }
  if (vertexCount > 0) ++rankCount_;
}

void triangleMesh_t::linkNeighbours() {
  // Four records per face index must fit 32 bits.
  if (faces_.size() >= (size_t(1) << 30)) throw std::length_error("too many faces_ in one mesh");
  const size_t vertexCount = vertices_.vertexCount();
  if (vertexCount >= UINT32_MAX) throw std::length_error("too many vertices_ in one mesh");

  rankVertices();
  const largeVector_t<uint32_t>& rank = vertexRanks_;
  const uint32_t rankCount = rankCount_;
  auto rankOf = [&](const vec3d_t* v) -> uint32_t {
    const size_t i = vertices_.indexOf(v);
    if (i == vertexTree_t::npos) throw std::logic_error("face vertex outside the mesh's store");
    return rank[i];
  };

  // The face edges grouped by the rank of their smaller end point (a counting sort, which keeps
  // face order), each entry the larger end's rank above the record: the face's index times 4
  // plus the edge, 0 for p0-p1, 1 for p1-p2, 2 for p2-p0. Sorting a group by entry then puts
  // every record of one undirected edge next to the others, in the order of edgeKeyLess, equal
  // keys in face order.
  const size_t H = faces_.size() * 3;
  largeVector_t<uint32_t> groupStart(size_t(rankCount) + 1, 0);
  // The ranks of every face's corners, looked up once for the passes below.
  largeVector_t<uint32_t> cornerRanks(H);
  for (size_t i = 0; i < faces_.size(); ++i) {
    const meshFace_t& f = faces_[i];
    uint32_t* r = &cornerRanks[3 * i];
    r[0] = rankOf(f.p0);
    r[1] = rankOf(f.p1);
    r[2] = rankOf(f.p2);
    for (int e = 0; e < 3; ++e) ++groupStart[std::min(r[e], r[e == 2 ? 0 : e + 1]) + 1];
  }
  for (size_t g = 1; g < groupStart.size(); ++g) groupStart[g] += groupStart[g - 1];
  // The records are placed, sorted and paired a part of the groups at a time, which halves the
  // room they take on a large mesh. All records of an edge lie in one group: the parts, taken
  // in order, pair as the whole would.
  constexpr size_t kWholeUpTo = size_t(1) << 16;
  const size_t partLimit = H <= kWholeUpTo ? H : (H + 1) / 2;
  std::vector<std::pair<size_t, size_t>> parts;
  size_t largestPart = 0;
  for (size_t g = 0; g < rankCount;) {
    size_t end = g + 1;
    while (end < rankCount && groupStart[end + 1] - groupStart[g] <= partLimit) ++end;
    parts.emplace_back(g, end);
    largestPart = std::max<size_t>(largestPart, groupStart[end] - groupStart[g]);
    g = end;
  }
  largeVector_t<uint64_t> entries(largestPart);
  std::vector<uint32_t> forward;
  std::vector<uint32_t> backward;
  for (const auto& [groupBegin, groupEnd] : parts) {
    const size_t base = groupStart[groupBegin];
    const size_t stop = groupStart[groupEnd];
    // Each group's start serves as its fill cursor, which ends at the next group's start; the
    // starts are then moved back one place.
    for (size_t i = 0; i < faces_.size(); ++i) {
      const uint32_t* r = &cornerRanks[3 * i];
      for (uint32_t e = 0; e < 3; ++e) {
        const uint32_t a = r[e];
        const uint32_t b = r[e == 2 ? 0 : e + 1];
        const uint32_t g = std::min(a, b);
        if (g < groupBegin || g >= groupEnd) continue;
        entries[groupStart[g]++ - base] = uint64_t(std::max(a, b)) << 32 | (i * 4 + e);
      }
    }
    for (size_t g = groupEnd; g-- > groupBegin + 1;) groupStart[g] = groupStart[g - 1];
    groupStart[groupBegin] = static_cast<uint32_t>(base);
    for (size_t g = groupBegin; g < groupEnd; ++g) {
      const auto first = entries.begin() + (groupStart[g] - base);
      const auto last = entries.begin() + (groupStart[g + 1] - base);
      if (last - first < 16) {
        for (auto k = first + (first == last ? 0 : 1); k < last; ++k) {
          const uint64_t v = *k;
          auto j = k;
          for (; j > first && *(j - 1) > v; --j) *j = *(j - 1);
          *j = v;
        }
      } else {
        std::sort(first, last);
      }
    }

    // A run of records of one edge leaves one of them alone exactly when it is odd.
    {
      size_t alone = 0;
      for (size_t i = base, g = groupBegin; i < stop;) {
        while (groupStart[g + 1] <= i) ++g;
        size_t end = i + 1;
        while (end < groupStart[g + 1] && entries[end - base] >> 32 == entries[i - base] >> 32) {
          ++end;
        }
        alone += (end - i) % 2;
        i = end;
      }
      borderEdges_.reserve(borderEdges_.size() + alone);
    }
    // The faces of the sorted records lie anywhere in the face vector: load them ahead. Records
    // of one edge lie in one group, the group of its smaller end, and share the larger end.
    constexpr size_t kAhead = 32;
    auto recordAt = [&](size_t k) { return static_cast<uint32_t>(entries[k - base]); };
    auto largerEnd = [&](size_t k) { return entries[k - base] >> 32; };
    auto edgeAt = [&](size_t k) { return edgeOf(faces_[recordAt(k) >> 2], recordAt(k)); };
    auto pair = [&](uint32_t r, uint32_t q) {
      const meshEdge_t e = edgeOf(faces_[r >> 2], r);
      meshFace_t* f = &faces_[q >> 2];
      e.face->addNeighbour(f, e);
      f->addNeighbour(e.face, e);
    };
    size_t i = base;
    size_t group = groupBegin;
    while (i < stop) {
      while (groupStart[group + 1] <= i) ++group;
      const size_t groupStop = groupStart[group + 1];
      if (i + kAhead < stop) {
        // A face record spans two cache lines at most; both are read and written.
        const char* ahead = reinterpret_cast<const char*>(&faces_[recordAt(i + kAhead) >> 2]);
        __builtin_prefetch(ahead, 1);
        __builtin_prefetch(ahead + sizeof(meshFace_t) - 1, 1);
      }
      size_t end = i + 1;
      while (end < groupStop && largerEnd(end) == largerEnd(i)) ++end;
      if (end - i == 1) {
        borderEdges_.push_back(recordAt(i));
      } else if (end - i == 2) {
        pair(recordAt(i), recordAt(i + 1));
      } else {
        // Bodies that touch along an edge: faces that run it opposite ways pair first, so that
        // input which is consistently wound stays so; what is left over runs one way and pairs
        // up in order, the last one alone being a border edge.
        forward.clear();
        backward.clear();
        const vec3d_t* start = edgeAt(i).a;
        for (size_t k = i; k < end; ++k) {
          (edgeAt(k).a == start ? forward : backward).push_back(recordAt(k));
        }
        const size_t pairs = std::min(forward.size(), backward.size());
        for (size_t k = 0; k < pairs; ++k) pair(forward[k], backward[k]);
        const std::vector<uint32_t>& rest = forward.size() > pairs ? forward : backward;
        size_t k = pairs;
        for (; k + 1 < rest.size(); k += 2) pair(rest[k], rest[k + 1]);
        if (k < rest.size()) borderEdges_.push_back(rest[k]);
      }
      i = end;
    }
  }

  const size_t B = borderEdges_.size();
  edgeCount_ = static_cast<int32_t>((H - B) / 2 + B);
}

void triangleMesh_t::prefetchAhead(const faceQueue_t& queue, size_t head) {
  // A breadth-first walk meets faces in no order of memory: load a queued face a few steps
  // before it is taken, and its neighbours, whose marks are read and written then, a little
  // later. A face record spans two cache lines at most.
  constexpr size_t kFaceAhead = 8;
  constexpr size_t kNeighboursAhead = 4;
  auto load = [](const meshFace_t* f) {
    const char* bytes = reinterpret_cast<const char*>(f);
    __builtin_prefetch(bytes, 1);
    __builtin_prefetch(bytes + sizeof(meshFace_t) - 1, 1);
  };
  if (head + kFaceAhead < queue.size()) load(queue[head + kFaceAhead]);
  if (head + kNeighboursAhead < queue.size()) {
    const meshFace_t* f = queue[head + kNeighboursAhead];
    const size_t count = f->neighbourCount();
    for (size_t k = 0; k < count; ++k) load(f->neighbour(k));
  }
}

triangleMesh_t::shellWalk_t triangleMesh_t::findShellsAgreeing() {
  clearMarks();
  shellWalk_t walk;
  walk.shellOf.resize(faces_.size());
  faceQueue_t queue;
  size_t next = 0;
  for (;;) {
    while (next < faces_.size() && faces_[next].marked()) ++next;
    if (next == faces_.size()) break;
    meshFace_t* seed = &faces_[next];
    const auto shell = static_cast<uint32_t>(shellSeeds_.size());
    shellSeeds_.push_back(static_cast<uint32_t>(next));
    walkShell(seed, queue, agreeAcrossEdge);
    for (const meshFace_t* f : queue) walk.shellOf[static_cast<size_t>(f - faces_.data())] = shell;
    walk.counts.push_back(static_cast<uint32_t>(queue.size()));
  }
  return walk;
}

void triangleMesh_t::clearMarks() {
  for (meshFace_t& f : faces_) f.clearMark();
}

void triangleMesh_t::moveFaces(size_t capacity) {
  if (capacity <= faces_.capacity()) return;
  const auto from = reinterpret_cast<uintptr_t>(faces_.data());
  faces_.reserve(capacity);
  meshFace_t* to = faces_.data();
  if (reinterpret_cast<uintptr_t>(to) == from) return;
  auto rebase = [&](auto*& f) {
    f = to + (reinterpret_cast<uintptr_t>(f) - from) / sizeof(meshFace_t);
  };
  for (meshFace_t& f : faces_) f.rebaseNeighbours(from, to);
  for (const meshFace_t*& f : facesToRemove_) rebase(f);
}

void triangleMesh_t::applyFaceEdits() {
  std::sort(facesToRemove_.begin(), facesToRemove_.end(), std::less<const meshFace_t*>());
  // The old links go: their room is free before the faces move.
  releaseRoom(borderEdges_);
  releaseRoom(shellSeeds_);
  // The kept faces move up over the removed ones, in their order, and the new faces follow,
  // within the same vector where its room allows.
  size_t kept = 0;
  for (size_t i = 0; i < faces_.size(); ++i) {
    if (std::binary_search(facesToRemove_.begin(), facesToRemove_.end(), &faces_[i],
                           std::less<const meshFace_t*>())) {
      continue;
    }
    faces_[i].resetLinks();
    if (kept != i) faces_[kept] = std::move(faces_[i]);
    ++kept;
  }
  faces_.truncate(kept);
  if (faces_.capacity() < kept + newFaces_.size()) moveFaces(kept + newFaces_.size());
  for (meshFace_t& f : newFaces_) faces_.push_back(std::move(f));

  releaseRoom(facesToRemove_);
  releaseRoom(newFaces_);
  edgeCount_ = 0;
  buildTopology();
}

bool triangleMesh_t::linkAdditionsInPlace() {
  if (!facesToRemove_.empty() || newFaces_.empty() || !vertices_.coordinatesUnique()) {
    return false;
  }
  {
    const meshFace_t* last = nullptr;
    auto kept = [&](const meshFace_t& f) {
      if (isDegenerate(f) || (last != nullptr && sameFace(*last, f))) return false;
      last = &f;
      return true;
    };
    if (!std::all_of(faces_.begin(), faces_.end(), kept) ||
        !std::all_of(newFaces_.begin(), newFaces_.end(), kept)) {
      return false;
    }
  }
  // With unique coordinates an edge is its two vertices, the lexicographically smaller first.
  using key_t = std::pair<const vec3d_t*, const vec3d_t*>;
  auto keyOf = [](const vec3d_t* a, const vec3d_t* b) {
    return lexLess(*b, *a) ? key_t{b, a} : key_t{a, b};
  };
  auto keyLess = [](const key_t& k, const key_t& l) {
    if (k.first != l.first) return lexLess(*k.first, *l.first);
    return k.second != l.second && lexLess(*k.second, *l.second);
  };
  auto cornersOf = [](const meshFace_t& f, uint32_t e) {
    return e == 0 ? key_t{f.p0, f.p1} : (e == 1 ? key_t{f.p1, f.p2} : key_t{f.p2, f.p0});
  };
  const size_t n = faces_.size();
  std::vector<key_t> keys;
  std::vector<const vec3d_t*> corners;
  for (const meshFace_t& f : newFaces_) {
    for (uint32_t e = 0; e < 3; ++e) {
      const key_t c = cornersOf(f, e);
      keys.push_back(keyOf(c.first, c.second));
    }
    corners.insert(corners.end(), {f.p0, f.p1, f.p2});
  }
  std::sort(keys.begin(), keys.end(), keyLess);
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::sort(corners.begin(), corners.end(), std::less<const vec3d_t*>());
  // The records of every edge a new face runs, old and new, each the face's index times 4 plus
  // the edge, in face order as a rebuild would meet them.
  std::vector<std::vector<uint64_t>> records(keys.size());
  auto recordAt = [&](const key_t& k, uint64_t record) {
    const auto at = std::lower_bound(keys.begin(), keys.end(), k, keyLess);
    if (at != keys.end() && *at == k) records[static_cast<size_t>(at - keys.begin())].push_back(record);
  };
  // A cheap first test of whether a face may touch a new one: one bit per hashed vertex.
  std::vector<uint64_t> seen(1024, 0);
  auto bitOf = [](const vec3d_t* v) {
    return (reinterpret_cast<uintptr_t>(v) >> 3) * 0x9E3779B97F4A7C15u >> 48;
  };
  for (const vec3d_t* v : corners) seen[bitOf(v) >> 6] |= uint64_t(1) << (bitOf(v) & 63);
  auto mayTouch = [&](const vec3d_t* v) {
    return (seen[bitOf(v) >> 6] >> (bitOf(v) & 63) & 1) != 0 &&
           std::binary_search(corners.begin(), corners.end(), v, std::less<const vec3d_t*>());
  };
  for (size_t i = 0; i < n; ++i) {
    const meshFace_t& f = faces_[i];
    if (!mayTouch(f.p0) && !mayTouch(f.p1) && !mayTouch(f.p2)) continue;
    for (uint32_t e = 0; e < 3; ++e) {
      const key_t c = cornersOf(f, e);
      recordAt(keyOf(c.first, c.second), i * 4 + e);
    }
  }
  for (size_t j = 0; j < newFaces_.size(); ++j) {
    for (uint32_t e = 0; e < 3; ++e) {
      const key_t c = cornersOf(newFaces_[j], e);
      recordAt(keyOf(c.first, c.second), (n + j) * 4 + e);
    }
  }
  // An old edge that already pairs two faces would pair anew with a third: that takes a rebuild.
  for (const std::vector<uint64_t>& r : records) {
    if (r.size() > 2) return false;
  }

  if (faces_.capacity() < n + newFaces_.size()) moveFaces(n + newFaces_.size());
  for (meshFace_t& f : newFaces_) {
    f.resetLinks();
    faces_.push_back(std::move(f));
  }
  releaseRoom(newFaces_);
  releaseRoom(facesToRemove_);

  // Each face's neighbours in the order a rebuild adds them: by the key of the shared edge.
  struct link_t {
    key_t key;
    meshFace_t* neighbour;
  };
  std::vector<std::pair<meshFace_t*, link_t>> links;
  std::vector<uint32_t> newBorder;
  std::vector<meshEdge_t> oldBorder;
  for (size_t k = 0; k < keys.size(); ++k) {
    const std::vector<uint64_t>& r = records[k];
    meshFace_t& first = faces_[r[0] >> 2];
    if (r.size() == 1) {
      newBorder.push_back(static_cast<uint32_t>(r[0]));
      continue;
    }
    meshFace_t& second = faces_[r[1] >> 2];
    if ((r[0] >> 2) < n) oldBorder.push_back(edgeOf(first, r[0]));
    links.push_back({&first, {keys[k], &second}});
    links.push_back({&second, {keys[k], &first}});
  }
  std::sort(links.begin(), links.end(), [](const auto& l, const auto& m) {
    return std::less<meshFace_t*>()(l.first, m.first);
  });
  std::vector<link_t> list;
  for (size_t i = 0; i < links.size();) {
    meshFace_t* f = links[i].first;
    list.clear();
    for (size_t k = 0; k < f->neighbourCount(); ++k) {
      const int code = f->neighbourCode(k);
      const key_t c = code == 1 ? key_t{f->p0, f->p1}
                                : (code == 2 ? key_t{f->p0, f->p2} : key_t{f->p1, f->p2});
      list.push_back({keyOf(c.first, c.second), f->neighbour(k)});
    }
    for (; i < links.size() && links[i].first == f; ++i) list.push_back(links[i].second);
    std::sort(list.begin(), list.end(),
              [&](const link_t& l, const link_t& m) { return keyLess(l.key, m.key); });
    f->clearNeighbours();
    for (const link_t& l : list) f->addNeighbour(l.neighbour, {l.key.first, l.key.second, f});
  }

  auto sameRecord = [](const meshEdge_t& e, const meshEdge_t& f) {
    // A face turned round since its border edge was listed runs the edge the other way.
    return e.face == f.face && ((e.a == f.a && e.b == f.b) || (e.a == f.b && e.b == f.a));
  };
  auto listed = [&](uint32_t record) { return borderEdgeList_t::edgeOf(faces_.data(), record); };
  std::erase_if(borderEdges_, [&](uint32_t record) {
    const meshEdge_t e = listed(record);
    return std::any_of(oldBorder.begin(), oldBorder.end(),
                       [&](const meshEdge_t& o) { return sameRecord(e, o); });
  });
  auto recordLess = [&](uint32_t r, uint32_t q) { return edgeKeyLess(listed(r), listed(q)); };
  std::sort(newBorder.begin(), newBorder.end(), recordLess);
  const size_t before = borderEdges_.size();
  borderEdges_.insert(borderEdges_.end(), newBorder.begin(), newBorder.end());
  std::inplace_merge(borderEdges_.begin(), borderEdges_.begin() + static_cast<std::ptrdiff_t>(before),
                     borderEdges_.end(), recordLess);
  const size_t H = faces_.size() * 3;
  const size_t B = borderEdges_.size();
  edgeCount_ = static_cast<int32_t>((H - B) / 2 + B);

  vertices_.releaseNodes();
  shellSeeds_.clear();
  orientWalkedShells(findShellsAgreeing());
  return true;
}
