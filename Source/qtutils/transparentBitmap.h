#pragma once
// The picture control that draws its bitmap through a mask of the bitmap's top-left colour,
// so that colour shows the background beneath.

#include <QBitmap>
#include <QPixmap>
#include <QWidget>

class transparentBitmap_t : public QWidget {
 public:
  explicit transparentBitmap_t(QWidget* parent = nullptr);

  // The mask is made here, once per bitmap. A pixmap shares its pixels, so the control keeps
  // a reference rather than choosing whether it owns them.
  void setBitmap(const QPixmap& bitmap);
  const QPixmap& bitmap() const { return picture; }
  const QBitmap& mask() const { return pictureMask; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap picture;
  QBitmap pictureMask;
};
