#include "loopAssembly.h"

#include "angleRange.h"

double simplifyTolerance(int mode) {
  switch (mode) {
    case 0: return 1.0;
    case 2: return 15.0;
    default: return 8.0;
  }
}

void assembleLoops(const segmentPath_t& segments, std::vector<segmentPath_t>& loops, int mode,
                   const pixelFrame_t& frame) {
  sectionCloser_t closer;
  closer.tolerance = 0.1;
  closer.exactTolerance = 0x1p-26;
  closer.simplifyTolerance = simplifyTolerance(mode);
  closer.run(segments, false);
  std::vector<segmentChain_t> chains = closer.takeLoops();
  std::erase_if(chains, [](const segmentChain_t& chain) { return !sectionCloser_t::isClosed(chain); });
  std::vector<segmentPath_t> simplified;
  simplifyLoops(chains, closer.simplifyTolerance, simplified);
  for (segmentPath_t& loop : simplified) {
    for (twoDsegm_t& segment : loop) {
      segment->scale(frame.pixel);
      segment->translate(frame.origin);
    }
    loops.push_back(std::move(loop));
  }
}

namespace {

void appendLine(segmentPath_t& loop, const vec2d_t& from, const vec2d_t& to) {
  // A line of no length would only give later stages a direction that is not a number.
  if (!from.equals(to)) loop.push_back(twoDsegm_t::makeLine(from, to));
}

segmentPath_t simplifyLoop(const segmentChain_t& loop, double tolerance) {
  segmentPath_t out;
  const std::size_t n = loop.size();
  vec2d_t start = loop[0].begPoint();
  angleRange_t cone;
  std::size_t i = 0;
  while (i < n) {
    const vec2d_t v = i + 1 < n ? loop[i + 1].begPoint() : loop[i].endPoint();
    const bool line = loop[i]->isLine();
    // An arc may come back to where the run started: it is never skipped. A line whose end
    // stays within the tolerance, or inside the cone, extends the run; the last one closes
    // the loop even within the tolerance of the last corner.
    if (line && (chebyshevLength(v - start) <= tolerance || cone.narrowTowards(v - start, tolerance))) {
      if (i + 1 == n) appendLine(out, start, v);
      ++i;
      continue;
    }
    const vec2d_t corner = loop[i].begPoint();
    appendLine(out, start, corner);
    cone = angleRange_t();
    start = corner;
    // A line is taken again from its own begin, where a full cone always lets it through.
    if (line) continue;
    out.push_back(loop[i]);
    start = v;
    ++i;
  }
  return out;
}

}  // namespace

void simplifyLoops(const std::vector<segmentChain_t>& chains, double tolerance,
                   std::vector<segmentPath_t>& loops) {
  for (const segmentChain_t& loop : chains) {
    if (loop.size() < 3) continue;
    if (loop.size() == 3) {
      loops.push_back(loop);
      continue;
    }
    segmentPath_t simplified = simplifyLoop(loop, tolerance);
    if (!simplified.empty()) loops.push_back(std::move(simplified));
  }
}
