/*
 * Opens the two dialogs a status bar click can lead to: the pane index picks the dialog, and each
 * opener runs a dialog that lives on its own stack.
 */
#include "buildDialogOpeners.h"

#include "buildManagerDlg.h"
#include "modelInfoDlg.h"

namespace {

constexpr int openersBuildPane = 2;
constexpr int openersSizePane = 3;

}  // namespace

// The edges must ascend, and an x exactly on an edge counts for the next pane: with 100, 180 and
// 260, x = 180 gives 2.
int statusPaneAt(const std::vector<int>& rightEdges, int x) {
  for (size_t pane = 0; pane < rightEdges.size(); ++pane)
    if (rightEdges[pane] > x) return static_cast<int>(pane);
  return -1;
}

void runBuildManager(const buildDialogsHost_t& host, QWidget* owner) {
  // Static because the dialog keeps a reference to the library it is given.
  static const resourceLibrary_t noResources;
  buildManagerDlg_t dialog(host.buildList, host.resources != nullptr ? *host.resources : noResources, owner);
  dialog.doModal();
}

void runModelInformation(const buildDialogsHost_t& host, estimateDocument_t& document, QWidget* owner) {
  modelInfoDlg_t dialog(document, host.estimateSetup ? host.estimateSetup() : estimateSetup_t(), owner);
  dialog.doModal();
}

void onStatusPaneClicked(const buildDialogsHost_t& host, int pane, QWidget* statusBar, estimateDocument_t* document) {
  if (pane == openersBuildPane) {
    if (host.serviceFlag && host.serviceFlag()) runBuildManager(host, statusBar);
  } else if (pane == openersSizePane) {
    if (document != nullptr) runModelInformation(host, *document, statusBar);
  }
}

bool isModelInfoEnabled(const estimateDocument_t& document) {
  return !document.modelsContainer().getModels().empty();
}
