#include "vertexTree.h"

#include <algorithm>
#include <cmath>

namespace {

double coordinate(const vec3d_t& p, int axis) { return axis == 0 ? p.x : (axis == 1 ? p.y : p.z); }

int nextAxis(int axis) { return axis == 2 ? 0 : axis + 1; }

}  // namespace

vertexTree_t::vertexTree_t()
    : squaredTolerance_(kSquaredTolerance), axisTolerance_(kAxisTolerance) {}

const vec3d_t* vertexTree_t::storeVertex(const vec3d_t& p) {
  if (vertexCount_ % kBlockSize == 0) {
    vertexBlocks_.push_back(std::make_unique<vec3d_t[]>(kBlockSize));
    const auto start = reinterpret_cast<uintptr_t>(vertexBlocks_.back().get());
    const std::pair<uintptr_t, size_t> entry{start, vertexBlocks_.size() - 1};
    blockStarts_.insert(std::upper_bound(blockStarts_.begin(), blockStarts_.end(), entry), entry);
  }
  vec3d_t* slot = &vertexBlocks_[vertexCount_ / kBlockSize][vertexCount_ % kBlockSize];
  *slot = p;
  ++vertexCount_;
  return slot;
}

vertexTreeNode_t* vertexTree_t::newNode(const vec3d_t* v) {
  if (nodeCount_ % kBlockSize == 0) {
    nodeBlocks_.push_back(std::make_unique<vertexTreeNode_t[]>(kBlockSize));
  }
  vertexTreeNode_t* node = &nodeBlocks_[nodeCount_ / kBlockSize][nodeCount_ % kBlockSize];
  node->vertex = v;
  ++nodeCount_;
  return node;
}

const vec3d_t* vertexTree_t::findOrAdd(const vec3d_t& p) {
  if (root_ == nullptr) {
    const vec3d_t* v = storeVertex(p);
    root_ = newNode(v);
    return v;
  }
  // A match may lie across a splitting plane, so the far side of every node within the axis
  // tolerance is searched too, after the ordinary descent; the new node still goes where
  // that first descent ended, which keeps the shape of a plain insertion.
  deferred_.clear();
  size_t head = 0;
  vertexTreeNode_t** freeSlot = nullptr;
  vertexTreeNode_t* node = root_;
  int axis = 0;
  for (;;) {
    const vec3d_t& v = *node->vertex;
    const double d[3] = {p.x - v.x, p.y - v.y, p.z - v.z};
    const bool below = coordinate(p, axis) < coordinate(v, axis);
    if (std::fabs(d[axis]) < axisTolerance_) {
      if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < squaredTolerance_) return node->vertex;
      vertexTreeNode_t* across = below ? node->greaterOrEqual : node->smaller;
      if (across != nullptr) deferred_.emplace_back(across, nextAxis(axis));
    }
    vertexTreeNode_t** child = below ? &node->smaller : &node->greaterOrEqual;
    axis = nextAxis(axis);
    if (*child != nullptr) {
      node = *child;
      continue;
    }
    if (freeSlot == nullptr) freeSlot = child;
    if (head == deferred_.size()) {
      const vec3d_t* added = storeVertex(p);
      *freeSlot = newNode(added);
      return added;
    }
    node = deferred_[head].first;
    axis = deferred_[head].second;
    ++head;
  }
}

void vertexTree_t::releaseNodes() {
  nodeBlocks_.clear();
  nodeBlocks_.shrink_to_fit();
  nodeCount_ = 0;
  root_ = nullptr;
  deferred_.clear();
  deferred_.shrink_to_fit();
}

void vertexTree_t::clear() {
  releaseNodes();
  vertexBlocks_.clear();
  vertexBlocks_.shrink_to_fit();
  blockStarts_.clear();
  blockStarts_.shrink_to_fit();
  vertexCount_ = 0;
}

size_t vertexTree_t::indexOf(const vec3d_t* v) const {
  const auto address = reinterpret_cast<uintptr_t>(v);
  auto it = std::upper_bound(blockStarts_.begin(), blockStarts_.end(),
                             std::pair<uintptr_t, size_t>{address, npos});
  if (it == blockStarts_.begin()) return npos;
  --it;
  const uintptr_t offset = address - it->first;
  if (offset >= kBlockSize * sizeof(vec3d_t) || offset % sizeof(vec3d_t) != 0) return npos;
  const size_t index = it->second * kBlockSize + offset / sizeof(vec3d_t);
  return index < vertexCount_ ? index : npos;
}

size_t vertexTree_t::bytesHeld() const {
  return vertexBlocks_.capacity() * sizeof(vertexBlocks_[0]) +
         vertexBlocks_.size() * kBlockSize * sizeof(vec3d_t) +
         blockStarts_.capacity() * sizeof(blockStarts_[0]) +
         nodeBlocks_.capacity() * sizeof(nodeBlocks_[0]) +
         nodeBlocks_.size() * kBlockSize * sizeof(vertexTreeNode_t) +
         deferred_.capacity() * sizeof(deferred_[0]);
}
