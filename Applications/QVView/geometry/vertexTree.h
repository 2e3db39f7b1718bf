#pragma once
// The vertex store of a mesh and the 3-d tree that welds equal corners into one vertex.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "vec3d.h"

// One node of the welding tree. The smaller child holds points whose coordinate on the
// node's axis is below the vertex's, the other child the rest.
struct vertexTreeNode_t {
  const vec3d_t* vertex = nullptr;
  vertexTreeNode_t* smaller = nullptr;
  vertexTreeNode_t* greaterOrEqual = nullptr;
};

// Vertices are kept in blocks so that a vertex's address never changes while the store
// lives; faces point at them.
class vertexTree_t {
 public:
  static constexpr size_t kBlockSize = 1024;
  // Computed as a product so that it is the exact double 1e-5 * 1e-5 = 1.0000000000000002e-10.
  static constexpr double kSquaredTolerance = 1e-5 * 1e-5;
  static constexpr double kAxisTolerance = 1e-5;
  static constexpr size_t npos = static_cast<size_t>(-1);

  vertexTree_t();
  vertexTree_t(const vertexTree_t&) = delete;
  vertexTree_t& operator=(const vertexTree_t&) = delete;
  vertexTree_t(vertexTree_t&&) noexcept = default;
  vertexTree_t& operator=(vertexTree_t&&) noexcept = default;
  ~vertexTree_t() = default;

  // The stored vertex within the tolerances of p, or a new stored copy of p.
  const vec3d_t* findOrAdd(const vec3d_t& p);

  // Deletes the tree; the vertex store stays.
  void releaseNodes();
  // Deletes the tree and the vertex store.
  void clear();

  size_t vertexCount() const { return vertexCount_; }
  size_t nodeCount() const { return nodeCount_; }
  bool hasTree() const { return root_ != nullptr; }
  double squaredTolerance() const { return squaredTolerance_; }
  double axisTolerance() const { return axisTolerance_; }

  // Vertices in the order in which they were first met.
  const vec3d_t& vertex(size_t i) const { return vertexBlocks_[i / kBlockSize][i % kBlockSize]; }
  // Position of a stored vertex in that order, or npos for an address outside the store.
  size_t indexOf(const vec3d_t* v) const;

  // Bytes held by the store and the tree (for memory measurements).
  size_t bytesHeld() const;

 private:
  const vec3d_t* storeVertex(const vec3d_t& p);
  vertexTreeNode_t* newNode(const vec3d_t* v);

  std::vector<std::unique_ptr<vec3d_t[]>> vertexBlocks_;
  // Start address and number of every vertex block, sorted by address, to find a vertex's
  // position from its address.
  std::vector<std::pair<uintptr_t, size_t>> blockStarts_;
  size_t vertexCount_ = 0;
  std::vector<std::unique_ptr<vertexTreeNode_t[]>> nodeBlocks_;
  size_t nodeCount_ = 0;
  vertexTreeNode_t* root_ = nullptr;
  double squaredTolerance_;
  double axisTolerance_;
  // The deferred (node, axis) pairs of one search, kept to avoid an allocation per search.
  std::vector<std::pair<vertexTreeNode_t*, int>> deferred_;
};
