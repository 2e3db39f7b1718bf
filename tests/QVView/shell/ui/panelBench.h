#pragma once
// A real 3D view on the shipped table with the tool panels of this folder in its host, as the
// workbench frame wires them, and the workbench's resource library for their texts.

#include "CQVViewView.h"
#include "alignToModelDlg.h"
#include "chopModelDlg.h"
#include "choppingDlg.h"
#include "chopTool.h"
#include "modelTools.h"
#include "moveModelDlg.h"
#include "resourceLibrary.h"
#include "toolPanels.h"
#include "rotateModelDlg.h"
#include "scaleModelDlg.h"
#include "viewWindowFakes.h"
#include "waitUntil.h"

#include <memory>

namespace panelbench {

// The workbench's strings and pictures, loaded once for every test.
inline const resourceLibrary_t& workbenchResources() {
  static const resourceLibrary_t resources(resourceLibrary_t::inProgramFolder(L"libviewRes.so"));
  return resources;
}


// Records the boxes and, for each, whether the watched panel was enabled while it showed.
class panelWatchingPresenter_t : public qvtest::recordingPresenter_t {
 public:
  QWidget* watched = nullptr;
  std::vector<bool> watchedEnabled;
  int present(const std::wstring& caption, const std::wstring& text, unsigned type) override {
    watchedEnabled.push_back(watched != nullptr && watched->isEnabled());
    return recordingPresenter_t::present(caption, text, type);
  }
};

// The frame's part, through toolPanels_t: the panels of the five tools, shown for the active
// tool, and the chopping dialog on a left press with the chop tool.
class panelHost_t : public viewwin::recordingHost_t {
 public:
  std::unique_ptr<toolPanels_t> panels;
  // What the chopping dialog's worker runs; empty for the tool's own chop.
  choppingDlg_t::chop_t chopRun;
  QWidget* shown = nullptr;

  void makePanels(CQVViewView& view) {
    panels = std::make_unique<toolPanels_t>(view, workbenchResources(),
                                            [this] { return config.tableUnits.value; });
  }
  QWidget* toolDialog(int tool) const override { return panels ? panels->panelOf(tool) : nullptr; }
  void showToolDialog(QWidget* dialog) override {
    recordingHost_t::showToolDialog(dialog);
    shown = dialog;
    dialog->show();
  }
  void hideToolDialog() override {
    recordingHost_t::hideToolDialog();
    if (shown != nullptr) shown->hide();
    shown = nullptr;
  }
  void refreshMovePosition() override {
    recordingHost_t::refreshMovePosition();
    if (panels) panels->refreshMovePosition();
  }
  void applyMoveTableUnits() override {
    recordingHost_t::applyMoveTableUnits();
    if (panels) panels->applyMoveTableUnits();
  }
  void destroyToolDialogs() override {
    recordingHost_t::destroyToolDialogs();
    shown = nullptr;
    panels.reset();
  }
  bool runChoppingDialog() override {
    ++choppingRuns;
    return panels->runChopping(chopRun);
  }
};

// A shown, focused 640 × 480 view with the panels wired, painted once.
struct panelBench_t {
  panelHost_t host;
  viewwin::recordingDocument_t document;
  panelWatchingPresenter_t presenter;
  std::unique_ptr<CQVViewView> view;

  panelBench_t() {
    CQVViewView::resetServiceSequence();
    theMouseInput = {};
    view = std::make_unique<CQVViewView>(document, host);
    host.makePanels(*view);
    view->resize(640, 480);
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get())) return;
    focus();
    qvtest::waitUntil([this] {
      QApplication::processEvents();
      return QApplication::focusWidget() == view.get();
    }, 10000);
    frame();
  }
  ~panelBench_t() {
    view.reset();
    CQVViewView::resetServiceSequence();
  }

  // Test programs sharing one X server take the focus from each other; the view gets it back
  // before each event.
  void focus() {
    if (QApplication::focusWidget() == view.get()) return;
    view->activateWindow();
    QApplication::setActiveWindow(view.get());
    view->setFocus(Qt::OtherFocusReason);
  }
  QImage frame() { return view->grabFramebuffer(); }
  // The view shows a tool's panel only while its window is the active one, as when the user
  // chose the tool.
  void chooseTool(int tool) {
    focus();
    view->setMouseFunction(tool);
  }

  qvModel3D& addCube(const vec3d_t& corner, double side) {
    document.models.addModel(viewfix::boxModel(corner, {side, side, side}));
    view->onUpdate();
    frame();
    return *document.models.getModels().back();
  }
  modelUndo_t& undo() { return view->core().modelUndo(); }

  void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    focus();
    QMouseEvent event(type, QPointF(at), view->mapToGlobal(QPointF(at)), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(view.get(), &event);
  }
  // The window drops a move to the position it handled last; a step beside it first counts.
  void hover(QPoint at) {
    for (const QPoint p : {at + QPoint(1, 0), at}) {
      mouse(QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
      frame();
    }
  }
  void leftPress(QPoint at) {
    mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
  }
};

// A model's box corners and the cuts' count, to compare before and after.
inline std::vector<double> modelsShape(const qvModelsContainer& models) {
  std::vector<double> shape;
  for (const qvModel3D* m : models.getModels()) {
    const box3d_t& box = m->getBoundingBox();
    for (const vec3d_t& v : {box.minCorner(), box.maxCorner()})
      shape.insert(shape.end(), {v.x, v.y, v.z});
  }
  shape.push_back(double(models.getCuts().size()));
  return shape;
}

}  // namespace panelbench
