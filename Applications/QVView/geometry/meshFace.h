#pragma once
// One triangle of a welded mesh, with the faces that share its edges.

#include <cstdint>
#include <cstddef>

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

  size_t neighbourCount() const { return count_; }
  meshFace_t* neighbour(size_t i) const { return faceArray()[i]; }
  int neighbourCode(size_t i) const { return codeArray()[i]; }
  void clearNeighbours();
  // Moves every link from the face vector at `from` to the same position in the vector at `to`,
  // after the faces were moved there in their order.
  void rebaseNeighbours(const meshFace_t* from, meshFace_t* to);

  bool marked() const { return (flags_ & kMarkBit) != 0; }
  void setMark() { flags_ |= kMarkBit; }
  void clearMark() { flags_ &= static_cast<uint8_t>(~kMarkBit); }
  // Drops the neighbour list and the mark, as a face entering a rebuilt face vector.
  void resetLinks();

  // Reverses the winding: exchanges p0 and p2 and with them the edge codes 1 and 3.
  void flip();

  // The unit vector of (p2 - p1) x (p0 - p1); zero for a degenerate face.
  vec3d_t normal() const;

  // The corner that is neither a nor b, or null.
  const vec3d_t* otherVertex(const vec3d_t* a, const vec3d_t* b) const;

 private:
  static constexpr size_t kInline = 3;
  static constexpr uint8_t kMarkBit = 1;

  struct heapNeighbours_t {
    meshFace_t** faces;
    uint8_t* codes;
  };

  meshFace_t* const* faceArray() const { return count_ <= kInline ? inline_ : heap_.faces; }
  const uint8_t* codeArray() const { return count_ <= kInline ? inlineCodes_ : heap_.codes; }
  void copyNeighboursFrom(const meshFace_t& other);
  void takeNeighboursFrom(meshFace_t& other) noexcept;

  // Up to three neighbours sit in the record itself; past three, two arrays of exactly the
  // current count are used. The count is a full integer of its own, so an edge shared by
  // any number of faces cannot overflow it.
  union {
    meshFace_t* inline_[kInline];
    heapNeighbours_t heap_;
  };
  uint8_t inlineCodes_[kInline] = {0, 0, 0};
  uint8_t flags_ = 0;
  uint32_t count_ = 0;
};
