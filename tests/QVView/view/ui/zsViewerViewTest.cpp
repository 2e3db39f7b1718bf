// A ZS file's layer painted by the real view window, with the viewer's dialog beside it.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPainter>
#include <QSlider>

#include "dialogTestSupport.h"
#include "fileWorkerSupport.h"
#include "screenshots.h"
#include "testEnvironment.h"
#include "viewScene.h"
#include "viewWindowFakes.h"
#include "windowHelpers.h"
#include "zsViewerDlg.h"

namespace {

using namespace viewwin;

// A document that views a ZS file, as the workbench's does.
class zsViewDocument_t : public recordingDocument_t {
 public:
  zsViewer_t viewer;
  zsViewerDlg_t* dialog = nullptr;

  bool hasZsViewer() const override { return true; }
  void drawZsViewer() override {
    ++zsDraws;
    viewer.draw(unsigned(firstOutlineGlyphList));
  }
  QWidget* openZsViewerDialog(CQVViewView* view) override {
    auto made = std::make_unique<zsViewerDlg_t>(viewer, view);
    dialog = made.get();
    zsDialog = std::move(made);
    return dialog;
  }
};

// Layer 1 a short yellow stroke; layer 2 a black circle of radius 40 mm about (100, 127), a green
// stroke across it and a blue one below.
constexpr const char* kZsViewLayers =
    "$ 6000 14000 8000 17000 0 500 500 100000 bracket\n"
    "@ 500\nT 4\nP 0\nL 2000 2000\nP 1\nL 3000 2000 \n#\n\n"
    "@ 500\nT 0\nP 0\nL 14000 12700\nP 1\n\nA 4000 0 377487360\n"
    "T 6\nP 0\nL 6000 12700\nP 1\nL 14000 12700 \n"
    "T 5\nP 0\nL 10000 8000\nP 1\nL 10000 10000 \n#\n\n$\n";

bool zsViewNear(QColor got, QColor want) {
  return std::abs(got.red() - want.red()) <= 30 && std::abs(got.green() - want.green()) <= 30 &&
         std::abs(got.blue() - want.blue()) <= 30;
}

TEST(zsViewerView, aRealViewPaintsALayerOfAZsFileAndRepaintsOnEveryDialogChange) {
  const auto path = qvtest::makeScratchDir("zsview") / "bracket.zs";
  qvtest::writeText(path, kZsViewLayers);

  recordingHost_t host;
  zsViewDocument_t document;
  qvtest::recordingPresenter_t presenter;
  document.viewer.load(qvtest::wide(path));
  ASSERT_EQ(document.viewer.layerCount(), 2);
  CQVViewView::resetServiceSequence();
  auto view = std::make_unique<CQVViewView>(document, host, nullptr, viewGlTarget_t{});
  view->resize(640, 480);
  view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  view->grabFramebuffer();
  // The view opens the viewer's dialog and looks straight down.
  view->onUpdate();
  ASSERT_NE(document.dialog, nullptr);
  document.dialog->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(document.dialog));

  QImage picture = view->grabFramebuffer();
  const QPoint green = pixelOf(*view, {80, 127, 0.5});
  const QPoint blue = pixelOf(*view, {100, 90, 0.5});
  const QPoint circle = pixelOf(*view, {140, 127, 0.56});
  const QPoint inside = pixelOf(*view, {120, 110, 0.5});
  EXPECT_TRUE(zsViewNear(picture.pixelColor(green), Qt::green)) << picture.pixelColor(green).name().toStdString();
  EXPECT_TRUE(zsViewNear(picture.pixelColor(blue), Qt::blue)) << picture.pixelColor(blue).name().toStdString();
  EXPECT_LT(picture.pixelColor(circle).lightness(), 80) << picture.pixelColor(circle).name().toStdString();
  EXPECT_FALSE(zsViewNear(picture.pixelColor(inside), Qt::green));

  // The dialog beside the view.
  const QImage dialogPicture = document.dialog->grab().toImage();
  QImage both(picture.width() + dialogPicture.width() + 8, std::max(picture.height(), dialogPicture.height()),
              QImage::Format_RGB32);
  both.fill(QColor(200, 200, 200));
  {
    QPainter painter(&both);
    painter.drawImage(0, 0, picture);
    painter.drawImage(picture.width() + 8, 0, dialogPicture);
  }
  const std::filesystem::path folder = qvtest::screenshotFolder();
  std::filesystem::create_directories(folder);
  EXPECT_TRUE(both.save(QString::fromStdString((folder / "zs-viewer.png").string()), "PNG"));

  // "AG 6" unticked: the next paint leaves the green stroke out.
  const int draws = document.zsDraws;
  auto* ag6 = qobject_cast<QCheckBox*>(findControl(document.dialog, zsViewerDlg_t::idAntiGlue6Shown));
  ASSERT_NE(ag6, nullptr);
  ag6->click();
  ASSERT_TRUE(qvtest::processUntil([&] { return document.zsDraws > draws; }));
  picture = view->grabFramebuffer();
  EXPECT_FALSE(zsViewNear(picture.pixelColor(green), Qt::green));
  EXPECT_TRUE(zsViewNear(picture.pixelColor(blue), Qt::blue));

  // Numbered segments, in glyphs six millimetres high: thin strokes with their numbers.
  auto* numbered = qobject_cast<QCheckBox*>(findControl(document.dialog, zsViewerDlg_t::idNumbered));
  ASSERT_NE(numbered, nullptr);
  numbered->click();
  qobject_cast<QSlider*>(findControl(document.dialog, zsViewerDlg_t::idFontSize))->setValue(60);
  ag6->click();
  picture = view->grabFramebuffer();
  int numberPixels = 0;
  // The blue stroke's "1" stands right of its middle, (100, 90).
  const QPoint numberAt = pixelOf(*view, {101.5, 92, 0.5});
  for (int dx = -4; dx <= 4; ++dx)
    for (int dy = -4; dy <= 4; ++dy)
      if (zsViewNear(picture.pixelColor(numberAt + QPoint(dx, dy)), Qt::blue)) ++numberPixels;
  EXPECT_GT(numberPixels, 0);
  EXPECT_TRUE(picture.save(QString::fromStdString((folder / "zs-viewer-numbered.png").string()), "PNG"));

  document.closeZsViewerDialog();
  view.reset();
  CQVViewView::resetServiceSequence();
}

}  // namespace
