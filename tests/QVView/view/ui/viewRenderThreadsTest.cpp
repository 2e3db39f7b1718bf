// A large model drawn by the window's render threads and merged into its frame looks the same,
// pixel for pixel, as drawn by the window's thread alone: with other models before and after
// it, mirrored, selected, with the wireframe on top, with a peeling cut and after a resize.

#include <gtest/gtest.h>

#include "cameraTools.h"
#include "meshFixtures.h"
#include "model3d.h"
#include "peelingCut.h"
#include "screenshots.h"
#include "viewRenderThreads.h"
#include "viewWindowFakes.h"

#include <QImage>

namespace {

using viewwin::shownView_t;

// 2 × 260 × 400 − 2 × 400 = 207,200 triangles: just above the split's threshold.
qvModel3D bumpySphere(const vec3d_t& centre, double radius) {
  qvModel3D model(meshfix::sphere(260, 400, radius, centre, true), 0);
  model.updateBounds();
  return model;
}

int differingPixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return a.width() * a.height();
  const QImage x = a.convertToFormat(QImage::Format_RGB32);
  const QImage y = b.convertToFormat(QImage::Format_RGB32);
  int differing = 0;
  for (int row = 0; row < x.height(); ++row) {
    const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
    const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
    for (int col = 0; col < x.width(); ++col) differing += p[col] != q[col] ? 1 : 0;
  }
  return differing;
}

// The frame drawn alone, then split, then alone again (a split frame must leave nothing behind
// in the window's context that changes the next one).
void expectSplitFrameIsTheSame(shownView_t& v, const char* what) {
  v.view->setRenderThreadsUsed(false);
  const QImage alone = v.frame();
  v.view->setRenderThreadsUsed(true);
  const size_t mergedBefore =
      v.view->renderThreads() != nullptr ? v.view->renderThreads()->mergedShares() : 0;
  const QImage split = v.frame();
  ASSERT_NE(v.view->renderThreads(), nullptr) << what;
  EXPECT_GT(v.view->renderThreads()->mergedShares(), mergedBefore) << what << ": not split";
  EXPECT_EQ(differingPixels(alone, split), 0) << what;
  EXPECT_EQ(differingPixels(split, v.frame()), 0) << what << ": the next split frame";
  v.view->setRenderThreadsUsed(false);
  EXPECT_EQ(differingPixels(alone, v.frame()), 0) << what << ": drawn alone after the split";
}

}  // namespace

TEST(viewRenderThreads, ALargeModelDrawnByRenderThreadsLooksTheSame) {
  if (viewRenderThreads_t::defaultThreadCount() == 0) GTEST_SKIP() << "a single core";
  shownView_t v;
  // A cube drawn before the sphere and reaching into it, one after it in front of it.
  v.addCube({70, 95, 20}, 30);
  v.document.models.addModel(bumpySphere({100, 120, 35}, 30));
  v.addCube({95, 70, 0}, 12);
  v.view->onDocumentLoaded(true);
  v.document.models.deselect();
  expectSplitFrameIsTheSame(v, "perspective");
  EXPECT_FALSE(qvtest::saveScreenshot(v.view.get(), "view-render-threads").empty());

  // A free turn, with the sphere selected (another colour) and the wireframe drawn over it.
  static_cast<qvRotateCamera_t&>(v.view->tool(rotateCameraTool)).rotateAboutPivot(0, 0, 0.3, 0.2);
  v.document.models.getModels()[1]->select();
  v.host.config.showWireframe.value = true;
  v.view->applyViewConfig();
  expectSplitFrameIsTheSame(v, "turned, selected, wireframe");
}

TEST(viewRenderThreads, AMirroredModelAndAPeelingCutFromAbove) {
  if (viewRenderThreads_t::defaultThreadCount() == 0) GTEST_SKIP() << "a single core";
  shownView_t v;
  qvModel3D sphere = bumpySphere({100, 120, 35}, 30);
  sphere.mirror();
  v.document.models.addModel(sphere);
  v.document.models.addCut(qvPeelingCut3D({85, 110, 0}, {85, 110, 25}, {120, 145, 25}));
  v.view->onDocumentLoaded(true);
  expectSplitFrameIsTheSame(v, "mirrored");
  v.view->core().setViewPreset(viewCamera_t::topView, true);
  expectSplitFrameIsTheSame(v, "mirrored, from above, with a cut");
  // The render threads' frame buffers follow the window's size.
  v.view->resize(520, 400);
  expectSplitFrameIsTheSame(v, "after a resize");
  EXPECT_EQ(v.frame().size(), QSize(520, 400) * v.view->devicePixelRatio());
}

TEST(viewRenderThreads, OnlyRenderersThatDrawOnTheProcessorAreSplit) {
  const struct {
    const char* renderer;
    bool split;
  } cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"Mesa DRI Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)", false},
      {"", false},
      {nullptr, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(viewRenderThreads_t::drawsOnTheProcessor(c.renderer), c.split) << (c.renderer ? c.renderer : "null");
}

TEST(viewRenderThreads, SmallModelsDrawAsUsualWithoutRenderThreads) {
  shownView_t v;
  v.addCube({70, 95, 0}, 30);
  v.view->onDocumentLoaded(true);
  v.frame();
  EXPECT_EQ(v.view->renderThreads(), nullptr);
}
