#pragma once
// The five tool panels of one 3D view, as the workbench frame keeps them: made once when the
// view is, shown for the active tool, and gone with the view. The frame's viewHost_t answers
// through it.

#include "choppingDlg.h"

#include <functional>
#include <memory>

class CQVViewView;
class resourceLibrary_t;
class alignToModelDlg_t;
class chopModelDlg_t;
class moveModelDlg_t;
class rotateModelDlg_t;
class scaleModelDlg_t;
class QWidget;

class toolPanels_t {
 public:
  // tableUnits: the GUI configuration's "Table Units" now. parent: the panels' owner window.
  toolPanels_t(CQVViewView& view, const resourceLibrary_t& resources,
               std::function<int()> tableUnits, QWidget* parent = nullptr);
  ~toolPanels_t();

  // viewHost_t::toolDialog: the panel of Move, Rotate, Scale, Align To Model or Chop, else null.
  QWidget* panelOf(int tool) const;
  // viewHost_t::refreshMovePosition (no redraw: the view asks after it redrew).
  void refreshMovePosition();
  // viewHost_t::applyMoveTableUnits.
  void applyMoveTableUnits();
  // viewHost_t::runChoppingDialog: true on IDOK. chop: what the worker runs, empty for the
  // tool's own chop.
  bool runChopping(choppingDlg_t::chop_t chop = {});

  moveModelDlg_t& move() { return *move_; }
  rotateModelDlg_t& rotate() { return *rotate_; }
  scaleModelDlg_t& scale() { return *scale_; }
  chopModelDlg_t& chop() { return *chop_; }
  alignToModelDlg_t& align() { return *align_; }

 private:
  CQVViewView& view_;
  std::unique_ptr<moveModelDlg_t> move_;
  std::unique_ptr<rotateModelDlg_t> rotate_;
  std::unique_ptr<scaleModelDlg_t> scale_;
  std::unique_ptr<chopModelDlg_t> chop_;
  std::unique_ptr<alignToModelDlg_t> align_;
};
