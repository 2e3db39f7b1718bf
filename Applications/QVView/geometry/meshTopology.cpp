#include <algorithm>
#include <functional>
#include <numeric>
#include <stdexcept>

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

// One face edge of the pairing sort. The key holds the lexicographic ranks of the edge's two
// end points, smaller first, so that integer order is the order of edgeKeyLess and every
// record of one undirected edge lands next to the others. The record is the face's index
// times 4 plus the edge: 0 for p0-p1, 1 for p1-p2, 2 for p2-p0.
struct edgeRecord_t {
  uint64_t key;
  uint64_t record;
};

// When key and record fit one 64-bit word together (the key above the record's bits), the
// sort moves half the bytes.
struct packedEdges_t {
  int recordBits;
  uint64_t keyOf(uint64_t v) const { return v >> recordBits; }
  uint64_t recordOf(uint64_t v) const { return v & ((uint64_t(1) << recordBits) - 1); }
};

// A stable least-significant-digit radix sort by key; keys use keyBits bits. All digit
// counts come from one reading pass.
template <typename T, typename KeyOf>
void radixSort(std::vector<T>& items, int keyBits, KeyOf keyOf) {
  constexpr int kDigitBits = 10;
  constexpr size_t kBuckets = size_t(1) << kDigitBits;
  const int digits = (keyBits + kDigitBits - 1) / kDigitBits;
  if (digits == 0 || items.size() < 2) return;
  std::vector<size_t> start(kBuckets * digits, 0);
  for (const T& item : items) {
    const uint64_t key = keyOf(item);
    for (int d = 0; d < digits; ++d)
      ++start[d * kBuckets + ((key >> (d * kDigitBits)) & (kBuckets - 1))];
  }
  std::vector<T> other(items.size());
  for (int d = 0; d < digits; ++d) {
    size_t* count = &start[d * kBuckets];
    if (std::find(count, count + kBuckets, items.size()) != count + kBuckets) continue;
    size_t sum = 0;
    for (size_t b = 0; b < kBuckets; ++b) {
      const size_t c = count[b];
      count[b] = sum;
      sum += c;
    }
    const int shift = d * kDigitBits;
    for (const T& item : items) other[count[(keyOf(item) >> shift) & (kBuckets - 1)]++] = item;
    items.swap(other);
  }
}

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
  findShells();
  orientShells();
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
  faces_.erase(faces_.begin() + static_cast<std::ptrdiff_t>(kept), faces_.end());
}

std::vector<uint8_t> triangleMesh_t::looseFaces() const {
  std::vector<uint8_t> uses(vertices_.vertexCount(), 0);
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
  std::vector<uint8_t> loose(faces_.size(), 0);
  for (size_t i = 0; i < faces_.size(); ++i) {
    const meshFace_t& f = faces_[i];
    loose[i] = f.neighbourCount() == 0 && use(f.p0) == 1 && use(f.p1) == 1 && use(f.p2) == 1;
  }
  return loose;
}

void triangleMesh_t::linkNeighbours() {
  // Four records per face index must fit 32 bits.
  if (faces_.size() >= (size_t(1) << 30)) throw std::length_error("too many faces_ in one mesh");
  const size_t vertexCount = vertices_.vertexCount();
  if (vertexCount >= UINT32_MAX) throw std::length_error("too many vertices_ in one mesh");

  // Lexicographic rank of every vertex, equal coordinates sharing a rank.
  struct rankedVertex_t {
    vec3d_t p;
    uint32_t index;
  };
  std::vector<uint32_t> rank(vertexCount);
  uint32_t rankCount = 0;
  {
    std::vector<rankedVertex_t> sorted(vertexCount);
    for (size_t i = 0; i < vertexCount; ++i) {
      sorted[i] = {vertices_.vertex(i), static_cast<uint32_t>(i)};
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const rankedVertex_t& a, const rankedVertex_t& b) { return lexLess(a.p, b.p); });
    for (size_t k = 0; k < vertexCount; ++k) {
      if (k > 0 && lexLess(sorted[k - 1].p, sorted[k].p)) ++rankCount;
      rank[sorted[k].index] = rankCount;
    }
    if (vertexCount > 0) ++rankCount;
  }
  int rankBits = 1;
  while (rankBits < 32 && (uint64_t(1) << rankBits) < rankCount) ++rankBits;
  auto rankOf = [&](const vec3d_t* v) -> uint64_t {
    const size_t i = vertices_.indexOf(v);
    if (i == vertexTree_t::npos) throw std::logic_error("face vertex outside the mesh's store");
    return rank[i];
  };

  const size_t H = faces_.size() * 3;
  int recordBits = 2;
  while ((uint64_t(1) << recordBits) < faces_.size() * 4) ++recordBits;
  const bool packed = 2 * rankBits + recordBits <= 64;
  const packedEdges_t packing{recordBits};
  std::vector<uint64_t> packedEdges;
  std::vector<edgeRecord_t> edges;
  (packed ? packedEdges.resize(H) : edges.resize(H));
  for (size_t i = 0; i < faces_.size(); ++i) {
    const uint64_t r[3] = {rankOf(faces_[i].p0), rankOf(faces_[i].p1), rankOf(faces_[i].p2)};
    for (uint64_t e = 0; e < 3; ++e) {
      const uint64_t a = r[e];
      const uint64_t b = r[e == 2 ? 0 : e + 1];
      const uint64_t key = a <= b ? (a << rankBits | b) : (b << rankBits | a);
      if (packed) {
        packedEdges[3 * i + e] = key << recordBits | (i * 4 + e);
      } else {
        edges[3 * i + e] = {key, i * 4 + e};
      }
    }
  }
  rank.clear();
  rank.shrink_to_fit();
  if (packed) {
    radixSort(packedEdges, 2 * rankBits, [&packing](uint64_t v) { return packing.keyOf(v); });
  } else {
    radixSort(edges, 2 * rankBits, [](const edgeRecord_t& r) { return r.key; });
  }

  // The faces of the sorted records lie anywhere in the face vector: load them ahead.
  constexpr size_t kAhead = 32;
  auto recordAt = [&](size_t k) {
    return packed ? packing.recordOf(packedEdges[k]) : edges[k].record;
  };
  auto keyAt = [&](size_t k) { return packed ? packing.keyOf(packedEdges[k]) : edges[k].key; };
  auto edgeAt = [&](size_t k) { return edgeOf(faces_[recordAt(k) >> 2], recordAt(k)); };
  auto pair = [](const meshEdge_t& e, const meshEdge_t& f) {
    e.face->addNeighbour(f.face, e);
    f.face->addNeighbour(e.face, e);
  };
  std::vector<meshEdge_t> forward;
  std::vector<meshEdge_t> backward;
  size_t i = 0;
  while (i < H) {
    if (i + kAhead < H) {
      // A face record spans two cache lines at most; both are read and written.
      const char* ahead = reinterpret_cast<const char*>(&faces_[recordAt(i + kAhead) >> 2]);
      __builtin_prefetch(ahead, 1);
      __builtin_prefetch(ahead + sizeof(meshFace_t) - 1, 1);
    }
    size_t end = i + 1;
    while (end < H && keyAt(end) == keyAt(i)) ++end;
    if (end - i == 1) {
      borderEdges_.push_back(edgeAt(i));
    } else if (end - i == 2) {
      pair(edgeAt(i), edgeAt(i + 1));
    } else {
      // Bodies that touch along an edge: faces that run it opposite ways pair first, so that
      // input which is consistently wound stays so; what is left over runs one way and pairs
      // up in order, the last one alone being a border edge.
      forward.clear();
      backward.clear();
      const meshEdge_t first = edgeAt(i);
      for (size_t k = i; k < end; ++k) {
        const meshEdge_t e = edgeAt(k);
        (e.a == first.a ? forward : backward).push_back(e);
      }
      const size_t pairs = std::min(forward.size(), backward.size());
      for (size_t k = 0; k < pairs; ++k) pair(forward[k], backward[k]);
      const std::vector<meshEdge_t>& rest = forward.size() > pairs ? forward : backward;
      size_t k = pairs;
      for (; k + 1 < rest.size(); k += 2) pair(rest[k], rest[k + 1]);
      if (k < rest.size()) borderEdges_.push_back(rest[k]);
    }
    i = end;
  }

  const size_t B = borderEdges_.size();
  edgeCount_ = static_cast<int32_t>((H - B) / 2 + B);
}

void triangleMesh_t::prefetchAhead(const std::vector<meshFace_t*>& queue, size_t head) {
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
    for (size_t k = 0; k < f->neighbourCount(); ++k) load(f->neighbour(k));
  }
}

void triangleMesh_t::findShells() {
  clearMarks();
  std::vector<meshFace_t*> queue;
  size_t next = 0;
  for (;;) {
    while (next < faces_.size() && faces_[next].marked()) ++next;
    if (next == faces_.size()) break;
    meshFace_t* seed = &faces_[next];
    shellSeeds_.push_back(seed);
    walkShell(seed, queue, [](const meshFace_t&, size_t, meshFace_t&) {});
  }
}

void triangleMesh_t::clearMarks() {
  for (meshFace_t& f : faces_) f.clearMark();
}

void triangleMesh_t::applyFaceEdits() {
  std::sort(facesToRemove_.begin(), facesToRemove_.end(), std::less<const meshFace_t*>());
  std::vector<meshFace_t> rebuilt;
  rebuilt.reserve(faces_.size() + newFaces_.size());
  for (meshFace_t& f : faces_) {
    if (std::binary_search(facesToRemove_.begin(), facesToRemove_.end(), &f,
                           std::less<const meshFace_t*>())) {
      continue;
    }
    rebuilt.push_back(std::move(f));
    rebuilt.back().resetLinks();
  }
  for (meshFace_t& f : newFaces_) rebuilt.push_back(std::move(f));

  faces_.clear();
  borderEdges_.clear();
  shellSeeds_.clear();
  facesToRemove_.clear();
  newFaces_.clear();
  edgeCount_ = 0;
  faces_.swap(rebuilt);
  buildTopology();
}
