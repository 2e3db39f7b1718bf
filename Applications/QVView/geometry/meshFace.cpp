#include "meshFace.h"

#include "triangle3d.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <stdexcept>

// A million-face mesh holds a million of these, or two once its loose triangles are closed.
static_assert(sizeof(meshFace_t) == 6 * sizeof(void*));

meshFace_t::meshFace_t(const vec3d_t* q0, const vec3d_t* q1, const vec3d_t* q2, bool keepOrder)
    : p0(q0), p1(q1), p2(q2) {
  if (!keepOrder) {
    // The rotation rule of a triangle depends only on the z values; a triangle whose x values
    // name the corners tells which corner it moved to the front.
    triangle3d_t order({0, 0, q0->z}, {1, 0, q1->z}, {2, 0, q2->z}, false);
    const vec3d_t* corners[3] = {q0, q1, q2};
    p0 = corners[static_cast<int>(order.p0.x)];
    p1 = corners[static_cast<int>(order.p1.x)];
    p2 = corners[static_cast<int>(order.p2.x)];
  }
}

meshFace_t::meshFace_t(const meshFace_t& other) : p0(other.p0), p1(other.p1), p2(other.p2) {
  copyNeighboursFrom(other);
}

meshFace_t::meshFace_t(meshFace_t&& other) noexcept
    : p0(other.p0), p1(other.p1), p2(other.p2) {
  takeNeighboursFrom(other);
}

meshFace_t& meshFace_t::operator=(const meshFace_t& other) {
  if (this != &other) {
    clearNeighbours();
    p0 = other.p0;
    p1 = other.p1;
    p2 = other.p2;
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

void meshFace_t::setLinks(const uintptr_t* words, size_t count) {
  const uintptr_t mark = links_[0] & kFlagBit;
  const uintptr_t turns = links_[1] & kFlagBit;
  if (count <= kInline) {
    for (size_t i = 0; i < kInline; ++i) links_[i] = i < count ? words[i] & ~kFlagBit : 0;
  } else {
    auto array = std::make_unique<uintptr_t[]>(count + 1);
    array[0] = count;
    for (size_t i = 0; i < count; ++i) array[i + 1] = words[i] & ~kFlagBit;
    links_[0] = reinterpret_cast<uintptr_t>(array.release());
    links_[1] = 0;
    links_[2] = kFlagBit;
  }
  links_[0] |= mark;
  links_[1] |= turns;
}

// The mark and the turns come with the links: a copy is the same face.
void meshFace_t::copyNeighboursFrom(const meshFace_t& other) {
  links_[0] = other.links_[0] & kFlagBit;
  links_[1] = other.links_[1] & kFlagBit;
  links_[2] = 0;
  setLinks(other.linkWords(), other.neighbourCount());
}

void meshFace_t::takeNeighboursFrom(meshFace_t& other) noexcept {
  std::copy(other.links_, other.links_ + kInline, links_);
  // The other face keeps its mark and turns, without neighbours.
  other.links_[0] &= kFlagBit;
  other.links_[1] &= kFlagBit;
  other.links_[2] = 0;
}

void meshFace_t::clearNeighbours() {
  if (onHeap()) delete[] heapArray();
  links_[0] &= kFlagBit;
  links_[1] &= kFlagBit;
  links_[2] = 0;
}

void meshFace_t::rebaseNeighbours(uintptr_t from, meshFace_t* to) {
  uintptr_t* words = linkWords();
  const size_t count = neighbourCount();
  for (size_t i = 0; i < count; ++i) {
    const uintptr_t position = ((words[i] & ~kTagBits) - from) / sizeof(meshFace_t);
    words[i] = reinterpret_cast<uintptr_t>(to + position) | (words[i] & kTagBits);
  }
}

void meshFace_t::resetLinks() {
  clearNeighbours();
  links_[0] = links_[1] = 0;
}

int meshFace_t::edgeCode(const vec3d_t* p, const vec3d_t* q) const {
  auto index = [this](const vec3d_t* v) { return v == p0 ? 1 : (v == p1 ? 2 : (v == p2 ? 3 : 0)); };
  const int ip = index(p);
  const int iq = index(q);
  if (ip == 0 || iq == 0) return 0;
  return ip + iq - 2;
}

size_t meshFace_t::addNeighbour(meshFace_t* face, const meshEdge_t& edge) {
  const size_t count = neighbourCount();
  for (size_t i = 0; i < count; ++i) {
    if (neighbour(i) == face) return i;
  }
  if (face == nullptr) throw std::invalid_argument("a face's neighbour cannot be null");
  if (count == std::numeric_limits<uint32_t>::max()) {
    throw std::length_error("too many neighbours of one face");
  }
  const uintptr_t word =
      reinterpret_cast<uintptr_t>(face) | static_cast<uintptr_t>(edgeCode(edge.a, edge.b));
  if (count < kInline) {
    links_[count] |= word;
  } else {
    // Past three, the array is reallocated to exactly the new count: only non-manifold meshes
    // get here, and then rarely.
    auto words = std::make_unique<uintptr_t[]>(count + 1);
    const uintptr_t* old = linkWords();
    for (size_t i = 0; i < count; ++i) words[i] = old[i] & ~kFlagBit;
    words[count] = word;
    clearNeighbours();
    setLinks(words.get(), count + 1);
  }
  return count;
}

void meshFace_t::flip() {
  std::swap(p0, p2);
  uintptr_t* words = linkWords();
  const size_t count = neighbourCount();
  for (size_t i = 0; i < count; ++i) {
    // Codes 1 and 3 trade places; 2 stays.
    if ((words[i] & 1) != 0) words[i] ^= 2;
  }
  links_[1] ^= kFlagBit;
}

vec3d_t meshFace_t::normal() const {
  vec3d_t n;
  (*p2 - *p1).crossProduct(*p0 - *p1, n);
  n.normalize();
  return n;
}

const vec3d_t* meshFace_t::otherVertex(const vec3d_t* a, const vec3d_t* b) const {
  if (p0 != a && p0 != b) return p0;
  if (p1 != a && p1 != b) return p1;
  if (p2 != a && p2 != b) return p2;
  return nullptr;
}
