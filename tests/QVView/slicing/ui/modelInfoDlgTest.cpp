/*
 * Checks the texts of the Model Information dialog and the way it finds a printer and times a
 * build for it. Tests that open a dialog start from a modelInfoRig_t, whose setup supplies a
 * scripted printer search and an estimator factory that notes each request before it makes a real
 * qvBuildTimeEstimator_t. The dialog looks at the search on a timer and asks for an estimate once
 * a printer turns up, so the tests run Qt events until the expected state is reached. The rig is
 * declared before the dialog and so outlives it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "buildModels.h"
#include "estimateStandIns.h"
#include "guiFakes.h"
#include "messageBox.h"
#include "modelInfoDlg.h"
#include "screenshots.h"
#include "testEnvironment.h"
#include "textEncoding.h"
#include "windowHelpers.h"
#include "zSlicerStages.h"

namespace {

using qvtest::standInDocument_t;
using qvtest::standInSearchState_t;

// No event loop runs in these tests, so timers fire only while this function processes events. The
// condition is tried before the deadline, and after 20 s the false result lets the caller's
// assertion fail instead of hanging.
bool modelInfoEventsUntil(const std::function<bool()>& condition) {
  QDeadlineTimer deadline(20000);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// The factory for the estimator captures this, so a rig must stay where it was made for as long as
// a dialog may call it.
struct modelInfoRig_t {
  modelInfoRig_t() {
    setup.resources = &qvtest::estimateResources();
    // The member initialisers have run before this body, so search already exists. The finder
    // shares the state, which lets the test read the counters after the dialog has dropped its
    // finder.
    setup.makeFinder = [state = search] { return std::make_unique<qvtest::standInFinder_t>(state); };
    setup.buildEnvironment = [] {
      buildEnvironment_t environment;
      environment.makeSlicer = makeZSlicer;
      environment.makeStages = makePathBuilderStages;
      return environment;
    };
    const std::wstring machines = qvplatform::wideFromUtf8(qvtest::makeScratchDir("machines").string());
    setup.makeEstimator = [this, machines](qvplatform::messageTarget_t* window, const buildRequest_t& request,
                                           buildEnvironment_t environment) {
      // Noted before the estimator exists, so the size of requests counts the estimates asked for.
      requests.push_back(request);
      return std::make_unique<qvBuildTimeEstimator_t>(window, request, std::move(environment), machines);
    };
  }
  std::shared_ptr<standInSearchState_t> search = std::make_shared<standInSearchState_t>();
  estimateSetup_t setup;
  std::vector<buildRequest_t> requests;
  standInDocument_t document;
};

std::wstring modelInfoText(const QWidget* dialog, int id) { return getWindowText(dialog, id); }

TEST(EstimateText, ReadsAsTheDialogsShowIt) {
  struct row_t {
    int seconds;
    bool running;
    int progress;
    int dots;
    const wchar_t* shown;
  };
  // Zero seconds means no time is known yet, so only the word and its dots appear, padded to three
  // places. Times are cut to whole minutes: 3725 s is 1:02, and 90000 s is 25:00, as hours do not
  // wrap at a day. While running, the percentage is one more than the progress but at most 99, so
  // 38 shows 39% and both 98 and 100 show 99%.
  const row_t rows[] = {
      {0, false, 0, 1, L"(Calculating.  )"},
      {0, false, 0, 2, L"(Calculating.. )"},
      {0, false, 0, 3, L"(Calculating...)"},
      {0, true, 0, 3, L"(Calculating...)"},
      {59, false, 100, 3, L"0:00 hh:mm "},
      {3725, false, 100, 1, L"1:02 hh:mm "},
      {3900, true, 38, 2, L"1:05 hh:mm (Calculating, 39%.. )"},
      {3900, true, 98, 1, L"1:05 hh:mm (Calculating, 99%.  )"},
      {3900, true, 100, 1, L"1:05 hh:mm (Calculating, 99%.  )"},
      {90000, false, 100, 3, L"25:00 hh:mm "},
  };
  for (const row_t& row : rows)
    EXPECT_EQ(formatEstimateText(row.seconds, row.running, row.progress, row.dots, L"Calculating"), row.shown)
        << row.seconds << " " << row.progress;
}

TEST(ModelInformation, WithoutModelsShowsNothingAndSearchesNothing) {
  modelInfoRig_t rig;
  qvtest::recordingPresenter_t presenter;
  modelInfoDlg_t dialog(rig.document, rig.setup);
  EXPECT_EQ(dialog.doModal(), IDCANCEL);
  EXPECT_TRUE(presenter.boxes.empty());
  EXPECT_FALSE(dialog.isVisible());
  // The refusal comes before the search, so no printer is looked for in vain.
  EXPECT_EQ(rig.search->starts, 0);
}

TEST(ModelInformation, CollidingModelsWinOverModelsOutsideTheTable) {
  modelInfoRig_t rig;
  rig.document.addModel(qvtest::boxTriangles({0, 0, 0}, {10, 10, 10}));
  // The model is now outside the table as well as colliding. The first dialog must name only the
  // collision; once that is cleared, the second names the table.
  rig.document.models.getModels().front()->setInvalid(true);
  rig.document.colliding = true;
  qvtest::recordingPresenter_t presenter;
  {
    modelInfoDlg_t dialog(rig.document, rig.setup);
    EXPECT_EQ(dialog.doModal(), IDCANCEL);
  }
  rig.document.colliding = false;
  {
    modelInfoDlg_t dialog(rig.document, rig.setup);
    EXPECT_EQ(dialog.doModal(), IDCANCEL);
  }
  ASSERT_EQ(presenter.boxes.size(), 2u);
  EXPECT_EQ(presenter.boxes[0].text, L"Some of the models are colliding and therefore cannot be built.");
  EXPECT_EQ(presenter.boxes[0].type, MB_ICONSTOP);
  EXPECT_EQ(presenter.boxes[1].text, L"Some of the models are out of the table and therefore cannot be built");
  EXPECT_EQ(presenter.boxes[1].type, MB_ICONSTOP);
  EXPECT_EQ(rig.search->starts, 0);
}

TEST(ModelInformation, DimensionsInMillimetresAndInches) {
  // 10.25 lies exactly between two tenths and comes out as 10.2.
  EXPECT_EQ(formatModelDimensions({20, 10.25, 5}, false, L"mm"), L"20.0 x 10.2 x 5.0 mm");
  EXPECT_EQ(formatModelDimensions({25.4, 50.8, 12.7}, true, L"mm"), L"1.00\" x 2.00\" x 0.50\"");
  EXPECT_EQ(formatModelDimensions({}, false, L"mm"), L"0.0 x 0.0 x 0.0 mm");

  modelInfoRig_t rig;
  // The box does not start at the origin, so the text must come from its size: 30.4 - 5 = 25.4 mm
  // is 1.00 inch.
  rig.document.addModel(qvtest::boxTriangles({5, 5, 0}, {30.4, 55.8, 12.7}));
  rig.document.layers = 128;
  // A value of 1 selects inches.
  rig.setup.tableUnits = 1;
  modelInfoDlg_t dialog(rig.document, rig.setup);
  EXPECT_EQ(dialog.texts().dimensions, L"1.00\" x 2.00\" x 0.50\"");
  EXPECT_EQ(modelInfoText(&dialog, modelInfoDlg_t::layersId), L"128");
}

TEST(ModelInformation, ConsumablesWithAndWithoutAKitCost) {
  // A kit cost of zero or less leaves the price out. Otherwise it is the percentage of the kit:
  // 12% of 250 is 30.00.
  EXPECT_EQ(formatConsumables(12, 0.0, L"$"), L"12%");
  EXPECT_EQ(formatConsumables(12, -5.0, L"$"), L"12%");
  EXPECT_EQ(formatConsumables(12, 250.0, L"EUR"), L"12% (30.00EUR)");

  modelInfoRig_t rig;
  rig.document.addModel(qvtest::boxTriangles({0, 0, 0}, {10, 10, 10}));
  rig.document.material = 40;
  rig.setup.kitCost = 80.0;
  rig.setup.currency = L"$";
  modelInfoDlg_t dialog(rig.document, rig.setup);
  EXPECT_EQ(modelInfoText(&dialog, modelInfoDlg_t::consumablesId), L"40% (32.00$)");
}

TEST(ModelInformation, ClosedBeforeAnyPrinterIsFoundStartsNoEstimateAndStopsTheSearch) {
  modelInfoRig_t rig;
  rig.document.addModel(qvtest::boxTriangles({0, 0, 0}, {10, 10, 10}));
  // The search stays open and empty, so the dialog keeps waiting for a printer.
  rig.search->finishOnStart = false;
  modelInfoDlg_t dialog(rig.document, rig.setup);
  ASSERT_TRUE(dialog.openModeless());
  dialog.show();
  // Several ticks of the search timer find nothing.
  int ticks = 0;
  QTimer counter;
  QObject::connect(&counter, &QTimer::timeout, [&] { ++ticks; });
  // The counter runs at the interval of the dialog's search timer, so three ticks give the dialog
  // time to look at the search repeatedly.
  counter.start(modelInfoDlg_t::searchTimerMs);
  ASSERT_TRUE(modelInfoEventsUntil([&] { return ticks >= 3; }));
  dialog.reject();
  EXPECT_TRUE(dialog.isDestroyed());
  EXPECT_EQ(dialog.currentEstimator(), nullptr);
  EXPECT_TRUE(rig.requests.empty());
  EXPECT_GE(rig.search->stopRequests, 1);
  // Closing may ask the search to stop more than once, but stop itself must be called exactly
  // once.
  EXPECT_EQ(rig.search->stops, 1);
}

TEST(ModelInformation, TheFirstPrinterFoundIsTimedOnceAndTheEstimateCompletes) {
  modelInfoRig_t rig;
  // Two layers: the estimate is the quick one, 120 s.
  rig.document.addModel(qvtest::boxTriangles({0, 0, 0}, {10, 10, 0.2}));
  rig.document.layers = 2;
  rig.document.material = 3;
  rig.search->finishOnStart = false;
  modelInfoDlg_t dialog(rig.document, rig.setup);
  ASSERT_TRUE(dialog.openModeless());
  dialog.show();
  EXPECT_EQ(dialog.estimateText(), L"Calculating...");
  {
    // The finder's methods take the same mutex. Only the results are set and finished stays false,
    // so the dialog has to pick a printer from a search that is still running.
    std::lock_guard guard(rig.search->mutex);
    rig.search->results = {qvtest::standInPrinter(L"First", 0, 50), qvtest::standInPrinter(L"Second", 0, 50)};
  }
  ASSERT_TRUE(modelInfoEventsUntil([&] { return dialog.estimateSeconds() > 0; }));
  // The seconds can arrive while the estimate is still running; the text without brackets shows
  // that it has ended. 120 s is two minutes.
  ASSERT_TRUE(modelInfoEventsUntil([&] { return dialog.estimateText() == L"0:02 hh:mm "; }));
  EXPECT_EQ(modelInfoText(&dialog, modelInfoDlg_t::estimateId), L"0:02 hh:mm ");
  EXPECT_EQ(dialog.progressShown(), 100);
  ASSERT_EQ(rig.requests.size(), 1u);
  EXPECT_EQ(rig.requests[0].machine.machineName, L"First");
  EXPECT_EQ(rig.requests[0].getModels().size(), 1u);
  EXPECT_GE(rig.search->stopRequests, 1);
  // The search ending later starts no second estimate.
  rig.search->finishWith({});
  // Two more ticks let the dialog notice the ended search, so a second request would have shown up
  // by then.
  int ticks = 0;
  QTimer counter;
  QObject::connect(&counter, &QTimer::timeout, [&] { ++ticks; });
  counter.start(modelInfoDlg_t::searchTimerMs);
  ASSERT_TRUE(modelInfoEventsUntil([&] { return ticks >= 2; }));
  EXPECT_EQ(rig.requests.size(), 1u);
  EXPECT_FALSE(qvtest::saveScreenshot(&dialog, "model-information").empty());
  dialog.accept();
}

// Model Information times the job Build Model builds of the document: the application's
// configuration and strip margin, not the configuration the job file brought.
TEST(ModelInformation, TheEstimateTimesTheApplicationsConfiguration) {
  modelInfoRig_t rig;
  qvSlicingConfig_t application;
  // The application's thickness of 0.2 differs from the job's 0.1 set below, so the value in the
  // request tells which configuration was used.
  application.materials.value[0].thickness = 0.2;
  application.stripMargin = 12.0;
  rig.setup.buildEnvironment = [application] {
    buildEnvironment_t environment;
    environment.currentConfig = application;
    environment.makeSlicer = makeZSlicer;
    environment.makeStages = makePathBuilderStages;
    return environment;
  };
  rig.document.addModel(qvtest::boxTriangles({0, 0, 0}, {10, 10, 0.2}));
  rig.document.models.slicingConfig().materials.value[0].thickness = 0.1;
  rig.document.models.setHasOwnSlicingConfig(true);
  // With finishOnStart left at true, the printer is there and the search has ended as soon as it
  // starts.
  rig.search->found = {qvtest::standInPrinter(L"First", 0, 50)};
  modelInfoDlg_t dialog(rig.document, rig.setup);
  ASSERT_TRUE(dialog.openModeless());
  ASSERT_TRUE(modelInfoEventsUntil([&] { return !rig.requests.empty(); }));
  const buildRequest_t& request = rig.requests[0];
  // The request still says that the job brought its own configuration, although the values in it
  // are the application's.
  EXPECT_TRUE(request.hasOwnSlicingConfig());
  EXPECT_EQ(request.slicingConfig().materials.value[0].thickness, 0.2);
  EXPECT_EQ(request.margin(), 12.0);
  dialog.accept();
}

}  // namespace
