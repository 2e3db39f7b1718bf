/*
 * Creates the five tool panels of one view, finds them by tool number and passes a few requests on
 * to them. The view's tools must exist before this object, because four of the panels are tied to
 * their tool objects on construction. Closing a panel leads back to the view, which then returns
 * to the select tool.
 */
#include "toolPanels.h"

#include "CQVViewView.h"
#include "alignToModelDlg.h"
#include "chopModelDlg.h"
#include "chopTool.h"
#include "modelTools.h"
#include "moveModelDlg.h"
#include "rotateModelDlg.h"
#include "scaleModelDlg.h"

#include <QLayout>

// The unique pointers own the panels even though these also get a parent window, so this object
// has to be destroyed before that parent.
toolPanels_t::toolPanels_t(CQVViewView& view, const resourceLibrary_t& resources,
                           std::function<int()> tableUnits, QWidget* parent)
    : view_(view) {
  // A cast to a reference throws std::bad_cast if the view holds another type under this number,
  // so a mismatch shows up here and not at first use.
  move_ = std::make_unique<moveModelDlg_t>(
      dynamic_cast<qvMoveModelFunction_t&>(view.tool(moveModelTool)), view, resources,
      std::move(tableUnits), parent);
  rotate_ = std::make_unique<rotateModelDlg_t>(
      dynamic_cast<qvRotateModelFunction_t&>(view.tool(rotateModelTool)), view, resources, parent);
  scale_ = std::make_unique<scaleModelDlg_t>(
      dynamic_cast<qvScaleModelFunction_t&>(view.tool(scaleModelTool)), view, resources, parent);
  chop_ = std::make_unique<chopModelDlg_t>(
      dynamic_cast<qvChopModelFunction_t&>(view.tool(chopModelTool)), view, parent);
  align_ = std::make_unique<alignToModelDlg_t>(view, parent);
  for (const int tool : {moveModelTool, rotateModelTool, scaleModelTool, alignToModelTool, chopModelTool}) {
    // This cast is not checked at run time: each panel class must derive from toolPanelBase_t, and
    // panelOf must know each number in the loop.
    auto* panel = static_cast<toolPanelBase_t*>(panelOf(tool));
    // A dialog bar keeps the size of its controls: no window manager stretches it.
    if (QLayout* layout = panel->layout()) layout->setSizeConstraint(QLayout::SetFixedSize);
    // A panel's window closed ends its tool, as the tool's own key does.
    panel->onClose = [this, tool] {
      // The test keeps a panel that closes after its tool was replaced from ending the new tool.
      if (view_.activeTool() == tool) view_.setMouseFunction(selectTool);
    };
  }
}

// Defined here because the header only declares the panel classes, and deleting them needs their
// full types.
toolPanels_t::~toolPanels_t() = default;

QWidget* toolPanels_t::panelOf(int tool) const {
  switch (tool) {
    case moveModelTool: return move_.get();
    case rotateModelTool: return rotate_.get();
    case scaleModelTool: return scale_.get();
    case alignToModelTool: return align_.get();
    case chopModelTool: return chop_.get();
    default: return nullptr;
  }
}

void toolPanels_t::refreshMovePosition() { move_->refreshPosition(false); }

void toolPanels_t::applyMoveTableUnits() { move_->applyTableUnits(); }

// An empty chop is passed on unchanged.
bool toolPanels_t::runChopping(choppingDlg_t::chop_t chop) {
  auto& tool = dynamic_cast<qvChopModelFunction_t&>(view_.tool(chopModelTool));
  return runChoppingDialog(tool, view_.core().container(), view_.core().scene(), &view_,
                           std::move(chop));
}
