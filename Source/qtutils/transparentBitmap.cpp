#include "transparentBitmap.h"

#include <QPainter>

#include "bitmapHelpers.h"

transparentBitmap_t::transparentBitmap_t(QWidget* parent) : QWidget(parent) {
  // The parent's background shows where the mask is 0.
  setAutoFillBackground(false);
  // A picture control is as large as its bitmap: a layout short of room must not cut it.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void transparentBitmap_t::setBitmap(const QPixmap& bitmap) {
  picture = bitmap;
  createMaskBitmap(picture, pictureMask, topLeftPixelColor);
  updateGeometry();
  update();
}

QSize transparentBitmap_t::sizeHint() const {
  return picture.isNull() ? QSize(16, 16) : picture.size();
}

void transparentBitmap_t::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  drawTransparentBitmap(painter, picture, pictureMask, 0, 0);
}
