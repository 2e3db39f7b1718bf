#pragma once
// Chains the border edges of a mesh into hole loops: ends matched exactly or across small gaps,
// walked head to tail, turned counter-clockwise and split where a loop touches itself.

#include "meshFace.h"
#include "vec3d.h"

#include <cstdint>
#include <utility>
#include <vector>

struct loopEnd_t;

struct loopEdge_t {
  const vec3d_t* a = nullptr;
  const vec3d_t* b = nullptr;
  meshFace_t* face = nullptr;
  loopEdge_t* previous = nullptr;  // linked at this edge's start end
  loopEdge_t* next = nullptr;      // linked at its finish end
  loopEnd_t* startEnd = nullptr;   // stays with a when the edge is turned round
  loopEnd_t* finishEnd = nullptr;
  uint8_t visited = 0;
};

struct loopEnd_t {
  vec3d_t coordinates;
  loopEdge_t* edge = nullptr;
  uint8_t isStart = 0;
  uint8_t matched = 0;
  int index = -1;
};

class holeCloser_t {
 public:
  std::vector<loopEdge_t> loopEdges;
  std::vector<loopEnd_t> loopEnds;
  std::vector<std::pair<loopEnd_t, loopEnd_t>> matchedPairs;
  std::vector<std::vector<meshEdge_t>> loops;
  double gapTolerance = 0.01;

  // Every step below in order; afterwards `loops` holds the simple loops and closedLoops() those
  // that close.
  void run(const std::vector<meshEdge_t>& borderEdges);

  void load(const std::vector<meshEdge_t>& borderEdges);
  void matchExact();
  // Joins the ends left open to their nearest partner within the gap tolerance and moves every
  // matched pair to its midpoint.
  void matchGaps();
  void walkLoops();
  void splitLoops();

  // A loop is closed when its last end meets its first. Ends joined across a gap meet at their
  // midpoint, so such loops close too.
  bool isClosed(std::size_t loop) const;

 private:
  using chain_t = std::vector<loopEdge_t*>;

  void link(loopEnd_t& e, loopEnd_t& f);
  static void turnRound(loopEdge_t* edge);
  void publish();

  // The loops as walked, whose edges keep their end records; `loops` mirrors them.
  std::vector<chain_t> chains_;
};
