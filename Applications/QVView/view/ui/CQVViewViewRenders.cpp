// The view's off-screen renders: the job preview picture and the footprint rasters of the
// overlap check. Each render makes a context of its own on an off-screen surface with a frame
// buffer object, and leaves the window's context, camera and undo stacks alone.

#include "CQVViewView.h"

#include "placement.h"
#include "previewPicture.h"
#include "openGlFormat.h"

#include <QMetaObject>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QThread>
#include <optional>
#include <vector>

namespace {

constexpr unsigned kViewGlRgba = 0x1908;
constexpr unsigned kViewGlUnsignedByte = 0x1401;

bool viewDefaultOffscreenCheck(QOpenGLContext& context) {
  return context.isValid() && !context.isOpenGLES() &&
         context.format().profile() != QSurfaceFormat::CoreProfile;
}

CQVViewView::offscreenCheck_t& viewOffscreenCheck() {
  static CQVViewView::offscreenCheck_t check = viewDefaultOffscreenCheck;
  return check;
}

// A compatibility 2.1 context on an off-screen surface drawing into a frame buffer object of
// the size, current (with its GL interface and state mirror) for the object's life; the
// context current before comes back afterwards. Made on the GUI thread only.
class viewOffscreenTarget_t {
 public:
  viewOffscreenTarget_t(int width, int height)
      : previousContext_(QOpenGLContext::currentContext()),
        previousSurface_(previousContext_ != nullptr ? previousContext_->surface() : nullptr) {
    const QSurfaceFormat format = viewSurfaceFormat();
    surface_.setFormat(format);
    surface_.create();
    context_.setFormat(format);
    if (!surface_.isValid() || !context_.create() || !viewOffscreenCheck()(context_) ||
        !context_.makeCurrent(&surface_))
      return;
    made_ = true;
    QOpenGLFramebufferObjectFormat bufferFormat;
    bufferFormat.setAttachment(QOpenGLFramebufferObject::Depth);
    frameBuffer_ = std::make_unique<QOpenGLFramebufferObject>(width, height, bufferFormat);
    if (!frameBuffer_->isValid() || !frameBuffer_->bind()) return;
    glCurrent_.emplace(gl);
    mirrorCurrent_.emplace(mirror);
    ready_ = true;
  }
  ~viewOffscreenTarget_t() {
    mirrorCurrent_.reset();
    glCurrent_.reset();
    if (made_) {
      if (frameBuffer_) frameBuffer_->release();
      frameBuffer_.reset();
      context_.doneCurrent();
    }
    if (previousContext_ != nullptr && previousSurface_ != nullptr)
      previousContext_->makeCurrent(previousSurface_);
  }
  viewOffscreenTarget_t(const viewOffscreenTarget_t&) = delete;
  viewOffscreenTarget_t& operator=(const viewOffscreenTarget_t&) = delete;

  bool ready() const { return ready_; }
  // Rows bottom to top, four bytes R, G, B, A a pixel.
  void readRgba(int width, int height, uint8_t* pixels) {
    QOpenGLFunctions* f = context_.functions();
    f->glPixelStorei(0x0D05 /*GL_PACK_ALIGNMENT*/, 4);
    f->glReadPixels(0, 0, width, height, kViewGlRgba, kViewGlUnsignedByte, pixels);
  }

  qvgl::libGl_t gl;
  glStateMirror_t mirror;

 private:
  QOpenGLContext* previousContext_;
  QSurface* previousSurface_;
  QOffscreenSurface surface_;
  QOpenGLContext context_;
  std::unique_ptr<QOpenGLFramebufferObject> frameBuffer_;
  std::optional<qvgl::scopedCurrent> glCurrent_;
  std::optional<glStateMirror_t::scopedCurrent> mirrorCurrent_;
  bool made_ = false;
  bool ready_ = false;
};

void viewPutLittleEndian(std::vector<uint8_t>& out, size_t at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + size_t(i)] = uint8_t(value >> (8 * i));
}

// Bottom-up RGBA rows as a packed 24-bit bitmap (information header and rows, bottom first).
std::vector<uint8_t> packedBitmapOfRgba(int width, int height, const std::vector<uint8_t>& rgba) {
  const size_t rowBytes = (size_t(width) * 3 + 3) & ~size_t(3);
  std::vector<uint8_t> out(40 + rowBytes * size_t(height), 0);
  viewPutLittleEndian(out, 0, 40, 4);
  viewPutLittleEndian(out, 4, uint32_t(width), 4);
  viewPutLittleEndian(out, 8, uint32_t(height), 4);  // positive: bottom row first
  viewPutLittleEndian(out, 12, 1, 2);
  viewPutLittleEndian(out, 14, 24, 2);
  viewPutLittleEndian(out, 20, uint32_t(rowBytes * size_t(height)), 4);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = out.data() + 40 + rowBytes * size_t(y);
    const uint8_t* from = rgba.data() + size_t(y) * size_t(width) * 4;
    for (int x = 0; x < width; ++x) {
      row[3 * x] = from[4 * x + 2];
      row[3 * x + 1] = from[4 * x + 1];
      row[3 * x + 2] = from[4 * x];
    }
  }
  return out;
}

}  // namespace

void CQVViewView::setOffscreenCheck(offscreenCheck_t check) {
  viewOffscreenCheck() = check ? std::move(check) : offscreenCheck_t(viewDefaultOffscreenCheck);
}

void CQVViewView::renderPreviewPicture(qvModelsContainer* container) {
  // A context belongs to one thread: another thread's request is rendered on the view's.
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(
        this, [this, container] { renderPreviewHere(container); }, Qt::BlockingQueuedConnection);
    return;
  }
  renderPreviewHere(container);
}

void CQVViewView::renderPreviewHere(qvModelsContainer* container) {
  qvModelsContainer& source = container != nullptr ? *container : document_.container();
  if (source.getModels().empty()) return;  // cuts alone are not previewed
  const int width = previewPictureSize.width, height = previewPictureSize.height;
  viewOffscreenTarget_t target(width, height);
  if (!target.ready()) return;
  glStateMirror_t& mirror = target.mirror;
  applyFixedGlState(target.gl, target.gl, mirror);

  viewCamera_t camera;
  camera.framingTable = false;
  mirror.setViewport(0, 0, width, height);
  const transform3d_t transform =
      camera.presetTransform(viewCamera_t::perspectiveView, source.getBoundingBox());
  mirror.matrixMode(qvgl::MODELVIEW);
  mirror.loadIdentity();
  mirror.lookAt(camera.eye, camera.target, viewCore_t::kUp);
  target.gl.clearColor(1, 1, 1, 0);
  target.gl.clear(qvgl::COLOR_BUFFER_BIT | qvgl::DEPTH_BUFFER_BIT);

  // Every model and cut looks selected.
  drawStyle_t style = style_;
  style.showFootprints = false;
  style.showContainerBox = false;
  style.showShadedModels = true;
  style.showWireframe = false;
  std::copy(style.colours[1], style.colours[1] + 4, style.colours[0]);
  std::copy(style.colours[8], style.colours[8] + 4, style.colours[7]);

  mirror.pushMatrix();
  mirror.multMatrix(transform.matrix());
  camera.angle = viewCamera_t::kInitialAngle;
  camera.applyProjection();
  source.draw(style);
  source.drawCuts(style);
  mirror.popMatrix();
  target.gl.flush();

  std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
  target.readRgba(width, height, rgba.data());
  setPreviewFromBitmap(document_.preview(), packedBitmapOfRgba(width, height, rgba), nullptr);
}

bool CQVViewView::renderFootprint(qvVisEntity& model, uint8_t* pixels) {
  constexpr int side = kFootprintSide;
  viewOffscreenTarget_t target(side, side);
  if (!target.ready()) return false;
  glStateMirror_t& mirror = target.mirror;
  applyFixedGlState(target.gl, target.gl, mirror);

  viewCamera_t camera;
  camera.framingTable = true;
  mirror.setViewport(0, 0, side, side);
  const box3d_t& table = core_.scene().slabBox;
  const transform3d_t transform = camera.presetTransform(viewCamera_t::topView, table);
  mirror.matrixMode(qvgl::MODELVIEW);
  mirror.loadIdentity();
  mirror.lookAt(camera.eye, camera.target, viewCore_t::kUp);

  // The fit goes through the Top transform of the table itself, never through the window's
  // camera: rotated or zoomed, that one put models outside the raster, which then touched
  // nothing and let overlapping models through the check before a build.
  mirror.pushMatrix();
  mirror.multMatrix(transform.matrix());
  camera.angle = viewCamera_t::kInitialAngle;
  camera.applyProjection();
  camera.fitFieldOfView(camera.projectBoxToWindow(table));
  mirror.popMatrix();
  camera.applyProjection();

  target.gl.clearColor(0, 0, 0, 0);
  target.gl.clear(qvgl::COLOR_BUFFER_BIT | qvgl::DEPTH_BUFFER_BIT);
  drawStyle_t style = style_;
  constexpr float white[4] = {1, 1, 1, 1};
  std::copy(white, white + 4, style.colours[0]);
  std::copy(white, white + 4, style.colours[1]);
  style.showFootprints = false;
  style.showContainerBox = false;
  style.showShadedModels = true;
  style.showWireframe = false;

  mirror.pushMatrix();
  mirror.multMatrix(transform.matrix());
  model.draw(style);
  mirror.popMatrix();
  target.gl.flush();
  target.readRgba(side, side, pixels);
  return true;
}

bool CQVViewView::footprintsTouch(qvVisEntity& a, qvVisEntity& b) {
  std::vector<uint8_t> first(kFootprintBytes), second(kFootprintBytes);
  // Without rasters the polygon test answers: a failure must never pass overlapping models.
  if (!renderFootprint(a, first.data()) || !renderFootprint(b, second.data()))
    return footprintsOverlap(a.footprint(), b.footprint());
  constexpr int side = kFootprintSide;
  auto set = [](const std::vector<uint8_t>& raster, int row, int column) {
    const uint8_t* p = raster.data() + (size_t(row) * side + size_t(column)) * 4;
    return (p[0] | p[1] | p[2] | p[3]) != 0;
  };
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j) {
      if (!set(first, i, j)) continue;
      for (int r = i - 1; r <= i + 1; ++r) {
        if (r < 0 || r >= side) continue;
        for (int c = j - 1; c <= j + 1; ++c)
          if (c >= 0 && c < side && set(second, r, c)) return true;
      }
    }
  return false;
}
