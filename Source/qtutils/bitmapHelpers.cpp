/*
 * Builds one-colour masks, draws pixmaps through them and wraps raw RGB bytes as images.
 * createMaskBitmap() makes the mask that drawTransparentBitmap() applies; a null mask means the
 * bitmap is drawn without one.
 */
#include "bitmapHelpers.h"

QBrush useBrushColor(QPainter& painter, const QBrush& brush) {
  painter.setBackground(QBrush(brush.color()));
  return brush;
}

void createMaskBitmap(const QPixmap& bitmap, QBitmap& mask, int64_t color) {
  // Fixes the pixel layout at 32 bits, which the cast of each row to QRgb below relies on.
  const QImage image = bitmap.toImage().convertToFormat(QImage::Format_RGB32);
  if (image.isNull()) {
    mask = QBitmap();
    return;
  }
  QRgb transparent;
  if (color == topLeftPixelColor) {
    transparent = image.pixel(0, 0);
  } else {
    const auto ref = static_cast<colorRef_t>(color);
    // Red is in the lowest byte of the given colour, so 0x0000FF means pure red.
    transparent = qRgb(ref & 0xFF, (ref >> 8) & 0xFF, (ref >> 16) & 0xFF);
  }
  // Index 1 (color1, black) draws; index 0 (color0, white) leaves the destination.
  QImage bits(image.size(), QImage::Format_MonoLSB);
  bits.setColorTable({QColor(Qt::color0).rgba(), QColor(Qt::color1).rgba()});
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x)
      bits.setPixel(x, y, (row[x] & 0xFFFFFF) == (transparent & 0xFFFFFF) ? 0 : 1);
  }
  mask = QBitmap::fromImage(bits);
}

void drawTransparentBitmap(QPainter& painter, const QPixmap& bitmap, const QBitmap& mask, int x,
                           int y) {
  if (bitmap.isNull()) return;
  QPixmap masked = bitmap;
  // Set on a local copy, so the caller's pixmap keeps its own mask. A mask of another size is
  // ignored.
  if (!mask.isNull() && mask.size() == bitmap.size()) masked.setMask(mask);
  painter.save();
  painter.drawPixmap(x, y, masked);
  painter.restore();
}

QImage imageFromRgb(int width, int height, const std::vector<uint8_t>& rgb) {
  if (width <= 0 || height <= 0) return QImage();
  // Widened before multiplying, as the product can exceed an int.
  const size_t needed = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
  if (rgb.size() < needed) return QImage();
  QImage image(width, height, QImage::Format_RGB888);
  // Copied row by row because QImage pads its rows to four bytes: a width of 3 has 9 source bytes
  // but 12 per image row.
  for (int row = 0; row < height; ++row)
    std::copy_n(rgb.data() + static_cast<size_t>(row) * width * 3, static_cast<size_t>(width) * 3,
                image.scanLine(row));
  return image;
}
