/*
 * Decodes the preview picture of a job file and draws it fitted into a box. setFile() reads and
 * decodes once and keeps the image, so repaints through draw() do not touch the file.
 */
#include "previewPainters.h"

#include <algorithm>

#include "bitmapHelpers.h"
#include "jobFilePreview.h"
#include "previewPicture.h"

// Only the longer side is limited and the other follows in proportion: 200 × 100 in a box of 158 ×
// 158 gives 158 × 79 at left 0, top 39. An image of 0 × 0 skips both divisions.
QRect CAbstractPreview::fitRect(int imageWidth, int imageHeight, int boxWidth, int boxHeight) const {
  int width = 0;
  int height = 0;
  if (imageWidth < imageHeight) {
    height = std::min(imageHeight, boxHeight);
    width = imageWidth * height / imageHeight;
  } else if (imageWidth > 0) {
    width = std::min(imageWidth, boxWidth);
    height = imageHeight * width / imageWidth;
  }
  const int left = (boxWidth - width) / 2;
  const int top = (boxHeight - height) / 2;
  return QRect(left, top, width, height);
}

// The old picture goes first, so an empty path or a failed read or decode leaves nothing to draw.
void CPreviewJPG::setFile(const std::wstring& path) {
  bitmap = QImage();
  if (path.empty()) return;
  imageBuffer_t preview;
  if (!readJobFilePreview(path, preview)) return;
  previewBitmap_t decoded;
  if (decodeJpegToBitmap(preview, decoded)) bitmap = toQImage(decoded);
}

void CPreviewJPG::draw(QPainter& painter, int x, int y, int width, int height) {
  if (bitmap.isNull()) return;
  const QRect fitted = fitRect(previewPictureSize.width, previewPictureSize.height, width, height);
  // The decoded square; a smaller picture covers its top-left part.
  const int square = previewDecodeSide(previewPictureSize.width);
  const QRect covered(fitted.left(), fitted.top(), fitted.width() * bitmap.width() / square,
                      fitted.height() * bitmap.height() / square);
  painter.drawImage(covered.translated(x, y), bitmap, bitmap.rect());
}
