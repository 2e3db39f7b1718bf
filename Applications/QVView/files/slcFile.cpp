/*
 * Turns the tool paths of a layer into integer points and pen moves for an output stream. A layer
 * starts with the pen, tool and last point reset, then takes its groups in turn; segments that
 * follow closely on each other form one line, and a larger gap lifts the pen to start a new one.
 * The last point carries over between groups, so their order matters.
 */
#include "slcFile.h"

#include <cmath>
#include <sstream>

int32_t qvSLCFile::truncateToInt32(double value) {
  // The lower bound is open at -2147483649 because truncation still brings -2147483648.9 into
  // range. A NaN fails the comparisons and gives INT32_MIN too.
  if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(value);
}

zsPoint_t qvSLCFile::toUnits(const vec2d_t& millimetres) {
  return {truncateToInt32(millimetres.x * unitsPerMillimetre),
          truncateToInt32(millimetres.y * unitsPerMillimetre)};
}

void qvSLCFile::writeArc(std::ostream&, double, double, double) {}

void qvSLCFile::endLayer(std::ostream&) { layerBuffer_.clear(); }

void qvSLCFile::setLayerParams(const zsHeaderInfo_t& info) {
  layerValue_ = truncateToInt32(info.layerValue * unitsPerMillimetre);
}

void qvSLCFile::writeLayers(std::ostream& out, const std::vector<zsToolPaths_t>& groups) {
  penDown_ = 0;
  currentTool_ = -1;
  lastPoint_ = {-1, -1};
  hasLastPoint_ = false;
  for (const zsToolPaths_t& group : groups) writeToolPaths(out, group);
  endLayer(out);
}

std::string qvSLCFile::layerText(const std::vector<zsToolPaths_t>& groups) {
  std::ostringstream text;
  writeLayers(text, groups);
  return std::move(text).str();
}

void qvSLCFile::writeLayerText(std::ostream& out, const std::string& text) {
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void qvSLCFile::writeToolPaths(std::ostream& out, const zsToolPaths_t& group) {
  // Leaves before changeTool, so an empty group causes no tool change.
  if (group.paths.empty()) return;
  changeTool(out, group.tool);
  writePaths(out, group.paths);
}

void qvSLCFile::writePaths(std::ostream& out, const std::vector<twoDsegm_t>& paths) {
  for (const twoDsegm_t& segment : paths) {
    const twoDsegmBase_t* body = segment.body();
    if (!body) continue;
    const zsPoint_t begin = toUnits(body->A());
    const zsPoint_t end = toUnits(body->B());
    // 64 bits: a jump across the table squares to more than 32 bits hold.
    const int64_t dx = int64_t(begin.x) - lastPoint_.x;
    const int64_t dy = int64_t(begin.y) - lastPoint_.y;
    // A gap up to and including jumpDistance counts as joined: the segment's begin is dropped and
    // the line runs on from the last end.
    if (!hasLastPoint_ || dx * dx + dy * dy > jumpDistance * jumpDistance) {
      penUpDown(out, 0);
      addPoint(out, begin);
      penUpDown(out, 1);
    }
    if (!body->isArc()) {
      pendingPoints_.push_back(end);
    } else if (body->isCircle()) {
      vec2d_t major;
      body->majorAxis(major);
      writeArc(out, std::hypot(major.x, major.y), body->begAngle().value(), body->lenDegrees());
    } else {
      for (const vec2d_t& p : body->sample(1.0)) pendingPoints_.push_back(toUnits(p));
      // Added after the samples so the curve finishes exactly on the segment's end.
      pendingPoints_.push_back(end);
    }
    lastPoint_ = end;
    hasLastPoint_ = true;
  }
}
