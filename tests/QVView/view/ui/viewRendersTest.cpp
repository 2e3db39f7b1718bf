// The view's off-screen renders: the preview picture stored in the document, also when asked
// from another thread, and the footprint rasters of the overlap check.

#include <gtest/gtest.h>

#include "placement.h"
#include "previewPicture.h"
#include "screenshots.h"
#include "viewWindowFakes.h"
#include "waitUntil.h"

#include <QLabel>
#include <atomic>
#include <thread>

using namespace viewwin;

namespace {

struct vrenRect_t {
  int minRow = 1 << 30, maxRow = -1, minColumn = 1 << 30, maxColumn = -1;
  bool empty() const { return maxRow < 0; }
};

// The rows and columns the set pixels of a footprint raster span.
vrenRect_t vrenSpan(const std::vector<uint8_t>& raster) {
  vrenRect_t r;
  constexpr int side = CQVViewView::kFootprintSide;
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j) {
      const uint8_t* p = raster.data() + (size_t(i) * side + size_t(j)) * 4;
      if ((p[0] | p[1] | p[2] | p[3]) == 0) continue;
      r.minRow = std::min(r.minRow, i);
      r.maxRow = std::max(r.maxRow, i);
      r.minColumn = std::min(r.minColumn, j);
      r.maxColumn = std::max(r.maxColumn, j);
    }
  return r;
}

std::vector<uint8_t> vrenRaster(CQVViewView& view, qvVisEntity& model) {
  std::vector<uint8_t> raster(CQVViewView::kFootprintBytes, 0);
  EXPECT_TRUE(view.renderFootprint(model, raster.data()));
  return raster;
}

previewBitmap_t vrenDecoded(const qvPreview_t& preview) {
  previewBitmap_t bitmap;
  EXPECT_TRUE(decodeJpegToBitmap(preview, bitmap));
  return bitmap;
}

QColor vrenPixel(const previewBitmap_t& b, int x, int y) {
  const uint8_t* p = b.rgb.data() + (size_t(y) * size_t(b.width) + size_t(x)) * 3;
  return QColor(p[0], p[1], p[2]);
}

bool vrenNearWhite(const QColor& c) { return c.red() > 245 && c.green() > 245 && c.blue() > 245; }

// Lit yellow: the selected-model colour (1, 1, 0) as the view's light shows it.
bool vrenYellowish(const QColor& c) {
  return c.red() > 90 && c.green() > 90 && c.blue() < c.red() / 2 && std::abs(c.red() - c.green()) < 40;
}

}  // namespace

TEST(viewRenders, ThePreviewShowsEveryModelInTheSelectedColourOnWhite) {
  for (bool selected : {true, false}) {
    shownView_t v;
    v.addCube({92.5, 117, 0}, 20);
    if (!selected) v.document.models.getModels()[0]->deselect();
    v.view->onUpdate();
    const matrix4d_t camera = v.view->core().scene().cameraTransform.matrix();
    v.view->renderPreviewPicture();
    ASSERT_FALSE(v.document.previewPicture.empty());
    EXPECT_EQ(v.document.previewPicture.type, L"JPG");
    const previewBitmap_t picture = vrenDecoded(v.document.previewPicture);
    ASSERT_EQ(picture.width, 192);
    ASSERT_EQ(picture.height, 192);
    const QColor centre = vrenPixel(picture, 96, 96);
    EXPECT_TRUE(vrenYellowish(centre)) << selected << ": " << centre.name().toStdString();
    for (const QPoint corner : {QPoint(2, 2), QPoint(189, 2), QPoint(2, 189), QPoint(189, 189)})
      EXPECT_TRUE(vrenNearWhite(vrenPixel(picture, corner.x(), corner.y())))
          << corner.x() << "," << corner.y();
    // The window's camera and picture stay as they were.
    EXPECT_EQ(std::memcmp(camera.m, v.view->core().scene().cameraTransform.matrix().m, sizeof camera.m), 0);
    const QImage frame = v.frame();
    EXPECT_EQ(frame.size(), v.view->size() * v.view->devicePixelRatio());
    if (selected) {
      QImage shown(picture.rgb.data(), picture.width, picture.height, picture.width * 3,
                   QImage::Format_RGB888);
      QLabel label;
      label.setPixmap(QPixmap::fromImage(shown.copy()));
      label.resize(picture.width, picture.height);
      EXPECT_FALSE(qvtest::saveScreenshot(&label, "preview-picture").empty());
    }
  }
}

TEST(viewRenders, CutsOnlyOrAFailedSetUpKeepThePreviousPreview) {
  shownView_t v;
  const uint8_t previous[] = {1, 2, 3, 4};
  v.document.previewPicture.assign(previous, 4, L"JPG");
  v.document.models.addCut(qvPeelingCut3D({30, 40, 0}, {30, 40, 10}, {50, 40, 10}));
  v.view->renderPreviewPicture();
  EXPECT_EQ(v.document.previewPicture.size, 4);

  v.addCube({20, 20, 0}, 10);
  CQVViewView::setOffscreenCheck([](QOpenGLContext&) { return false; });
  v.view->renderPreviewPicture();
  CQVViewView::setOffscreenCheck(nullptr);
  ASSERT_EQ(v.document.previewPicture.size, 4);
  EXPECT_EQ(std::memcmp(v.document.previewPicture.bytes.get(), previous, 4), 0);
}

TEST(viewRenders, APreviewAskedFromAnotherThreadIsTheSamePicture) {
  shownView_t v;
  v.addCube({60, 80, 0}, 25);
  qvModelsContainer converted;  // as the old-job converter hands its own container
  converted.addModel(viewfix::boxModel({10, 10, 0}, {30, 15, 12}));
  v.view->renderPreviewPicture(&converted);
  const qvPreview_t here = v.document.previewPicture;
  ASSERT_FALSE(here.empty());
  v.document.previewPicture.clear();

  std::atomic<bool> done{false};
  std::thread worker([&] {
    v.view->renderPreviewPicture(&converted);
    done = true;
  });
  const bool finished = qvtest::waitUntil([&] {
    QCoreApplication::processEvents();
    return done.load();
  });
  worker.join();
  ASSERT_TRUE(finished);
  ASSERT_EQ(v.document.previewPicture.size, here.size);
  EXPECT_EQ(std::memcmp(v.document.previewPicture.bytes.get(), here.bytes.get(), size_t(here.size)), 0);
}

TEST(viewRenders, FootprintsOneEmptyColumnApartDoNotTouchAndDiagonalNeighboursDo) {
  shownView_t v;
  qvModel3D a = viewfix::boxModel({60, 60, 0}, {20, 20, 10});
  const vrenRect_t spanA = vrenSpan(vrenRaster(*v.view, a));
  ASSERT_FALSE(spanA.empty());
  const double mmPerPixel = 20.0 / (spanA.maxColumn - spanA.minColumn + 1);

  // B's first column or row as rendered, for B's corner at the offset from A's far corner.
  auto spanOfB = [&](double dx, double dy) {
    qvModel3D b = viewfix::boxModel({80 + dx, 80 + dy, 0}, {20, 20, 10});
    return vrenSpan(vrenRaster(*v.view, b));
  };
  // Finds the offset in steps of a quarter pixel that puts B's first column at the wanted
  // gap after A's last one (1: next to it, 2: one empty column between).
  auto offsetForColumnGap = [&](int gap, double dy) {
    for (double d = 0; d < 6 * mmPerPixel; d += mmPerPixel / 4) {
      const vrenRect_t s = spanOfB(d, dy);
      if (s.minColumn == spanA.maxColumn + gap) return d;
    }
    ADD_FAILURE() << "no offset gives the gap " << gap;
    return 0.0;
  };
  const double oneEmpty = offsetForColumnGap(2, -10);
  qvModel3D apart = viewfix::boxModel({80 + oneEmpty, 70, 0}, {20, 20, 10});
  EXPECT_FALSE(v.view->footprintsTouch(a, apart)) << "one empty column between";
  const double adjacent = offsetForColumnGap(1, -10);
  qvModel3D beside = viewfix::boxModel({80 + adjacent, 70, 0}, {20, 20, 10});
  EXPECT_TRUE(v.view->footprintsTouch(a, beside)) << "neighbouring columns";

  // Corner to corner: the same offset in x and y puts B's first pixel diagonally next to A's
  // last one when both gaps are 1; with gaps of 2 nothing touches.
  for (const auto& [gap, touches] : {std::pair{1, true}, std::pair{2, false}}) {
    const double dx = offsetForColumnGap(gap, 0);
    double dy = -1;
    for (double d = 0; d < 6 * mmPerPixel && dy < 0; d += mmPerPixel / 4) {
      const vrenRect_t s = spanOfB(dx, d);
      const bool rowGap = s.minRow == spanA.maxRow + gap || s.maxRow == spanA.minRow - gap;
      if (rowGap) dy = d;
    }
    ASSERT_GE(dy, 0) << gap;
    qvModel3D corner = viewfix::boxModel({80 + dx, 80 + dy, 0}, {20, 20, 10});
    const vrenRect_t s = vrenSpan(vrenRaster(*v.view, corner));
    ASSERT_EQ(s.minColumn, spanA.maxColumn + gap);
    EXPECT_EQ(v.view->footprintsTouch(a, corner), touches) << "corner gap " << gap;
  }
}

TEST(viewRenders, TheFootprintIsTheSameInARotatedAndZoomedViewAndFitsTheTable) {
  shownView_t v;
  qvModel3D a = viewfix::boxModel({60, 60, 0}, {20, 20, 10});
  qvModel3D near = viewfix::boxModel({80.1, 60, 0}, {20, 20, 10});
  qvModel3D far = viewfix::boxModel({84, 60, 0}, {20, 20, 10});
  const std::vector<uint8_t> before = vrenRaster(*v.view, a);
  const bool nearBefore = v.view->footprintsTouch(a, near);
  EXPECT_TRUE(nearBefore);
  EXPECT_FALSE(v.view->footprintsTouch(a, far));

  // The table's corners lie inside the raster with its long side (Y, 254 mm) nearly filling it.
  qvModel3D tableSized = viewfix::boxModel({0, 0, 0}, {205, 254, 1});
  const vrenRect_t table = vrenSpan(vrenRaster(*v.view, tableSized));
  const int tall = table.maxRow - table.minRow + 1;
  EXPECT_GT(tall, 500);
  EXPECT_LT(tall, 600);
  EXPECT_GT(table.minColumn, 0);
  EXPECT_LT(table.maxColumn, 599);

  // Turn with the middle button and zoom with the wheel.
  v.mouse(QEvent::MouseButtonPress, {300, 200}, Qt::MiddleButton, Qt::MiddleButton);
  v.mouse(QEvent::MouseMove, {380, 260}, Qt::NoButton, Qt::MiddleButton);
  v.mouse(QEvent::MouseButtonRelease, {380, 260}, Qt::MiddleButton, Qt::NoButton);
  for (int i = 0; i < 4; ++i) v.wheel({320, 240}, 120);
  ASSERT_EQ(v.view->core().camera().presetKind, viewCamera_t::freeView);
  EXPECT_TRUE(vrenRaster(*v.view, a) == before) << "the raster does not follow the window's camera";
  EXPECT_EQ(v.view->footprintsTouch(a, near), nearBefore);
  EXPECT_FALSE(v.view->footprintsTouch(a, far));
}

TEST(viewRenders, AFailedSetUpGivesThePolygonAnswer) {
  shownView_t v;
  qvModel3D a = viewfix::boxModel({60, 60, 0}, {20, 20, 10});
  qvModel3D overlapping = viewfix::boxModel({70, 65, 0}, {20, 20, 10});
  // A fifth of a pixel apart: the rasters touch, the polygons do not.
  qvModel3D close = viewfix::boxModel({80.08, 60, 0}, {20, 20, 10});
  ASSERT_TRUE(v.view->footprintsTouch(a, close));
  CQVViewView::setOffscreenCheck([](QOpenGLContext&) { return false; });
  std::vector<uint8_t> raster(CQVViewView::kFootprintBytes, 7);
  EXPECT_FALSE(v.view->renderFootprint(a, raster.data()));
  EXPECT_EQ(raster[0], 7) << "nothing written";
  const bool overlapAnswer = v.view->footprintsTouch(a, overlapping);
  const bool closeAnswer = v.view->footprintsTouch(a, close);
  CQVViewView::setOffscreenCheck(nullptr);
  EXPECT_TRUE(overlapAnswer);
  EXPECT_EQ(closeAnswer, footprintsOverlap(a.footprint(), close.footprint()));
  EXPECT_FALSE(closeAnswer);
}
