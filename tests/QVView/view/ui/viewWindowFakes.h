#pragma once
// Recording stand-ins for the view window's document and host, a GL recorder that also takes
// the window's own calls, and a shown view on the shipped table.

#include "CQVViewView.h"
#include "glRecorder.h"
#include "guiFakes.h"
#include "viewFixtures.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace viewwin {

// A 20 mm cube put here stands in the middle of the shipped table.
inline const vec3d_t kCubeCorner{92.5, 117, 0};

class recordingDocument_t : public viewDocument_t {
 public:
  qvModelsContainer models;
  std::optional<box3d_t> boxOverride;  // else the container's box
  bool modified = false;
  bool fromStl = false;
  std::wstring path = L"/home/user/parts/bracket.qvm";
  int modelsInfoRefreshes = 0;
  int otherViewRefreshes = 0;
  bool zsViewer = false;
  int zsDraws = 0;
  std::unique_ptr<QWidget> zsDialog;

  qvModelsContainer& container() override { return models; }
  box3d_t modelsBox() override { return boxOverride ? *boxOverride : models.getBoundingBox(); }
  void refreshModelsInfo() override { ++modelsInfoRefreshes; }
  void refreshOtherViews(CQVViewView*, bool) override { ++otherViewRefreshes; }
  void setModified(bool m) override { modified = m; }
  bool isModified() const override { return modified; }
  bool openedFromStl() const override { return fromStl; }
  std::wstring pathName() const override { return path; }
  bool hasZsViewer() const override { return zsViewer; }
  void drawZsViewer() override { ++zsDraws; }
  bool hasZsViewerDialog() const override { return zsDialog != nullptr; }
  QWidget* openZsViewerDialog(CQVViewView*) override {
    zsDialog = std::make_unique<QWidget>();
    return zsDialog.get();
  }
  void closeZsViewerDialog() override { zsDialog.reset(); }
  QWidget* zsViewerPanel() const override { return zsDialog.get(); }

  qvPreview_t previewPicture;
  std::vector<std::wstring> openedAsDocument;
  // What opening a path as the document puts in the container (nothing when empty).
  std::vector<qvModel3D> openedModels;
  int untitledGroups = 0;
  // The document's rules: something selected for Delete, Copy and Cut, a selected model for
  // Duplicate and Convert Model Units, a filled copy buffer for Paste.
  qvModelsContainer* copyBufferOfRule = nullptr;

  qvPreview_t& preview() override { return previewPicture; }
  bool openAsDocument(const std::wstring& p) override {
    openedAsDocument.push_back(p);
    models.clear();
    for (const qvModel3D& m : openedModels) models.addModel(m);
    path = p;
    return true;
  }
  void makeUntitledGroup() override {
    ++untitledGroups;
    path.clear();
    fromStl = false;
  }
  bool editCommandEnabled(int command) override {
    const bool modelSelected = !models.getSelectedModels().empty();
    switch (command) {
      case 57637:  // Paste
        return copyBufferOfRule != nullptr &&
               (!copyBufferOfRule->getModels().empty() || !copyBufferOfRule->getCuts().empty());
      case 32832:  // Duplicate
      case 32911:  // Convert Model Units
        return modelSelected;
      default:
        return modelSelected || models.hasSelectedCuts();
    }
  }
};

class recordingHost_t : public viewHost_t {
 public:
  qvViewConfig_t config;
  std::vector<qvViewConfig_t> stored;
  std::vector<std::wstring> pane1;
  std::vector<std::wstring> pane3;
  std::vector<QWidget*> shownDialogs;
  int hiddenDialogs = 0;
  int movePositionRefreshes = 0;
  int tableUnitRefreshes = 0;
  int dialogDestructions = 0;
  int choppingRuns = 0;
  bool choppingAnswer = false;
  int serviceShows = 0;
  std::unique_ptr<QWidget> moveDialog = std::make_unique<QWidget>();

  recordingHost_t() { config.tableUnits.value = 0; }
  vec3d_t tableSize() const override { return viewfix::kShippedTable; }
  const qvViewConfig_t& viewConfig() const override { return config; }
  void storeViewConfig(const qvViewConfig_t& c) override { stored.push_back(c); }
  void setStatusPane1Text(const std::wstring& t) override { pane1.push_back(t); }
  void setStatusPane3Text(const std::wstring& t) override { pane3.push_back(t); }
  QWidget* toolDialog(int tool) const override {
    return tool == moveModelTool ? moveDialog.get() : nullptr;
  }
  void showToolDialog(QWidget* d) override { shownDialogs.push_back(d); }
  void hideToolDialog() override { ++hiddenDialogs; }
  void refreshMovePosition() override { ++movePositionRefreshes; }
  void applyMoveTableUnits() override { ++tableUnitRefreshes; }
  void destroyToolDialogs() override { ++dialogDestructions; }
  bool runChoppingDialog() override {
    ++choppingRuns;
    return choppingAnswer;
  }
  void showServiceCommands() override { ++serviceShows; }

  std::wstring fileNameAnswer;
  std::vector<std::wstring> fileNameTitles;
  int modelFileReports = 0;
  qvModelsContainer buffer;
  // Texts of the main menu by command; a command missing here has no item.
  std::map<int, std::wstring> menuTexts;
  std::vector<std::string> dialogsRun;
  bool duplicateAnswer = true;
  int duplicateCount = 1;
  bool convertAnswer = true;
  double convertFactor = 25.4;  // what the units dialog scales the selection by

  std::wstring askModelFileName(const std::wstring& title) override {
    fileNameTitles.push_back(title);
    return fileNameAnswer;
  }
  void reportModelFileErrors(const qvModelsContainer&) override { ++modelFileReports; }
  qvModelsContainer& copyBuffer() override { return buffer; }
  std::wstring mainMenuText(int command) const override {
    const auto found = menuTexts.find(command);
    return found == menuTexts.end() ? std::wstring() : found->second;
  }
  void runBuildManagerDialog(CQVViewView*) override { dialogsRun.push_back("Build Manager"); }
  void runModelInfoDialog() override { dialogsRun.push_back("Model Info"); }
  void runSettingsDialog() override { dialogsRun.push_back("Settings"); }
  void runQvmConverterDialog(CQVViewView*) override { dialogsRun.push_back("QVM Converter"); }
  bool runDuplicateDialog(int& count) override {
    dialogsRun.push_back("Duplicate");
    count = duplicateCount;
    return duplicateAnswer;
  }
  bool runConvertModelUnitsDialog(qvModelsContainer& container) override {
    dialogsRun.push_back("Convert Model Units");
    if (!convertAnswer) return false;
    container.scaleSelected({convertFactor, convertFactor, convertFactor});
    return true;
  }
};

// Records the window's own calls beside the drawing calls, in one list.
class windowRecorder_t : public qvtest::glRecorder, public qvgl::windowGl_t {
 public:
  struct bitmapCall_t {
    int width, height;
    float xMove;
    std::vector<uint8_t> bits;
  };
  std::vector<bitmapCall_t> bitmaps;

  void clearColor(float r, float g, float b, float a) override { note("glClearColor", {r, g, b, a}); }
  void clear(unsigned int mask) override { note("glClear", {double(mask)}); }
  void flush() override { note("glFlush", {}); }
  void blendFunc(qvgl::GLenum s, qvgl::GLenum d) override { note("glBlendFunc", {double(s), double(d)}); }
  void shadeModel(qvgl::GLenum m) override { note("glShadeModel", {double(m)}); }
  void lightModeli(qvgl::GLenum n, int v) override { note("glLightModeli", {double(n), double(v)}); }
  void lightfv(qvgl::GLenum l, qvgl::GLenum n, const float* v) override {
    note("glLightfv", {double(l), double(n), v[0], v[1], v[2], v[3]});
  }
  void materialf(qvgl::GLenum f, qvgl::GLenum n, float v) override {
    note("glMaterialf", {double(f), double(n), v});
  }
  void bitmap(int w, int h, float, float, float xMove, float, const uint8_t* bits) override {
    const size_t rowBytes = size_t((w + 31) / 32) * 4;
    bitmaps.push_back({w, h, xMove, std::vector<uint8_t>(bits, bits + rowBytes * size_t(h))});
    note("glBitmap", {double(w), double(h), xMove});
  }
  void deleteLists(unsigned int l, int r) override { note("glDeleteLists", {double(l), double(r)}); }

  viewGlTarget_t target() { return {this, this}; }

 private:
  void note(const char* name, std::vector<double> args) {
    calls.push_back({name, std::move(args), {}, {}, {}});
  }
};

// Where a world point shows in the picture (x right, y down), as the last paint drew it.
inline QPoint pixelOf(CQVViewView& view, const vec3d_t& world) {
  glStateMirror_t mirror = view.core().glState();
  mirror.multMatrix(view.core().scene().cameraTransform.matrix());
  vec3d_t window;
  EXPECT_TRUE(mirror.project(world, window));
  return QPoint(int(window.x), mirror.viewportHeight() - 1 - int(window.y));
}

// A view of 640 × 480 on the shipped table, shown and focused, painted once.
struct shownView_t {
  recordingHost_t host;
  recordingDocument_t document;
  qvtest::recordingPresenter_t presenter;
  std::unique_ptr<CQVViewView> view;

  explicit shownView_t(viewGlTarget_t target = {}, int width = 640, int height = 480) {
    CQVViewView::resetServiceSequence();
    theMouseInput = {};
    view = std::make_unique<CQVViewView>(document, host, nullptr, target);
    view->resize(width, height);
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get())) return;
    view->activateWindow();
    view->setFocus();
    QTest::qWait(1);
    for (int i = 0; i < 200 && QApplication::focusWidget() != view.get(); ++i) QTest::qWait(10);
    frame();
  }
  ~shownView_t() { CQVViewView::resetServiceSequence(); }

  // The tools follow the mouse only while the view has the focus. Test programs running at
  // once on one X server take the input focus from each other, so each event is sent with the
  // view made Qt's active window again first.
  void focus() {
    if (QApplication::focusWidget() == view.get()) return;
    QApplication::setActiveWindow(view.get());
    view->setFocus(Qt::OtherFocusReason);
  }

  // Paints now and returns the picture.
  QImage frame() { return view->grabFramebuffer(); }

  void addCube(const vec3d_t& lo, double side) {
    document.models.addModel(viewfix::boxModel(lo, {side, side, side}));
  }

  void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    focus();
    QMouseEvent event(type, QPointF(at), view->mapToGlobal(QPointF(at)), button, buttons,
                      modifiers);
    QApplication::sendEvent(view.get(), &event);
  }
  void key(int key, const QString& text = {}) {
    focus();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(view.get(), &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(view.get(), &release);
  }
  void wheel(QPoint at, int delta) {
    focus();
    QWheelEvent event(QPointF(at), view->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.get(), &event);
  }
};

}  // namespace viewwin
