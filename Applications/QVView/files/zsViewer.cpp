/*
 * Keeps the whole file in text_ and indexes where each layer begins, so another layer can be shown
 * without reading the file again. load() takes the model name from the header, fills layerOffsets
 * and parses layer 2; parseLayer() turns the records of one layer into groups of segments in
 * millimetres and radians. draw() walks those groups and looks up width and visibility in settings
 * at that moment, so a changed setting needs a repaint but no new parse. The offsets are valid for
 * the present text_ alone, and reset() clears both together.
 */
#include "zsViewer.h"

#include "glInterface.h"
#include "longNameFileStream.h"
#include "textUtilities.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace {

// A file value of 250 is 2.5 mm.
constexpr double kZsMillimetresPerUnit = 0.01;

constexpr float kZsCutColour[4] = {0, 0, 0, 1};
constexpr float kZsAntiGlue1Colour[4] = {1, 1, 0, 1};
constexpr float kZsAntiGlue3Colour[4] = {0, 0, 1, 1};
constexpr float kZsAntiGlue6Colour[4] = {0, 1, 0, 1};

// The terminating zero is no blank, so skipping blanks stops at the end of the text.
bool isZsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool isZsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the zero-terminated text as white-space separated fields, as a stream would: a failed
// number read leaves the position at the character that failed it.
struct zsFieldCursor_t {
  const char* at;

  void skipBlanks() {
    while (isZsBlank(*at)) ++at;
  }
  // 0 at the end of the text.
  char nextNonBlank() {
    skipBlanks();
    // Does not step past the terminating zero, so further calls give 0 again.
    return *at != 0 ? *at++ : 0;
  }
  // Leaves value untouched when it fails. "12L" gives 12 and stops at the "L"; a sign without a
  // digit is not consumed, whereas the digits of a number out of range are.
  bool readInt(int32_t& value) {
    skipBlanks();
    const char* p = at;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (!isZsDigit(*p)) return false;
    int64_t magnitude = 0;
    bool overflow = false;
    for (; isZsDigit(*p); ++p) {
      // Stops adding digits above 2^40, about 1.1e12, so the next step reaches at most about
      // 1.1e13 and int64 cannot overflow. The remaining digits are still consumed.
      if (magnitude > (int64_t(1) << 40))
        overflow = true;
      else
        magnitude = magnitude * 10 + (*p - '0');
    }
    at = p;
    // The sign is applied before the range test, so -2147483648 passes although its magnitude does
    // not fit an int32.
    const int64_t signedValue = negative ? -magnitude : magnitude;
    if (overflow || signedValue > std::numeric_limits<int32_t>::max() ||
        signedValue < std::numeric_limits<int32_t>::min())
      return false;
    value = int32_t(signedValue);
    return true;
  }
  void skipLine() {
    while (*at != 0 && *at != '\n') ++at;
  }
};

vec2d_t zsOnCircle(const vec2d_t& centre, double radius, double angle) {
  return {centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)};
}

void drawZsStroke(qvgl::glInterface_t& gl, const vec2d_t& p, const vec2d_t& q, double halfWidth,
                  double z) {
  if (halfWidth > 0) {
    // The stroke's direction turned by 90 degrees. From (0,0) to (10,0) with half width 0.25 the
    // corners are (0,0.25), (10,0.25), (10,-0.25) and (0,-0.25), so the strip ends flush with its
    // end points.
    const double across = std::atan2(q.y - p.y, q.x - p.x) + 1.5707963267948966;
    const double dx = halfWidth * std::cos(across), dy = halfWidth * std::sin(across);
    gl.begin(qvgl::QUADS);
    gl.vertex3d(p.x + dx, p.y + dy, z);
    gl.vertex3d(q.x + dx, q.y + dy, z);
    gl.vertex3d(q.x - dx, q.y - dy, z);
    gl.vertex3d(p.x - dx, p.y - dy, z);
    gl.end();
  } else {
    // A GL line has its width in pixels, so it stays thin at any zoom.
    gl.begin(qvgl::LINES);
    gl.vertex3d(p.x, p.y, z);
    gl.vertex3d(q.x, q.y, z);
    gl.end();
  }
}

void drawZsNumber(qvgl::glInterface_t& gl, unsigned int dotGlyphList, double scale,
                  const vec2d_t& at, int number) {
  const std::string text = std::to_string(number);
  gl.pushAttrib(qvgl::LIST_BIT);
  // callLists() adds each character code to this base: "." lands on dotGlyphList and "0", two
  // codes later, on dotGlyphList + 2. The pushed list state and matrix restore the caller's base
  // and transform afterwards.
  gl.listBase(dotGlyphList - unsigned('.'));
  gl.pushMatrix();
  gl.translated(at.x, at.y, 0.5);
  gl.scaled(scale, scale, 1);
  gl.callLists(int(text.size()), qvgl::UNSIGNED_BYTE, text.data());
  gl.popMatrix();
  gl.popAttrib();
}

}  // namespace

std::unique_ptr<zsViewer_t::baseSegment_t> zsViewer_t::lineSegment_t::clone() const {
  return std::make_unique<lineSegment_t>(*this);
}

std::unique_ptr<zsViewer_t::baseSegment_t> zsViewer_t::arcSegment_t::clone() const {
  return std::make_unique<arcSegment_t>(*this);
}

zsViewer_t::zsViewer_t() { reset(); }

double zsViewer_t::defaultHalfWidth(int tool) {
  switch (tool) {
    case 0: return 0.25;
    case 4: return 0.4;
    case 5: return 1.3;
    case 6: return 2.3;
    default: return 0;
  }
}

const float* zsViewer_t::toolColour(int tool) {
  switch (tool) {
    case 0: return kZsCutColour;
    case 4: return kZsAntiGlue1Colour;
    case 5: return kZsAntiGlue3Colour;
    case 6: return kZsAntiGlue6Colour;
    // Null makes draw() skip the tool, even if its setting says shown.
    default: return nullptr;
  }
}

void zsViewer_t::restoreDefaultHalfWidths() {
  for (int tool = 0; tool < toolCount; ++tool) settings[size_t(tool)].halfWidth = defaultHalfWidth(tool);
}

void zsViewer_t::reset() {
  for (toolSetting_t& setting : settings) setting.shown = 1;
  restoreDefaultHalfWidths();
  path_.clear();
  modelName_.clear();
  // text_ keeps its terminating zero even when empty, since the cursor relies on finding one.
  text_.assign(1, '\0');
  currentLayer = 0;
  layerOffsets.clear();
  groups.clear();
  fontScale = 1.0;
  numbered = 0;
}

// Starts from an empty viewer, so a failed load does not leave the previous file's layers behind.
// The path is stored once the reading has succeeded.
bool zsViewer_t::load(const std::wstring& path) {
  reset();
  longname_ifstream in(path, std::ios_base::in | std::ios_base::binary);
  if (!in.is_open()) return false;
  in.seekg(0, std::ios_base::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios_base::beg);
  // tellg() gives -1 when the stream cannot tell its position.
  if (size < 0) return false;
  try {
    text_.assign(size_t(size) + 1, '\0');
  } catch (const std::exception&) {
    // Too large to hold (a folder, too, reads as the largest size)
    text_.assign(1, '\0');
    return false;
  }
  in.read(text_.data(), size);
  // Tests bad() and not fail(): a read that meets the end early sets fail as well, and that case
  // is accepted below.
  if (in.bad()) {
    reset();
    return false;
  }
  // A file that shrank while it was read ends where the reading did.
  text_.resize(size_t(in.gcount()) + 1);
  text_.back() = '\0';
  path_ = path;
  readHeader();

  // Only an "@" that begins a line starts a layer: the model name of the header may hold one.
  const char* begin = text_.data();
  const char* end = begin + text_.size() - 1;
  for (const char* p = begin; p < end;) {
    // memchr is given a length, so a zero byte inside the file does not end the search.
    const void* found = std::memchr(p, '@', size_t(end - p));
    if (found == nullptr) break;
    const char* at = static_cast<const char*>(found);
    // The test for the first byte comes first, so at[-1] is not read before the buffer. In "$ 0
    // ... a@b" the "@" follows an "a" and is passed over.
    if (at == begin || at[-1] == '\n') layerOffsets.push_back(size_t(at - begin));
    p = at + 1;
  }
  // With fewer than two layers this is ignored: currentLayer stays 0 and there are no groups, yet
  // the load counts as a success.
  parseLayer(2);
  return true;
}

void zsViewer_t::readHeader() {
  // "$", eight numbers and the model name; a dynamic file's "$D " leaves them unread.
  zsFieldCursor_t cursor{text_.data()};
  if (cursor.nextNonBlank() == 0) return;
  for (int i = 0; i < 8; ++i) {
    int32_t ignored = 0;
    if (!cursor.readInt(ignored)) return;
  }
  // The name is the header line's: an empty one leaves the line ending in a blank, and the
  // next line's "@" is no name.
  while (*cursor.at == ' ' || *cursor.at == '\t') ++cursor.at;
  const char* start = cursor.at;
  while (*cursor.at != 0 && !isZsBlank(*cursor.at)) ++cursor.at;
  // The name ends at the first blank, which is why the writer puts "_" for blanks within a name.
  modelName_ = toWide(std::string(start, cursor.at));
}

// Pen and position start afresh in each layer, with the pen up at (0,0). Segments read before a
// malformed record stay in groups.
void zsViewer_t::parseLayer(int32_t layer) {
  // Returns before anything is touched, so a number out of range leaves the present layer on view.
  if (layer <= 0 || layer > layerCount()) return;
  currentLayer = layer;
  groups.clear();

  zsFieldCursor_t cursor{text_.data() + layerOffsets[size_t(layer - 1)]};
  cursor.skipLine();
  vec2d_t position{0, 0};
  bool penDown = false;
  for (;;) {
    switch (cursor.nextNonBlank()) {
      case 'T': {
        int32_t tool = 0;
        if (!cursor.readInt(tool)) return;
        // Each "T" opens a new group, also for a tool used before, and draw() numbers the segments
        // of each group from 1.
        groups.push_back({tool, {}});
        break;
      }
      case 'P': {
        int32_t pen = 0;
        if (!cursor.readInt(pen)) return;
        penDown = pen == 1;
        break;
      }
      case 'L': {
        int32_t x = 0, y = 0;
        // Takes pairs until something other than a number follows, across line ends too. With the
        // pen down at (0,0), "L 1000 0 1000 500" gives lines from (0,0) to (10,0) and on to
        // (10,5).
        while (cursor.readInt(x) && cursor.readInt(y)) {
          const vec2d_t point{x * kZsMillimetresPerUnit, y * kZsMillimetresPerUnit};
          if (penDown) {
            // A drawn point before any tool: the polyline ends here, and its next number
            // ends the layer.
            if (groups.empty()) break;
            groups.back().segments.push_back(std::make_unique<lineSegment_t>(position, point));
          }
          position = point;
        }
        break;
      }
      case 'A': {
        int32_t radiusUnits = 0, beginUnits = 0, sweepUnits = 0;
        if (!cursor.readInt(radiusUnits) || !cursor.readInt(beginUnits) ||
            !cursor.readInt(sweepUnits))
          return;
        const double radius = radiusUnits * kZsMillimetresPerUnit;
        const double begin = beginUnits * angleUnitToRadians;
        const double sweep = sweepUnits * angleUnitToRadians;
        // The current position is the arc's start, so the centre lies one radius back along the
        // begin angle. From (10,0) with radius 5, begin 0 and a sweep of 90 degrees, the centre is
        // (5,0) and the arc ends at (5,5).
        const vec2d_t centre{position.x - radius * std::cos(begin),
                             position.y - radius * std::sin(begin)};
        if (penDown) {
          if (groups.empty()) return;
          groups.back().segments.push_back(
              std::make_unique<arcSegment_t>(centre, radius, begin, sweep));
        }
        // The position moves to the arc's end with the pen up as well, since the next record
        // starts there.
        position = zsOnCircle(centre, radius, begin + sweep);
        break;
      }
      // Ends the layer at its "#", at the next "@", at the end of the text or at an unknown
      // letter.
      default:
        return;
    }
  }
}

// Heights fall from 0.56 for tool 0 to 0.50 for tool 6, so overlapping strips of different tools
// do not share a plane.
void zsViewer_t::draw(unsigned int dotGlyphList) const {
  qvgl::glInterface_t& gl = qvgl::current();
  gl.lineWidth(1);
  for (const toolGroup_t& group : groups) {
    // The tool number comes from the file, so it is checked before it indexes settings.
    if (group.tool < 0 || group.tool >= toolCount) continue;
    const toolSetting_t& setting = settings[size_t(group.tool)];
    const float* colour = toolColour(group.tool);
    if (setting.shown == 0 || colour == nullptr) continue;
    const double halfWidth = setting.halfWidth;
    gl.color4fv(colour);
    // Tool 0, the knife, lies highest.
    const double z = 0.5 + 0.01 * (6 - group.tool);
    int number = 0;
    for (const auto& segment : group.segments) {
      ++number;
      if (const auto* line = dynamic_cast<const lineSegment_t*>(segment.get())) {
        drawZsStroke(gl, line->from, line->to, halfWidth, z);
        if (numbered != 0)
          drawZsNumber(gl, dotGlyphList, fontScale,
                       {(line->from.x + line->to.x) / 2, (line->from.y + line->to.y) / 2}, number);
        continue;
      }
      const auto* arc = dynamic_cast<const arcSegment_t*>(segment.get());
      if (arc == nullptr) continue;
      const double length = std::fabs(arc->sweep);
      const double direction = arc->sweep < 0 ? -1.0 : 1.0;
      // Starts as true when numbering is off, which spares the loop a second test.
      bool numberDrawn = numbered == 0;
      // Splits the arc into chords of 0.02 radians, the last one shortened by the min below. A
      // sweep of 90 degrees, 1.5708 radians, gives 79 chords, the last from 1.56 to 1.5708; a zero
      // sweep draws none.
      for (int step = 0; step * arcChordStep < length; ++step) {
        const double t = step * arcChordStep;
        const double next = std::min(t + arcChordStep, length);
        const vec2d_t p = zsOnCircle(arc->centre, arc->radius, arc->beginAngle + t * direction);
        const vec2d_t q = zsOnCircle(arc->centre, arc->radius, arc->beginAngle + next * direction);
        drawZsStroke(gl, p, q, halfWidth, z);
        // Puts the number on the first chord that starts beyond the half: for a length of 1.5708
        // that is the one at 0.80.
        if (!numberDrawn && t > length / 2) {
          numberDrawn = true;
          drawZsNumber(gl, dotGlyphList, fontScale, {(p.x + q.x) / 2, (p.y + q.y) / 2}, number);
        }
      }
    }
  }
}
