#pragma once
// What the open dialog hands the selected file to: a painter that draws the file's picture
// into the dialog's preview area.

#include <QImage>
#include <QPainter>
#include <QRect>
#include <string>

class CAbstractPreview {
 public:
  virtual ~CAbstractPreview() = default;
  // The file now selected; empty for none.
  virtual void setFile(const std::wstring& path) = 0;
  virtual void draw(QPainter& painter, int x, int y, int width, int height) = 0;
  // The image fitted into the box, centred and never enlarged; integer arithmetic.
  virtual QRect fitRect(int imageWidth, int imageHeight, int boxWidth, int boxHeight) const;
};

// The JPEG preview that a job file carries.
class CPreviewJPG : public CAbstractPreview {
 public:
  void setFile(const std::wstring& path) override;
  // The picture as a 192 × 192 preview fitted into the box.
  void draw(QPainter& painter, int x, int y, int width, int height) override;

  bool hasPicture() const { return !bitmap.isNull(); }

 private:
  QImage bitmap;
};
