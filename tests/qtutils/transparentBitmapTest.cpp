/*
 * Checks drawing pictures with one colour left out, and building images from raw RGB bytes. The
 * same small picture serves for the control and the mask helpers: its top-left colour is
 * transparent unless another is given, and what lay beneath shows through there. Results are read
 * back pixel by pixel, so each expected colour follows from where the picture was placed and how
 * far it was scaled.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>

#include "bitmapHelpers.h"
#include "previewPicture.h"
#include "screenshots.h"
#include "transparentBitmap.h"

namespace {

// 6 x 4: white (the top-left colour) with a red 2 x 2 square at (2, 1) and a blue pixel at (5, 3).
QPixmap picture() {
  QImage image(6, 4, QImage::Format_RGB32);
  image.fill(Qt::white);
  for (int y = 1; y < 3; ++y)
    for (int x = 2; x < 4; ++x) image.setPixel(x, y, qRgb(255, 0, 0));
  image.setPixel(5, 3, qRgb(0, 0, 255));
  return QPixmap::fromImage(image);
}

TEST(transparentBitmap, backgroundShowsWhereTheTopLeftColourWas) {
  QWidget background;
  QPalette palette = background.palette();
  palette.setColor(QPalette::Window, QColor(0, 160, 0));
  background.setPalette(palette);
  background.setAutoFillBackground(true);
  background.resize(40, 30);
  auto* control = new transparentBitmap_t(&background);
  control->setBitmap(picture().scaled(24, 16));
  control->move(8, 7);
  control->resize(control->sizeHint());
  background.show();
  QApplication::processEvents();

  const QImage shot = background.grab().toImage();
  const auto at = [&](int x, int y) { return QColor(shot.pixel(x, y)); };
  // The picture is scaled by 4: its white shows the green; red and blue stay.
  EXPECT_EQ(at(8 + 1, 7 + 1), QColor(0, 160, 0));
  // Inside the control, offset (9, 6) divided by 4 is picture pixel (2, 1), the corner of the red
  // square; (22, 14) below gives (5, 3), the blue one.
  EXPECT_EQ(at(8 + 9, 7 + 6), QColor(255, 0, 0));
  EXPECT_EQ(at(8 + 22, 7 + 14), QColor(0, 0, 255));
  EXPECT_EQ(at(2, 2), QColor(0, 160, 0));
  EXPECT_EQ(control->sizeHint(), QSize(24, 16));
  qvtest::saveScreenshot(&background, "transparent-bitmap");
}

// A mask draws where it is set (color1, black).
bool drawsAt(const QBitmap& mask, int x, int y) {
  return QColor(mask.toImage().pixel(x, y)) == QColor(Qt::black);
}

TEST(bitmapHelpers, maskOfAGivenColourOrOfTheTopLeftPixel) {
  QBitmap mask;
  // With no colour given, the pixel at (0, 0) says what is transparent, here white.
  createMaskBitmap(picture(), mask);
  ASSERT_EQ(mask.size(), QSize(6, 4));
  EXPECT_FALSE(drawsAt(mask, 0, 0));  // the transparent colour
  EXPECT_FALSE(drawsAt(mask, 5, 0));
  EXPECT_TRUE(drawsAt(mask, 2, 1));
  EXPECT_TRUE(drawsAt(mask, 5, 3));

  createMaskBitmap(picture(), mask, 0x000000FF);  // red as the system writes it: 0x00BBGGRR
  // Only red is left out now, so the white that the first mask left out is drawn.
  EXPECT_TRUE(drawsAt(mask, 0, 0));
  EXPECT_FALSE(drawsAt(mask, 3, 2));
  EXPECT_TRUE(drawsAt(mask, 5, 3));
}

TEST(bitmapHelpers, drawTransparentBitmapLeavesTheDestinationUnderTheMask) {
  QImage target(10, 10, QImage::Format_RGB32);
  target.fill(Qt::black);
  QBitmap mask;
  createMaskBitmap(picture(), mask);
  {
    QPainter painter(&target);
    // A colour found nowhere else in this test, so the check below shows that drawing leaves the
    // painter's background as it was.
    painter.setBackground(Qt::yellow);
    drawTransparentBitmap(painter, picture(), mask, 3, 4);
    EXPECT_EQ(painter.background().color(), QColor(Qt::yellow));
  }
  // The picture's (0, 0) lies at (3, 4), so (5, 5) is its red (2, 1) and (8, 7) its blue (5, 3).
  // The white corner leaves the black that was there.
  EXPECT_EQ(QColor(target.pixel(3, 4)), QColor(Qt::black));
  EXPECT_EQ(QColor(target.pixel(5, 5)), QColor(255, 0, 0));
  EXPECT_EQ(QColor(target.pixel(8, 7)), QColor(0, 0, 255));
}

TEST(bitmapHelpers, useBrushColorSetsTheBackground) {
  QImage target(2, 2, QImage::Format_RGB32);
  QPainter painter(&target);
  const QBrush brush(QColor(12, 34, 56));
  EXPECT_EQ(useBrushColor(painter, brush), brush);
  EXPECT_EQ(painter.background().color(), QColor(12, 34, 56));
}

TEST(bitmapHelpers, imageFromRgbRowsTopFirst) {
  // A row is 2 x 3 = 6 bytes with no padding. QImage aligns its own rows to 4 bytes, so taking
  // these as rows of 8 bytes would spoil the bottom one.
  const std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0,  // top row: red, green
                                    0, 0, 255, 9, 8, 7};   // bottom row: blue, grey
  const QImage image = imageFromRgb(2, 2, rgb);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(QColor(image.pixel(1, 0)), QColor(0, 255, 0));
  EXPECT_EQ(QColor(image.pixel(0, 1)), QColor(0, 0, 255));
  EXPECT_EQ(QColor(image.pixel(1, 1)), QColor(9, 8, 7));
  EXPECT_TRUE(imageFromRgb(2, 3, rgb).isNull());  // fewer bytes than the size needs
  EXPECT_TRUE(imageFromRgb(0, 2, rgb).isNull());
}

TEST(bitmapHelpers, previewPictureOfAJobFile) {
  previewBitmap_t decoded;
  decoded.width = 1;
  decoded.height = 2;
  decoded.rgb = {10, 20, 30, 40, 50, 60};
  // With a width of 1 a row is 3 bytes, so the second row starts at index 3, with 40.
  const QImage image = toQImage(decoded);
  ASSERT_EQ(image.size(), QSize(1, 2));
  EXPECT_EQ(QColor(image.pixel(0, 1)), QColor(40, 50, 60));
  EXPECT_TRUE(toQImage(previewBitmap_t()).isNull());
}

}  // namespace
