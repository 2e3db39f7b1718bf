/*
 * Keeps a triangle's three corner pointers and its links to neighbouring faces in little room. Up
 * to three near neighbours are stored inline as signed distances from this face, with their count
 * and 2-bit edge codes in state_; otherwise links_ holds the address of an owned array of pointer
 * words. Because inline distances depend on the face's own address, copies and moves go through
 * absolute words and count them again. The mark and flipped bits share state_ with the list and
 * survive changes to it.
 */
#include "meshFace.h"

#include "triangle3d.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

// A million-face mesh holds a million of these, or two once its loose triangles are closed.
static_assert(sizeof(meshFace_t) == 5 * sizeof(void*));

meshFace_t::meshFace_t(const vec3d_t* q0, const vec3d_t* q1, const vec3d_t* q2, bool keepOrder)
    : p0(q0), p1(q1), p2(q2) {
  if (!keepOrder) {
    // The rotation rule of a triangle depends only on the z values; a triangle whose x values
    // name the corners tells which corner it moved to the front.
    triangle3d_t order({0, 0, q0->z}, {1, 0, q1->z}, {2, 0, q2->z}, false);
    // Each x value still names its original corner after the reordering, so it serves as the index
    // here.
    const vec3d_t* corners[3] = {q0, q1, q2};
    p0 = corners[static_cast<int>(order.p0.x)];
    p1 = corners[static_cast<int>(order.p1.x)];
    p2 = corners[static_cast<int>(order.p2.x)];
  }
}

// The mark and the turns come with the links: a copy is the same face.
meshFace_t::meshFace_t(const meshFace_t& other) : p0(other.p0), p1(other.p1), p2(other.p2) {
  // The flags must be in state_ before the links are copied: setLinks() reads them from there and
  // puts them back beside the new list.
  state_ = other.state_ & (kMarkBit | kFlippedBit);
  copyNeighboursFrom(other);
}

meshFace_t::meshFace_t(meshFace_t&& other) noexcept
    : p0(other.p0), p1(other.p1), p2(other.p2) {
  takeNeighboursFrom(other);
}

meshFace_t& meshFace_t::operator=(const meshFace_t& other) {
  if (this != &other) {
    // Frees this face's own array while kHeapBit still tells that there is one; the assignment to
    // state_ below drops that bit.
    clearNeighbours();
    p0 = other.p0;
    p1 = other.p1;
    p2 = other.p2;
    state_ = other.state_ & (kMarkBit | kFlippedBit);
    copyNeighboursFrom(other);
  }
  return *this;
}

meshFace_t& meshFace_t::operator=(meshFace_t&& other) noexcept {
  if (this != &other) {
    clearNeighbours();
    p0 = other.p0;
    p1 = other.p1;
    p2 = other.p2;
    takeNeighboursFrom(other);
  }
  return *this;
}

meshFace_t::~meshFace_t() {
  if (onHeap()) delete[] heapArray();
}

uintptr_t* meshFace_t::heapArray() const {
  uintptr_t address = 0;
  // The address lies across the first two 32-bit links, so it is copied bytewise rather than read
  // through a cast pointer.
  std::memcpy(&address, links_, sizeof address);
  return reinterpret_cast<uintptr_t*>(address);
}

bool meshFace_t::distanceTo(const meshFace_t* face, int32_t& distance) const {
  // The difference is taken unsigned and then made signed, so a face lower in memory gives a
  // negative distance. On failure `distance` stays untouched and the caller falls back to the
  // array.
  const auto bytes =
      static_cast<intptr_t>(reinterpret_cast<uintptr_t>(face) - reinterpret_cast<uintptr_t>(this));
  if (bytes % static_cast<intptr_t>(kStep) != 0) return false;
  const intptr_t steps = bytes / static_cast<intptr_t>(kStep);
  if (steps < std::numeric_limits<int32_t>::min() || steps > std::numeric_limits<int32_t>::max()) {
    return false;
  }
  distance = static_cast<int32_t>(steps);
  return true;
}

void meshFace_t::linkWords(uintptr_t* words) const {
  const size_t count = neighbourCount();
  for (size_t i = 0; i < count; ++i) {
    // The edge code rides in the low two bits of the pointer, which the alignment of a face leaves
    // zero. The caller provides room for neighbourCount() words.
    words[i] = reinterpret_cast<uintptr_t>(neighbour(i)) | static_cast<uintptr_t>(neighbourCode(i));
  }
}

// Replaces the list without freeing an earlier array, so a face that owns one must go through
// clearNeighbours() first.
void meshFace_t::setLinks(const uintptr_t* words, size_t count) {
  const uint32_t flags = state_ & (kMarkBit | kFlippedBit);
  int32_t distances[kInline] = {0, 0, 0};
  bool fits = count <= kInline;
  for (size_t i = 0; fits && i < count; ++i) {
    fits = distanceTo(reinterpret_cast<const meshFace_t*>(words[i] & ~kCodeBits), distances[i]);
  }
  if (fits) {
    // Code i sits at bit 2i below the count: codes 1 and 3 give 1 + (3 << 2) = 13.
    uint32_t list = static_cast<uint32_t>(count) << kCountShift;
    for (size_t i = 0; i < count; ++i)
      list |= static_cast<uint32_t>(words[i] & kCodeBits) << (2 * i);
    std::copy(distances, distances + kInline, links_);
    state_ = flags | list;
    return;
  }
  auto array = std::make_unique<uintptr_t[]>(count + 1);
  // The count leads the array, since state_ holds only the flags and kHeapBit in this form.
  array[0] = count;
  std::copy(words, words + count, array.get() + 1);
  const uintptr_t address = reinterpret_cast<uintptr_t>(array.release());
  std::memcpy(links_, &address, sizeof address);
  links_[2] = 0;
  state_ = flags | kHeapBit;
}

void meshFace_t::copyNeighboursFrom(const meshFace_t& other) {
  const size_t count = other.neighbourCount();
  if (other.onHeap()) {
    // Array words are absolute pointers and hold from any place; the copy gets storage of its own.
    setLinks(other.heapArray() + 1, count);
    return;
  }
  uintptr_t words[kInline];
  other.linkWords(words);
  setLinks(words, count);
}

void meshFace_t::takeNeighboursFrom(meshFace_t& other) noexcept {
  state_ = other.state_ & (kMarkBit | kFlippedBit);
  if (other.onHeap()) {
    // The array changes owner with its address; nothing is allocated.
    std::copy(other.links_, other.links_ + kInline, links_);
    state_ |= kHeapBit;
  } else {
    // The distances are counted from the other face's place.
    uintptr_t words[kInline];
    other.linkWords(words);
    setLinks(words, other.neighbourCount());
  }
  // The other face keeps its mark and turns, without neighbours.
  std::fill(other.links_, other.links_ + kInline, 0);
  // Dropping kHeapBit keeps the other face's destructor from freeing the array handed over.
  other.state_ &= kMarkBit | kFlippedBit;
}

void meshFace_t::clearNeighbours() {
  if (onHeap()) delete[] heapArray();
  std::fill(links_, links_ + kInline, 0);
  state_ &= kMarkBit | kFlippedBit;
}

void meshFace_t::rebaseNeighbours(uintptr_t from, meshFace_t* to) {
  // Distances within the block moved with it.
  if (!onHeap()) return;
  uintptr_t* words = heapArray() + 1;
  const size_t count = neighbourCount();
  for (size_t i = 0; i < count; ++i) {
    // The position in the old block carries over to the new one: a word that pointed at from + 5
    // faces becomes to + 5. This holds only for neighbours inside that block. The old address is
    // used as a number and never followed.
    const uintptr_t position = ((words[i] & ~kCodeBits) - from) / sizeof(meshFace_t);
    words[i] = reinterpret_cast<uintptr_t>(to + position) | (words[i] & kCodeBits);
  }
}

void meshFace_t::resetLinks() {
  // Must come before state_ is zeroed, because kHeapBit is what tells that an array has to be
  // freed.
  clearNeighbours();
  state_ = 0;
}

int meshFace_t::edgeCode(const vec3d_t* p, const vec3d_t* q) const {
  auto index = [this](const vec3d_t* v) { return v == p0 ? 1 : (v == p1 ? 2 : (v == p2 ? 3 : 0)); };
  const int ip = index(p);
  const int iq = index(q);
  if (ip == 0 || iq == 0) return 0;
  // Corners count 1, 2, 3, so p0p1 gives 1, p2p0 gives 2 and p1p2 gives 3, in either direction. 0
  // means that an end is not a corner of this face.
  return ip + iq - 2;
}

size_t meshFace_t::addNeighbour(meshFace_t* face, const meshEdge_t& edge) {
  const size_t count = neighbourCount();
  for (size_t i = 0; i < count; ++i) {
    // A face already linked keeps its first edge code, and its existing index is returned.
    if (neighbour(i) == face) return i;
  }
  if (face == nullptr) throw std::invalid_argument("a face's neighbour cannot be null");
  if (count == std::numeric_limits<uint32_t>::max()) {
    throw std::length_error("too many neighbours of one face");
  }
  const auto code = static_cast<uint32_t>(edgeCode(edge.a, edge.b));
  int32_t distance = 0;
  if (!onHeap() && count < kInline && distanceTo(face, distance)) {
    links_[count] = distance;
    state_ += 1u << kCountShift;
    // The two bits at 2 · count are still zero here, so OR is enough to set the code.
    state_ |= code << (2 * count);
    return count;
  }
  // Past three, or for a face far away, the list moves to an array of exactly the new count:
  // only non-manifold meshes get here, and then rarely.
  auto words = std::make_unique<uintptr_t[]>(count + 1);
  if (onHeap()) {
    std::copy(heapArray() + 1, heapArray() + 1 + count, words.get());
  } else {
    linkWords(words.get());
  }
  words[count] = reinterpret_cast<uintptr_t>(face) | code;
  // The old array may go only now that its words are copied; setLinks() would otherwise overwrite
  // its address.
  clearNeighbours();
  setLinks(words.get(), count + 1);
  return count;
}

void meshFace_t::flip() {
  // Swapping the outer corners reverses the winding. Edge p0p1 then reads p2p1, so the stored
  // codes must change with it.
  std::swap(p0, p2);
  const size_t count = neighbourCount();
  if (onHeap()) {
    uintptr_t* words = heapArray() + 1;
    for (size_t i = 0; i < count; ++i) {
      // Codes 1 and 3 trade places; 2 stays.
      if ((words[i] & 1) != 0) words[i] ^= 2;
    }
  } else {
    for (size_t i = 0; i < count; ++i) {
      // Only odd codes have bit 0 set, and toggling bit 1 turns 01 into 11 and back.
      if (((state_ >> (2 * i)) & 1) != 0) state_ ^= 2u << (2 * i);
    }
  }
  state_ ^= kFlippedBit;
}

// Both edge vectors start at p1, so flip(), which swaps p0 and p2, reverses the normal.
vec3d_t meshFace_t::normal() const {
  vec3d_t n;
  (*p2 - *p1).crossProduct(*p0 - *p1, n);
  n.normalize();
  return n;
}

// Compares addresses, not coordinates, and returns the first corner that is neither a nor b; null
// when no corner is left.
const vec3d_t* meshFace_t::otherVertex(const vec3d_t* a, const vec3d_t* b) const {
  if (p0 != a && p0 != b) return p0;
  if (p1 != a && p1 != b) return p1;
  if (p2 != a && p2 != b) return p2;
  return nullptr;
}
