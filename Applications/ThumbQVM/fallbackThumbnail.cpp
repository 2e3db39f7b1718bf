/*
 * Draws a small picture from fixed coordinates, pixel by pixel, without reading any file. For each
 * pixel the colour is settled by layers, later tests overriding earlier ones: white ground, sheet,
 * fold, table line, then the three faces of the block. The drawing is done on the first request
 * and the same picture is handed out afterwards.
 */
#include "fallbackThumbnail.h"

#include <array>
#include <cstdint>

namespace {

struct point_t {
  int x;
  int y;
};
using rgb_t = std::array<uint8_t, 3>;

// Inside or on the edge of a convex quadrilateral given in either turning direction.
bool insideQuad(const std::array<point_t, 4>& quad, int x, int y) {
  int positive = 0, negative = 0;
  for (size_t i = 0; i < 4; ++i) {
    const point_t a = quad[i], b = quad[(i + 1) % 4];
    // The sign tells on which side of the edge from a to b the point lies. Zero means on the
    // edge's line and counts for neither side, which is what makes edge points count as inside.
    const long cross = long(b.x - a.x) * (y - a.y) - long(b.y - a.y) * (x - a.x);
    if (cross > 0) ++positive;
    if (cross < 0) ++negative;
  }
  return positive == 0 || negative == 0;
}

previewBitmap_t drawFallback() {
  const rgb_t white{255, 255, 255}, paper{250, 248, 236}, edge{96, 96, 104},
      fold{214, 210, 190}, top{120, 184, 232}, left{48, 120, 200}, right{24, 72, 150},
      table{150, 150, 150};
  const int size = fallbackThumbnailSize;
  previewBitmap_t picture;
  picture.width = picture.height = size;
  picture.rgb.resize(size_t(size) * size * 3);
  // A sheet with its top-right corner folded, a printed block standing on a table line.
  const int sheetLeft = 12, sheetRight = 86, sheetTop = 5, sheetBottom = 93, foldSize = 16;
  const std::array<point_t, 4> topFace{{{49, 30}, {74, 43}, {49, 56}, {24, 43}}};
  const std::array<point_t, 4> leftFace{{{24, 43}, {49, 56}, {49, 82}, {24, 69}}};
  const std::array<point_t, 4> rightFace{{{49, 56}, {74, 43}, {74, 69}, {49, 82}}};
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      rgb_t colour = white;
      const bool inSheet = x >= sheetLeft && x <= sheetRight && y >= sheetTop && y <= sheetBottom;
      // Distance below the fold's diagonal, counted from the sheet's top-right corner.
      const int foldDepth = (x - (sheetRight - foldSize)) - (y - sheetTop);
      // A positive foldDepth is the corner cut away: at (80, 10) it is 10 - 5 = 5, so the pixel
      // stays white. At (75, 15) it is 5 - 10 = -5, and the pixel gets the fold colour.
      if (inSheet && foldDepth <= 0) {
        const bool border = x == sheetLeft || x == sheetRight || y == sheetTop ||
                            y == sheetBottom || foldDepth == 0;
        colour = border ? edge : paper;
        if (x >= sheetRight - foldSize && y <= sheetTop + foldSize && !border) colour = fold;
        if (y == 84 && x > sheetLeft + 5 && x < sheetRight - 5) colour = table;
        // The faces share edges, so the order decides: (49, 56) lies on all three and takes the
        // top colour.
        if (insideQuad(topFace, x, y)) colour = top;
        else if (insideQuad(leftFace, x, y)) colour = left;
        else if (insideQuad(rightFace, x, y)) colour = right;
      }
      uint8_t* pixel = &picture.rgb[(size_t(y) * size + x) * 3];
      pixel[0] = colour[0];
      pixel[1] = colour[1];
      pixel[2] = colour[2];
    }
  return picture;
}

}  // namespace

// The static local is initialised once, even with several threads calling, and the reference stays
// valid until the program ends.
const previewBitmap_t& fallbackThumbnail() {
  static const previewBitmap_t picture = drawFallback();
  return picture;
}
