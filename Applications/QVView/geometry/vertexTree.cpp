/*
 * Keeps mesh vertices in aligned blocks and answers a point with a stored vertex within 1e-5 of it
 * or with a new copy. A look-up goes from prepare to countMatches, which reads the hashed cells;
 * no match or a single one settles it there, while two matches or a non-finite coordinate hand the
 * point to the 3-d tree. New finite vertices enter the cells through storeVertex, and the tree
 * gains new vertices too once it is kept. Cells and chains count from firstWelded_, so
 * releaseNodes can drop them without moving a vertex.
 */
#include "vertexTree.h"

#include "largePages.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

namespace {

double coordinate(const vec3d_t& p, int axis) { return axis == 0 ? p.x : (axis == 1 ? p.y : p.z); }

int nextAxis(int axis) { return axis == 2 ? 0 : axis + 1; }

// Larger than twice the axis tolerance, so that the tolerance box of a point spans at most
// two cells per axis; a thousandth of the golden ratio, so that no round step of
// coordinates (0.1, 0.05, 1, ...) keeps landing near cell borders.
constexpr double kCellSize = 0.0016180339887498949;
constexpr double kCellsPerUnit = 1.0 / kCellSize;
// From 2^39 on, neighbouring doubles lie more than twice the axis tolerance apart: a point
// matches only vertices with the very same coordinate, and the coordinate itself (its bits,
// which never collide with the smaller cell numbers) serves as the cell.
constexpr double kExactFrom = 549755813888.0;

}  // namespace

vertexTree_t::vertexTree_t()
    : squaredTolerance_(kSquaredTolerance), axisTolerance_(kAxisTolerance) {}

const vec3d_t* vertexTree_t::storeVertex(const vec3d_t& p) {
  if (vertexCount_ % kBlockSize == 0) addBlock();
  // Cells hold 1 + the index in 32 bits, with 0 for empty, so the index must stay below UINT32_MAX
  // - 1.
  if (vertexCount_ - firstWelded_ >= UINT32_MAX - 1) {
    throw std::length_error("too many vertices in one mesh");
  }
  vec3d_t* slot = vertexBlocks_[vertexCount_ / kBlockSize] + vertexCount_ % kBlockSize;
  *slot = p;
  if (firstWelded_ != 0) coordinatesUnique_ = false;
  ++vertexCount_;
  // Non-finite vertices get a link too, which keeps cellNext_ in step with the vertex indices. It
  // must exist before addToCells, whose refill writes it.
  cellNext_.push_back(0);
  if (cellRangeHolds(p)) addToCells(vertexCount_ - 1 - firstWelded_);
  return slot;
}

// munmap needs the length of the mapping, so the deleter carries the number of blocks; a heap
// block needs only its address.
void vertexTree_t::releaseBlocks_t::operator()(char* first) const noexcept {
  if (mapped) {
    munmap(first, blocks * kBlockAlign);
  } else {
    std::free(first);
  }
}

// Linear probing that ends at the region's entry or at the first empty one. The table must not be
// empty, and addBlock keeps it at most half full, so an empty slot exists.
[[gnu::always_inline]] inline size_t vertexTree_t::regionSlot(uintptr_t region) const {
  const size_t mask = regionBlocks_.size() - 1;
  for (size_t i = static_cast<size_t>(region * 0x9E3779B97F4A7C15ull >> 20) & mask;;
       i = (i + 1) & mask) {
    if (regionBlocks_[i].second == 0 || regionBlocks_[i].first == region) return i;
  }
}

void vertexTree_t::addMapping(size_t blocks) {
  // Large pages are aligned to blocks too.
  static_assert((size_t(1) << 21) % kBlockAlign == 0);
  const size_t bytes = blocks * kBlockAlign;
  char* const first = static_cast<char*>(mapOnLargePages(bytes));
  if (first == nullptr) throw std::bad_alloc();
  vertexBlocks_.reserve(vertexBlocks_.size() + blocks);
  blockMappings_.emplace_back(first, releaseBlocks_t{blocks, true});
  blocksCut_ = 0;
}

void vertexTree_t::addBlock() {
  static_assert(kBlockSize * sizeof(vec3d_t) <= kBlockAlign);
  // Eight blocks from the heap, then mappings of 16 blocks to 256 (8 MB): a small mesh maps
  // nothing, a large one few times.
  constexpr size_t kFromHeap = 8;
  constexpr size_t kLargestMapping = 256;
  char* room = nullptr;
  if (vertexBlocks_.size() < kFromHeap) {
    room = static_cast<char*>(std::aligned_alloc(kBlockAlign, kBlockAlign));
    if (room == nullptr) throw std::bad_alloc();
    blockMappings_.emplace_back(room, releaseBlocks_t{1, false});
    blocksCut_ = 1;
  } else {
    // The ninth block finds the last heap block fully cut (1 of 1) and maps 16 blocks; the
    // mappings after that hold 32, 64, 128 and then 256 each.
    const releaseBlocks_t last = blockMappings_.back().get_deleter();
    if (blocksCut_ == last.blocks) {
      addMapping(last.mapped ? std::min(kLargestMapping, 2 * last.blocks) : 2 * kFromHeap);
    }
    room = blockMappings_.back().get() + blocksCut_ * kBlockAlign;
    ++blocksCut_;
  }
  // The construct call returns the end of the block, hence the subtraction. 1365 vertices of 24
  // bytes fill 32760 of the 32768 bytes.
  vec3d_t* const block =
      std::uninitialized_value_construct_n(reinterpret_cast<vec3d_t*>(room), kBlockSize) -
      kBlockSize;
  vertexBlocks_.push_back(block);

  // The first block makes 64 slots; the 33rd (66 > 64) makes 256. Every block is entered again,
  // since its slot depends on the table's size.
  if (2 * vertexBlocks_.size() > regionBlocks_.size()) {
    regionBlocks_.assign(std::bit_ceil(std::max<size_t>(64, 4 * vertexBlocks_.size())), {0, 0});
    for (size_t b = 0; b < vertexBlocks_.size(); ++b) {
      const uintptr_t region = reinterpret_cast<uintptr_t>(vertexBlocks_[b]) / kBlockAlign;
      regionBlocks_[regionSlot(region)] = {region, b + 1};
    }
  } else {
    const uintptr_t region = reinterpret_cast<uintptr_t>(block) / kBlockAlign;
    regionBlocks_[regionSlot(region)] = {region, vertexBlocks_.size()};
  }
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

// Infinity and NaN have no cell. Such points go to the tree, where their squared distance is never
// below the tolerance, so each one is stored anew.
[[gnu::always_inline]] inline bool vertexTree_t::cellRangeHolds(const vec3d_t& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

namespace {

// floor() for the range of the cells, without a call into the maths library.
[[gnu::always_inline]] inline int64_t cellNumber(double coordinate) {
  // For such large coordinates, adding or subtracting 1e-5 rounds back to the same double, so lo
  // equals hi and a loop over the cells still makes one step.
  if (!(std::fabs(coordinate) < kExactFrom)) {
    int64_t bits;
    std::memcpy(&bits, &coordinate, sizeof bits);
    return bits;
  }
  const double scaled = coordinate * kCellsPerUnit;
  const auto truncated = static_cast<int64_t>(scaled);
  // The cast rounds towards zero, so negative fractions need one less: -0.001 scales to about
  // -0.618, is truncated to 0 and gives cell -1. 1.0 gives 618.
  return scaled < static_cast<double>(truncated) ? truncated - 1 : truncated;
}

}  // namespace

[[gnu::always_inline]] inline vertexTree_t::cell_t vertexTree_t::cellOf(const vec3d_t& p) {
  return {cellNumber(p.x), cellNumber(p.y), cellNumber(p.z)};
}

// The low bits choose the slot and the top 16 become the tag, so cells that collide in a slot
// still mostly differ in their tags.
[[gnu::always_inline]] inline uint64_t vertexTree_t::cellHash(const cell_t& c) {
  uint64_t h = static_cast<uint64_t>(c.x) * 0x9E3779B97F4A7C15ull +
               static_cast<uint64_t>(c.y) * 0xC2B2AE3D27D4EB4Full +
               static_cast<uint64_t>(c.z) * 0x165667B19E3779F9ull;
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h;
}

// The tag is compared first because the full comparison has to read the head vertex from the
// store. The table must have slots, and its limit of three quarters full leaves an empty one to
// end the probing.
size_t vertexTree_t::cellSlot(const cell_t& c, uint64_t hash) const {
  const size_t mask = cellTable_.size() - 1;
  const auto tag = static_cast<uint16_t>(hash >> 48);
  for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
    const cellSlot_t& slot = cellTable_[i];
    if (slot.head == 0) return i;
    if (slot.tag == tag && cellOf(headVertex(slot)) == c) return i;
  }
}

void vertexTree_t::growCells(size_t slots) {
  // Refilled from the vertices in their order, read straight through: the chains come out as
  // they were.
  releaseRoom(cellTable_);
  cellTable_.reserve(slots);
  // The advice comes before resize, which is the first to write to the new slots.
  adviseLargePages(cellTable_.data(), slots * sizeof(cellSlot_t));
  cellTable_.resize(slots, cellSlot_t{0, 0, 0});
  cellsUsed_ = 0;
  const size_t welded = vertexCount_ - firstWelded_;
  for (size_t index = 0; index < welded && index < cellNext_.size(); ++index) {
    if (cellRangeHolds(vertex(firstWelded_ + index))) placeInCells(index);
  }
}

void vertexTree_t::reserveCells(size_t cells) {
  // Doubling from a power of two keeps the slot mask valid. For 10000 cells in an empty table,
  // 8192 slots are too few (40000 > 24576) and 16384 are enough.
  size_t slots = std::max<size_t>(cellTable_.size(), 1024);
  while (4 * (cellsUsed_ + cells) > 3 * slots) slots *= 2;
  if (slots > cellTable_.size()) growCells(slots);
}

void vertexTree_t::addToCells(size_t index) {
  // Up to three quarters full: a soup of unwelded corners has a cell per corner.
  if (4 * (cellsUsed_ + 1) > 3 * cellTable_.size()) {
    // With 1024 slots, the table grows when 768 cells are used and another vertex comes, even if
    // that vertex would share a cell.
    growCells(std::max<size_t>(cellTable_.size() * 2, 1024));
    // The refill placed every vertex stored so far, this one too.
    return;
  }
  placeInCells(index);
}

void vertexTree_t::placeInCells(size_t index) {
  const cell_t c = cellOf(vertex(firstWelded_ + index));
  const uint64_t hash = cellHash(c);
  cellSlot_t& slot = cellTable_[cellSlot(c, hash)];
  if (slot.head == 0) {
    ++cellsUsed_;
    slot.tag = static_cast<uint16_t>(hash >> 48);
  } else {
    slot.more = 1;
  }
  // The new vertex goes in front of the chain. If vertices 4 and 9 share a cell, head goes from 5
  // to 10 and cellNext_[9] is 5, while cellNext_[4] stays 0 and ends the chain.
  cellNext_[index] = slot.head;
  slot.head = static_cast<uint32_t>(index + 1);
}

// Depends on the point alone, not on the table: the hash is kept rather than a slot, so growth
// does not spoil it. The box is 2e-5 wide and mostly lies in one cell, but near borders it can
// touch up to eight.
vertexTree_t::lookup_t vertexTree_t::prepare(const vec3d_t& p) {
  lookup_t look{p, {}, {}, 0, cellRangeHolds(p)};
  if (look.inCells) {
    look.lo = cellOf({p.x - kAxisTolerance, p.y - kAxisTolerance, p.z - kAxisTolerance});
    look.hi = cellOf({p.x + kAxisTolerance, p.y + kAxisTolerance, p.z + kAxisTolerance});
    look.hash = cellHash(look.lo);
  }
  return look;
}

// Expects a look-up with inCells set. The match is written only when something is found, and a
// second match ends the count because the tree must then decide.
int vertexTree_t::countMatches(const lookup_t& look, const vec3d_t** match) const {
  if (cellTable_.empty()) return 0;
  const vec3d_t& p = look.point;
  int found = 0;
  for (int64_t x = look.lo.x; x <= look.hi.x; ++x) {
    for (int64_t y = look.lo.y; y <= look.hi.y; ++y) {
      for (int64_t z = look.lo.z; z <= look.hi.z; ++z) {
        const cell_t c{x, y, z};
        const cellSlot_t& slot = cellTable_[cellSlot(c, c == look.lo ? look.hash : cellHash(c))];
        // A cell with a single vertex ends here without a read of cellNext_.
        for (uint32_t i = slot.head; i != 0; i = slot.more != 0 ? cellNext_[i - 1] : 0) {
          const vec3d_t& v = vertex(firstWelded_ + i - 1);
          const double d[3] = {p.x - v.x, p.y - v.y, p.z - v.z};
          // The tree's test: a squared distance under the tolerance implies that every axis
          // difference is under the axis tolerance.
          if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < squaredTolerance_) {
            if (found == 0) *match = &vertex(firstWelded_ + i - 1);
            if (++found == 2) return found;
          }
        }
      }
    }
  }
  return found;
}

void vertexTree_t::prefetch(const lookup_t& look) const {
  if (cellTable_.empty() || !look.inCells) return;
  const size_t mask = cellTable_.size() - 1;
  __builtin_prefetch(&cellTable_[static_cast<size_t>(look.hash) & mask]);
  if (look.lo == look.hi) return;
  for (int64_t x = look.lo.x; x <= look.hi.x; ++x) {
    for (int64_t y = look.lo.y; y <= look.hi.y; ++y) {
      for (int64_t z = look.lo.z; z <= look.hi.z; ++z) {
        __builtin_prefetch(&cellTable_[static_cast<size_t>(cellHash({x, y, z})) & mask]);
      }
    }
  }
}

// Takes the first slot of the probe without checking its cell, so it may load another cell's
// vertex; that costs time but never changes a result.
void vertexTree_t::prefetchMatch(const lookup_t& look) const {
  if (cellTable_.empty() || !look.inCells || !(look.lo == look.hi)) return;
  const cellSlot_t& slot = cellTable_[static_cast<size_t>(look.hash) & (cellTable_.size() - 1)];
  if (slot.head != 0) __builtin_prefetch(&vertex(firstWelded_ + slot.head - 1));
}

// Does no matching. An equal coordinate goes to greaterOrEqual, exactly as in searchTree, so both
// ways of inserting give the same tree.
void vertexTree_t::insertIntoTree(const vec3d_t* v) {
  if (root_ == nullptr) {
    root_ = newNode(v);
    return;
  }
  vertexTreeNode_t* node = root_;
  int axis = 0;
  for (;;) {
    const bool below = coordinate(*v, axis) < coordinate(*node->vertex, axis);
    vertexTreeNode_t** child = below ? &node->smaller : &node->greaterOrEqual;
    axis = nextAxis(axis);
    if (*child == nullptr) {
      *child = newNode(v);
      return;
    }
    node = *child;
  }
}

void vertexTree_t::buildTree() {
  treeKept_ = true;
  for (size_t i = firstWelded_; i < vertexCount_; ++i) insertIntoTree(&vertex(i));
}

const vec3d_t* vertexTree_t::findOrAddPrepared(const lookup_t& look) {
  const vec3d_t& p = look.point;
  if (look.inCells) {
    const vec3d_t* match = nullptr;
    const int matches = countMatches(look, &match);
    // The tree could only return this same vertex, so it need not be searched or built.
    if (matches == 1) return match;
    if (matches == 0) {
      // Without a match the search would end where its first descent ends: no need to
      // search the far sides of the splitting planes.
      const vec3d_t* added = storeVertex(p);
      if (treeKept_) insertIntoTree(added);
      return added;
    }
  }
  // Reached with two matches or a non-finite point. The tree must hold all welded vertices before
  // the search.
  if (!treeKept_) buildTree();
  return searchTree(p);
}

const vec3d_t* vertexTree_t::searchTree(const vec3d_t& p) {
  // Happens when the first point since the start or a release is non-finite: buildTree then had
  // nothing to insert.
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
    // If this axis differs by the tolerance or more, neither this vertex nor the far side can
    // match. With the node at x = 1 and p at 1.000004, a match at 0.999998 would lie on the
    // smaller side, so that side is deferred.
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
    // Only the first descent sets the slot; later ones through deferred subtrees just look for
    // matches.
    if (freeSlot == nullptr) freeSlot = child;
    if (head == deferred_.size()) {
      const vec3d_t* added = storeVertex(p);
      *freeSlot = newNode(added);
      return added;
    }
    // Subtrees are taken in the order in which they were deferred. That order decides which of
    // several matches is met first, so changing it changes the welding.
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
  cellTable_.clear();
  cellTable_.shrink_to_fit();
  cellNext_.clear();
  cellNext_.shrink_to_fit();
  cellsUsed_ = 0;
  // Indices restart here: after a release at 100 vertices, the next one has index 0 in the cells.
  firstWelded_ = vertexCount_;
  treeKept_ = false;
}

// Every vertex address handed out becomes invalid. firstWelded_ is reset after releaseNodes, which
// sets it to the old count.
void vertexTree_t::clear() {
  releaseNodes();
  vertexBlocks_.clear();
  vertexBlocks_.shrink_to_fit();
  blockMappings_.clear();
  blockMappings_.shrink_to_fit();
  blocksCut_ = 0;
  regionBlocks_.clear();
  regionBlocks_.shrink_to_fit();
  vertexCount_ = 0;
  firstWelded_ = 0;
  coordinatesUnique_ = true;
}

// Works from the address alone and never reads through it. Offset 48 in the third block gives 2 *
// 1365 + 2 = 2732.
size_t vertexTree_t::indexOf(const vec3d_t* v) const {
  if (regionBlocks_.empty()) return npos;
  const auto address = reinterpret_cast<uintptr_t>(v);
  const std::pair<uintptr_t, size_t>& entry = regionBlocks_[regionSlot(address / kBlockAlign)];
  if (entry.second == 0) return npos;
  const uintptr_t offset = address % kBlockAlign;
  // Rejects the 8 unused bytes at the block's end and addresses inside a vertex.
  if (offset >= kBlockSize * sizeof(vec3d_t) || offset % sizeof(vec3d_t) != 0) return npos;
  const size_t index = (entry.second - 1) * kBlockSize + offset / sizeof(vec3d_t);
  // The last block may have slots that hold no vertex yet.
  return index < vertexCount_ ? index : npos;
}

// Counts whole blocks once they are cut; mapped room that is still uncut is left out.
size_t vertexTree_t::bytesHeld() const {
  return vertexBlocks_.capacity() * sizeof(vertexBlocks_[0]) + vertexBlocks_.size() * kBlockAlign +
         regionBlocks_.capacity() * sizeof(regionBlocks_[0]) +
         nodeBlocks_.capacity() * sizeof(nodeBlocks_[0]) +
         nodeBlocks_.size() * kBlockSize * sizeof(vertexTreeNode_t) +
         deferred_.capacity() * sizeof(deferred_[0]) +
         cellTable_.capacity() * sizeof(cellTable_[0]) +
         cellNext_.capacity() * sizeof(cellNext_[0]);
}
