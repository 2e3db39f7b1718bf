/*
 * Runs a chop on a copy of the models in a worker thread while a modal dialog keeps the window's
 * events going. run() starts the worker and enters exec(); the worker fills outcome_ and posts
 * kChopEndMessage; onChopEnd() joins it and gives the outcome and the copy to the tool. Until that
 * join, copy_ and outcome_ belong to the worker.
 */
#include "choppingDlg.h"

#include "messageBox.h"
#include "modelsContainer.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

choppingDlg_t::choppingDlg_t(qvChopModelFunction_t& tool, qvModelsContainer& models,
                             const viewScene_t& scene, QWidget* parent, chop_t chop)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      tool_(tool),
      copy_(models),
      chop_(std::move(chop)),
      target_(this) {
  if (!chop_) {
    // The tool's state is read here, on the window's thread; the worker reads only this.
    chop_ = [snapshot = tool.snapshot(), &scene](qvModelsContainer& copy) {
      // The scene is held by reference, so it must live until the worker has been joined.
      qvChopModelFunction_t::chopModels(copy, snapshot, scene);
    };
  }
  // No caption: a raised frame keeps it readable as a window of its own.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* frame = new QFrame(this);
  frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
  frame->setLineWidth(2);
  auto* inside = new QVBoxLayout(frame);
  inside->setContentsMargins(28, 20, 28, 20);
  inside->addWidget(new QLabel(QStringLiteral("Chopping, please wait..."), frame));
  layout->addWidget(frame);
  target_.messages().bind(kChopEndMessage, [this](uintptr_t, intptr_t) { onChopEnd(); });
}

choppingDlg_t::~choppingDlg_t() {
  // Destroying a joinable std::thread ends the program, and the worker uses copy_, chop_ and
  // target_, so the join comes before any member goes.
  if (worker_.joinable()) worker_.join();
}

int choppingDlg_t::run() {
  if (copy_.getSelectedModels().empty()) return IDCANCEL;
  if (worker_.joinable()) worker_.join();
  worker_ = std::thread([this] {
    outcome_ = runChopOnCopy(copy_, chop_);
    target_.post(kChopEndMessage, 0, 0);
  });
  return exec();
}

void choppingDlg_t::closeEvent(QCloseEvent* event) { event->ignore(); }

void choppingDlg_t::onChopEnd() {
  // The post is the worker's last step, so this wait is short; the join also puts the worker's
  // writes before the reads below.
  if (worker_.joinable()) worker_.join();
  if (tool_.applyChop(outcome_, copy_)) {
    done(IDOK);
    return;
  }
  hide();
  showMessage(QString::fromStdString(outcome_.failure).toStdWString(), MB_OK | MB_ICONERROR);
  done(IDCANCEL);
}

bool runChoppingDialog(qvChopModelFunction_t& tool, qvModelsContainer& models,
                       const viewScene_t& scene, QWidget* parent, choppingDlg_t::chop_t chop) {
  choppingDlg_t dialog(tool, models, scene, parent, std::move(chop));
  return dialog.run() == IDOK;
}
