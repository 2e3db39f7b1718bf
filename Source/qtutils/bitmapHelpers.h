#pragma once
// Drawing bitmaps through a mask of one colour, and painter colours from brushes.

#include <QBitmap>
#include <QBrush>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <cstdint>
#include <vector>

// A colour as the system passes it: 0x00BBGGRR.
using colorRef_t = uint32_t;
inline constexpr int32_t topLeftPixelColor = -1;

// Sets the painter's background to the brush's colour and hands the brush back.
QBrush useBrushColor(QPainter& painter, const QBrush& brush);
// A mask of the bitmap's size: 0 where the bitmap has the colour (topLeftPixelColor: the
// colour of its top-left pixel), 1 elsewhere.
void createMaskBitmap(const QPixmap& bitmap, QBitmap& mask, int64_t color = topLeftPixelColor);
// Draws the bitmap at (x, y) where the mask is 1 and leaves the rest of the destination as it
// was; the painter's state comes back afterwards.
void drawTransparentBitmap(QPainter& painter, const QPixmap& bitmap, const QBitmap& mask, int x,
                           int y);
// A picture of rows top to bottom, three bytes R, G, B a pixel; a null image when the bytes
// are fewer than the size needs.
QImage imageFromRgb(int width, int height, const std::vector<uint8_t>& rgb);
// A decoded picture with width, height and rgb in that layout (a job's previewBitmap_t).
template <class Picture>
QImage toQImage(const Picture& picture) {
  return imageFromRgb(picture.width, picture.height, picture.rgb);
}
