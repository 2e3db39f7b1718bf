#pragma once
// One triangle of a welded mesh, with the faces that share its edges.

#include <cstddef>
#include <cstdint>

#include "vec3d.h"

class meshFace_t;

// A directed edge between two vertices of the mesh and the face that runs it.
struct meshEdge_t {
  const vec3d_t* a = nullptr;
  const vec3d_t* b = nullptr;
  meshFace_t* face = nullptr;
};

// One triangle of a welded mesh. The vertices belong to the mesh's vertex store; the face
// only points at them. The neighbour list holds each face that shares an edge with this one
// together with the code of that edge: p0-p1 is 1, p0-p2 is 2, p1-p2 is 3.
class meshFace_t {
 public:
  const vec3d_t* p0 = nullptr;
  const vec3d_t* p1 = nullptr;
  const vec3d_t* p2 = nullptr;

  // With keepOrder false the corners are rotated (never reflected) so that p1 is the vertex
  // whose z lies between the other two.
  meshFace_t(const vec3d_t* q0, const vec3d_t* q1, const vec3d_t* q2, bool keepOrder);
  meshFace_t(const meshFace_t& other);
  meshFace_t(meshFace_t&& other) noexcept;
  meshFace_t& operator=(const meshFace_t& other);
  meshFace_t& operator=(meshFace_t&& other) noexcept;
  ~meshFace_t();

  // index(p0) + index(q) - 2 with p0, p1, p2 counted from 1; 0 when p or q is not a corner.
  int edgeCode(const vec3d_t* p, const vec3d_t* q) const;

  // Appends the face with the code of the edge within this face, unless the face is already
  // listed; returns the position of the face in the list either way.
  size_t addNeighbour(meshFace_t* face, const meshEdge_t& edge);

  size_t neighbourCount() const {
    if (onHeap()) return heapArray()[0];
    return (state_ >> kCountShift) & 3;
  }
  meshFace_t* neighbour(size_t i) const {
    if (onHeap()) return reinterpret_cast<meshFace_t*>(heapArray()[1 + i] & ~kCodeBits);
    // Only a list on the heap holds more than three.
    if (i >= kInline) __builtin_unreachable();
    return at(links_[i]);
  }
  int neighbourCode(size_t i) const {
    if (onHeap()) return static_cast<int>(heapArray()[1 + i] & kCodeBits);
    return static_cast<int>((state_ >> (2 * i)) & kCodeBits);
  }
  void clearNeighbours();
  // Moves every link from the faces that were at the address `from` to the same position among
  // the faces at `to`, after the faces were moved there in their order.
  void rebaseNeighbours(uintptr_t from, meshFace_t* to);

  bool marked() const { return (state_ & kMarkBit) != 0; }
  void setMark() { state_ |= kMarkBit; }
  void clearMark() { state_ &= ~kMarkBit; }
  // Whether the face was turned round an odd number of times since its links were last reset.
  bool flippedSinceReset() const { return (state_ & kFlippedBit) != 0; }
  // Drops the neighbour list, the mark and the turns, as a face entering a rebuilt face vector.
  void resetLinks();

  // Reverses the winding: exchanges p0 and p2 and with them the edge codes 1 and 3.
  void flip();

  // The unit vector of (p2 - p1) x (p0 - p1); zero for a degenerate face.
  vec3d_t normal() const;

  // The corner that is neither a nor b, or null.
  const vec3d_t* otherVertex(const vec3d_t* a, const vec3d_t* b) const;

 private:
  static constexpr size_t kInline = 3;
  // Up to three neighbours sit in the record itself, each as its distance from this face in
  // steps of 8 bytes (a face's address is a multiple of 8), so that faces moved together as one
  // block keep their links; their edge codes, their count and the flags sit in state_. A
  // neighbour further than a 32-bit distance away, or a fourth one, moves the list to the heap:
  // links_[0] and [1] then hold the address of an array of the count followed by that many
  // words, each a neighbour's address with the edge code in its two low bits.
  static constexpr uintptr_t kCodeBits = 3;
  static constexpr uintptr_t kStep = 8;
  static constexpr uint32_t kCountShift = 6;
  static constexpr uint32_t kMarkBit = 1u << 8;
  static constexpr uint32_t kFlippedBit = 1u << 9;
  static constexpr uint32_t kHeapBit = 1u << 10;

  meshFace_t* at(int32_t distance) const {
    return reinterpret_cast<meshFace_t*>(
        reinterpret_cast<uintptr_t>(this) +
        static_cast<uintptr_t>(intptr_t(distance) * intptr_t(kStep)));
  }
  // The distance of a face from this one in steps, when a link can hold it.
  bool distanceTo(const meshFace_t* face, int32_t& distance) const;
  bool onHeap() const { return (state_ & kHeapBit) != 0; }
  uintptr_t* heapArray() const;
  // Sets the links to the count words given (addresses with codes), keeping the mark and the
  // turns.
  void setLinks(const uintptr_t* words, size_t count);
  // The list as words, as the heap array holds them.
  void linkWords(uintptr_t* words) const;
  void copyNeighboursFrom(const meshFace_t& other);
  void takeNeighboursFrom(meshFace_t& other) noexcept;

  int32_t links_[kInline] = {0, 0, 0};
  uint32_t state_ = 0;
};
