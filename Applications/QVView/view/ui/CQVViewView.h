#pragma once
// The workbench's 3D view window: shows the table, the document's models and peeling cuts or
// a ZS file, routes the mouse and keys to the eleven tools, keeps the camera and the undo
// stacks (through viewCore_t) and prints its own rendered picture.
//
// The OpenGL context is current only inside one handler: Qt makes it current around
// initializeGL, resizeGL and paintGL; every other handler that touches GL takes a
// contextScope_t, which also releases it on error paths.

#include "entityDrawParams.h"
#include "mouseFunction.h"
#include "viewCore.h"
#include "viewGl.h"
#include "viewInterfaces.h"

#include <QCursor>
#include <QImage>
#include <QOpenGLWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QAction;
class QMenu;
class QOpenGLContext;

class qvRotateCamera_t;
class splitStripDrawer_t;
class viewRenderThreads_t;
class qvPanCamera_t;
class qvZoomCamera_t;
class qvChopModelFunction_t;
class qvAlignToModelFunction_t;

// Where the window's GL calls go: libGL, or a recorder in tests.
struct viewGlTarget_t {
  qvgl::glInterface_t* gl = nullptr;
  qvgl::windowGl_t* window = nullptr;
};

// The tools by index in the tool table.
enum viewTool : int {
  selectTool = 0,
  zoomTool,
  panTool,
  rotateCameraTool,
  moveModelTool,
  rotateModelTool,
  scaleModelTool,
  alignToFaceTool,
  alignToModelTool,
  peelingCutsTool,
  chopModelTool,
  mouseToolCount
};

class CQVViewView : public QOpenGLWidget {
 public:
  // Decides whether the context Qt made can draw fixed-function OpenGL; tests replace it to
  // take the failure path.
  using contextCheck_t = std::function<bool(QOpenGLWidget&)>;
  static void setContextCheck(contextCheck_t check);
  // Starts the print (mode 1) or the print preview (0) after a capture; tests replace it.
  using printStarter_t = std::function<void(CQVViewView&, int mode)>;
  static void setPrintStarter(printStarter_t starter);
  // Back to the sequence's start and comparing again, for tests.
  static void resetServiceSequence();
  // Runs the context menu at a screen point and gives the chosen item (null: none); tests
  // replace QMenu::exec.
  using menuRunner_t = std::function<QAction*(QMenu&, const QPoint&)>;
  static void setMenuRunner(menuRunner_t runner);
  // Decides whether an off-screen context can render; tests replace it to take the failure path.
  using offscreenCheck_t = std::function<bool(QOpenGLContext&)>;
  static void setOffscreenCheck(offscreenCheck_t check);

  // The box of a window whose OpenGL cannot be set up.
  static constexpr wchar_t kOpenGlErrorText[] = L"Error initializing OpenGL.";
  static constexpr int kFootprintSide = 600;
  static constexpr int kFootprintBytes = kFootprintSide * kFootprintSide * 4;

  CQVViewView(viewDocument_t& document, viewHost_t& host, QWidget* parent = nullptr,
              viewGlTarget_t target = {});
  ~CQVViewView() override;

  // Puts a tool's class into its slot of the tool table, with its cursor; the editing tools'
  // classes are wired through it.
  void installTool(int index, std::unique_ptr<qvBaseMouseFunction_t> function, QCursor cursor);

  // Operations of the workbench.
  void setMouseFunction(int index);
  void onModelsChanged(bool redraw, bool updateOthers);
  void onUpdate();
  void onDocumentLoaded(bool isNew);
  void markSavedUndoPosition();
  void showWireframe() { style_.showWireframe = true; }
  void applyViewConfig();
  void storeDisplaySwitches();
  void startAlignHorizontal();
  void startAlignVertical();
  void placeToolDialog(QWidget* dialog);
  // The ZS viewer's dialog and the shown tool panel go: with the view, and with the main
  // window when it closes, since a window of them left shown keeps the program running.
  void closeToolWindows();
  void updateStatusTexts();
  void showToolPosition();
  // The print commands: the next paint renders on white, captures and starts printing.
  void requestPrint(int mode);
  // Draws the captured picture scaled to the page width, centred, with the path name below.
  void drawPrintPage(QPainter& painter, int pageWidth, int pageHeight) const;

  // Commands (ids in viewCommands.h). The actions belong to the view; the workbench puts them
  // in its menus and tool bars and calls updateCommands before a menu or tool bar shows.
  QAction* commandAction(int id) const;
  void updateCommands();
  // The command's enable rule now (true for commands without one).
  bool commandEnabled(int id);
  // Runs the command as a menu would; a disabled command does nothing.
  void runCommand(int id);
  void showContextMenu(const QPoint& globalPosition);
  // Adds the models of a model file (".stl" or ".qvm") beside the document's; true when some
  // were added. An empty document opens the file as itself instead (then false).
  bool addModelFile(const std::wstring& path);
  // Places count copies of the source's models and cuts beside the document's, then commits.
  void placeNewModels(qvModelsContainer& source, int count);
  // The end of every model-changing command: one "Select" record, modified document.
  void commitModelEdit();

  // Off-screen renders, with contexts of their own; the window's context and camera stay.
  // Renders the container's models (null: the document's) into the document's preview. May be
  // called from any thread: another thread waits while the view's thread renders.
  void renderPreviewPicture(qvModelsContainer* container = nullptr);
  // The entity from straight above, white on black, 32-bit pixels, kFootprintBytes into
  // pixels; false (and nothing written) when no off-screen context could be made.
  bool renderFootprint(qvVisEntity& model, uint8_t* pixels);
  // The two footprints overlap or lie next to each other (diagonal neighbours included).
  bool footprintsTouch(qvVisEntity& a, qvVisEntity& b);

  // What tests and the workbench read.
  bool isCreated() const { return created_; }
  int activeTool() const { return activeTool_; }
  qvBaseMouseFunction_t& tool(int index) { return *tools_[size_t(index)].function; }
  const QCursor& toolCursor(int index) const { return tools_[size_t(index)].cursor; }
  // The tool whose cursor shows now (the cursor rule).
  int cursorTool() const;
  viewCore_t& core() { return core_; }
  const drawStyle_t& drawStyle() const { return style_; }
  const rgbaColor_t& backgroundColour() const { return background_; }
  bool redrawPending() const { return redrawPending_; }
  const QImage& capture() const { return capture_; }
  int nextListNumber() const { return nextList_; }
  // Large models are drawn with render threads (on by default); null before the first need.
  void setRenderThreadsUsed(bool used) { renderThreadsUsed_ = used; }
  const viewRenderThreads_t* renderThreads() const { return renderThreads_.get(); }

 // The fixed state (blending, depth, shading, light, material) of every context the view
  // draws with, its window's and its off-screen ones.
  static void applyFixedGlState(qvgl::glInterface_t& gl, qvgl::windowGl_t& w,
                                glStateMirror_t& mirror);

 protected:
  void initializeGL() override;
  void resizeGL(int width, int height) override;
  void paintGL() override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  class contextScope_t;
  struct toolEntry_t {
    std::unique_ptr<qvBaseMouseFunction_t> function;
    QCursor cursor;
  };
  struct deferredMove_t {
    bool pending = false;
    int32_t flags = 0;
    int x = 0;
    int y = 0;  // window y, down from the top
  };

  void buildToolTable();
  qvChopModelFunction_t* chopTool();
  qvAlignToModelFunction_t* alignToModelFunction();
  bool setUpOpenGL();
  void createCommands();
  void runModelUndo(bool redo);
  void toggleSceneItem(int style);
  void setDrawMode(bool solid, bool wireframe);
  void activateTool();
  void deleteSelection();
  void copySelectionToBuffer();
  void runDuplicate();
  void runMirror();
  void runConvertModelUnits();
  void runAddModel();
  void renderPreviewHere(qvModelsContainer* container);
  void readViewConfig(const qvViewConfig_t& config);
  void handleMouseMove(int32_t flags, int x, int y);
  void handleLeftDown(int32_t flags, int x, int y);
  void handleCharacter(QChar c);
  void stepTool(bool forward);
  void noteServiceKey(int key);
  void setMouseState(int32_t flags, int x, int y);
  bool focusAllowsTools() const;
  bool workbenchIsActive() const;
  QWidget* panelOnScreen() const;
  void takeKeyboard();
  void updateCursor();
  void applyProjection();
  void showFailure(const wchar_t* handler);
  splitStripDrawer_t* renderThreadsFor(const qvModelsContainer& container);
  void dropRenderThreads();
  int tableUnits() const;
  static int32_t flagsOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
  qvRotateCamera_t& rotateCamera();
  qvPanCamera_t& panCamera();
  qvZoomCamera_t& zoomCamera();

  int nextList_ = 1;
  std::unique_ptr<qvgl::libGl_t> ownGl_;
  viewGlTarget_t gl_;
  viewDocument_t& document_;
  viewHost_t& host_;
  viewCore_t core_;
  QSize client_;
  QPoint lastDialogPos_;
  std::array<toolEntry_t, mouseToolCount> tools_;
  int activeTool_ = selectTool;
  bool firstDraw_ = true;
  rgbaColor_t background_;
  bool movedSinceRightPress_ = false;
  drawStyle_t style_;
  bool drawingSuspended_ = false;
  QImage capture_;
  bool captureRequested_ = false;
  int printMode_ = 1;
  bool redrawPending_ = false;
  deferredMove_t deferredMove_;
  bool created_ = false;
  std::wstring serviceSequence_;  // read once from the settings
  int scopeDepth_ = 0;
  bool insideQtHandler_ = false;
  std::map<int, QAction*> actions_;  // children of the view
  bool renderThreadsUsed_ = true;
  std::unique_ptr<viewRenderThreads_t> renderThreads_;
  QMetaObject::Connection contextGone_;
};
