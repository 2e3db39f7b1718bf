#pragma once
// The welded triangle mesh of a model: shared vertices, faces that know their neighbours,
// border edges, shells, and what the drawing code reads from them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <ranges>
#include <span>
#include <utility>
#include <vector>

#include "plane3d.h"
#include "triangle3d.h"
#include "vec3d.h"
#include "faceBoxTree.h"
#include "faceVector.h"
#include "largePages.h"
#include "meshFace.h"
#include "vertexTree.h"

// One line drawn over a model: its two end points and the value the drawing threshold is
// compared with.
struct featureEdge_t {
  vec3d_t a;
  vec3d_t b;
  double value = 0.0;
};

// One crossing of a line with a face: the line parameter t (1 at the line's first point,
// 0 at its second) and the crossing point.
struct rayHit_t {
  meshFace_t* face = nullptr;
  double t = 0.0;
  vec3d_t point;
};

using meshStrip_t = std::vector<const vec3d_t*>;

// The ordering of edge records used to bring the records of one undirected edge together:
// by the lexicographically smaller end point, then by the larger one.
bool edgeKeyLess(const meshEdge_t& e, const meshEdge_t& f);
// True when g holds the same three vertices as f, in any order.
bool sameFace(const meshFace_t& f, const meshFace_t& g);

// The border edges of a mesh, read as edge records. Each is kept as a face and one of its edges
// as the face ran it when the edge was listed (a face turned round since runs it the other
// way): a soup of loose triangles has three border edges a face.
class borderEdgeList_t {
 public:
  // Face index times 4 plus the edge: 0 for p0-p1, 1 for p1-p2, 2 for p2-p0.
  using record_t = uint32_t;

  class iterator {
   public:
    using iterator_concept = std::random_access_iterator_tag;
    using iterator_category = std::input_iterator_tag;
    using value_type = meshEdge_t;
    using difference_type = std::ptrdiff_t;
    using reference = meshEdge_t;

    iterator() = default;
    meshEdge_t operator*() const { return edgeOf(faces_, *at_); }
    meshEdge_t operator[](difference_type n) const { return edgeOf(faces_, at_[n]); }
    iterator& operator++() { return ++at_, *this; }
    iterator operator++(int) { return {faces_, at_++}; }
    iterator& operator--() { return --at_, *this; }
    iterator operator--(int) { return {faces_, at_--}; }
    iterator& operator+=(difference_type n) { return at_ += n, *this; }
    iterator& operator-=(difference_type n) { return at_ -= n, *this; }
    friend iterator operator+(iterator i, difference_type n) { return i += n; }
    friend iterator operator+(difference_type n, iterator i) { return i += n; }
    friend iterator operator-(iterator i, difference_type n) { return i -= n; }
    friend difference_type operator-(const iterator& i, const iterator& j) { return i.at_ - j.at_; }
    friend bool operator==(const iterator& i, const iterator& j) { return i.at_ == j.at_; }
    friend auto operator<=>(const iterator& i, const iterator& j) { return i.at_ <=> j.at_; }

   private:
    friend class borderEdgeList_t;
    iterator(meshFace_t* faces, const record_t* at) : faces_(faces), at_(at) {}
    meshFace_t* faces_ = nullptr;
    const record_t* at_ = nullptr;
  };

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  meshEdge_t operator[](size_t i) const { return edgeOf(faces_, records_[i]); }
  iterator begin() const { return {faces_, records_}; }
  iterator end() const { return {faces_, records_ + count_}; }

  // The edge record of a face's edge, given as listed.
  static meshEdge_t edgeOf(meshFace_t* faces, record_t record);

 private:
  friend class triangleMesh_t;
  borderEdgeList_t(meshFace_t* faces, const record_t* records, size_t count)
      : faces_(faces), records_(records), count_(count) {}
  meshFace_t* faces_;
  const record_t* records_;
  size_t count_;
};

// How the hole loops of the last closeHoles went; what is not filled stays as border edges.
struct holeReport_t {
  size_t filled = 0;
  size_t open = 0;       // chains of border edges that do not close into a loop
  size_t notFilled = 0;  // closed loops no plane shows simple, too long to fill in space
};

class triangleMesh_t {
 public:
  static constexpr double kFeatureEdgeLimit = 0.999;

  triangleMesh_t() = default;
  // Faces point at the mesh's own vertices and at each other: a copy would point into the
  // original.
  triangleMesh_t(const triangleMesh_t&) = delete;
  triangleMesh_t& operator=(const triangleMesh_t&) = delete;

  // Empties the mesh and its welding tree.
  void clear();

  // Appends one face per triangle, welding its corners q2, q1, q0 in that order. A triangle
  // with a coordinate that is not finite is refused (no vertex, no face); returns how many
  // were refused.
  size_t addTriangles(const std::vector<triangle3d_t>& triangles);
  // The same, and the triangles' room is given back as they are welded: the vector ends empty.
  size_t addTriangles(std::vector<triangle3d_t>&& triangles);
  size_t addTriangles(std::vector<floatTriangle_t>&& triangles);

  size_t getTriangleCount() const { return faces_.size(); }

  // Faces point at each other: callers read them, only the mesh adds or removes them.
  std::span<const meshFace_t> faces() const { return faces_; }
  // One face to flip or link by hand; the vector itself keeps its size.
  meshFace_t& face(size_t i) { return faces_[i]; }
  // Valid until the topology changes. The faces are the mesh's own: a caller may turn them.
  borderEdgeList_t borderEdges() const {
    return {const_cast<meshFace_t*>(faces_.data()), borderEdges_.data(), borderEdges_.size()};
  }
  // One face of every connected shell.
  auto shellSeeds() const {
    meshFace_t* const faces = const_cast<meshFace_t*>(faces_.data());
    return std::views::transform(std::span<const uint32_t>(shellSeeds_),
                                 [faces](uint32_t i) { return faces + i; });
  }
  const vertexTree_t& vertices() const { return vertices_; }
  // Whether every stored vertex is a corner of a face: each came with the face of its triangle,
  // so it holds until a face is dropped as repeated or degenerate.
  bool facesHoldEveryVertex() const { return droppedFaces_ == 0; }
  const std::vector<featureEdge_t>& featureEdges() const { return featureEdges_; }
  // Distinct edges of the last topology.
  int32_t edgeCount() const { return edgeCount_; }

  // The corners of the triangles as the model stored them after adding them.
  const vec3d_t& boundsMin() const { return boundsMin_; }
  const vec3d_t& boundsMax() const { return boundsMax_; }
  void setBounds(const vec3d_t& lo, const vec3d_t& hi) {
    boundsMin_ = lo;
    boundsMax_ = hi;
  }

  // Drops repeated and degenerate faces, pairs the face edges into neighbours and border
  // edges, finds the shells and turns each one outward.
  void buildTopology();
  // Face edits wait until applyFaceEdits, so that faces do not move while they are walked.
  void scheduleRemoval(const meshFace_t* face) { facesToRemove_.push_back(face); }
  void scheduleAddition(meshFace_t face) { newFaces_.push_back(std::move(face)); }
  const std::vector<const meshFace_t*>& pendingRemovals() const { return facesToRemove_; }
  const std::vector<meshFace_t>& pendingAdditions() const { return newFaces_; }
  bool hasPendingEdits() const { return !facesToRemove_.empty() || !newFaces_.empty(); }
  // Replaces the faces scheduled for removal by those scheduled for addition and rebuilds the
  // topology.
  void applyFaceEdits();
  // Adds the faces scheduled for addition (none being removed) and links them into the topology
  // in place, exactly as applyFaceEdits would; false, changing nothing, where only a rebuild
  // can tell: an edge shared by more than two faces, or a face a rebuild would drop.
  bool linkAdditionsInPlace();
  void clearMarks();

  // Splits the faces whose border edges have border vertices lying on them (within the
  // tolerance), so that the pieces pair up with their neighbours.
  void repairTJunctions(double tolerance);
  // Chains the border edges into hole loops, fills the loops that close, rebuilds the topology
  // when it added faces.
  holeReport_t closeHoles();
  const holeReport_t& holeReport() const { return holeReport_; }
  // Schedules faces for one head-to-tail hole loop; false when (part of) it could not be filled.
  bool fillHole(const std::vector<meshEdge_t>& loop);

  void orientShells();
  // Makes every face reachable from the seed agree with the seed's winding.
  void propagateOrientation(meshFace_t* seed);
  // The faces crossed by the infinite line through p and q, by t descending. With a box tree
  // of the faces, only the faces it puts near the line are tested; the hits are the same.
  std::vector<rayHit_t> castLine(const vec3d_t& p, const vec3d_t& q,
                                 const faceBoxTree_t* boxes = nullptr);

  // Covers every face with exactly one triangle strip; appends the strips.
  void buildStrips(std::vector<meshStrip_t>& strips);
  // The same strips, each handed to `take` as soon as it is found, the list valid during the
  // call: a caller that turns them into something else holds no list of lists.
  using stripSink_t = std::function<void(std::span<const vec3d_t* const>)>;
  void forEachStrip(const stripSink_t& take);

  // Appends every border edge with the value 1.0.
  void listBorderEdges(std::vector<featureEdge_t>& out) const;
  // Rebuilds featureEdges: one record per pair of neighbouring faces that meet at an angle.
  void listFeatureEdges();

  // Bytes held by the mesh's containers (for memory measurements).
  size_t bytesHeld() const;

 private:
  faceVector_t faces_;
  largeVector_t<borderEdgeList_t::record_t> borderEdges_;
  // The seeds by their places among the faces: a soup of loose triangles has a shell for every
  // two faces.
  largeVector_t<uint32_t> shellSeeds_;
  meshFace_t* shellSeed(size_t s) { return &faces_[shellSeeds_[s]]; }
  vertexTree_t vertices_;
  vec3d_t boundsMin_;
  vec3d_t boundsMax_;
  std::vector<featureEdge_t> featureEdges_;
  std::vector<const meshFace_t*> facesToRemove_;
  std::vector<meshFace_t> newFaces_;
  int32_t edgeCount_ = 0;
  size_t droppedFaces_ = 0;
  holeReport_t holeReport_;
  // The lexicographic rank of every vertex, from the last topology: the rebuilds of the repair
  // steps find the same vertices and need not sort them again. Dropped when vertices come or go,
  // and once the holes are closed.
  largeVector_t<uint32_t> vertexRanks_;
  uint32_t rankCount_ = 0;
  void dropVertexRanks() {
    releaseRoom(vertexRanks_);
    rankCount_ = 0;
  }
  // Ranks the vertices unless the ranks of the last topology still hold.
  void rankVertices();

  // addTriangles; passed(k) is called now and then with the count of triangles done with.
  template <typename Triangle, typename Passed>
  size_t weldTriangles(const std::vector<Triangle>& triangles, Passed&& passed);
  template <typename Triangle>
  size_t addReleasing(std::vector<Triangle>&& triangles);
  void dropRepeatedAndDegenerateFaces();
  // Per face, 1 for a loose triangle: one without neighbours whose corners no other face uses.
  // Nothing can join such a face to the rest of the mesh.
  largeVector_t<uint8_t> looseFaces() const;
  void linkNeighbours();
  // Closes every face flagged in `twinned` by its reversed twin, appended to the faces and linked
  // as a rebuild would link it; their border edges go. Nothing else changes, so nothing is
  // relinked.
  void twinFaces(const largeVector_t<uint8_t>& twinned, size_t count);
  // Gives the faces room for `capacity` and points every link at the place they moved to.
  void moveFaces(size_t capacity);
  // Each face's shell and the number of faces of each shell, as a walk from the seeds finds them.
  struct shellWalk_t {
    largeVector_t<uint32_t> shellOf;
    largeVector_t<uint32_t> counts;
  };
  // Finds the shells and, in the same walk, turns every face to agree with its shell's seed:
  // the walk the orientation would make again from the same seeds, in the same order.
  shellWalk_t findShellsAgreeing();
  // The orientation of shells whose faces agree with their seeds already.
  void orientWalkedShells(shellWalk_t walk);
  // The faces of a walk in the order it meets them; a large shell's fills megabytes, which go
  // back to the kernel when the walk ends.
  using faceQueue_t = largeVector_t<meshFace_t*>;
  static void prefetchAhead(const faceQueue_t& queue, size_t head);
  // Turns g, the k-th neighbour of f, so that it runs their shared edge against f.
  static void agreeAcrossEdge(const meshFace_t& f, size_t k, meshFace_t& g);
  // Marks the seed and, breadth first, every unmarked face reachable from it; meet(f, k, g) is
  // called when g, the k-th neighbour of f, is first reached, before g's own neighbours.
  template <typename Meet>
  void walkShell(meshFace_t* seed, faceQueue_t& queue, Meet&& meet) {
    queue.clear();
    seed->setMark();
    queue.push_back(seed);
    for (size_t head = 0; head < queue.size(); ++head) {
      prefetchAhead(queue, head);
      const meshFace_t* f = queue[head];
      // Meeting a neighbour changes that face, never f's list.
      const size_t count = f->neighbourCount();
      for (size_t k = 0; k < count; ++k) {
        meshFace_t* g = f->neighbour(k);
        if (g->marked()) continue;
        g->setMark();
        meet(*f, k, *g);
        queue.push_back(g);
      }
    }
  }
  // castLine; with `grazes`, also sets it when the line passes through (or within rounding
  // of) an edge or a corner of a face near it, where counting crossings cannot be trusted.
  std::vector<rayHit_t> castLineNoting(const vec3d_t& p, const vec3d_t& q,
                                       const faceBoxTree_t* boxes, bool* grazes);
  struct lineTest_t;
  // A line through p and q, what it crosses and whether it grazes, as castLineNoting without
  // a box tree gives them.
  struct lineCast_t {
    vec3d_t p;
    vec3d_t q;
    std::vector<rayHit_t> hits;
    std::vector<uint32_t> examined;  // the faces not wholly on one side of it
    bool grazes = false;
  };
  // Casts the lines together: each face is read once for all of them.
  void castLinesNoting(std::vector<lineCast_t>& lines);
  // Extends a strip's vertex list from the face it last entered; marks the faces it takes.
  void walkStrip(meshStrip_t& list, meshFace_t* face, std::vector<meshFace_t*>* taken);
};
