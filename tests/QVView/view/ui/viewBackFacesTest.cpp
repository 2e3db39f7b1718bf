// A closed model seen from outside skips its back faces: on Mesa the picture stays the same,
// pixel for pixel, as with every face drawn, lit on both sides as the window lights them.

#include <gtest/gtest.h>

#include "glStateMirror.h"
#include "meshFixtures.h"
#include "model3d.h"
#include "viewGl.h"
#include "viewWindowFakes.h"

#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <memory>

namespace {

constexpr int kBackFacesSide = 320;

// A context drawing into a frame buffer object with the window's fixed state (one positional
// white light, two-sided lighting, flat shading, specular highlights, polygon offset).
class backFacesCanvas_t {
 public:
  backFacesCanvas_t() {
    // The test main's default format: compatibility 2.1 with a depth buffer.
    surface_.create();
    if (!surface_.isValid() || !context_.create() || !context_.makeCurrent(&surface_)) return;
    QOpenGLFramebufferObjectFormat bufferFormat;
    bufferFormat.setAttachment(QOpenGLFramebufferObject::Depth);
    frameBuffer_ = std::make_unique<QOpenGLFramebufferObject>(kBackFacesSide, kBackFacesSide,
                                                              bufferFormat);
    ready_ = frameBuffer_->isValid() && frameBuffer_->bind();
  }
  ~backFacesCanvas_t() {
    if (frameBuffer_) frameBuffer_->release();
    frameBuffer_.reset();
    context_.doneCurrent();
  }
  backFacesCanvas_t(const backFacesCanvas_t&) = delete;
  backFacesCanvas_t& operator=(const backFacesCanvas_t&) = delete;

  bool ready() const { return ready_; }

  // The model drawn by the camera at eye looking at target; tellCamera hands the model the
  // frame's projection · modelview.
  QImage draw(qvModel3D& model, const vec3d_t& eye, const vec3d_t& target, bool tellCamera) {
    qvgl::scopedCurrent current(gl_);
    glStateMirror_t mirror;
    CQVViewView::applyFixedGlState(gl_, gl_, mirror);
    mirror.setViewport(0, 0, kBackFacesSide, kBackFacesSide);
    mirror.matrixMode(qvgl::PROJECTION);
    mirror.perspective(40, 1, 0.5, 100);
    mirror.matrixMode(qvgl::MODELVIEW);
    mirror.lookAt(eye, target, {0, 0, 1});
    gl_.clearColor(0.1f, 0.1f, 0.3f, 1);
    gl_.clear(qvgl::COLOR_BUFFER_BIT | qvgl::DEPTH_BUFFER_BIT);

    entityDrawParams params;
    params.showShadedModels = true;
    params.colours[colourModel][0] = 0.9f;
    params.colours[colourModel][1] = 0.6f;
    params.colours[colourModel][2] = 0.2f;
    params.colours[colourModel][3] = 1;
    if (tellCamera) {
      matrix4d_t worldToClip;
      matrix4d_t::multiply(worldToClip, mirror.modelview(), mirror.projection());
      std::copy(worldToClip.m, worldToClip.m + 16, params.worldToClip);
      params.hasWorldToClip = true;
    }
    model.deselect();
    model.draw(params);
    gl_.flush();
    return frameBuffer_->toImage();
  }

 private:
  QOffscreenSurface surface_;
  QOpenGLContext context_;
  std::unique_ptr<QOpenGLFramebufferObject> frameBuffer_;
  qvgl::libGl_t gl_;
  bool ready_ = false;
};

// Pixels unlike the background colour of the canvas.
int backFacesCoveredPixels(const QImage& picture) {
  const QRgb background = picture.pixel(0, 0);
  int covered = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) covered += picture.pixel(x, y) != background;
  return covered;
}

int backFacesDifferingPixels(const QImage& a, const QImage& b) {
  int differing = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) differing += a.pixel(x, y) != b.pixel(x, y);
  return differing;
}

}  // namespace

TEST(viewBackFaces, AClosedModelLooksTheSameWithItsBackFacesSkipped) {
  backFacesCanvas_t canvas;
  ASSERT_TRUE(canvas.ready());
  // A bumpy sphere, so that many faces turn away from the camera within the outline, and a
  // cube with a cavity; each also mirrored, which draws with the other winding.
  struct {
    const char* what;
    std::vector<triangle3d_t> triangles;
    bool mirrored;
  } cases[] = {
      {"bumpy sphere", meshfix::sphere(40, 60, 1, {0, 0, 0}, true), false},
      {"mirrored bumpy sphere", meshfix::sphere(40, 60, 1, {0, 0, 0}, true), true},
      {"cube with a cavity",
       meshfix::concat(meshfix::box({-1, -1, -1}, {1, 1, 1}),
                       meshfix::flipped(meshfix::box({-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5}))),
       false},
  };
  for (auto& c : cases) {
    qvModel3D model(c.triangles, 0);
    if (c.mirrored) model.mirror();
    model.updateBounds();
    ASSERT_TRUE(model.geometry()->closedOutward()) << c.what;
    for (const vec3d_t& eye : {vec3d_t{4, -3, 2}, vec3d_t{-2, 3, -4}, vec3d_t{0.3, 0.2, 6}}) {
      const QImage all = canvas.draw(model, eye, {0, 0, 0}, false);
      const QImage skipped = canvas.draw(model, eye, {0, 0, 0}, true);
      // Where a back face meets a front face at the outline or a fold, depth ties and the
      // polygon offset let the full drawing show the back face on a few pixels of that line;
      // skipped, the front face shows there. Everything else is the same.
      const int covered = backFacesCoveredPixels(all);
      EXPECT_GT(covered, kBackFacesSide * kBackFacesSide / 20) << c.what;
      EXPECT_LE(backFacesDifferingPixels(all, skipped) * 100, covered)
          << c.what << " from " << eye.x << " " << eye.y << " " << eye.z;
    }
  }
}

TEST(viewBackFaces, TheWindowHandsItsCameraToTheModelsItPaints) {
  viewwin::windowRecorder_t gl;
  viewwin::shownView_t v(gl.target());
  v.addCube(viewwin::kCubeCorner, 20);
  v.view->onDocumentLoaded(true);
  gl.calls.clear();
  v.frame();
  int culledStrips = 0;
  bool culling = false;
  for (const qvtest::glCall& c : gl.calls) {
    if ((c.name == "glEnable" || c.name == "glDisable") && c.args[0] == qvgl::CULL_FACE)
      culling = c.name == "glEnable";
    if (c.name == "glDrawArrays" && c.args[0] == qvgl::TRIANGLE_STRIP && culling) ++culledStrips;
  }
  EXPECT_GT(culledStrips, 0);
  EXPECT_FALSE(culling) << "left on after the paint";
}
