#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "buildDialog.h"
#include "buildModels.h"
#include "dateTimeTexts.h"
#include "estimateStandIns.h"
#include "guiFakes.h"
#include "messageBox.h"
#include "screenshots.h"
#include "shellDialogSupport.h"
#include "testEnvironment.h"
#include "testPorts.h"
#include "textEncoding.h"
#include "windowHelpers.h"

namespace {

using qvtest::standInPrinter;
using qvtest::standInSearchState_t;

// An estimate that runs until it is cancelled or released, and posts nothing.
class heldEstimate_t : public qvBuildTimeEstimator_t {
 public:
  heldEstimate_t(const buildRequest_t& request, const std::wstring& machines)
      : qvBuildTimeEstimator_t(nullptr, request, buildEnvironment_t(), machines) {}
  // The thread runs threadBody, which uses release, a member of this class. It has to end here,
  // before that member is destroyed and the base destructor runs.
  ~heldEstimate_t() override {
    release.set();
    wait();
  }
  // Waits briefly on the cancel event and looks at release between waits, so either one ends the
  // loop.
  int threadBody() override {
    while (!cancelEvent->wait(2))
      if (release.wait(0)) break;
    return 0;
  }
  qvplatform::event_t release;
};

// Declare the rig before the dialog: the callbacks capture this, so the rig has to outlive the
// dialog that calls them.
struct buildDlgRig_t {
  buildDlgRig_t() {
    setup.estimate.resources = &qvtest::workbenchResources();
    setup.estimate.makeFinder = [state = search] { return std::make_unique<qvtest::standInFinder_t>(state); };
    const std::wstring machines = qvplatform::wideFromUtf8(qvtest::makeScratchDir("machines").string());
    // The caller owns the estimate. The pointer kept in started is only borrowed and is valid no
    // longer than the caller keeps the object, while the copy in requests stays readable.
    setup.estimate.makeEstimator = [this, machines](qvplatform::messageTarget_t*, const buildRequest_t& request,
                                                    buildEnvironment_t) {
      requests.push_back(request);
      auto made = std::make_unique<heldEstimate_t>(request, machines);
      started.push_back(made.get());
      return made;
    };
    setup.launchStatus = [this](const machineHostIDname_t& machine) { detailsFor.push_back(machine); };
    setup.showNetworkOptions = [this] { ++networkOptions; };
    // One box as the model, with 100 layers and a material use of 40, the figure the printers'
    // rolls are measured against.
    document.addModel(qvtest::boxTriangles({0, 0, 0}, {10, 10, 10}));
    document.layers = 100;
    document.material = 40;
  }
  std::shared_ptr<standInSearchState_t> search = std::make_shared<standInSearchState_t>();
  buildDialogSetup_t setup;
  qvtest::standInDocument_t document;
  std::vector<buildRequest_t> requests;
  std::vector<heldEstimate_t*> started;
  std::vector<machineHostIDname_t> detailsFor;
  int networkOptions = 0;
};

// Column 0 holds the printer's name, 1 when it is free, 2 whether its roll suffices and 3 its
// host.
std::wstring buildDlgCell(const qvBuildDialog_t& dialog, int row, int column) {
  return dialog.printerList()->topLevelItem(row)->text(column).toStdWString();
}

// Gives -1 when no row is selected.
int buildDlgSelected(const qvBuildDialog_t& dialog) { return getSelectedListItem(dialog.printerList()); }

TEST(BuildDialog, TheFreePrinterIsProposedOverOneBusyFor600Seconds) {
  buildDlgRig_t rig;
  rig.search->found = {standInPrinter(L"Busy", 600, 50), standInPrinter(L"Idle", 0, 50, L"far-host")};
  qvBuildDialog_t dialog(rig.document, rig.setup);
  dialog.initDialog();
  // Read before the tick. The clock may move on by a second before the dialog forms its text, so
  // both 600 and 601 seconds later are accepted.
  const std::time_t before = std::time(nullptr);
  dialog.tick();
  ASSERT_EQ(dialog.printerList()->topLevelItemCount(), 2);
  EXPECT_EQ(dialog.proposedRow(), 1);
  EXPECT_EQ(buildDlgSelected(dialog), 1);
  EXPECT_EQ(buildDlgCell(dialog, 1, 1), L"Free");
  const std::wstring freeAt = buildDlgCell(dialog, 0, 1);
  EXPECT_TRUE(freeAt == formatTimeStamp(before + 600, false) || freeAt == formatTimeStamp(before + 601, false))
      << qvplatform::utf8FromWide(freeAt);
  EXPECT_EQ(buildDlgCell(dialog, 0, 3), L"Local");
  EXPECT_EQ(buildDlgCell(dialog, 1, 3), L"far-host");
  EXPECT_TRUE(dialog.isReadyToBuild());
  EXPECT_EQ(getWindowText(&dialog, qvBuildDialog_t::searchStatusId), L"");
  // One estimate, of the proposed printer.
  ASSERT_EQ(rig.requests.size(), 1u);
  EXPECT_EQ(rig.requests[0].machine.machineName, L"Idle");
  EXPECT_FALSE(rig.started[0]->isCancelled());
  EXPECT_TRUE(rig.requests[0].hasOwnSlicingConfig());
}

// One and Two tie at 0 seconds and the earlier row wins; Three, free in 30, is out.
TEST(BuildDialog, OfPrintersFreeAlikeTheFirstIsProposed) {
  buildDlgRig_t rig;
  rig.search->found = {standInPrinter(L"One", 0, 50), standInPrinter(L"Two", 0, 50), standInPrinter(L"Three", 30, 50)};
  qvBuildDialog_t dialog(rig.document, rig.setup);
  dialog.initDialog();
  dialog.tick();
  EXPECT_EQ(dialog.proposedRow(), 0);
  EXPECT_EQ(buildDlgSelected(dialog), 0);
}

// The model uses 40. An empty roll gives No, exactly 40 gives only Partial, and 41 gives Yes: the
// roll must hold more than the need. The label beside the list shows the text of the selected row,
// so it changes with the selection.
TEST(BuildDialog, RollTextsAgainstTheModelsUse) {
  buildDlgRig_t rig;
  rig.search->found = {standInPrinter(L"Empty", 0, 0), standInPrinter(L"Equal", 0, 40), standInPrinter(L"More", 0, 41)};
  qvBuildDialog_t dialog(rig.document, rig.setup);
  dialog.initDialog();
  dialog.tick();
  EXPECT_EQ(buildDlgCell(dialog, 0, 2), L"No");
  EXPECT_EQ(buildDlgCell(dialog, 1, 2), L"Partial");
  EXPECT_EQ(buildDlgCell(dialog, 2, 2), L"Yes");
  EXPECT_EQ(getWindowText(&dialog, qvBuildDialog_t::rollId), L"No");
  EXPECT_EQ(getWindowText(&dialog, qvBuildDialog_t::layersId), L"100");
  dialog.printerList()->setCurrentItem(dialog.printerList()->topLevelItem(2));
  EXPECT_EQ(getWindowText(&dialog, qvBuildDialog_t::rollId), L"Yes");
}

// Printers found so far are listed while the search runs, but none is selected and the dialog is
// not ready. Only the tick after the search has finished proposes a row.
TEST(BuildDialog, WhileSearchingTheStatusNamesTheHost) {
  buildDlgRig_t rig;
  rig.search->finishOnStart = false;
  rig.search->host = L"far-host";
  rig.search->found = {standInPrinter(L"One", 0, 50)};
  qvBuildDialog_t dialog(rig.document, rig.setup);
  dialog.initDialog();
  dialog.tick();
  EXPECT_EQ(getWindowText(&dialog, qvBuildDialog_t::searchStatusId), L"Searching far-host...");
  EXPECT_EQ(dialog.printerList()->topLevelItemCount(), 1);
  EXPECT_EQ(buildDlgSelected(dialog), -1);
  EXPECT_FALSE(dialog.isReadyToBuild());
  EXPECT_EQ(rig.search->collects, 1);
  rig.search->finishWith({standInPrinter(L"One", 0, 50), standInPrinter(L"Two", 0, 50)});
  rig.search->host.clear();
  dialog.tick();
  EXPECT_EQ(dialog.printerList()->topLevelItemCount(), 2);
  EXPECT_EQ(buildDlgSelected(dialog), 0);
  EXPECT_EQ(getWindowText(&dialog, qvBuildDialog_t::searchStatusId), L"");
}

// This constructor takes a path instead of the rig's document, so the 4 layers come from the file
// and not from the document's 100. With no material use known, both roll texts stay empty, even
// for a printer whose roll is 0.
TEST(BuildDialog, ForAZsFileTheLayersComeFromItsHeaderWithoutRollOrEstimate) {
  buildDlgRig_t rig;
  const auto path = qvtest::makeScratchDir("sendZs") / "job.zs";
  std::ofstream(path) << "$ 0 2000 0 1500 0 30 500 100000 cube\n";
  rig.search->found = {standInPrinter(L"One", 0, 0)};
  qvBuildDialog_t dialog(qvplatform::wideFromUtf8(path.string()), rig.setup);
  dialog.initDialog();
  dialog.tick();
  EXPECT_EQ(getWindowText(&dialog, qvBuildDialog_t::layersId), L"4");
  EXPECT_EQ(buildDlgCell(dialog, 0, 2), L"");
  EXPECT_EQ(getWindowText(&dialog, qvBuildDialog_t::rollId), L"");
  EXPECT_FALSE(findControl(&dialog, qvBuildDialog_t::buildToFileId)->isEnabled());
  EXPECT_TRUE(rig.requests.empty());
  EXPECT_TRUE(dialog.isReadyToBuild());
}

// Ticking the box stops the search and disables the list but keeps its rows, also over later
// ticks. Unticking makes the dialog unready until a new search has delivered.
TEST(BuildDialog, BuildToFileStopsTheSearchKeepingTheRowsAndUntickingSearchesAgain) {
  buildDlgRig_t rig;
  rig.setup.serviceFlag = true;
  rig.search->found = {standInPrinter(L"One", 0, 50), standInPrinter(L"Two", 0, 50)};
  qvBuildDialog_t dialog(rig.document, rig.setup);
  dialog.initDialog();
  dialog.show();
  auto* toFile = static_cast<QCheckBox*>(findControl(&dialog, qvBuildDialog_t::buildToFileId));
  ASSERT_TRUE(toFile->isVisible());
  dialog.tick();
  // Stops may have been requested before the click, so only the increase is checked.
  const int stopsBefore = rig.search->stopRequests;
  toFile->click();
  EXPECT_TRUE(dialog.isBuildToFile());
  EXPECT_EQ(rig.search->stopRequests, stopsBefore + 1);
  EXPECT_EQ(dialog.printerList()->topLevelItemCount(), 2);
  EXPECT_FALSE(dialog.printerList()->isEnabled());
  dialog.tick();
  EXPECT_EQ(dialog.printerList()->topLevelItemCount(), 2);

  // Swapped before unticking, so that the second search finds a different printer and stale rows
  // can be told from new ones.
  rig.search->found = {standInPrinter(L"Three", 0, 50)};
  toFile->click();
  EXPECT_FALSE(dialog.isReadyToBuild());
  EXPECT_TRUE(dialog.printerList()->isEnabled());
  // Refilling takes two ticks: after this one the second search has started and the old rows are
  // gone, and the next one lists what it found.
  dialog.tick();
  EXPECT_EQ(rig.search->starts, 2);
  EXPECT_EQ(dialog.printerList()->topLevelItemCount(), 0);
  dialog.tick();
  ASSERT_EQ(dialog.printerList()->topLevelItemCount(), 1);
  EXPECT_EQ(buildDlgCell(dialog, 0, 0), L"Three");
  EXPECT_EQ(buildDlgSelected(dialog), 0);
}

// No printer exists and no tick has run, yet OK ends the dialog without a message, because
// building to a file skips the demand for a selected printer.
TEST(BuildDialog, BuildToFileNeedsNoPrinter) {
  buildDlgRig_t rig;
  rig.setup.serviceFlag = true;
  qvBuildDialog_t dialog(rig.document, rig.setup);
  dialog.initDialog();
  static_cast<QCheckBox*>(findControl(&dialog, qvBuildDialog_t::buildToFileId))->click();
  qvtest::recordingPresenter_t presenter;
  dialog.onOK();
  EXPECT_TRUE(presenter.boxes.empty());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(dialog.isBuildToFile());
}

// OK is tried twice: before the first tick, and again once the search has ended with nothing
// found.
TEST(BuildDialog, WithoutAPrinterOkAsksForOneAndTheDialogStays) {
  buildDlgRig_t rig;
  qvBuildDialog_t dialog(rig.document, rig.setup);
  dialog.initDialog();
  dialog.show();
  qvtest::recordingPresenter_t presenter;
  dialog.onOK();
  dialog.tick();
  // Ready means that the search is over, not that there is a printer, so onOK has to check the
  // selection itself.
  EXPECT_TRUE(dialog.isReadyToBuild());
  dialog.onOK();
  ASSERT_EQ(presenter.boxes.size(), 2u);
  for (const auto& box : presenter.boxes) {
    EXPECT_EQ(box.text, L"Please select a 3D printer.");
    EXPECT_EQ(box.type, MB_ICONSTOP);
  }
  EXPECT_TRUE(dialog.isVisible());
}

// The scripted answers are used in order and presenter.boxes keeps growing, so the counts cover
// both OKs: one box for the first, then two more.
TEST(BuildDialog, DecliningTheDraftQuestionKeepsTheDialogAndTheSelection) {
  buildDlgRig_t rig;
  rig.search->found = {standInPrinter(L"One", 0, 50), standInPrinter(L"Two", 0, 50)};
  qvBuildDialog_t dialog(rig.document, rig.setup);
  dialog.initDialog();
  dialog.show();
  dialog.tick();
  // Picks the row that was not proposed; a dialog that proposed again after the refusal would jump
  // back to row 0 and be noticed.
  dialog.printerList()->setCurrentItem(dialog.printerList()->topLevelItem(1));
  static_cast<QCheckBox*>(findControl(&dialog, qvBuildDialog_t::draftId))->setChecked(true);
  qvtest::recordingPresenter_t presenter;
  presenter.script({IDNO});
  dialog.onOK();
  ASSERT_EQ(presenter.boxes.size(), 1u);
  EXPECT_EQ(presenter.boxes[0].text, L"You've chosen to build the model in draft mode. Are you sure?");
  // 36 is MB_YESNO (4) plus MB_ICONQUESTION (32).
  EXPECT_EQ(presenter.boxes[0].type, 36u);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(buildDlgSelected(dialog), 1);
  // The box is still ticked, but isDraft reports only a choice taken by an OK that went through.
  EXPECT_FALSE(dialog.isDraft());

  static_cast<QCheckBox*>(findControl(&dialog, qvBuildDialog_t::noZFoldId))->setChecked(true);
  // The draft question comes again, because the earlier refusal left nothing behind, and the
  // Z-fold question follows it.
  presenter.script({IDYES, IDYES});
  dialog.onOK();
  ASSERT_EQ(presenter.boxes.size(), 3u);
  EXPECT_EQ(presenter.boxes[2].text, L"You've chosen to build the model without Z-folds. Are you sure?");
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.chosenMachine().machineName, L"Two");
  EXPECT_TRUE(dialog.isDraft());
  EXPECT_TRUE(dialog.isNoZFold());
  EXPECT_GE(rig.search->stopRequests, 1);
}

// A question answered anything but Yes (No, or closed, which answers Cancel) takes nothing:
// the options built are the boxes as they stand at the OK that ends the dialog.
TEST(BuildDialog, TheOptionsAreTheBoxesAtTheOkThatEndsTheDialogNotThoseOfADeclinedOne) {
  struct caseRow {
    const char* name;
    bool draftTicked, noZFoldTicked;
    std::initializer_list<int> firstAnswers;
    int untick;  // the box cleared after the declined OK
    std::initializer_list<int> lastAnswers;
    bool draft, noZFold;
  };
  // The draft question comes first, and a refusal ends that OK, so with both boxes ticked a single
  // IDNO means one message. In the fourth case the first OK shows two boxes (Yes, No); after the
  // Z-fold box is cleared, the second asks about draft alone, making three in all and ending with
  // draft on and Z-folds kept.
  const caseRow cases[] = {
      {"draft declined, then cleared", true, false, {IDNO}, qvBuildDialog_t::draftId, {}, false, false},
      {"draft question closed, then cleared", true, false, {IDCANCEL}, qvBuildDialog_t::draftId, {}, false, false},
      {"no Z-fold declined, then cleared", false, true, {IDNO}, qvBuildDialog_t::noZFoldId, {}, false, false},
      {"draft confirmed, no Z-fold declined and cleared", true, true, {IDYES, IDNO}, qvBuildDialog_t::noZFoldId,
       {IDYES}, true, false},
      {"draft declined and cleared, no Z-fold confirmed", true, true, {IDNO}, qvBuildDialog_t::draftId, {IDYES},
       false, true},
  };
  for (const caseRow& c : cases) {
    SCOPED_TRACE(c.name);
    buildDlgRig_t rig;
    rig.search->found = {standInPrinter(L"One", 0, 50)};
    qvBuildDialog_t dialog(rig.document, rig.setup);
    dialog.initDialog();
    dialog.show();
    dialog.tick();
    const auto box = [&](int id) { return static_cast<QCheckBox*>(findControl(&dialog, id)); };
    box(qvBuildDialog_t::draftId)->setChecked(c.draftTicked);
    box(qvBuildDialog_t::noZFoldId)->setChecked(c.noZFoldTicked);
    qvtest::recordingPresenter_t presenter;
    presenter.script(c.firstAnswers);
    dialog.onOK();
    // The length of the answer list doubles as the number of questions expected.
    ASSERT_EQ(presenter.boxes.size(), c.firstAnswers.size());
    ASSERT_TRUE(dialog.isVisible());
    box(c.untick)->setChecked(false);
    presenter.script(c.lastAnswers);
    dialog.onOK();
    EXPECT_EQ(presenter.boxes.size(), c.firstAnswers.size() + c.lastAnswers.size());
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.isDraft(), c.draft);
    EXPECT_EQ(dialog.isNoZFold(), c.noZFold);
  }
}

// Two estimates never overlap here: a changed option cancels the running one, and its successor
// waits for a tick that finds the old thread ended.
TEST(BuildDialog, ARunningEstimateIsCancelledAndTheNewOneStartsOnTheNextTick) {
  buildDlgRig_t rig;
  rig.search->found = {standInPrinter(L"One", 0, 50), standInPrinter(L"Two", 0, 50)};
  qvBuildDialog_t dialog(rig.document, rig.setup);
  dialog.initDialog();
  dialog.tick();
  ASSERT_EQ(rig.started.size(), 1u);
  heldEstimate_t* first = rig.started[0];
  auto* draftBox = static_cast<QCheckBox*>(findControl(&dialog, qvBuildDialog_t::draftId));
  draftBox->click();
  EXPECT_TRUE(first->isCancelled());
  EXPECT_EQ(rig.started.size(), 1u);
  // Cancelling only asks the thread to stop. The tick below can start the next estimate only after
  // the thread has really ended.
  ASSERT_TRUE(qvtest::processShellEventsUntil([&] { return !first->isThreadRunning(); }));
  dialog.tick();
  ASSERT_EQ(rig.started.size(), 2u);
  const slicingTolerances_t& tolerances = rig.requests[1].slicingConfig().tolerances.value;
  // Draft shows in the request as a full primer every 2 layers; the strip primer stays at 1 and
  // the Z-fold maximum is still the document's.
  EXPECT_EQ(tolerances.fullPrimerEvery, 2);
  EXPECT_EQ(tolerances.stripPrimerEvery, 1);
  EXPECT_EQ(rig.requests[1].slicingConfig().zFoldMax.value, rig.document.models.slicingConfig().zFoldMax.value);
  EXPECT_EQ(rig.requests[1].machine.machineName, L"One");
  // Choosing the other printer times it, without Z-folds once asked.
  static_cast<QCheckBox*>(findControl(&dialog, qvBuildDialog_t::noZFoldId))->setChecked(true);
  rig.started[1]->release.set();
  ASSERT_TRUE(qvtest::processShellEventsUntil([&] { return !rig.started[1]->isThreadRunning(); }));
  // No estimate is running now, so the new selection starts one at once, without a tick.
  dialog.printerList()->setCurrentItem(dialog.printerList()->topLevelItem(1));
  ASSERT_EQ(rig.started.size(), 3u);
  EXPECT_EQ(rig.requests[2].machine.machineName, L"Two");
  // Building without Z-folds is expressed as a maximum Z-fold area of 0.
  EXPECT_EQ(rig.requests[2].slicingConfig().zFoldMax.value, 0.0);
}

// The estimate times the job Build Model builds: the application's configuration with the
// dialog's choices, not the configuration the document's job file brought, and the models
// with the application's strip margin.
TEST(BuildDialog, TheEstimateTimesTheConfigurationBuildModelBuildsWith) {
  buildDlgRig_t rig;
  qvSlicingConfig_t application;
  // These values are unlike the document's, so the request reveals which configuration it was
  // built from: a thickness of 0.2 is the application's, 0.1 the document's.
  application.materials.value[0].thickness = 0.2;
  application.zFoldRatio.value = 0.08;
  application.stripMargin = 12.0;
  rig.setup.estimate.buildEnvironment = [application] {
    buildEnvironment_t environment;
    environment.currentConfig = application;
    return environment;
  };
  rig.document.models.slicingConfig().materials.value[0].thickness = 0.1;
  // Even a document marked as having its own configuration must not win over the application's.
  rig.document.models.setHasOwnSlicingConfig(true);
  rig.search->found = {standInPrinter(L"One", 0, 50)};
  qvBuildDialog_t dialog(rig.document, rig.setup);
  dialog.initDialog();
  // Ticked before the first tick, so the first request already carries draft and exactly one is
  // made.
  static_cast<QCheckBox*>(findControl(&dialog, qvBuildDialog_t::draftId))->setChecked(true);
  dialog.tick();
  ASSERT_EQ(rig.requests.size(), 1u);
  const buildRequest_t& request = rig.requests[0];
  EXPECT_TRUE(request.hasOwnSlicingConfig());
  EXPECT_EQ(request.slicingConfig().materials.value[0].thickness, 0.2);
  EXPECT_EQ(request.slicingConfig().zFoldRatio.value, 0.08);
  EXPECT_EQ(request.slicingConfig().tolerances.value.fullPrimerEvery, 2);
  EXPECT_EQ(request.margin(), 12.0);
  EXPECT_EQ(request.machine.machineName, L"One");
  // The document keeps its own.
  EXPECT_EQ(rig.document.models.slicingConfig().materials.value[0].thickness, 0.1);
}

// Before the first tick no printer is selected and the details callback still runs, with a machine
// number of 0. After the tick it receives the selected printer.
TEST(BuildDialog, DetailsAndNetworkOptions) {
  buildDlgRig_t rig;
  rig.search->found = {standInPrinter(L"One", 0, 50)};
  qvBuildDialog_t dialog(rig.document, rig.setup);
  dialog.initDialog();
  dialog.onDetails();
  dialog.tick();
  dialog.onDetails();
  ASSERT_EQ(rig.detailsFor.size(), 2u);
  EXPECT_EQ(rig.detailsFor[0].machineNumber, 0);
  EXPECT_EQ(rig.detailsFor[1].machineName, L"One");
  // Besides calling the callback, this leads to a new search, which has started by the end of the
  // next tick.
  dialog.onNetworkOptions();
  EXPECT_EQ(rig.networkOptions, 1);
  dialog.tick();
  EXPECT_EQ(rig.search->starts, 2);
}

// The connection is taken up by the listening socket, but no reply is ever sent, so a search that
// waited for an answer would hold up the closing.
TEST(BuildDialog, ClosingAgainstAHostThatNeverAnswersDoesNotHang) {
  // A listener that accepts and never greets.
  const int32_t port = qvtest::unusedTestPort();
  const int listener = qvtest::listeningSocket("127.0.0.1", port, 8);
  ASSERT_GE(listener, 0);
  const auto listPath = qvtest::makeScratchDir("servers") / "servers.txt";
  std::ofstream(listPath) << "";
  buildDlgRig_t rig;
  rig.setup.estimate.makeFinder = [&] {
    return std::make_unique<liveMachineFinder_t>(qvplatform::wideFromUtf8(listPath.string()), port);
  };
  {
    // The inner scope destroys the dialog while the listener is still open, so closing the socket
    // cannot be what ends the search.
    qvBuildDialog_t dialog(rig.document, rig.setup);
    dialog.initDialog();
    dialog.show();
    dialog.tick();
    // Makes sure that a search is under way; otherwise closing quickly would prove nothing.
    ASSERT_TRUE(qvtest::processShellEventsUntil(
        [&] { return getWindowText(&dialog, qvBuildDialog_t::searchStatusId).starts_with(L"Searching"); }));
    const auto closing = std::chrono::steady_clock::now();
    dialog.reject();
    // The search has to be finished when reject returns, not merely asked to stop, and that within
    // half a second.
    EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::milliseconds(500));
    EXPECT_TRUE(dialog.machineSearch().isFinished());
  }
  ::close(listener);
}

// One busy and one free printer, so the picture shows both kinds of row. An empty result from
// saveScreenshot counts as a failure.
TEST(BuildDialog, PictureWithTwoPrinters) {
  buildDlgRig_t rig;
  rig.search->found = {standInPrinter(L"QV900 #1", 600, 50), standInPrinter(L"QV900 #2", 0, 80)};
  qvBuildDialog_t dialog(rig.document, rig.setup);
  dialog.initDialog();
  dialog.show();
  dialog.tick();
  EXPECT_FALSE(qvtest::saveScreenshot(&dialog, "build-model").empty());
}

}  // namespace
