#pragma once
// Joins an unordered heap of 2D segments into head-to-tail, counter-clockwise chains, and fills
// the region the closed chains bound with triangles (the caps of a plane cut).

#include "chunkedArray.h"
#include "twoDsegm.h"
#include "vec2d.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

using segmentChain_t = std::vector<twoDsegm_t>;
using capTriangle_t = std::array<vec2d_t, 3>;

class sectionCloser_t {
 public:
  struct endpointRecord;

  struct segmentRecord {
    twoDsegm_t holder;
    segmentRecord* beginLink = nullptr;
    segmentRecord* endLink = nullptr;
    endpointRecord* beginEndpoint = nullptr;
    endpointRecord* endEndpoint = nullptr;
    bool visited = false;
  };

  struct endpointRecord {
    vec2d_t point;
    segmentRecord* segment = nullptr;
    bool isBegin = false;
    bool used = false;
    int32_t index = -1;
  };

  // The end being joined and its partner; the same end twice when it found none.
  struct joinRecord {
    endpointRecord first;
    endpointRecord second;
  };

  // Ends that are still open, searched by position.
  class endpointTree_t {
   public:
    struct node_t {
      endpointRecord record;
      node_t* left = nullptr;
      node_t* right = nullptr;
    };

    void insert(const endpointRecord& record);
    // Appends every record whose squared distance to the query is below squaredTolerance.
    void findWithin(const vec2d_t& query, const vec2d_t& lower, const vec2d_t& upper,
                    double squaredTolerance, std::vector<endpointRecord>& result) const;
    const chunkedArray_t<node_t>& nodes() const { return nodes_; }

   private:
    chunkedArray_t<node_t> nodes_;
    node_t* root_ = nullptr;
  };

  std::vector<segmentRecord> segments;
  std::vector<endpointRecord> endpoints;
  std::vector<joinRecord> joins;
  std::vector<segmentChain_t> loops;
  // Open ends closer than this are joined at their midpoint.
  double tolerance = 0;
  // Ends this close on both axes count as the same point when chaining.
  double exactTolerance = 0x1p-26;
  // For the path builder's loop simplification, which reads it from here.
  double simplifyTolerance = 1.0;

  sectionCloser_t() = default;
  sectionCloser_t(const sectionCloser_t&) = delete;
  sectionCloser_t& operator=(const sectionCloser_t&) = delete;

  // Chains clones of the segments into `loops`; with split, chains that pass a point twice are
  // cut there. Open chains stay in the result (see isClosed).
  void run(const std::vector<twoDsegm_t>& input, bool split);

  // The steps of run, for callers that drive them one by one.
  void indexEndpoints(const std::vector<twoDsegm_t>& input);
  void chainSegments();
  void joinOpenEnds();
  void collectLoops(bool split);
  void buildChains();
  void splitLoops();

  // A chain whose last end meets its first begin.
  static bool isClosed(const segmentChain_t& chain);

 private:
  void clear();
  void link(const endpointRecord& e, const endpointRecord& f);
  void joinExact(const endpointRecord& e, const endpointRecord& f);
  void joinNearest(const endpointRecord& q, const endpointRecord& p);
};

// Copies the loop into the polygon (cloning bodies) and turns tiny backward steps forward.
void repairLoop(const segmentChain_t& loop, segmentChain_t& polygon);

// Appends triangles covering the region bounded by the polygons (even-odd). True when it gave up
// with nothing or only part appended, false when every piece was triangulated.
bool buildCapTriangles(const std::vector<segmentChain_t>& polygons,
                       std::vector<capTriangle_t>& triangles);
