#include <gtest/gtest.h>

#include <QApplication>
#include <memory>
#include <string>
#include <vector>

#include "buildDialogOpeners.h"
#include "buildManagerDlg.h"
#include "buildModels.h"
#include "estimateStandIns.h"
#include "modelInfoDlg.h"
#include "shellDialogSupport.h"

namespace {

struct openersRig_t {
  openersRig_t() {
    host.resources = &qvtest::workbenchResources();
    host.buildList = [] { return std::vector<qvBuildModelThread_t*>(); };
    // Reads the member at each call, so a test can change rig.service after construction. The
    // captured this also ties the host to the rig's address.
    host.serviceFlag = [this] { return service; };
    host.estimateSetup = [this] {
      estimateSetup_t setup;
      setup.resources = &qvtest::workbenchResources();
      // The finder shares its state with the rig, so starts can still be counted after the dialog
      // is gone.
      setup.makeFinder = [state = search] { return std::make_unique<qvtest::standInFinder_t>(state); };
      return setup;
    };
    search->finishOnStart = false;
  }
  std::shared_ptr<qvtest::standInSearchState_t> search = std::make_shared<qvtest::standInSearchState_t>();
  buildDialogsHost_t host;
  bool service = false;
};

// The dialog a click opened, or "" when none opened.
std::string openersOpened(const std::function<void()>& click) {
  // Filled in while the dialog is open, because afterwards there may be no dialog left to inspect.
  std::string opened;
  qvtest::modalDialogHand_t hand(nullptr, [&](QDialog* dialog) {
    if (dynamic_cast<buildManagerDlg_t*>(dialog) != nullptr) opened = "manager";
    if (dynamic_cast<modelInfoDlg_t*>(dialog) != nullptr) opened = "info";
  });
  click();
  return opened;
}

// Each edge is the exclusive right end of its pane: 299 is still pane 0 and 300 is pane 1. The
// last edge, 820, lies outside and gives -1.
TEST(BuildDialogOpeners, ThePaneUnderAClick) {
  const std::vector<int> edges = {300, 400, 700, 820};
  EXPECT_EQ(statusPaneAt(edges, 0), 0);
  EXPECT_EQ(statusPaneAt(edges, 299), 0);
  EXPECT_EQ(statusPaneAt(edges, 300), 1);
  EXPECT_EQ(statusPaneAt(edges, 650), 2);
  EXPECT_EQ(statusPaneAt(edges, 819), 3);
  EXPECT_EQ(statusPaneAt(edges, 820), -1);
}

TEST(BuildDialogOpeners, TheBuildPaneOpensTheManagerOnlyWithTheServiceFlag) {
  openersRig_t rig;
  QWidget bar;
  bar.show();
  // Nothing opens: the hand's own deadline would be waited for, so no hand here.
  onStatusPaneClicked(rig.host, 2, &bar, nullptr);
  rig.service = true;
  EXPECT_EQ(openersOpened([&] { onStatusPaneClicked(rig.host, 2, &bar, nullptr); }), "manager");
}

TEST(BuildDialogOpeners, TheSizePaneOpensModelInformationOfTheDocument) {
  openersRig_t rig;
  QWidget bar;
  bar.show();
  qvtest::standInDocument_t document;
  EXPECT_FALSE(isModelInfoEnabled(document));
  // Without a document, and without models, nothing opens.
  onStatusPaneClicked(rig.host, 3, &bar, nullptr);
  onStatusPaneClicked(rig.host, 3, &bar, &document);
  // Neither click above may have started a search, which would show that a dialog had been built.
  EXPECT_EQ(rig.search->starts, 0);
  document.addModel(qvtest::boxTriangles({0, 0, 0}, {10, 10, 10}));
  EXPECT_TRUE(isModelInfoEnabled(document));
  EXPECT_EQ(openersOpened([&] { onStatusPaneClicked(rig.host, 3, &bar, &document); }), "info");
  EXPECT_EQ(rig.search->starts, 1);
  // Pane 1 opens nothing even with a document that has models, so the count stays at 1.
  onStatusPaneClicked(rig.host, 1, &bar, &document);
  EXPECT_EQ(rig.search->starts, 1);
}

}  // namespace
