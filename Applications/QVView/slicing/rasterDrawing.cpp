/*
 * Turns table geometry into raster pixels, and clipped pixel runs back into segments. Lines are
 * stepped pixel by pixel, arcs are folded into the first octant and walked there, and loops are
 * filled row by row from the crossings of their edges. Millimetres become pixels through the
 * frame, except in drawSegments, which takes its segments in pixels. Arcs plot relative to the
 * writer's centre, which drawArc sets before it walks. The fill treats 0 pixels as drawn lines and
 * leaves them alone, so lines have to be in the raster before it runs.
 */
#include "rasterDrawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "angleRange.h"
#include "lineWalk.h"

void drawSegments(const std::vector<twoDsegm_t>& segments, pixRCharHandle_t& handle, double offset,
                  intPoint2d_t origin) {
  byteRaster_t raster(handle);
  const vec2d_t shift = {offset, offset};
  for (const twoDsegm_t& segment : segments) {
    const intPoint2d_t b = (segment.begPoint() + shift).toIntPoint();
    const intPoint2d_t e = (segment.endPoint() + shift).toIntPoint();
    // The walk runs in the larger raster's coordinates and the origin comes off each pixel
    // afterwards, so a window receives the same pixels as the whole raster would. Moving the ends
    // first could change how they truncate.
    walkIntegerLine(b.x, b.y, e.x, e.y, false, [&](int64_t x, int64_t y) {
      x -= origin.x;
      y -= origin.y;
      if (raster.contains(x, y)) raster.at(static_cast<int>(x), static_cast<int>(y)) = 0;
    });
  }
}

void fillRowsBetweenMarks(pixRCharHandle_t& handle) {
  byteRaster_t raster(handle);
  const size_t columns = size_t(std::max(raster.columns(), 0));
  for (int y = 0; y < raster.rows(); ++y) {
    uint8_t* row = raster.row(y);
    const auto* first = static_cast<uint8_t*>(std::memchr(row, 0, columns));
    if (!first) continue;
    const auto* last = static_cast<uint8_t*>(memrchr(row, 0, columns));
    // The last mark is 0 already, so the fill stops short of it; a row with a single mark stays as
    // it is.
    std::memset(row + (first - row), 0, size_t(last - first));
  }
}

// With the sweep held to one turn, a range moved up by whole turns until its lower end reaches 0
// cannot pass 720. For example start 30 with sweep -60 becomes start 390, which covers 330 to 390.
void normaliseArcAngles(double& start, double& sweep) {
  sweep = std::clamp(sweep, -360.0, 360.0);
  // An angle that is not finite would never come into range.
  if (!std::isfinite(start) || !std::isfinite(sweep)) return;
  while (start < 0 || start + sweep < 0) start += 360.0;
  while (start > 720 || start + sweep > 720) start -= 360.0;
}

void drawSegment(const pixelFrame_t& frame, const twoDsegm_t& segment, pixelWriter_t& writer) {
  if (!segment.owns()) return;
  if (segment->isCircle()) {
    vec2d_t centre;
    segment->center(centre);
    double start = segment->begAngle();
    double sweep = segment->lenDegrees();
    normaliseArcAngles(start, sweep);
    drawArc(writer, frame.toPixel(centre), segment->radius() / frame.pixel, start, sweep);
    return;
  }
  const vec2d_t b = frame.toPixels(segment.begPoint());
  const vec2d_t e = frame.toPixels(segment.endPoint());
  // Tested before truncation, because -0.3 would truncate to pixel 0 and look valid. The negated
  // form also turns away ends that are not a number.
  if (!(b.x >= 0 && b.y >= 0 && e.x >= 0 && e.y >= 0)) return;
  const intPoint2d_t p = b.toIntPoint(), q = e.toIntPoint();
  walkIntegerLine(p.x, p.y, q.x, q.y, true, [&](int64_t x, int64_t y) { writer.plot(x, y); });
}

namespace {

// Maps the first octant back to where a piece of the arc lies.
enum class reflection_t : uint8_t { flipY, flipX, swapXY };

// Walks only angles from 0 to 45 degrees and maps each pixel back through the reflections in
// chain. For example 200 to 230 is mirrored at 180 to 130..160, then at 90 to 20..50, which is cut
// at 45; its upper part 45..50 is mirrored to 40..45.
class arcPlotter_t {
 public:
  arcPlotter_t(pixelWriter_t& writer, double radius) : writer(writer), radius(radius) {}

  // Cuts [a0, a1] (0 <= a0 < a1 <= 720) at 360, 180, 90 and 45 and reflects each piece
  // into the first octant.
  void piece(double a0, double a1) {
    // Mirroring can leave a tiny remainder where 0 is meant; rounding it away lets firstOctant
    // start exactly on the axis and drops pieces that have become empty.
    a0 = nearZero(a0);
    a1 = nearZero(a1);
    if (!(a0 < a1)) return;
    // A piece wholly above a cut is mirrored about it: θ becomes 2·cut − θ.
    static const struct {
      double at;
      reflection_t reflection;
    } cuts[] = {{180, reflection_t::flipY}, {90, reflection_t::flipX}, {45, reflection_t::swapXY}};
    if (a1 > 360) {
      if (a0 < 360) {
        piece(a0, 360);
        piece(360, a1);
      } else {
        piece(a0 - 360, a1 - 360);
      }
      return;
    }
    for (const auto& cut : cuts) {
      if (!(a1 > cut.at)) continue;
      if (a0 < cut.at) {
        piece(a0, cut.at);
        piece(cut.at, a1);
      } else {
        reflected(cut.reflection, 2 * cut.at - a1, 2 * cut.at - a0);
      }
      return;
    }
    firstOctant(a0 * radiansPerDegree, a1 * radiansPerDegree);
  }

 private:
  static double nearZero(double a) { return std::fabs(a) < 1e-6 ? 0.0 : a; }

  void reflected(reflection_t reflection, double a0, double a1) {
    // Three entries are enough: a mirrored piece lies wholly at or below its cut, so each
    // reflection is used at most once on the way down, in the order 180, 90, 45.
    chain[depth++] = reflection;
    piece(a0, a1);
    --depth;
  }

  void plot(int64_t x, int64_t y) {
    // The reflections are undone last to first, since the one added last was applied to angles the
    // earlier ones had already mirrored.
    for (int k = depth - 1; k >= 0; --k) {
      switch (chain[k]) {
        case reflection_t::flipY: y = -y; break;
        case reflection_t::flipX: x = -x; break;
        case reflection_t::swapXY: std::swap(x, y); break;
      }
    }
    writer.plot(writer.centre.x + x, writer.centre.y + y);
  }

  // The midpoint walk from angle a0 to a1 (radians) in the first octant, its decision
  // value kept in eighths with the half step in a bit of its own.
  void firstOctant(double a0, double a1) {
    const double r = radius;
    int64_t x, y;
    if (a0 == 0) {
      y = 0;
      x = static_cast<int64_t>(r + 0.5);
    } else {
      y = static_cast<int64_t>(r * std::sin(a0) + 0.5);
      // Rounding can put y beyond a small radius: at radius 0.8 and 40 degrees y becomes 1. The
      // lower bound of 0 keeps the square root defined.
      x = static_cast<int64_t>(std::sqrt(std::max(r * r - double(y) * double(y), 0.0)) + 0.5);
    }
    plot(x, y);
    // f is four times the circle equation at the midpoint (x - 1/2, y + 1) of the next step. It
    // splits into 8d, 4 for the half bit and a remainder that never affects the sign. For radius
    // 10 at (10, 0), f is -35, so d is -5 and half is set; after the step to (10, 1) d is -3 and
    // half is clear.
    const auto f = static_cast<int64_t>(
        std::floor(4.0 * x * x + 4.0 * y * y - 4.0 * x + 8.0 * y + 5.0 - 4.0 * r * r));
    int64_t d = f >> 3;
    bool half = ((f >> 2) & 1) != 0;
    const auto step = static_cast<int64_t>(65536.0 * std::tan(a1) + 0.5);
    // t follows 65536 * x * tan(a1), so the loop ends once the pixel reaches the end angle. It has
    // to shrink by step whenever x does.
    int64_t t = step * x;
    while (65536 * y < t) {
      if (d >= 0) {
        --x;
        d -= x;
        t -= step;
      }
      ++y;
      // Raising y adds 2y + 1 to the midpoint value, which is y whole units of d and one half; two
      // halves carry into d.
      d += y + (half ? 1 : 0);
      half = !half;
      plot(x, y);
    }
  }

  pixelWriter_t& writer;
  const double radius;
  reflection_t chain[3] = {};
  int depth = 0;
};

}  // namespace

void drawArc(pixelWriter_t& writer, const intPoint2d_t& centre, double radius, double start, double sweep) {
  // A radius that is no number or larger than any raster draws nothing rather than walking
  // for ever.
  if (!(radius >= 0 && radius <= double(maxLineWalkSteps)) || !std::isfinite(start) || !std::isfinite(sweep))
    return;
  writer.centre = centre;
  // Only the covered range matters, not the direction of the sweep. A range outside 0 to 720 draws
  // nothing, so callers pass their angles through normaliseArcAngles first.
  const double a0 = std::min(start, start + sweep);
  const double a1 = std::max(start, start + sweep);
  if (!(a0 >= 0 && a1 <= 720)) return;
  arcPlotter_t(writer, radius).piece(a0, a1);
}

namespace {

bool readPixel(const PixRChar& raster, int64_t x, int64_t y, uint8_t& value) {
  if (x < 0 || y < 0 || x >= raster.columns() || y >= raster.rows()) return false;
  value = raster.data()[static_cast<size_t>(y) * raster.rowBytes() + static_cast<size_t>(x) * raster.bytesPerPixel()];
  return true;
}

// The first and last pixel of every run of the code along a walk; pixels outside the
// raster are not visited.
class runCollector_t {
 public:
  runCollector_t(const PixRChar& raster, uint8_t code) : raster(raster), code(code) {}

  // Points are pushed in turn as the start and end of a run, and a run of one pixel gives the same
  // point twice. Pixels outside the raster neither end a run nor extend it.
  void visit(int64_t x, int64_t y) {
    uint8_t value;
    if (!readPixel(raster, x, y, value)) return;
    if (value == code) {
      if (!inRun) points.push_back({double(x), double(y)});
      inRun = true;
      last = {double(x), double(y)};
    } else if (inRun) {
      points.push_back(last);
      inRun = false;
    }
  }

  // Pairs of first and last pixel.
  const std::vector<vec2d_t>& finish() {
    // Closes a run that lasts to the end of the walk; without this the points would not pair up.
    if (inRun) points.push_back(last);
    inRun = false;
    return points;
  }

  void walk(const intPoint2d_t& from, const intPoint2d_t& to) {
    walkIntegerLine(from.x, from.y, to.x, to.y, true, [&](int64_t x, int64_t y) { visit(x, y); });
  }

 private:
  const PixRChar& raster;
  const uint8_t code;
  std::vector<vec2d_t> points;
  vec2d_t last = {-1234.0, -1234.0};
  bool inRun = false;
};

}  // namespace

void clipSegmentsToCodes(const pixelFrame_t& frame, const std::vector<twoDsegm_t>& segments,
                         std::vector<twoDsegm_t>& out, const PixRChar& rasterA, const PixRChar& rasterB) {
  for (const twoDsegm_t& segment : segments) {
    if (!segment.owns()) continue;
    runCollector_t pieces(rasterA, clipCodeA);
    // Only the end points count, so an arc is clipped along its chord. The pieces found in rasterA
    // are walked again over rasterB, and the results lie on pixel positions: with a pixel of 0.1
    // and origin 0, pixels 12 to 20 give 1.2 to 2.0 mm.
    pieces.walk(frame.toPixel(segment.begPoint()), frame.toPixel(segment.endPoint()));
    const std::vector<vec2d_t>& ends = pieces.finish();
    for (size_t i = 0; i + 1 < ends.size(); i += 2) {
      runCollector_t subPieces(rasterB, clipCodeB);
      subPieces.walk(ends[i].toIntPoint(), ends[i + 1].toIntPoint());
      const std::vector<vec2d_t>& subEnds = subPieces.finish();
      for (size_t k = 0; k + 1 < subEnds.size(); k += 2)
        out.push_back(twoDsegm_t::makeLine(frame.toMillimetres(subEnds[k]), frame.toMillimetres(subEnds[k + 1])));
    }
  }
}

namespace {

// Paints the pixels from `from` up to `to` that are not 0 with code.
void paintUnlessLine(uint8_t* row, int64_t from, int64_t to, uint8_t code) {
#ifdef __SSE2__
  const __m128i paint = _mm_set1_epi8(static_cast<char>(code));
  for (; from + 16 <= to; from += 16) {
    __m128i* at = reinterpret_cast<__m128i*>(row + from);
    const __m128i pixels = _mm_loadu_si128(at);
    const __m128i line = _mm_cmpeq_epi8(pixels, _mm_setzero_si128());
    // Line pixels are 0 already, so masking the paint to 0 there keeps them.
    _mm_storeu_si128(at, _mm_andnot_si128(line, paint));
  }
#endif
  for (; from < to; ++from)
    if (row[from] != 0) row[from] = code;
}

}  // namespace

void scanFillLoops(const pixelFrame_t& frame, const std::vector<twoDsegm_t>& segments, pixRCharHandle_t& handle) {
  struct edge_t {
    vec2d_t low, high;
  };
  std::vector<edge_t> edges;
  for (const twoDsegm_t& segment : segments) {
    if (!segment.owns()) continue;
    vec2d_t b = frame.toPixels(segment.begPoint());
    vec2d_t e = frame.toPixels(segment.endPoint());
    if (!std::isfinite(b.x) || !std::isfinite(b.y) || !std::isfinite(e.x) || !std::isfinite(e.y)) continue;
    // A level edge has no crossing of its own (its ends belong to the edges beside it), and
    // would only divide by zero.
    if (b.y == e.y) continue;
    if (b.y > e.y) std::swap(b, e);
    edges.push_back({b, e});
  }
  // Sorted by lower end, edges can be taken up with an index that only moves forward as the rows
  // advance.
  std::stable_sort(edges.begin(), edges.end(), [](const edge_t& a, const edge_t& b) { return a.low.y < b.low.y; });

  byteRaster_t raster(handle);
  const int columns = raster.columns();
  std::vector<double> crossings;
  // The edges begun by the row, less those ended before it: the crossings are sorted, so
  // the order they are met in does not matter.
  std::vector<const edge_t*> active;
  size_t next = 0;
  for (int r = 0; r < raster.rows(); ++r) {
    const double y = r;
    crossings.clear();
    for (; next < edges.size() && edges[next].low.y <= y; ++next) active.push_back(&edges[next]);
    std::erase_if(active, [y](const edge_t* edge) { return !(y <= edge->high.y); });
    for (const edge_t* edge : active)
      crossings.push_back(edge->low.x + (y - edge->low.y) * (edge->high.x - edge->low.x) / (edge->high.y - edge->low.y));
    // An extra crossing at the last column closes the final span, so a row that meets no edge is
    // still painted, as outside.
    crossings.push_back(columns - 1);
    std::sort(crossings.begin(), crossings.end());

    uint8_t* row = raster.row(r);
    int64_t j = 0;
    for (size_t i = 0; i < crossings.size(); ++i) {
      const uint8_t code = i % 2 ? 250 : 60;
      // Clamping keeps far crossings within the integer's range while leaving them just off the
      // raster, where k may be negative; hence the bounds on the painted span.
      const auto k = static_cast<int64_t>(std::clamp(crossings[i], -2.0, columns + 2.0) + 0.5);
      // A pixel just before a line still belongs to the side before it, so the new span starts at
      // the line. If the skipped pixel holds 252, the pass at the end of the row gives it its left
      // neighbour's value.
      if (j > 0 && j + 1 < columns && row[j] != 0 && row[j + 1] == 0) ++j;
      paintUnlessLine(row, std::max<int64_t>(j, 0), std::min<int64_t>(k, columns), code);
      // Away from lines the crossing pixel goes to the span on its left. On a line, or just right
      // of one, the next span starts at it instead.
      if (k >= 1 && k < columns && row[k] != 0 && row[k - 1] != 0) {
        row[k] = code;
        j = k + 1;
      } else {
        j = k;
      }
    }
    // Going left to right, a run of 252 takes the value before it: 60 252 252 0 becomes 60 60 60
    // 0. Column 0 has no left neighbour and is left out.
    for (int x = sameBytesEnd(row, 1, columns, 252, false); x < columns; x = sameBytesEnd(row, x + 1, columns, 252, false))
      row[x] = row[x - 1];
  }
}
