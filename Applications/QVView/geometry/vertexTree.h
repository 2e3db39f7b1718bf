#pragma once
// The vertex store of a mesh and the 3-d tree that welds equal corners into one vertex.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "largePages.h"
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
//
// Which stored vertex a point welds to is defined by the 3-d tree: the first match that its
// search meets. A point can only tell two stored vertices apart when it lies within the
// tolerances of both; no two stored vertices lie within the tolerances of each other, so
// that takes a cluster of near-coincident corners. Until such a point comes, the tree is
// not needed: a hash of small cells finds the one match or shows that there is none, with
// one memory access where the tree takes one per level. The first ambiguous point builds
// the tree by inserting the stored vertices in their order, which gives the very tree that
// inserting them one by one would have given, and from then on the tree is kept as well.
class vertexTree_t {
 public:
  // As many vertices as fill one aligned block.
  static constexpr size_t kBlockSize = 1365;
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

  struct cell_t {
    int64_t x, y, z;
    bool operator==(const cell_t&) const = default;
  };
  // What a look-up of one point needs of the cells, worked out once for the hints below and
  // the look-up itself. It stays valid while vertices are added.
  struct lookup_t {
    vec3d_t point;
    cell_t lo;  // the cells that the point's tolerance box touches, lo to hi
    cell_t hi;
    uint64_t hash;  // of lo
    bool inCells;
  };

  // The stored vertex within the tolerances of p, or a new stored copy of p.
  const vec3d_t* findOrAdd(const vec3d_t& p) { return findOrAddPrepared(prepare(p)); }
  const vec3d_t* findOrAddPrepared(const lookup_t& look);

  static lookup_t prepare(const vec3d_t& p);
  // A hint that the point will be looked up soon: starts loading the cell table's slots.
  void prefetch(const lookup_t& look) const;
  // A later hint for the same point: starts loading the stored vertex that its slot names,
  // which the caller reads after the look-up.
  void prefetchMatch(const lookup_t& look) const;

  // Makes room in the cell table for this many more cells, so that it need not grow (and
  // hold its old and new slots at once) while they come.
  void reserveCells(size_t cells);

  // Deletes the tree; the vertex store stays.
  void releaseNodes();
  // Deletes the tree and the vertex store.
  void clear();

  size_t vertexCount() const { return vertexCount_; }
  // False once vertices were stored after a release: those do not weld to the earlier ones,
  // so two stored vertices may then hold the same coordinates.
  bool coordinatesUnique() const { return coordinatesUnique_; }
  size_t nodeCount() const { return nodeCount_; }
  // True while anything of the welding structures is held.
  bool hasTree() const { return root_ != nullptr || cellsUsed_ != 0; }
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
  void addBlock();
  // Maps room for this many more blocks, aligned, and cuts the next blocks from it.
  void addMapping(size_t blocks);
  size_t regionSlot(uintptr_t region) const;
  vertexTreeNode_t* newNode(const vec3d_t* v);
  // The search of the tree that defines the result; inserts p when nothing matches.
  const vec3d_t* searchTree(const vec3d_t& p);
  // Puts a stored vertex where an insertion would: at the end of the plain descent.
  void insertIntoTree(const vec3d_t* v);
  void buildTree();
  static bool cellRangeHolds(const vec3d_t& p);
  static cell_t cellOf(const vec3d_t& p);
  static uint64_t cellHash(const cell_t& c);
  // The slot of a cell in the cell table: the one holding it or the empty one it would take.
  size_t cellSlot(const cell_t& c, uint64_t hash) const;
  void addToCells(size_t index);
  void placeInCells(size_t index);
  void growCells(size_t slots);
  // Stored vertices within the tolerances of p: their number (counting stops at 2) and the
  // first one met.
  int countMatches(const lookup_t& look, const vec3d_t** match) const;

  // Each block starts on a multiple of kBlockAlign, its own stretch of the address space, so
  // that a vertex's address names its block: regionBlocks_ maps the address divided by
  // kBlockAlign to 1 + the block's number (open addressing, a power of two of slots).
  static constexpr size_t kBlockAlign = 32768;
  // The first blocks come from the heap one by one; later ones are cut, in order, from mappings
  // of a growing number of them: a large mesh's aligned blocks taken from the heap would leave
  // a free piece beside each.
  struct releaseBlocks_t {
    size_t blocks = 0;
    bool mapped = false;
    void operator()(char* first) const noexcept;
  };
  std::vector<std::unique_ptr<char, releaseBlocks_t>> blockMappings_;
  size_t blocksCut_ = 0;  // from the last mapping
  std::vector<vec3d_t*> vertexBlocks_;
  std::vector<std::pair<uintptr_t, size_t>> regionBlocks_;
  size_t vertexCount_ = 0;
  std::vector<std::unique_ptr<vertexTreeNode_t[]>> nodeBlocks_;
  size_t nodeCount_ = 0;
  vertexTreeNode_t* root_ = nullptr;
  double squaredTolerance_;
  double axisTolerance_;
  // The deferred (node, axis) pairs of one search, kept to avoid an allocation per search.
  std::vector<std::pair<vertexTreeNode_t*, int>> deferred_;
  // Cell table (open addressing, a power of two of slots): 1 + the index of the last stored
  // vertex of the cell (0 for an empty slot), whose coordinates name the cell; bits of the
  // cell's hash that spare most comparisons of cells; and whether the cell holds more vertices.
  // Small slots keep the probes of a soup of unwelded corners, a cell each, within a cache line.
  // cellNext_ chains the vertices of one cell: 1 + the index of the one stored before, 0 at
  // the end.
  struct cellSlot_t {
    uint32_t head;
    uint16_t tag;
    uint16_t more;
  };
  // The last stored vertex of an occupied slot's cell.
  const vec3d_t& headVertex(const cellSlot_t& slot) const {
    return vertex(firstWelded_ + slot.head - 1);
  }
  largeVector_t<cellSlot_t> cellTable_;
  largeVector_t<uint32_t> cellNext_;
  size_t cellsUsed_ = 0;
  // Vertices stored before the last release of the structures take no part in welding.
  size_t firstWelded_ = 0;
  bool treeKept_ = false;
  bool coordinatesUnique_ = true;
};
