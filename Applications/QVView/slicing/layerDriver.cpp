#include "layerDriver.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "antiGluePen.h"
#include "arcFitter.h"
#include "quadSegm.h"
#include "randomGenerator.h"

namespace {

constexpr double fullCircleSweep = 359.9;
constexpr double minCircleRadius = 0.1;
// Degrees of half a millimetre of arc at radius 1.
constexpr double halfMillimetreDegrees = 28.64789;
constexpr double maxOverlap = 10.0;
// 360 degrees over the generator's 32768 values.
constexpr double degreesPerDraw = 0.010986328125;

}  // namespace

void finishContourLoops(std::vector<segmentPath_t>& paths) {
  for (segmentPath_t& path : paths) {
    if (path.size() == 1 && path[0]->isCircle() && std::fabs(path[0]->lenDegrees()) > fullCircleSweep &&
        path[0]->radius() >= minCircleRadius) {
      vec2d_t centre;
      path[0]->center(centre);
      const double radius = path[0]->radius();
      const double overlap = std::min(halfMillimetreDegrees / radius, maxOverlap);
      const double start = qvplatform::randomNext() * degreesPerDraw;
      path[0] = twoDsegm_t(std::make_unique<quadSegmBody_t>(centre, radius, degreeAngle_t(start), 360.0 + overlap));
    }
    if (path.empty()) continue;
    qvplatform::randomNext();
    if (path.back()->isCircle()) continue;
    const vec2d_t b = path.front().begPoint();
    vec2d_t direction = path.front().endPoint() - b;
    direction.normalize();
    path.push_back(twoDsegm_t::makeLine(b, b + direction * layerDriver_t::overcut));
  }
}

void orderPaths(const std::vector<segmentPath_t>& paths, std::vector<segmentPath_t>& out) {
  for (const loopOrderEntry_t& entry : travelOrder(paths, false)) out.push_back(paths[size_t(entry.list)]);
}

void layerDriver_t::fitContourArcs() {
  contourPaths.clear();
  arcFitter_t fitter;
  for (const segmentPath_t& loop : cache_.loops) {
    contourPaths.emplace_back();
    fitter.fitRuns(loop, contourPaths.back());
  }
}

void layerDriver_t::contours(bool fromSlicer, int layer, std::vector<segmentPath_t>& out) {
  std::vector<segmentPath_t> working;
  if (fromSlicer) {
    if (layer != contourLayer) {
      cache_.refresh(source_, layer);
      fitContourArcs();
      contourLayer = layer;
    }
    working = contourPaths;
    grid_.record(layer);
    finishContourLoops(working);
  } else {
    const layerRecord_t& record = grid_.record(layer);
    working.push_back(record.wasteCuts);
    working.push_back(record.extraCuts);
    working.push_back(record.stripPath);
  }
  orderPaths(working, out);
}

void layerDriver_t::toolPaths(int first, int n, std::vector<segmentPath_t>& perTool,
                              std::vector<segmentPath_t>& additional) {
  additional.emplace_back();
  if (!worker) return;
  perTool = worker->planLayer(first, n, additional.back());
}
