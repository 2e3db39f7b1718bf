#pragma once
// Joins an unordered heap of 2D segments into head-to-tail, counter-clockwise chains, and fills
// the region the closed chains bound with triangles (the caps of a plane cut).

#include "twoDsegm.h"
#include "vec2d.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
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
  // The same with the segments themselves, moved out of input: no clones.
  void run(std::vector<twoDsegm_t>&& input, bool split);

  // The chains of the last run.
  const std::vector<segmentChain_t>& loops() const { return loops_; }
  std::vector<segmentChain_t> takeLoops() { return std::move(loops_); }
  // What the steps left behind, for callers that drive them one by one.
  const std::vector<segmentRecord>& segments() const { return segments_; }
  const std::vector<endpointRecord>& endpoints() const { return endpoints_; }
  const std::vector<joinRecord>& joins() const { return joins_; }

  // The steps of run, for callers that drive them one by one.
  void indexEndpoints(const std::vector<twoDsegm_t>& input);
  void indexEndpoints(std::vector<twoDsegm_t>&& input);
  void chainSegments();
  void joinOpenEnds();
  void collectLoops(bool split);
  void buildChains();
  void splitLoops();

  // Cuts every chain that passes a point twice into chains that pass it once each.
  static std::vector<segmentChain_t> splitAtRepeats(std::vector<segmentChain_t> chains);

  // A chain whose last end meets its first begin.
  static bool isClosed(const segmentChain_t& chain);

 private:
  // An end by its point's ordered bits.
  struct endKey_t {
    uint64_t x;
    uint64_t y;
    int32_t index;
  };

  std::vector<segmentRecord> segments_;
  std::vector<endpointRecord> endpoints_;
  std::vector<joinRecord> joins_;
  std::vector<segmentChain_t> loops_;
  // Sorting room kept from run to run.
  std::vector<endKey_t> sortedEnds_;
  std::vector<endKey_t> sortSpare_;

  void clear();
  template <typename Segments>
  void indexSegments(Segments&& input);
  void link(const endpointRecord& e, const endpointRecord& f);
  void joinExact(const endpointRecord& e, const endpointRecord& f);
  void joinNearest(const endpointRecord& q, const endpointRecord& p);
};

// Copies the loop into the polygon (cloning bodies) and turns tiny backward steps forward.
void repairLoop(const segmentChain_t& loop, segmentChain_t& polygon);

// How much of a cut face its cap triangles cover.
enum class capResult_t {
  closed,        // every region is covered (or there was none)
  partlyClosed,  // some pieces, or some outlines, could not be covered
  notClosed      // the outlines cross or overlap themselves: nothing was appended
};

// Appends triangles covering the region bounded by the polygons (even-odd).
[[nodiscard]] capResult_t buildCapTriangles(const std::vector<segmentChain_t>& polygons,
                                            std::vector<capTriangle_t>& triangles);
