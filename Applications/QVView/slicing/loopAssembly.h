#pragma once
// Closed loops of few, long segments in millimetres from unordered pixel-side segments.

#include <vector>

#include "pixelFrame.h"
#include "sectionCloser.h"
#include "twoDsegm.h"
#include "vec2d.h"

using segmentPath_t = std::vector<twoDsegm_t>;

// The simplification tolerance in pixels of an assembly mode: 1 for mode 0, 15 for
// mode 2, 8 for any other.
double simplifyTolerance(int mode);

// Chains the segments into closed counter-clockwise loops (chains that stay open are
// left out), simplifies them within the mode's tolerance and appends them to loops,
// carried from pixels to millimetres by the frame.
void assembleLoops(const segmentPath_t& segments, std::vector<segmentPath_t>& loops, int mode,
                   const pixelFrame_t& frame);

// Appends each chain with runs of lines replaced by single lines that pass within the
// tolerance (a square, Chebyshev distance) of every corner they replace. Chains of one or
// two segments are left out; three stay as they are.
void simplifyLoops(const std::vector<segmentChain_t>& chains, double tolerance,
                   std::vector<segmentPath_t>& loops);
