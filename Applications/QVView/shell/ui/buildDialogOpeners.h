#pragma once
// Where the main frame's status bar and the view open the Build Manager and Model
// Information: plain functions over what they need of the workbench.

#include <QWidget>
#include <functional>
#include <vector>

#include "buildThread.h"
#include "estimateDocument.h"
#include "resourceLibrary.h"
#include "timeEstSupportedDialog.h"

// What the openers take from the workbench application.
struct buildDialogsHost_t {
  const resourceLibrary_t* resources = nullptr;
  // The application's running builds.
  std::function<std::vector<qvBuildModelThread_t*>()> buildList;
  std::function<estimateSetup_t()> estimateSetup;
  // The application's service flag, read at the click.
  std::function<bool()> serviceFlag;
};

// The pane under a click at x: the first pane whose right edge lies right of it; -1 right of
// all of them.
int statusPaneAt(const std::vector<int>& rightEdges, int x);

// Build Manager, modal over the owner.
void runBuildManager(const buildDialogsHost_t& host, QWidget* owner);
// Model Information on the document, modal over the owner; nothing without models.
void runModelInformation(const buildDialogsHost_t& host, estimateDocument_t& document, QWidget* owner);
// A click on the status bar's pane: pane 2 with the service flag runs the Build Manager
// owned by the bar, pane 3 Model Information of the active document when there is one.
void onStatusPaneClicked(const buildDialogsHost_t& host, int pane, QWidget* statusBar, estimateDocument_t* document);
// The view's "Mo&del Info" is enabled while the container holds a model.
bool isModelInfoEnabled(const estimateDocument_t& document);
