#pragma once
// Drawing segments, arcs and loops into the path builder's rasters, and clipping cuts to
// the pixels of given codes.

#include <cstdint>
#include <vector>

#include "byteRaster.h"
#include "pixRChar.h"
#include "pixelFrame.h"
#include "twoDsegm.h"
#include "vec2d.h"

// Writes 0 along every segment, its ends moved by (offset, offset) and truncated to
// pixels, with diagonal steps (8-connected). Pixels outside the raster are left out. The
// raster may be a window of a larger one whose pixel (0, 0) is pixel origin of the larger.
void drawSegments(const std::vector<twoDsegm_t>& segments, pixRCharHandle_t& raster, double offset,
                  intPoint2d_t origin = {0, 0});

// In every row, sets to 0 the pixels from the first 0 pixel up to the last one.
void fillRowsBetweenMarks(pixRCharHandle_t& raster);

// Where drawSegment and drawArc write: one value, arcs around a centre pixel.
struct pixelWriter_t {
  explicit pixelWriter_t(pixRCharHandle_t& handle, uint8_t value) : raster(handle), value(value) {}

  void plot(int64_t x, int64_t y) {
    if (raster.contains(x, y)) raster.at(static_cast<int>(x), static_cast<int>(y)) = value;
  }

  byteRaster_t raster;
  uint8_t value;
  intPoint2d_t centre;
};

// A sweep within a turn either way, and a start at which start and start + sweep both lie
// in [0, 720].
void normaliseArcAngles(double& start, double& sweep);

// A circular arc by its centre and radius in pixels, otherwise by the 4-connected line of
// its chord; a line with an end left of or above the raster is not drawn.
void drawSegment(const pixelFrame_t& frame, const twoDsegm_t& segment, pixelWriter_t& writer);

// The pixels of a circular arc (degrees, counter-clockwise for a positive sweep) around
// the centre pixel. Keeps its state per call: any number of threads may draw at once.
void drawArc(pixelWriter_t& writer, const intPoint2d_t& centre, double radius, double start, double sweep);

// Appends, for every segment, the pieces of its 4-connected pixel line that run over
// pixels of rasterA holding codeA and within those over pixels of rasterB holding codeB,
// in millimetres.
void clipSegmentsToCodes(const pixelFrame_t& frame, const std::vector<twoDsegm_t>& segments,
                         std::vector<twoDsegm_t>& out, const PixRChar& rasterA, const PixRChar& rasterB);

inline constexpr uint8_t clipCodeA = 60;
inline constexpr uint8_t clipCodeB = 150;

// Paints every row by the parity of its crossings with the loops: 60 outside, 250 inside;
// 0 pixels are never painted; then a 252 pixel takes its left neighbour's value.
void scanFillLoops(const pixelFrame_t& frame, const std::vector<twoDsegm_t>& segments, pixRCharHandle_t& raster);
