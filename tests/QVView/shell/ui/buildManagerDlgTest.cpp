#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "buildManagerDlg.h"
#include "guiFakes.h"
#include "messageBox.h"
#include "screenshots.h"
#include "shellDialogSupport.h"
#include "shellStandIns.h"

namespace {

using qvtest::standInBuild_t;

struct buildMgrRig_t {
  // The status is set before start(), so a build never appears in the list without its text. The
  // rig keeps ownership: the returned pointer is good only until that entry leaves `builds`.
  standInBuild_t* add(const std::wstring& jobPath, const std::wstring& status) {
    buildRequest_t request;
    request.jobName = jobPath;
    auto build = std::make_unique<standInBuild_t>(request);
    build->statusText = status;
    build->start();
    builds.push_back(std::move(build));
    return builds.back().get();
  }
  // Builds a new vector of plain pointers on each call, so a build erased from the rig is missing
  // the next time the dialog asks. The pointers keep nothing alive.
  std::vector<qvBuildModelThread_t*> list() const {
    std::vector<qvBuildModelThread_t*> running;
    for (const auto& build : builds) running.push_back(build.get());
    return running;
  }
  std::vector<std::unique_ptr<standInBuild_t>> builds;
};

std::wstring buildMgrCell(const buildManagerDlg_t& dialog, int row, int column) {
  return dialog.buildList()->topLevelItem(row)->text(column).toStdWString();
}

TEST(BuildManager, ListsTheRunningBuildsAndFollowsTheList) {
  buildMgrRig_t rig;
  rig.add(L"/home/user/jobs/bracket.qvm", L"12% (layer 30)");
  rig.add(L"/home/user/jobs/gear wheel.qvm", L"Preparing Slicer...");
  buildManagerDlg_t dialog([&] { return rig.list(); }, qvtest::workbenchResources());
  dialog.initDialog();
  ASSERT_EQ(dialog.buildList()->topLevelItemCount(), 2);
  EXPECT_EQ(buildMgrCell(dialog, 0, 0), L"bracket");
  EXPECT_EQ(buildMgrCell(dialog, 0, 1), L"12% (layer 30)");
  EXPECT_EQ(buildMgrCell(dialog, 0, 2), L"");
  EXPECT_EQ(buildMgrCell(dialog, 0, 3), L"Normal");
  EXPECT_EQ(buildMgrCell(dialog, 1, 0), L"gear wheel");
  EXPECT_FALSE(dialog.cancelButton()->isEnabled());
  EXPECT_FALSE(dialog.priorityCombo()->isEnabled());
  ASSERT_EQ(dialog.priorityCombo()->count(), 3);
  EXPECT_EQ(dialog.priorityCombo()->itemText(0).toStdWString(), L"High");
  EXPECT_EQ(dialog.priorityCombo()->itemText(2).toStdWString(), L"Low");
  // This destroys the bracket build while its row is still shown. The refresh that follows must
  // drop the row and move the gear wheel from row 1 to row 0.
  rig.builds.erase(rig.builds.begin());
  dialog.refresh();
  ASSERT_EQ(dialog.buildList()->topLevelItemCount(), 1);
  EXPECT_EQ(buildMgrCell(dialog, 0, 0), L"gear wheel");
  EXPECT_EQ(buildMgrCell(dialog, 0, 1), L"Preparing Slicer...");
}

TEST(BuildManager, CancellingAnsweredNoChangesNothing) {
  buildMgrRig_t rig;
  standInBuild_t* build = rig.add(L"/jobs/part.qvm", L"40%");
  buildManagerDlg_t dialog([&] { return rig.list(); }, qvtest::workbenchResources());
  dialog.initDialog();
  dialog.buildList()->setCurrentItem(dialog.buildList()->topLevelItem(0));
  EXPECT_TRUE(dialog.cancelButton()->isEnabled());
  qvtest::recordingPresenter_t presenter;
  // The box is raised and answered inside click(), so the answer is queued first.
  presenter.script({IDNO});
  dialog.cancelButton()->click();
  ASSERT_EQ(presenter.boxes.size(), 1u);
  EXPECT_EQ(presenter.boxes[0].text, L"You've requested to cancel the building of this model. Are you sure?");
  EXPECT_EQ(presenter.boxes[0].type, 0x124u);
  EXPECT_FALSE(build->isCancelled());
  EXPECT_EQ(buildMgrCell(dialog, 0, 1), L"40%");
}

TEST(BuildManager, YesSetsTheCancelEventAndShowsCancellingUntilTheBuildLeaves) {
  buildMgrRig_t rig;
  standInBuild_t* build = rig.add(L"/jobs/part.qvm", L"40%");
  buildManagerDlg_t dialog([&] { return rig.list(); }, qvtest::workbenchResources());
  dialog.initDialog();
  dialog.show();
  dialog.buildList()->setCurrentItem(dialog.buildList()->topLevelItem(0));
  qvtest::recordingPresenter_t presenter;
  presenter.script({IDYES});
  dialog.cancelButton()->click();
  EXPECT_TRUE(build->isCancelled());
  EXPECT_EQ(buildMgrCell(dialog, 0, 1), L"Cancelling...");
  // The timer keeps it so while the build is listed.
  int ticks = 0;
  QTimer counter;
  QObject::connect(&counter, &QTimer::timeout, [&] { ++ticks; });
  counter.start(buildManagerDlg_t::refreshTimerMs);
  // The counter uses the dialog's own interval, so waiting for two ticks gives the dialog's timer
  // time to refresh and to overwrite the cell with "40%" if it were going to.
  ASSERT_TRUE(qvtest::processShellEventsUntil([&] { return ticks >= 2; }));
  EXPECT_EQ(buildMgrCell(dialog, 0, 1), L"Cancelling...");
  // Destroys the build, so `build` dangles from here on. No refresh() is called: the row has to go
  // through the timer alone.
  rig.builds.clear();
  ASSERT_TRUE(qvtest::processShellEventsUntil([&] { return dialog.buildList()->topLevelItemCount() == 0; }));
  dialog.accept();
}

TEST(BuildManager, TheComboSetsTheSelectedBuildsPriority) {
  buildMgrRig_t rig;
  rig.add(L"/jobs/one.qvm", L"1%");
  standInBuild_t* second = rig.add(L"/jobs/two.qvm", L"2%");
  // Set before initDialog(), so the first fill already has to show it. Levels equal combo indexes:
  // 0 is High, 1 Normal and 2 Low.
  second->setPriority(2);
  buildManagerDlg_t dialog([&] { return rig.list(); }, qvtest::workbenchResources());
  dialog.initDialog();
  EXPECT_EQ(buildMgrCell(dialog, 1, 3), L"Low");
  dialog.buildList()->setCurrentItem(dialog.buildList()->topLevelItem(1));
  EXPECT_TRUE(dialog.priorityCombo()->isEnabled());
  EXPECT_EQ(dialog.priorityCombo()->currentIndex(), 2);
  dialog.priorityCombo()->setCurrentIndex(0);
  // Qt emits activated() only when a user picks an item, so the handler is run by hand after the
  // index is set from code.
  dialog.onPriorityChanged();
  EXPECT_EQ(second->priorityLevel(), 0);
  EXPECT_EQ(rig.builds[0]->priorityLevel(), 1);
  EXPECT_EQ(buildMgrCell(dialog, 1, 3), L"High");
}

TEST(BuildManager, PictureWithOneRunningBuild) {
  buildMgrRig_t rig;
  rig.add(L"/home/user/jobs/bracket.qvm", L"Building: 37% (layer 112 of 301)");
  buildManagerDlg_t dialog([&] { return rig.list(); }, qvtest::workbenchResources());
  dialog.initDialog();
  dialog.show();
  dialog.buildList()->setCurrentItem(dialog.buildList()->topLevelItem(0));
  EXPECT_FALSE(qvtest::saveScreenshot(&dialog, "build-manager").empty());
}

}  // namespace
