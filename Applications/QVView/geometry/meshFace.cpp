#include "meshFace.h"

#include "triangle3d.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <stdexcept>

meshFace_t::meshFace_t(const vec3d_t* q0, const vec3d_t* q1, const vec3d_t* q2, bool keepOrder)
    : p0(q0), p1(q1), p2(q2), inline_{nullptr, nullptr, nullptr} {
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

meshFace_t::meshFace_t(const meshFace_t& other)
    : p0(other.p0), p1(other.p1), p2(other.p2), inline_{nullptr, nullptr, nullptr} {
  flags_ = other.flags_;
  copyNeighboursFrom(other);
}

meshFace_t::meshFace_t(meshFace_t&& other) noexcept
    : p0(other.p0), p1(other.p1), p2(other.p2), inline_{nullptr, nullptr, nullptr} {
  flags_ = other.flags_;
  takeNeighboursFrom(other);
}

meshFace_t& meshFace_t::operator=(const meshFace_t& other) {
  if (this != &other) {
    clearNeighbours();
    p0 = other.p0;
    p1 = other.p1;
    p2 = other.p2;
    flags_ = other.flags_;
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
    flags_ = other.flags_;
    takeNeighboursFrom(other);
  }
  return *this;
}

meshFace_t::~meshFace_t() { clearNeighbours(); }

void meshFace_t::copyNeighboursFrom(const meshFace_t& other) {
  if (other.count_ <= kInline) {
    std::copy(other.inline_, other.inline_ + kInline, inline_);
    std::copy(other.inlineCodes_, other.inlineCodes_ + kInline, inlineCodes_);
  } else {
    auto faces = std::make_unique<meshFace_t*[]>(other.count_);
    auto codes = std::make_unique<uint8_t[]>(other.count_);
    std::copy(other.heap_.faces, other.heap_.faces + other.count_, faces.get());
    std::copy(other.heap_.codes, other.heap_.codes + other.count_, codes.get());
    heap_ = heapNeighbours_t{faces.release(), codes.release()};
  }
  count_ = other.count_;
}

void meshFace_t::takeNeighboursFrom(meshFace_t& other) noexcept {
  if (other.count_ <= kInline) {
    std::copy(other.inline_, other.inline_ + kInline, inline_);
  } else {
    heap_ = other.heap_;
    other.inline_[0] = other.inline_[1] = other.inline_[2] = nullptr;
  }
  std::copy(other.inlineCodes_, other.inlineCodes_ + kInline, inlineCodes_);
  count_ = other.count_;
  other.count_ = 0;
}

void meshFace_t::clearNeighbours() {
  if (count_ > kInline) {
    delete[] heap_.faces;
    delete[] heap_.codes;
  }
  inline_[0] = inline_[1] = inline_[2] = nullptr;
  inlineCodes_[0] = inlineCodes_[1] = inlineCodes_[2] = 0;
  count_ = 0;
}

void meshFace_t::rebaseNeighbours(const meshFace_t* from, meshFace_t* to) {
  meshFace_t** faces = count_ <= kInline ? inline_ : heap_.faces;
  for (size_t i = 0; i < count_; ++i) faces[i] = to + (faces[i] - from);
}

void meshFace_t::resetLinks() {
  clearNeighbours();
  flags_ = 0;
}

int meshFace_t::edgeCode(const vec3d_t* p, const vec3d_t* q) const {
  auto index = [this](const vec3d_t* v) { return v == p0 ? 1 : (v == p1 ? 2 : (v == p2 ? 3 : 0)); };
  const int ip = index(p);
  const int iq = index(q);
  if (ip == 0 || iq == 0) return 0;
  return ip + iq - 2;
}

size_t meshFace_t::addNeighbour(meshFace_t* face, const meshEdge_t& edge) {
  for (size_t i = 0; i < count_; ++i) {
    if (neighbour(i) == face) return i;
  }
  if (count_ == std::numeric_limits<uint32_t>::max()) {
    throw std::length_error("too many neighbours of one face");
  }
  const auto code = static_cast<uint8_t>(edgeCode(edge.a, edge.b));
  const size_t position = count_;
  if (count_ < kInline) {
    inline_[position] = face;
    inlineCodes_[position] = code;
  } else {
    // Past three, the arrays are reallocated to exactly the new count: only non-manifold
    // meshes get here, and then rarely.
    const size_t newCount = position + 1;
    auto faces = std::make_unique<meshFace_t*[]>(newCount);
    auto codes = std::make_unique<uint8_t[]>(newCount);
    for (size_t i = 0; i < position; ++i) {
      faces[i] = neighbour(i);
      codes[i] = static_cast<uint8_t>(neighbourCode(i));
    }
    faces[position] = face;
    codes[position] = code;
    if (count_ > kInline) {
      delete[] heap_.faces;
      delete[] heap_.codes;
    }
    heap_ = heapNeighbours_t{faces.release(), codes.release()};
  }
  ++count_;
  return position;
}

void meshFace_t::flip() {
  std::swap(p0, p2);
  uint8_t* codes = count_ <= kInline ? inlineCodes_ : heap_.codes;
  for (size_t i = 0; i < count_; ++i) {
    if (codes[i] == 1) {
      codes[i] = 3;
    } else if (codes[i] == 3) {
      codes[i] = 1;
    }
  }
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
