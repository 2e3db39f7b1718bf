#pragma once
// The chopping window (dialog 203): chops a copy of the document's models on a worker thread
// behind "Chopping, please wait...", then hands the pieces to the document. The user cannot
// close it; it ends when the worker does.

#include "chopTool.h"
#include "qtMessageTarget.h"

#include <QDialog>
#include <functional>
#include <thread>

class qvModelsContainer;
class viewScene_t;

class choppingDlg_t : public QDialog {
 public:
  // The worker's end, posted whether the chop worked or not.
  static constexpr uint32_t kChopEndMessage = qvplatform::WM_APP + 401;
  using chop_t = std::function<void(qvModelsContainer&)>;

  // models: the chop tool's container (the document's), copied here. chop: what the worker
  // runs on the copy; empty for the tool's chop as it stands now.
  choppingDlg_t(qvChopModelFunction_t& tool, qvModelsContainer& models, const viewScene_t& scene,
                QWidget* parent = nullptr, chop_t chop = {});
  // Waits for the worker, without a limit.
  ~choppingDlg_t() override;

  // IDCANCEL at once, with no worker, when no model is selected. Else IDOK once the pieces
  // replaced the document's models, or IDCANCEL after the failure's box.
  int run();
  bool workerStarted() const { return worker_.joinable(); }

  // Enter and Escape do nothing.
  void accept() override {}
  void reject() override {}

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void onChopEnd();

  qvChopModelFunction_t& tool_;
  qvModelsContainer copy_;
  chop_t chop_;
  chopOutcome_t outcome_;  // written by the worker before it posts its end
  qtMessageTarget_t target_;
  std::thread worker_;
};

// What the view's host runs on a left press with the chop tool; true on IDOK.
bool runChoppingDialog(qvChopModelFunction_t& tool, qvModelsContainer& models,
                       const viewScene_t& scene, QWidget* parent,
                       choppingDlg_t::chop_t chop = {});
