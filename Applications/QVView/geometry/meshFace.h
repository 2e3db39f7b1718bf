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
    // The record's words fill in order; one without an address is free.
    return size_t(links_[0] > kTagBits) + size_t(links_[1] > kTagBits) +
           size_t(links_[2] > kTagBits);
  }
  meshFace_t* neighbour(size_t i) const {
    return reinterpret_cast<meshFace_t*>(linkWords()[i] & ~kTagBits);
  }
  int neighbourCode(size_t i) const { return static_cast<int>(linkWords()[i] & kCodeBits); }
  void clearNeighbours();
  // Moves every link from the faces that were at the address `from` to the same position among
  // the faces at `to`, after the faces were moved there in their order.
  void rebaseNeighbours(uintptr_t from, meshFace_t* to);

  bool marked() const { return (links_[0] & kFlagBit) != 0; }
  void setMark() { links_[0] |= kFlagBit; }
  void clearMark() { links_[0] &= ~kFlagBit; }
  // Whether the face was turned round an odd number of times since its links were last reset.
  bool flippedSinceReset() const { return (links_[1] & kFlagBit) != 0; }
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
  // A link word is a neighbour's address, which is a multiple of 8, with the edge code in its
  // two low bits; the third bit of the three words in the record holds the mark, the turns
  // and whether the links moved to the heap.
  static constexpr uintptr_t kCodeBits = 3;
  static constexpr uintptr_t kFlagBit = 4;
  static constexpr uintptr_t kTagBits = kCodeBits | kFlagBit;

  bool onHeap() const { return (links_[2] & kFlagBit) != 0; }
  // Past three neighbours, links_[0] points at a heap array of the count followed by that many
  // link words.
  uintptr_t* heapArray() const { return reinterpret_cast<uintptr_t*>(links_[0] & ~kTagBits); }
  const uintptr_t* linkWords() const { return onHeap() ? heapArray() + 1 : links_; }
  uintptr_t* linkWords() { return onHeap() ? heapArray() + 1 : links_; }
  // Sets the links to the count words given (no flag bits), keeping the mark and the turns.
  void setLinks(const uintptr_t* words, size_t count);
  void copyNeighboursFrom(const meshFace_t& other);
  void takeNeighboursFrom(meshFace_t& other) noexcept;

  // Up to three neighbours sit in the record itself, which then takes six pointers in all; past
  // three, an array of exactly the current count is used.
  uintptr_t links_[kInline] = {0, 0, 0};
};
