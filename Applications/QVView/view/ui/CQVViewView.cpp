/*
 * Runs the workbench's OpenGL window: input events drive the active mouse tool, and each frame
 * draws the scene, the models with their cuts, and that tool's overlay. Handlers first store the
 * pointer in the shared theMouseInput, then call a tool; a reported change ends in onModelsChanged
 * or a new projection, and both schedule a repaint. Drawing waits for initializeGL to set
 * created_. setMouseFunction is the one place that switches tools, and it keeps panel, keyboard
 * focus, cursor and commands in step. Printing takes a detour through paintGL, which captures a
 * frame before the print starter runs.
 */
#include "CQVViewView.h"
#include "CQVViewViewScope.h"

#include "addCutsTool.h"
#include "cameraTools.h"
#include "chopTool.h"
#include "fontLists.h"
#include "messageBox.h"
#include "modelTools.h"
#include "openGlFormat.h"
#include "registryValues.h"
#include "resourceLibrary.h"
#include "textUtilities.h"
#include "toolNames.h"
#include "viewCommands.h"
#include "viewPrint.h"
#include "viewRenderThreads.h"
#include "windowHelpers.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

// Qt calls initializeGL, resizeGL and paintGL with the context current and needs it after.
class qtHandler_t {
 public:
  // The flag's old value is kept and written back by the destructor, so a handler entered inside
  // another one does not clear the flag while the outer one still runs.
  explicit qtHandler_t(bool& inside) : inside_(inside), previous_(inside) { inside_ = true; }
  ~qtHandler_t() { inside_ = previous_; }

 private:
  bool& inside_;
  bool previous_;
};

bool defaultContextCheck(QOpenGLWidget& widget) { return drawsFixedFunction(widget.context()); }

// The static lives inside the function and is returned by reference, so it is built on first use
// and setContextCheck can assign a replacement through the same call.
CQVViewView::contextCheck_t& contextCheck() {
  static CQVViewView::contextCheck_t check = defaultContextCheck;
  return check;
}
CQVViewView::printStarter_t& printStarter() {
  static CQVViewView::printStarter_t starter = startViewPrint;
  return starter;
}

// The key sequence that shows the service commands: a setting of the workbench (empty turns
// it off); it only shows menu items, it is no access control.
const wchar_t* const kSettingsKey = L"Software\\Orvanta\\QVView\\Settings";
const wchar_t* const kServiceSequenceValue = L"Service Sequence";
const wchar_t* const kDefaultServiceSequence = L"KQ7418";

// matched counts the keys of the sequence typed so far. Once done is set, further keys are ignored
// until resetServiceSequence clears both fields.
struct serviceSequence_t {
  int matched = 0;
  bool done = false;
};
serviceSequence_t theServiceSequence;  // process-wide, window thread only

// The position the last handled mouse move had (window x, y up from the bottom).
struct lastMove_t {
  bool valid = false;
  int x = 0;
  int y = 0;
};
// One value for all views. As y is stored already flipped with the view's height, the same window
// position counts as a new move after the height has changed.
lastMove_t theLastMove;

// The status bar's coordinates and sizes: the three values joined by "x".
std::wstring joinedFixed(const vec3d_t& v, int decimals) {
  return fixedText(v.x, decimals) + L"x" + fixedText(v.y, decimals) + L"x" +
         fixedText(v.z, decimals);
}

// The reciprocal of 25.4, so a position of 12.7 mm becomes 0.5 inch.
constexpr double kInchPerMm = 0.03937007874015748;
constexpr unsigned kFailureStyle = 0x30;  // exclamation icon

void copyColour(float* to, const rgbaColor_t& from) {
  to[0] = from.red;
  to[1] = from.green;
  to[2] = from.blue;
  to[3] = from.alpha;
}

// A cursor picture of the workbench's resource library; Qt's shape when the library is missing.
QCursor programCursor(int number, Qt::CursorShape fallback) {
  const resourceLibrary_t& resources = viewResourceLibrary();
  return resources.isLoaded() ? resources.loadCursor(number) : QCursor(fallback);
}

}  // namespace

// An empty function puts the default back, so the stored check can be called without testing it
// first. setPrintStarter keeps the same rule.
void CQVViewView::setContextCheck(contextCheck_t check) {
  contextCheck() = check ? std::move(check) : contextCheck_t(defaultContextCheck);
}
void CQVViewView::setPrintStarter(printStarter_t starter) {
  printStarter() = starter ? std::move(starter) : printStarter_t(startViewPrint);
}
void CQVViewView::resetServiceSequence() { theServiceSequence = {}; }

// Members are initialised in the order the class declares them, and here the order matters: gl_
// takes its pointers from ownGl_ and core_ takes a reference from gl_. When the caller passes a
// target, ownGl_ stays null, which later also keeps the render threads off.
CQVViewView::CQVViewView(viewDocument_t& document, viewHost_t& host, QWidget* parent,
                         viewGlTarget_t target)
    : QOpenGLWidget(parent),
      ownGl_(target.gl == nullptr ? std::make_unique<qvgl::libGl_t>() : nullptr),
      gl_(target.gl == nullptr ? viewGlTarget_t{ownGl_.get(), ownGl_.get()} : target),
      document_(document),
      host_(host),
      core_(host.tableSize(), document.container(), *gl_.gl) {
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  // A new window has seen no move: a position another window saw last must not drop its first.
  theLastMove = {};
  // The hook only schedules a paint through update(), so core_ may ask for a redraw several times
  // and Qt can merge the requests into one frame.
  core_.setRedrawHook([this] { update(); });
  const qvViewConfig_t& config = host_.viewConfig();
  readViewConfig(config);
  viewScene_t& scene = core_.scene();
  scene.styles[viewScene_t::tableStyle].shown = config.showTable.value;
  scene.styles[viewScene_t::buildBoxStyle].shown = config.showTableBox.value;
  scene.styles[viewScene_t::gridStyle].shown = config.showGrid.value;
  scene.styles[viewScene_t::rulerStyle].shown = config.showRuler.value;
  serviceSequence_ = getRegistryString(kSettingsKey, kServiceSequenceValue, kDefaultServiceSequence);
  // The table must be filled before updateCursor, which takes the cursor from the active tool's
  // entry.
  buildToolTable();
  core_.modelUndo().setContainer(&document_.container());
  updateCursor();
  createCommands();
}

// The panels close and the switches are stored while the members are still alive. The context's
// signal is disconnected before the base class goes, because its lambda would otherwise call into
// a view that is partly destroyed. The render threads and display lists need the context, so they
// are released only if one was set up and still exists.
CQVViewView::~CQVViewView() {
  closeToolWindows();
  capture_ = QImage();
  host_.destroyToolDialogs();
  storeDisplaySwitches();
  QObject::disconnect(contextGone_);
  if (created_ && context() != nullptr) {
    const contextScope_t scope(*this);
    renderThreads_.reset();
    // Deletes the numbers from 1 up to nextList_. OpenGL ignores those that hold no list, so the
    // unused number taken in initializeGL does no harm.
    gl_.window->deleteLists(1, nextList_);
  }
}

void CQVViewView::closeToolWindows() {
  if (document_.hasZsViewerDialog()) document_.closeZsViewerDialog();
  host_.hideToolDialog();
}

// Each tool gets plain pointers to the scene, camera and undo histories inside core_ and to the
// document's container, so these must outlive the table. Zoom, pan and camera rotation record in
// the camera history and the other tools in the model history, which keeps a change of view out of
// the undo of model edits.
void CQVViewView::buildToolTable() {
  viewScene_t* scene = &core_.scene();
  viewCamera_t* camera = &core_.camera();
  qvModelsContainer* container = &document_.container();
  baseUndo_t* models = &core_.modelUndo();
  baseUndo_t* cameras = &core_.cameraUndo();
  tools_[selectTool] = {
      std::make_unique<qvSelectFunction_t>(kSelectToolName, models, scene, camera, container),
      QCursor(Qt::ArrowCursor)};
  tools_[zoomTool] = {std::make_unique<qvZoomCamera_t>(kZoomToolName, cameras, scene, camera,
                                                       container, 120),
                      programCursor(146, Qt::SizeVerCursor)};
  tools_[panTool] = {
      std::make_unique<qvPanCamera_t>(kPanToolName, cameras, scene, camera, container),
      programCursor(150, Qt::ClosedHandCursor)};
  tools_[rotateCameraTool] = {std::make_unique<qvRotateCamera_t>(kRotateCameraToolName, cameras,
                                                                 scene, camera, container),
                              programCursor(148, Qt::CrossCursor)};
  tools_[moveModelTool] = {std::make_unique<qvMoveModelFunction_t>(kMoveModelToolName, models,
                                                                   scene, camera, container),
                           programCursor(165, Qt::SizeAllCursor)};
  tools_[rotateModelTool] = {std::make_unique<qvRotateModelFunction_t>(
                                 kRotateModelToolName, models, scene, camera, container),
                             programCursor(166, Qt::PointingHandCursor)};
  tools_[scaleModelTool] = {std::make_unique<qvScaleModelFunction_t>(
                                kScaleModelToolName, models, scene, camera, container),
                            programCursor(167, Qt::SizeFDiagCursor)};
  tools_[alignToFaceTool] = {std::make_unique<qvAlignToFaceFunction_t>(
                                 kAlignToFaceToolName, models, scene, camera, container),
                             programCursor(170, Qt::UpArrowCursor)};
  tools_[alignToModelTool] = {std::make_unique<qvAlignToModelFunction_t>(
                                  kAlignToModelToolName, models, scene, camera, container),
                              QCursor(Qt::ArrowCursor)};
  tools_[peelingCutsTool] = {std::make_unique<qvAddCutsFunction_t>(kPeelingCutsToolName, models,
                                                                   scene, camera, container),
                             programCursor(175, Qt::IBeamCursor)};
  // Built outside the table because planeColour belongs to the concrete class; once moved into the
  // entry, the tool is reached through its base class or chopTool().
  auto chop = std::make_unique<qvChopModelFunction_t>(kChopModelToolName, models, scene, camera,
                                                      container);
  chop->planeColour = host_.viewConfig().chopPlaneColor.value;
  tools_[chopModelTool] = {std::move(chop), programCursor(186, Qt::SplitVCursor)};
}

// Takes ownership of the function and destroys the tool it replaces. A bad index or a null
// function changes nothing, so every entry filled by buildToolTable keeps a tool that can be
// called without a null test.
void CQVViewView::installTool(int index, std::unique_ptr<qvBaseMouseFunction_t> function,
                              QCursor cursor) {
  if (index < 0 || index >= mouseToolCount || function == nullptr) return;
  tools_[size_t(index)] = {std::move(function), std::move(cursor)};
  updateCursor();
}

// A tool put in by installTool need not be the table's class; these then give none.
qvChopModelFunction_t* CQVViewView::chopTool() {
  return dynamic_cast<qvChopModelFunction_t*>(tools_[chopModelTool].function.get());
}
qvAlignToModelFunction_t* CQVViewView::alignToModelFunction() {
  return dynamic_cast<qvAlignToModelFunction_t*>(tools_[alignToModelTool].function.get());
}

// The middle button and the arrow keys rotate through this tool whatever tool is active, as the
// right button pans and the wheel zooms through the two below. The three camera entries must
// therefore hold these classes or ones derived from them.
qvRotateCamera_t& CQVViewView::rotateCamera() {
  return static_cast<qvRotateCamera_t&>(*tools_[rotateCameraTool].function);
}
qvPanCamera_t& CQVViewView::panCamera() {
  return static_cast<qvPanCamera_t&>(*tools_[panTool].function);
}
qvZoomCamera_t& CQVViewView::zoomCamera() {
  return static_cast<qvZoomCamera_t&>(*tools_[zoomTool].function);
}

void CQVViewView::readViewConfig(const qvViewConfig_t& c) {
  background_ = c.backgroundColor.value;
  // A colour's place in this table is its index in style_.colours, so a new order here would give
  // the parts of the drawing each other's colours. The pointers refer to the caller's
  // configuration and are used only within this call.
  const rgbaColor_t* colours[12] = {
      &c.modelColor.value,           &c.selectedModelColor.value,
      &c.invalidModelColor.value,    &c.wireframeColor.value,
      &c.badEdgesColor.value,        &c.boundingBoxColor.value,
      &c.safeBoxColor.value,         &c.additionalCutsColor.value,
      &c.selectedAdditionalCutsColor.value, &c.selectedInvalidModelColor.value,
      &c.selectedCutFrameColor.value, &c.selectedWireframeColor.value};
  for (size_t i = 0; i < 12; ++i) copyColour(style_.colours[i], *colours[i]);
  style_.showFootprints = c.showBoundingBox.value;
  style_.showContainerBox = c.showSafeBox.value;
  style_.showShadedModels = c.showSolid.value;
  style_.showWireframe = c.showWireframe.value;
}

// 0 means millimetres; the status texts treat any other value as inches.
int CQVViewView::tableUnits() const { return host_.viewConfig().tableUnits.value; }

// --- creation ---

void CQVViewView::initializeGL() {
  const qtHandler_t handler(insideQtHandler_);
  if (!contextCheck()(*this)) {
    // With created_ false, resizeGL and paintGL return at once, so a context that fails the check
    // is never drawn with. The widget itself stays alive but hidden.
    showMessage(kOpenGlErrorText, MB_ICONSTOP);
    created_ = false;
    hide();
    return;
  }
  const contextScope_t scope(*this);
  setUpOpenGL();
  createFontLists(nextList_, *gl_.gl, *gl_.window);
  const qvViewConfig_t& config = host_.viewConfig();
  // If the fonts leave nextList_ at 5, the scene starts from 4; should it raise that to 7,
  // nextList_ becomes 8 and the extra step below makes it 9.
  int lastList = nextList_ - 1;  // the scene counts from the last number taken
  core_.scene().allocateListIds(lastList);
  nextList_ = lastList + 1;
  // The lists can be built only after allocateListIds has given the scene its numbers.
  // applyViewConfig builds them again under those numbers when the units or the grid change.
  core_.scene().buildDisplayLists(config.tableUnits.value, config.gridJumpX.value,
                                  config.gridJumpY.value);
  ++nextList_;  // one more number that nothing uses
  created_ = true;
}

bool CQVViewView::setUpOpenGL() {
  applyFixedGlState(*gl_.gl, *gl_.window, core_.glState());
  return true;
}

// The fixed state of every context the view draws with, its window's and its off-screen ones.
void CQVViewView::applyFixedGlState(qvgl::glInterface_t& gl, qvgl::windowGl_t& w,
                                    glStateMirror_t& mirror) {
  // The blend function is set although blending starts disabled, so code that needs transparency
  // has only to enable it.
  w.blendFunc(qvgl::SRC_ALPHA, qvgl::ONE_MINUS_SRC_ALPHA);
  gl.disable(qvgl::BLEND);
  gl.disable(qvgl::CULL_FACE);
  gl.enable(qvgl::DEPTH_TEST);
  gl.enable(qvgl::DITHER);
  w.shadeModel(qvgl::FLAT);
  // With face culling off, the back of a face can be seen too; two-sided lighting lights it with
  // the reversed normal instead of leaving it dark.
  w.lightModeli(qvgl::LIGHT_MODEL_TWO_SIDE, 1);
  // Moves filled polygons, and polygons drawn as outlines, slightly back in depth, so that true
  // line primitives on the same surface win the depth test and do not flicker.
  gl.polygonOffset(0.5f, 0.5f);
  gl.enable(qvgl::POLYGON_OFFSET_FILL);
  gl.enable(qvgl::POLYGON_OFFSET_LINE);
  // The matrices are loaded through the mirror and not directly through gl, because paintGL later
  // reads the projection, modelview and viewport back from it.
  mirror.matrixMode(qvgl::PROJECTION);
  mirror.loadIdentity();
  mirror.matrixMode(qvgl::MODELVIEW);
  mirror.loadIdentity();
  const float position[4] = {10, 90, 10, 1};
  const float white[4] = {1, 1, 1, 1};
  // OpenGL transforms a light's position by the modelview matrix of this moment. With the identity
  // just loaded, the light stays fixed to the eye and does not turn with the camera; moved above
  // the matrix calls, it would depend on what was loaded before.
  w.lightfv(qvgl::LIGHT0, qvgl::POSITION, position);
  w.lightfv(qvgl::LIGHT0, qvgl::DIFFUSE, white);
  w.lightfv(qvgl::LIGHT0, qvgl::SPECULAR, white);
  gl.enable(qvgl::LIGHT0);
  gl.enable(qvgl::LIGHTING);
  gl.materialfv(qvgl::FRONT_AND_BACK, qvgl::SPECULAR, white);
  w.materialf(qvgl::FRONT_AND_BACK, qvgl::SHININESS, 60);
  gl.disableClientState(qvgl::NORMAL_ARRAY);
  gl.enableClientState(qvgl::VERTEX_ARRAY);
}

// --- painting ---

void CQVViewView::resizeGL(int width, int height) {
  const qtHandler_t handler(insideQtHandler_);
  // Without a usable size, client_ keeps its last good value, which the mouse handlers need to
  // flip y and drawPrintPage needs to scale the picture.
  if (!created_ || width <= 0 || height <= 0) return;
  client_ = QSize(width, height);
  core_.resize(width, height);
  placeToolDialog(nullptr);
}

void CQVViewView::paintGL() {
  const qtHandler_t handler(insideQtHandler_);
  // Cleared ahead of the early return, so a frame that draws nothing cannot leave handleMouseMove
  // putting moves off for good.
  redrawPending_ = false;
  if (!created_ || drawingSuspended_) return;
  try {
    const contextScope_t scope(*this);
    qvgl::glInterface_t& gl = *gl_.gl;
    glStateMirror_t& mirror = core_.glState();
    // Qt binds its own frame buffer around this handler; the view's matrices are its own.
    const int* vp = mirror.viewport();
    mirror.setViewport(vp[0], vp[1], vp[2], vp[3]);
    mirror.matrixMode(qvgl::PROJECTION);
    mirror.loadMatrix(matrix4d_t(mirror.projection()));
    mirror.matrixMode(qvgl::MODELVIEW);
    mirror.loadMatrix(matrix4d_t(mirror.modelview()));

    // Opaque: the picture is composed onto the window, which had no alpha channel before.
    if (captureRequested_)
      gl_.window->clearColor(1, 1, 1, 1);
    else
      gl_.window->clearColor(background_.red, background_.green, background_.blue, 1);
    gl_.window->clear(qvgl::COLOR_BUFFER_BIT | qvgl::DEPTH_BUFFER_BIT);
    // The starting camera is set here, on the first real frame, before the camera transform is
    // read for drawing.
    if (firstDraw_) {
      firstDraw_ = false;
      core_.setViewPreset(viewCamera_t::perspectiveView, false);
    }
    viewScene_t& scene = core_.scene();
    // The camera transform is multiplied in for this frame only. The pop below restores the
    // matrix, so the transforms of successive frames do not pile up.
    mirror.pushMatrix();
    mirror.multMatrix(scene.cameraTransform.matrix());
    gl.disable(qvgl::LIGHTING);
    scene.draw(core_.camera());
    qvModelsContainer& container = document_.container();
    if (!container.getModels().empty()) {
      // This frame's camera lets closed models far enough away skip their back faces.
      entityDrawParams frameStyle = style_;
      // Must be computed between the push and the pop: only there does the modelview matrix
      // include the camera transform that takes world points to the eye.
      matrix4d_t worldToClip;
      matrix4d_t::multiply(worldToClip, mirror.modelview(), mirror.projection());
      std::copy(worldToClip.m, worldToClip.m + 16, frameStyle.worldToClip);
      frameStyle.hasWorldToClip = true;
      frameStyle.stripDrawer = renderThreadsFor(container);
      container.draw(frameStyle);
      // In a vertical view the cuts are drawn without the depth test, so that they stay visible
      // over the models; the test is switched back on for what follows.
      if (scene.isVerticalView()) {
        gl.disable(qvgl::DEPTH_TEST);
        container.drawCuts(style_);
        gl.enable(qvgl::DEPTH_TEST);
      } else {
        container.drawCuts(style_);
      }
    } else if (document_.hasZsViewer()) {
      document_.drawZsViewer();
    }
    // The overlay comes after the models and cuts but still under the camera transform, so the
    // tool draws in world coordinates.
    tools_[size_t(activeTool_)].function->drawOverlay(style_);
    mirror.popMatrix();
    gl_.window->flush();

    if (captureRequested_) {
      captureRequested_ = false;
      capture_ = QImage();
      if (QOpenGLContext* context = QOpenGLContext::currentContext(); context != nullptr) {
        // The frame buffer is counted in device pixels and the widget in logical ones: 800 by 600
        // at a ratio of 1.5 needs an image of 1200 by 900.
        const qreal ratio = devicePixelRatioF();
        const int w = int(width() * ratio), h = int(height() * ratio);
        QImage image(w, h, QImage::Format_RGBA8888);
        context->functions()->glReadPixels(0, 0, w, h, 0x1908 /*GL_RGBA*/,
                                           0x1401 /*GL_UNSIGNED_BYTE*/, image.bits());
        // OpenGL delivers the bottom row first and QImage stores the top row first, hence the
        // vertical flip. The conversion also drops the alpha channel.
        capture_ = image.mirrored().convertToFormat(QImage::Format_RGB32);
      }
      // The mode is copied so that a later requestPrint cannot change this job. The starter runs
      // from the event loop once painting is over, and Qt drops the call if the view is destroyed
      // before that.
      const int mode = printMode_;
      QTimer::singleShot(0, this, [this, mode] { printStarter()(*this, mode); });
    }
  } catch (const std::exception&) {
    showFailure(L"On-Draw");
  }
  // Handles the move that arrived while this frame was awaited. The flag is cleared first, because
  // the call may change the models, ask for another frame and so cause a new move to be deferred.
  if (deferredMove_.pending) {
    deferredMove_.pending = false;
    handleMouseMove(deferredMove_.flags, deferredMove_.x, deferredMove_.y);
  }
}

// Made on the first frame with a large model, on the libGL the window draws with (a recorder
// records one draw); kept as long as the window's context.
splitStripDrawer_t* CQVViewView::renderThreadsFor(const qvModelsContainer& container) {
  if (!renderThreadsUsed_ || ownGl_ == nullptr || gl_.gl != ownGl_.get()) return nullptr;
  // The largest single model decides, not the sum: two models that each have just over half the
  // minimum do not start the threads.
  size_t largest = 0;
  for (const auto& m : container.getModels()) largest = std::max(largest, m->getTriangleCount());
  if (largest < viewRenderThreads_t::kMinimumTriangles) return nullptr;
  QOpenGLContext* const windowContext = context();
  if (windowContext == nullptr) return nullptr;
  // Qt can give the widget a new context, for instance when it moves to another top-level window.
  // Threads made for the old one are dropped and made again below.
  if (renderThreads_ && renderThreads_->windowContext() != windowContext) dropRenderThreads();
  if (!renderThreads_) {
    const auto renderer = reinterpret_cast<const char*>(windowContext->functions()->glGetString(GL_RENDERER));
    if (!viewRenderThreads_t::drawsOnTheProcessor(renderer)) return nullptr;
    const int threads = viewRenderThreads_t::defaultThreadCount();
    if (threads == 0) return nullptr;
    renderThreads_ = std::make_unique<viewRenderThreads_t>(*windowContext, threads);
    // The signal comes while the context still exists, which is the last moment at which the
    // threads' resources can be released with it.
    contextGone_ = connect(windowContext, &QOpenGLContext::aboutToBeDestroyed, this,
                           [this] { dropRenderThreads(); });
  }
  return renderThreads_->threadCount() > 0 ? renderThreads_.get() : nullptr;
}

// Disconnects first, so that the old context can no longer call back after the threads are gone or
// a new set is tied to another context. Calling it without threads is harmless.
void CQVViewView::dropRenderThreads() {
  QObject::disconnect(contextGone_);
  if (!renderThreads_) return;
  const contextScope_t scope(*this);
  renderThreads_.reset();
}

// Only records the request; the next paintGL draws on white, captures the picture and starts the
// printing. A second request before that frame replaces the mode of the first.
void CQVViewView::requestPrint(int mode) {
  captureRequested_ = true;
  printMode_ = mode;
  update();
}

// Scales the captured picture to the page's width and centres it vertically. A view of 800 by 600
// on a page of 4800 by 6800 gives a scale of 6, a picture 3600 high and y0 = 1600. A picture
// taller than the page starts at 0 and runs off the bottom. Without a capture nothing is drawn.
void CQVViewView::drawPrintPage(QPainter& painter, int pageWidth, int pageHeight) const {
  if (capture_.isNull() || client_.width() <= 0) return;
  const double s = double(pageWidth) / client_.width();
  int y0 = int((pageHeight - s * client_.height()) * 0.5);
  if (y0 < 0) y0 = 0;
  painter.drawImage(QRect(0, y0, int(s * client_.width()), int(s * client_.height())), capture_);
  painter.drawText(pageWidth / 10, pageHeight * 9 / 10,
                   QString::fromStdWString(document_.pathName()));
}

void CQVViewView::applyProjection() { core_.camera().applyProjection(); }

void CQVViewView::showFailure(const wchar_t* handler) {
  showMessage(std::wstring(handler) + L" function failed.", kFailureStyle);
}

// --- input ---

int32_t CQVViewView::flagsOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  int32_t flags = 0;
  if (buttons & Qt::LeftButton) flags |= MF_LEFT;
  if (buttons & Qt::MiddleButton) flags |= MF_MIDDLE;
  if (buttons & Qt::RightButton) flags |= MF_RIGHT;
  if (modifiers & Qt::ControlModifier) flags |= MF_CTRL;
  if (modifiers & Qt::ShiftModifier) flags |= MF_SHIFT;
  // Alt comes from the keyboard's state, not from the event.
  if (QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier) flags |= MF_ALT;
  return flags;
}

// Qt counts y down from the top and the tools' input counts it up from the bottom: in a view 600
// high, y = 10 is stored as 590. Handlers call this before any tool or updateCursor.
void CQVViewView::setMouseState(int32_t flags, int x, int y) {
  theMouseInput.flags = flags;
  theMouseInput.x = x;
  theMouseInput.y = client_.height() - y;
}

// A tool may follow the pointer while the keyboard is in the view or in that tool's own panel,
// including any control inside the panel.
bool CQVViewView::focusAllowsTools() const {
  const QWidget* focus = QApplication::focusWidget();
  if (focus == this) return true;
  const QWidget* dialog = host_.toolDialog(activeTool_);
  return dialog != nullptr && focus != nullptr && (focus == dialog || dialog->isAncestorOf(focus));
}

// Where the keyboard is within the workbench does not matter (the menu bar left by Escape, the
// Build Model button reached by Tab, a panel's edit): only another program's window or a modal
// dialog keeps the panels away. Qt may still name as active a pop-up menu that has just closed
// (the Move panel's, on a loaded machine): a window that belongs to the workbench's counts.
bool CQVViewView::workbenchIsActive() const {
  if (QApplication::activeModalWidget() != nullptr) return false;
  for (const QWidget* w = QApplication::activeWindow(); w != nullptr; w = w->parentWidget()) {
    if (w == window()) return true;
    for (int tool = 0; tool < mouseToolCount; ++tool)
      if (w == host_.toolDialog(tool)) return true;
  }
  return false;
}

// The one panel that belongs on the screen while the workbench is the active window: the ZS
// viewer's while the document shows its file, which is no tool's and stays whatever tool runs;
// else the current tool's; none when that tool has none.
QWidget* CQVViewView::panelOnScreen() const {
  if (QWidget* viewer = document_.zsViewerPanel()) return viewer;
  return host_.toolDialog(activeTool_);
}

// The keyboard goes to the view, its main window made the active one where another window of
// the workbench was (the window manager's activation follows): the tools' keys and the panels
// expect it there.
void CQVViewView::takeKeyboard() {
  QWidget* main = window();
  if (QApplication::activeWindow() != main) {
    QApplication::setActiveWindow(main);
    main->activateWindow();
  }
  setFocus(Qt::OtherFocusReason);
}

void CQVViewView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  handleMouseMove(flagsOf(event->buttons(), event->modifiers()), p.x(), p.y());
}

void CQVViewView::handleMouseMove(int32_t flags, int x, int y) {
  // While a frame for changed models is outstanding, only the newest move is kept, so a slow
  // redraw does not build up a queue of old positions. paintGL replays it.
  if (redrawPending_) {
    deferredMove_ = {true, flags, x, y};
    return;
  }
  const int flippedY = client_.height() - y;
  // A repeated event at the same position stops here; otherwise it would count as movement and
  // keep the right button's menu from opening.
  if (theLastMove.valid && theLastMove.x == x && theLastMove.y == flippedY) return;
  const contextScope_t scope(*this);
  setMouseState(flags, x, y);
  theLastMove = {true, x, flippedY};
  // Set before the focus test, so a right drag suppresses the context menu even when the tools are
  // not allowed to react.
  movedSinceRightPress_ = true;
  if (!focusAllowsTools()) return;
  try {
    qvBaseMouseFunction_t& tool = *tools_[size_t(activeTool_)].function;
    if (tool.mouseMove()) {
      // A tool derived from qvBaseActionFunction_t has changed the models, so all that depends on
      // them is refreshed and further moves wait for the frame. For other tools a new projection
      // and a repaint are enough.
      if (dynamic_cast<qvBaseActionFunction_t*>(&tool) != nullptr) {
        onModelsChanged(true, true);
        redrawPending_ = true;
      } else {
        applyProjection();
        update();
      }
      if (activeTool_ == rotateCameraTool) core_.camera().presetKind = viewCamera_t::freeView;
    }
    // Camera rotation by the middle button works alongside the active tool. Turning leaves the
    // preset direction, so the view is marked free; panning below keeps the direction and leaves
    // the mark alone.
    if ((flags & MF_MIDDLE) != 0 && rotateCamera().mouseMove()) {
      applyProjection();
      update();
      core_.camera().presetKind = viewCamera_t::freeView;
    }
    if ((flags & MF_RIGHT) != 0 && panCamera().mouseMove()) {
      applyProjection();
      update();
    }
    // The chop tool's text in pane 1 is written by updateStatusTexts, which is why the last branch
    // does not blank the pane for this tool.
    if (activeTool_ == chopModelTool) updateStatusTexts();
    if (tool.hasPosition())
      showToolPosition();
    else if (activeTool_ != chopModelTool)
      host_.setStatusPane1Text(L"");
  } catch (const std::exception&) {
    showFailure(L"Mouse-Move");
  }
}

void CQVViewView::mousePressEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  const int32_t flags = flagsOf(event->buttons(), event->modifiers());
  switch (event->button()) {
    case Qt::LeftButton:
      handleLeftDown(flags, p.x(), p.y());
      break;
    case Qt::MiddleButton: {
      const contextScope_t scope(*this);
      // The flags must be stored before updateCursor, because cursorTool reads the held button
      // from them.
      setMouseState(flags, p.x(), p.y());
      rotateCamera().handleButtonDown();
      updateCursor();
      break;
    }
    case Qt::RightButton: {
      const contextScope_t scope(*this);
      setMouseState(flags, p.x(), p.y());
      panCamera().handleButtonDown();
      updateCursor();
      // Any real move from here on sets this to true. If it is still false at the release, the
      // press was a click and the context menu opens.
      movedSinceRightPress_ = false;
      break;
    }
    case Qt::BackButton:
      setMouseFunction(selectTool);
      break;
    case Qt::ForwardButton:
      if (!document_.container().getModels().empty()) stepTool(true);
      break;
    default:
      break;
  }
}

void CQVViewView::mouseDoubleClickEvent(QMouseEvent* event) {
  // A double click is one more press for the tools, as the first one was.
  mousePressEvent(event);
}

void CQVViewView::handleLeftDown(int32_t flags, int x, int y) {
  const contextScope_t scope(*this);
  setMouseState(flags, x, y);
  try {
    qvBaseMouseFunction_t& tool = *tools_[size_t(activeTool_)].function;
    if (tool.losesPeelingCuts()) {
      // The message box runs its own event loop, in which a paint could arrive in the middle of
      // this press; paintGL skips drawing until the answer is in.
      drawingSuspended_ = true;
      const int answer = showMessage(L"The model's peeling cuts will be lost. Proceed?", 0x24);
      drawingSuspended_ = false;
      if (answer != IDYES) return;
    }
    // A click with the chop tool opens the chopping dialog instead of going to the tool, and only
    // when its plane is shown. The models are refreshed only if the dialog reports success.
    if (activeTool_ == chopModelTool) {
      const qvChopModelFunction_t* chop = chopTool();
      if (chop != nullptr && chop->planeShown() && host_.runChoppingDialog())
        onModelsChanged(true, true);
    } else if (tool.handleButtonDown()) {
      onModelsChanged(true, true);
      // Aligning to a model is a one-time action: after it succeeds the move tool takes over.
      if (activeTool_ == alignToModelTool) setMouseFunction(moveModelTool);
    }
  } catch (const std::exception&) {
    showFailure(L"L-Button-Down");
  }
}

void CQVViewView::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  const int32_t flags = flagsOf(event->buttons(), event->modifiers());
  const contextScope_t scope(*this);
  // On a release, Qt's buttons() no longer contains the released button, so the updateCursor calls
  // below fall back to the active tool's cursor.
  setMouseState(flags, p.x(), p.y());
  switch (event->button()) {
    case Qt::LeftButton:
      try {
        if (tools_[size_t(activeTool_)].function->handleButtonUp()) onModelsChanged(true, true);
      } catch (const std::exception&) {
        showFailure(L"L-Button-Up");
      }
      break;
    case Qt::MiddleButton:
      rotateCamera().handleButtonUpWithUndo();
      updateCursor();
      break;
    case Qt::RightButton:
      panCamera().handleButtonUpWithUndo();
      updateCursor();
      // The menu runs after this handler has released the context.
      if (!movedSinceRightPress_) {
        const QPoint at = mapToGlobal(p);
        QTimer::singleShot(0, this, [this, at] { showContextMenu(at); });
      }
      core_.scene().cameraChanged = true;
      break;
    default:
      break;
  }
}

void CQVViewView::wheelEvent(QWheelEvent* event) {
  const QPoint p = event->position().toPoint();
  const contextScope_t scope(*this);
  setMouseState(flagsOf(event->buttons(), event->modifiers()), p.x(), p.y());
  // The zoom receives the pointer from theMouseInput, with y already flipped, so the state has to
  // be stored first.
  zoomCamera().wheel(int16_t(event->angleDelta().y()), {theMouseInput.x, theMouseInput.y});
  applyProjection();
  update();
  core_.scene().cameraChanged = true;
  event->accept();
}

void CQVViewView::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  switch (key) {
    case Qt::Key_Shift:
      // A modifier pressed while the mouse rests brings no mouse event, so the flag is kept up to
      // date here and in keyReleaseEvent, with a repaint for each change.
      theMouseInput.flags |= MF_SHIFT;
      update();
      break;
    case Qt::Key_Control:
      theMouseInput.flags |= MF_CTRL;
      update();
      break;
    case Qt::Key_Escape:
      setMouseFunction(selectTool);
      break;
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down: {
      const int code = key == Qt::Key_Left ? 1 : key == Qt::Key_Up ? 3 : key == Qt::Key_Right ? 2 : 4;
      const contextScope_t scope(*this);
      rotateCamera().keyStep(code);
      applyProjection();
      update();
      break;
    }
    default:
      break;
  }
  // Gets every key, also those handled above. A modifier or an arrow therefore breaks a sequence
  // that has been started.
  noteServiceKey(key);
  const QString text = event->text();
  if (text.size() == 1) handleCharacter(text.front());
}

void CQVViewView::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Control) {
    theMouseInput.flags &= ~MF_CTRL;
    update();
  } else if (event->key() == Qt::Key_Shift) {
    theMouseInput.flags &= ~MF_SHIFT;
    update();
  }
}

// A wrong key resets the count and is not tried again as a first key. With a sequence of A, B, 1,
// typing A, A, B, 1 fails: the second A gives 0, and B and 1 do not match A.
void CQVViewView::noteServiceKey(int key) {
  serviceSequence_t& s = theServiceSequence;
  const std::wstring& sequence = serviceSequence_;
  // The empty test is needed because zero matched keys would equal the length of an empty sequence
  // and show the commands at the first key.
  if (s.done || sequence.empty()) return;
  // Qt's codes of letters and digits are those of their capitals and digits.
  if (size_t(s.matched) < sequence.size() && key == int(sequence[size_t(s.matched)])) {
    ++s.matched;
  } else {
    s.matched = 0;
  }
  if (size_t(s.matched) == sequence.size()) {
    s.done = true;
    host_.showServiceCommands();
  }
}

// Compares the character typed, not the key, so the brackets work wherever the keyboard layout has
// them. Without models there is nothing for the model tools to act on.
void CQVViewView::handleCharacter(QChar c) {
  if (c != u']' && c != u'[') return;
  if (document_.container().getModels().empty()) return;
  stepTool(c == u']');
}

// Steps through the selection and the model tools in a ring. The camera tools are passed over:
// from one of them, forward leads to the move tool and backward to the selection. Align to model
// is skipped too, as it needs a direction chosen first. Going past the last tool gives the
// selection, and going back below zero gives the chop tool.
void CQVViewView::stepTool(bool forward) {
  int n;
  if (forward) {
    n = activeTool_ + 1;
    if (n == alignToModelTool) n = peelingCutsTool;
    if (n < moveModelTool) n = moveModelTool;
    if (n >= mouseToolCount) n = selectTool;
  } else {
    n = activeTool_ - 1;
    if (n == alignToModelTool) n = alignToFaceTool;
    if (n < 0) n = chopModelTool;
    if (n < moveModelTool) n = selectTool;
  }
  setMouseFunction(n);
}

void CQVViewView::moveEvent(QMoveEvent* event) {
  QOpenGLWidget::moveEvent(event);
  placeToolDialog(nullptr);
}

// A held middle or right button shows the cursor of the camera tool it drives; with both held,
// rotation wins.
int CQVViewView::cursorTool() const {
  if ((theMouseInput.flags & MF_MIDDLE) != 0) return rotateCameraTool;
  if ((theMouseInput.flags & MF_RIGHT) != 0) return panTool;
  return activeTool_;
}

void CQVViewView::updateCursor() { setCursor(tools_[size_t(cursorTool())].cursor); }

// --- tools and refreshes ---

void CQVViewView::setMouseFunction(int index) {
  if (index < 0 || index >= mouseToolCount) return;
  // Choosing the active tool again switches it off and returns to the selection. Choosing the
  // selection again still runs the whole switch, deactivation and activation included.
  if (index == activeTool_ && index != selectTool) index = selectTool;
  // Asked before the panel goes: a hidden panel is no longer the active window.
  const bool workbenchActive = workbenchIsActive();
  const int previous = activeTool_;
  QWidget* const panelBefore = panelOnScreen();
  activeTool_ = index;
  // The old tool's panel goes; a panel that stays on the screen (the ZS viewer's) stays shown.
  if (QWidget* const panel = panelOnScreen(); panel == nullptr || panel != panelBefore)
    host_.hideToolDialog();
  core_.scene().cameraChanged = true;
  // The old tool is deactivated before the new one is activated, also when both are the same tool.
  tools_[size_t(previous)].function->deactivate();
  tools_[size_t(index)].function->activate();
  // Only now, with the new tool current: handing the keyboard back from a panel activates the
  // main window at once, and its activation shows the panel that belongs on the screen.
  if (workbenchActive) takeKeyboard();
  placeToolDialog(nullptr);
  if (index == moveModelTool) host_.refreshMovePosition();
  if (previous == chopModelTool && index != chopModelTool) updateStatusTexts();
  updateCursor();
  update();
  updateCommands();
}

// The direction is set before the switch, so it is in place when the tool is activated. As
// setMouseFunction toggles, either align command returns to the selection while the align tool is
// active.
void CQVViewView::startAlignHorizontal() {
  if (qvAlignToModelFunction_t* align = alignToModelFunction()) align->alignMatchesX = 0;
  setMouseFunction(alignToModelTool);
}

void CQVViewView::startAlignVertical() {
  if (qvAlignToModelFunction_t* align = alignToModelFunction()) align->alignMatchesX = 1;
  setMouseFunction(alignToModelTool);
}

// Null means whichever panel belongs on the screen now, and then nothing happens unless the
// workbench is active. A panel passed in is shown only if it is that one.
void CQVViewView::placeToolDialog(QWidget* dialog) {
  if (dialog == nullptr) {
    if (!workbenchIsActive()) return;
    dialog = panelOnScreen();
    if (dialog == nullptr) return;
  } else if (dialog != panelOnScreen()) {
    return;
  }
  // A panel is a window of its own: its frame goes to the view's top-left corner on the screen,
  // below the menu and the bars whatever the window manager draws around the windows.
  const QPoint position = mapToGlobal(QPoint(0, 0));
  // A visible panel is moved only when the view itself has moved, so a place the user has dragged
  // it to survives other refreshes.
  if (!dialog->isVisible() || position != lastDialogPos_) {
    lastDialogPos_ = position;
    placeFrameOnScreen(dialog, position);
  }
  host_.showToolDialog(dialog);
  // Showing a panel may take the keyboard, and the tools' keys need it in the view.
  setFocus();
}

// The common follow-up to any change of the models. The document's information is refreshed before
// the status texts read the models' box from it. Callers choose with the two flags whether this
// view is repainted and whether the document's other views are told.
void CQVViewView::onModelsChanged(bool redraw, bool updateOthers) {
  document_.refreshModelsInfo();
  // Every tool is asked, not just the active one, since an inactive tool may still refer to a cut
  // that was deleted.
  for (toolEntry_t& entry : tools_) entry.function->releaseDeletedCuts();
  qvModelsContainer& container = document_.container();
  container.setCutsFirst(!style_.showShadedModels);
  container.markModelsOutside(core_.scene().buildVolume);
  updateStatusTexts();
  if (redraw) update();
  if (updateOthers) document_.refreshOtherViews(this, true);
  if (activeTool_ == moveModelTool) host_.refreshMovePosition();
  const modelUndo_t& undo = core_.modelUndo();
  // The document is unmodified only at the undo position last saved. Saved at 3, an edit leads to
  // 4 and marks it modified, and undoing to 3 clears the mark. A document opened from STL counts
  // as modified at every position.
  document_.setModified(!(undo.currentIndex() == undo.savedIndex() && !document_.openedFromStl()));
  updateCommands();
}

void CQVViewView::updateStatusTexts() {
  const vec3d_t size = document_.modelsBox().size();
  std::wstring pane3;
  // With no height there is nothing to report and the pane is emptied. A box of 50.8 by 25.4 by
  // 12.7 mm shows as 51x25x13mm, or as 2.0x1.0x0.5 with an inch sign.
  if (size.z > 0) {
    if (tableUnits() == 0)
      pane3 = joinedFixed({std::floor(size.x + 0.5), std::floor(size.y + 0.5), std::floor(size.z + 0.5)}, 0) +
              L"mm";
    else
      pane3 = joinedFixed(size / 25.4, 1) + L"\"";
  }
  host_.setStatusPane3Text(pane3);
  if (activeTool_ == chopModelTool) {
    // A replaced chop tool gives null and counts as position 0, which leaves the pane blank like
    // any position that is not positive.
    const qvChopModelFunction_t* chop = chopTool();
    const double position = chop != nullptr ? chop->chopPosition() : 0;
    std::wstring pane1;
    if (position > 0)
      pane1 = tableUnits() == 0 ? fixedText(position, 1) + L"mm" : fixedText(position * kInchPerMm, 2) + L"\"";
    host_.setStatusPane1Text(pane1);
  }
}

void CQVViewView::showToolPosition() {
  const vec3d_t p = tools_[size_t(activeTool_)].function->position();
  host_.setStatusPane1Text(tableUnits() == 0 ? joinedFixed(p, 1) + L"mm"
                                              : joinedFixed(p * kInchPerMm, 2) + L"\"");
}

void CQVViewView::onUpdate() {
  // The models' history is the shown document's own: an undo after New or Open must not bring
  // back the document it replaced, nor a save write that one under the new name.
  core_.modelUndo().startAfresh(kSelectToolName);
  onModelsChanged(false, false);
  // The viewer's panel is opened once per file: later updates find it open and leave both the
  // panel and the user's camera alone.
  if (document_.hasZsViewer() && !document_.hasZsViewerDialog()) {
    placeToolDialog(document_.openZsViewerDialog(this));
    const contextScope_t scope(*this);
    core_.setViewPreset(viewCamera_t::topView, true);
  }
}

void CQVViewView::onDocumentLoaded(bool isNew) {
  // Closed before the tool switch, because panelOnScreen prefers the viewer's panel to a tool's.
  if (document_.hasZsViewerDialog()) document_.closeZsViewerDialog();
  const contextScope_t scope(*this);
  setMouseFunction(selectTool);
  onModelsChanged(true, false);
  // The user's camera is kept when a loaded document fits the build volume and the camera still
  // frames the table; otherwise the view starts again in perspective.
  if (isNew || core_.modelsExceedBuildVolume() || !core_.camera().framingTable)
    core_.setViewPreset(viewCamera_t::perspectiveView, false);
}

// Called after a save: onModelsChanged compares the current position with this one to decide
// whether the document is modified.
void CQVViewView::markSavedUndoPosition() {
  core_.modelUndo().setSavedIndex(core_.modelUndo().currentIndex());
}

// Takes over colours, model display switches and grid spacing. The switches for table, build box,
// grid and ruler are not read again here; only the constructor sets them from the configuration.
void CQVViewView::applyViewConfig() {
  const qvViewConfig_t& config = host_.viewConfig();
  readViewConfig(config);
  const contextScope_t scope(*this);
  // Before initializeGL has succeeded the scene has no list numbers to build into; initializeGL
  // then reads the current configuration itself.
  if (created_)
    core_.scene().buildDisplayLists(config.tableUnits.value, config.gridJumpX.value,
                                    config.gridJumpY.value);
  if (qvChopModelFunction_t* chop = chopTool()) chop->planeColour = config.chopPlaneColor.value;
  host_.applyMoveTableUnits();
  onModelsChanged(true, true);
  applyProjection();
}

void CQVViewView::storeDisplaySwitches() {
  // Starts from the host's present configuration, so settings that the view does not change, such
  // as the colours, are stored back as they were.
  qvViewConfig_t config = host_.viewConfig();
  const viewScene_t& scene = core_.scene();
  config.showTable.value = scene.styles[viewScene_t::tableStyle].shown;
  config.showTableBox.value = scene.styles[viewScene_t::buildBoxStyle].shown;
  config.showBoundingBox.value = style_.showFootprints;
  config.showSafeBox.value = style_.showContainerBox;
  config.showGrid.value = scene.styles[viewScene_t::gridStyle].shown;
  config.showRuler.value = scene.styles[viewScene_t::rulerStyle].shown;
  config.showSolid.value = style_.showShadedModels;
  config.showWireframe.value = style_.showWireframe;
  host_.storeViewConfig(config);
}
