// The "Queue" page on a fake printer: rows, times under a fixed clock, colours, the pop-up
// menu and its commands.

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QPushButton>
#include <algorithm>

#include "dateTimeTexts.h"
#include "machineRecords.h"
#include "messageBox.h"
#include "queueStatusDlg.h"
#include "recordingPrinter.h"
#include "screenshots.h"
#include "statusWindowFixture.h"
#include "systemInfo.h"

namespace statustest {
namespace {

// A fixed present moment makes the start and end times in the rows predictable.
constexpr std::time_t kNow = 1800000000;

// Makes a waiting job. Its layer count is 100 plus the id, so a "Layers" cell tells which job it
// belongs to: job 2 shows 102.
fileSendParams_t queued(int id, const std::wstring& model, const std::wstring& owner, int roll,
                        int seconds) {
  fileSendParams_t made = job(model, owner, roll);
  made.jobId = id;
  made.waiting = 1;
  made.durationEstimate = seconds;
  made.layerCount = 100 + id;
  return made;
}

// Runs the page against a fixed clock. Tests store a status and a queue, then call refill() to
// rebuild the rows; updateActiveRow() is the shorter way that follows a new status without a new
// queue.
class queuePageTest : public recordingPrinterTest {
 protected:
  void SetUp() override {
    makeWithPrinter();
    page = std::make_unique<queueStatusDlg_t>(&window->getManager(), nullptr, &resources);
    page->resize(800, 260);
    // The clock belongs to the list, so a test that creates another page has to set it again
    // before the first refill().
    list()->clock = [] { return kNow; };
  }
  void TearDown() override { page.reset(); }

  queueListCtrl_t* list() const { return page->list(); }
  // The row must exist, since topLevelItem() returns null beyond the last one. Tests that are
  // unsure of the number of rows assert it first.
  std::wstring cell(int row, int column) const {
    return list()->topLevelItem(row)->text(column).toStdWString();
  }
  QColor colour(int row, int column) const {
    return list()->topLevelItem(row)->foreground(column).color();
  }

  // The first job builds (layer 10 of 40, half an hour left), the second is paused, the
  // third waits.
  void storeThreeJobs(int machineRoll = 50) {
    statusBytes_t s;
    s.put32(12, statusFlagReadyForModel | statusFlagModelActive).put8(50, modeBuilding);
    s.put16(36, 10).put16(38, 1).put16(40, 40).put16(44, 0).put16(46, 30).put8(49, machineRoll);
    storeStatus(*printer, s);
    // The estimate of 5000 seconds must not show up in the times: for a running job the machine's
    // remaining 30 minutes count. The roll value 0 makes the list fall back on the machine's roll.
    fileSendParams_t running = queued(1, L"bracket", getUserName(), 0, 5000);
    running.waiting = 0;
    running.startTime = static_cast<int32_t>(kNow - 600);
    fileSendParams_t paused = queued(2, L"hinge", L"robin", 30, 7200);
    // A pause time other than 0 is what marks a job as paused.
    paused.pauseTime = static_cast<int32_t>(kNow - 60);
    fileSendParams_t waiting = queued(3, L"gear_tempQVMfile_2", getUserName(), 0, 3600);
    printer->machineRecords().setQueue({running, paused, waiting});
  }
  // Opens the menu on a row the way a right press does, and runs a command of it.
  void command(int row, int commandId) {
    // onCommand() is given no row, so the selection and the menu are set up first.
    list()->setCurrentItem(list()->topLevelItem(row));
    auto menu = list()->makePopupMenu(row);
    ASSERT_NE(menu, nullptr);
    // Emptying the record right before the command means that sent holds nothing but what this
    // command caused.
    printer->drain();
    printer->sent.clear();
    list()->onCommand(commandId);
    printer->drain();
  }

  std::unique_ptr<queueStatusDlg_t> page;
};

TEST_F(queuePageTest, ColumnsHaveTheirHeadingsAndShares) {
  // The page is shown before measuring because the width of the list's viewport is settled by the
  // layout.
  page->show();
  const wchar_t* headings[] = {L"#", L"Model Name", L"Owner", L"Start Date", L"Start/End Time",
                               L"Layers", L"Status", L"Roll Sufficient"};
  // The shares add up to 25. In a viewport 750 pixels wide, "Model Name" with its 5 shares would
  // get 150.
  const int shares[] = {1, 5, 2, 3, 4, 3, 3, 4};
  const int width = list()->viewport()->width();
  // A share narrower than the heading's font allows a section gets that least width.
  const int least = list()->header()->minimumSectionSize();
  for (int column = 0; column < 8; ++column) {
    EXPECT_EQ(list()->headerItem()->text(column).toStdWString(), headings[column]);
    EXPECT_EQ(list()->columnWidth(column), std::max(width * shares[column] / 25, least)) << column;
  }
}

TEST_F(queuePageTest, RowsAreTimedFromNowAndHeldJobsAreSkipped) {
  storeThreeJobs();
  list()->refill();
  ASSERT_EQ(list()->topLevelItemCount(), 3);
  EXPECT_EQ(cell(0, 0), L"1");
  EXPECT_EQ(cell(2, 0), L"3");
  EXPECT_EQ(cell(0, 1), L"bracket");
  // The stored name is gear_tempQVMfile_2; the list cuts it from the "_temp" part on.
  EXPECT_EQ(cell(2, 1), L"gear");
  EXPECT_EQ(cell(1, 2), L"robin");
  // The running job from its own start to now plus its remaining half hour.
  EXPECT_EQ(cell(0, 3), formatDate(kNow - 600));
  EXPECT_EQ(cell(0, 4), formatTime(kNow - 600) + L" - " + formatTime(kNow + 1800));
  EXPECT_EQ(cell(1, 3), L"");
  EXPECT_EQ(cell(1, 4), L"");
  // The first job ends 1800 seconds from now and the waiting one starts there. The paused job
  // between them adds none of its 7200 seconds.
  EXPECT_EQ(cell(2, 4), formatTime(kNow + 1800) + L" - " + formatTime(kNow + 1800 + 3600));
  EXPECT_EQ(cell(0, 5), L"10 / 40");
  EXPECT_EQ(cell(0, 6), L"Building...");
  // A job that is not being built shows its plain layer count, here 100 + 2, while the running one
  // shows the current layer and the total.
  EXPECT_EQ(cell(1, 5), L"102");
  EXPECT_EQ(cell(1, 6), L"Paused");
  EXPECT_EQ(cell(2, 6), L"Pending");
  // Roll: the machine's 50% before the first job; the paused job does not pass its value on.
  EXPECT_EQ(cell(0, 7), L"Partial");
  EXPECT_EQ(cell(1, 7), L"Yes");
  // The job has 0 of its own and gets nothing from the 30 of the paused job ahead of it, so the
  // roll counts as used up.
  EXPECT_EQ(cell(2, 7), L"No");

  // Green stands for building or enough roll, dark red for paused or too little, and amber for
  // partly enough. A pending job keeps the palette's normal text colour, so it follows the user's
  // theme.
  EXPECT_EQ(colour(0, 6), QColor(0, 192, 0));
  EXPECT_EQ(colour(1, 6), QColor(160, 0, 0));
  EXPECT_EQ(colour(2, 6), list()->palette().color(QPalette::Text));
  EXPECT_EQ(colour(0, 7), QColor(176, 128, 0));
  EXPECT_EQ(colour(1, 7), QColor(0, 192, 0));
  EXPECT_EQ(colour(2, 7), QColor(160, 0, 0));

  // The whole name, not the shortened one.
  EXPECT_EQ(list()->topLevelItem(2)->toolTip(1).toStdWString(), L"C:\\models\\gear_tempQVMfile_2.qvm");
  page->show();
  qvtest::saveScreenshot(page.get(), "qvstatus-queue");

  // Fewer jobs: the rows beyond go.
  printer->machineRecords().setQueue({printer->getQueue().front()});
  list()->refill();
  EXPECT_EQ(list()->topLevelItemCount(), 1);
}

TEST_F(queuePageTest, TheRunningRowFollowsTheMachine) {
  storeThreeJobs();
  list()->refill();
  struct rowCase {
    uint32_t flags;
    uint8_t mode;
    const wchar_t* layers;
    const wchar_t* state;
  };
  const uint32_t active = statusFlagReadyForModel | statusFlagModelActive;
  // The warming-up flag outranks the building mode here as well. For a finished model the cell
  // drops the current layer and shows the total alone.
  const rowCase cases[] = {
      {active | statusFlagWarmingUp, modeBuilding, L"10 / 40", L"Warming Up"},
      {active, modeBuilding, L"10 / 40", L"Building..."},
      {active, modePaused, L"10 / 40", L"Paused"},
      {active | statusFlagModelEnded, modeModelEnd, L"40", L"Completed"},
  };
  for (const auto& c : cases) {
    statusBytes_t s;
    s.put32(12, c.flags).put8(50, c.mode).put16(36, 10).put16(38, 1).put16(40, 40);
    storeStatus(*printer, s);
    // The queue is not stored again, so the changes in the row come from the machine's status
    // alone.
    list()->updateActiveRow();
    EXPECT_EQ(cell(0, 5), c.layers) << c.state;
    EXPECT_EQ(cell(0, 6), c.state);
  }
}

// The first job's row in each state of the machine, after the list saw it building; the job
// queued behind it starts at the end the first row shows.
TEST_F(queuePageTest, TheFirstJobKeepsItsOwnStartAndTheNextStartsAtItsEnd) {
  const uint32_t ready = statusFlagReadyForModel;
  const uint32_t active = ready | statusFlagModelActive;
  const std::time_t ownStart = kNow - 600;
  struct headCase {
    const char* name;
    uint32_t flags;
    uint8_t mode;
    int currentLayer;
    int minutesLeft;
    // Goes into byte 24 of the status in milliseconds.
    int elapsedSeconds;
    int slicerSeconds;  // the slicing server's estimate, 0 for none
    // The first job: 1 the running bracket, 2 a job sent a moment ago that the machine has
    // not begun, 3 a waiting hinge, 4 the hinge paused.
    int head;
    std::time_t start;  // 0: no times
    // Also the expected start of the job behind. For the held job it is kNow although that row
    // shows no times, because a paused job takes no time in the plan.
    std::time_t end;
    const wchar_t* state;
    const wchar_t* stateOnNextStatus;  // null: not looked at
  };
  // Where the machine is building, its minutes give the end: 95 minutes are 5700 seconds. A job
  // that has not begun ends after its own estimate, 4000 or 7200 seconds from now. A finished one
  // ends now, so the next can start at once.
  const headCase cases[] = {
      {"building", active, modeBuilding, 10, 30, 3000, 0, 1, ownStart, kNow + 1800, L"Building...", L"Building..."},
      // The printer's minutes are 0: the estimate gives 0 left.
      {"last-minute", active, modeBuilding, 39, 0, 4900, 0, 1, ownStart, kNow, L"Building...", L"Building..."},
      // Half the layers in 90 of the slicer's 100 minutes: 10 minutes left.
      {"last-minute-slicer", active, modeBuilding, 20, 0, 5400, 6000, 1, ownStart, kNow + 600, L"Building...",
       L"Building..."},
      {"warming-up", active | statusFlagWarmingUp, modeBuilding, 1, 95, 30, 0, 1, ownStart, kNow + 5700,
       L"Warming Up", L"Warming Up"},
      {"completed", active | statusFlagModelEnded, modeModelEnd, 40, 0, 5000, 0, 1, ownStart, kNow, L"Completed",
       L"Completed"},
      // The model is off the table; the link server has not yet taken the job off its list.
      {"finished-still-listed", ready, modeReady, 0, 0, 0, 0, 1, ownStart, kNow, L"Completed", L"Completed"},
      {"sent-not-begun", ready | statusFlagFileComplete, modeReady, 0, 0, 0, 0, 2, kNow, kNow + 4000, L"Pending",
       nullptr},
      {"first-job-waits", ready, modeReady, 0, 0, 0, 0, 3, kNow, kNow + 7200, L"Pending", nullptr},
      {"first-job-held", ready, modeReady, 0, 0, 0, 0, 4, 0, kNow, L"Paused", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The list remembers what it saw the first job do, so a fresh page keeps one case from
    // influencing the next.
    page = std::make_unique<queueStatusDlg_t>(&window->getManager(), nullptr, &resources);
    page->resize(800, 260);
    list()->clock = [] { return kNow; };
    fileSendParams_t running = queued(1, L"bracket", getUserName(), 0, 5000);
    running.waiting = 0;
    running.startTime = static_cast<int32_t>(ownStart);
    const fileSendParams_t behind = queued(3, L"gear", getUserName(), 0, 3600);
    // The window saw the bracket building first.
    statusBytes_t building;
    building.put32(12, active).put8(50, modeBuilding).put16(36, 10).put16(38, 1).put16(40, 40);
    building.put16(44, -1).put16(46, 30);
    storeStatus(*printer, building);
    // Removes the slicer's estimate left by the previous case.
    printer->setTimeEstimates(0, 0);
    printer->machineRecords().setQueue({running, behind});
    // This first refill() shows the list the bracket being built. Without it,
    // "finished-still-listed" would have no earlier building state to tell a finished job from one
    // that has not started.
    list()->refill();

    fileSendParams_t head = running;
    if (c.head == 2) {
      // The queue already calls this job started, with waiting at 0 and a start time of now, but
      // the machine has no layer of it yet. The row must say "Pending".
      head = queued(2, L"hinge", getUserName(), 0, 4000);
      head.waiting = 0;
      head.startTime = static_cast<int32_t>(kNow);
    } else if (c.head >= 3) {
      head = queued(2, L"hinge", getUserName(), 0, 7200);
      // The waiting and the held hinge differ in this field alone, so it accounts for the
      // difference between their rows.
      head.pauseTime = c.head == 4 ? static_cast<int32_t>(kNow - 60) : 0;
    }
    statusBytes_t s;
    s.put32(12, c.flags).put8(50, c.mode).put32(24, static_cast<uint32_t>(c.elapsedSeconds) * 1000);
    s.put16(36, c.currentLayer).put16(38, c.currentLayer > 0 ? 1 : 0).put16(40, c.currentLayer > 0 ? 40 : 0);
    // 0 in byte 44 says that the machine still expects a file, which fits the job just sent; the
    // other cases use -1.
    s.put16(44, c.head == 2 ? 0 : -1).put16(46, c.minutesLeft);
    storeStatus(*printer, s);
    printer->setTimeEstimates(c.slicerSeconds, c.slicerSeconds > 0 ? 95 : 0);
    printer->machineRecords().setQueue({head, behind});
    list()->refill();

    ASSERT_EQ(list()->topLevelItemCount(), 2);
    if (c.start != 0) {
      EXPECT_EQ(cell(0, 3), formatDate(c.start));
      EXPECT_EQ(cell(0, 4), formatTime(c.start) + L" - " + formatTime(c.end));
    } else {
      EXPECT_EQ(cell(0, 3), L"");
      EXPECT_EQ(cell(0, 4), L"");
    }
    EXPECT_EQ(cell(0, 6), c.state);
    // Checked for each kind of first job: the next one starts exactly where the first ends and
    // lasts its own 3600 seconds.
    EXPECT_EQ(cell(1, 3), formatDate(c.end));
    EXPECT_EQ(cell(1, 4), formatTime(c.end) + L" - " + formatTime(c.end + 3600));
    page->show();
    qvtest::saveScreenshot(page.get(), std::string("qvstatus-queue-head-") + c.name);
    // The shorter update has to reach the same text as the full refill, or the row would change
    // its words with the next status.
    if (c.stateOnNextStatus != nullptr) {
      list()->updateActiveRow();
      EXPECT_EQ(cell(0, 6), c.stateOnNextStatus);
    }
  }
}

TEST_F(queuePageTest, BuildPartialIsOfferedOnlyForAWaitingJobWithADataError) {
  storeThreeJobs();
  std::vector<fileSendParams_t> jobs = printer->getQueue();
  jobs[2].holdRequest = 1;
  // The running job gets the same mark, to show that the mark alone does not bring up the command;
  // the job must also be waiting.
  jobs[0].holdRequest = 1;
  printer->machineRecords().setQueue(jobs);
  list()->refill();
  EXPECT_EQ(cell(2, 6), L"DATA ERROR");
  // Looks for the command by its id rather than its text. The row must exist, because
  // makePopupMenu() returns null for one beyond the end.
  auto offers = [this](int row) {
    auto menu = list()->makePopupMenu(row);
    for (QAction* action : menu->actions())
      if (action->data().toInt() == queueListCtrl_t::cmdBuildPartial) return true;
    return false;
  };
  EXPECT_TRUE(offers(2));
  EXPECT_FALSE(offers(0));
  EXPECT_FALSE(offers(1));
  EXPECT_EQ(list()->makePopupMenu(3), nullptr);

  auto menu = list()->makePopupMenu(2);
  std::vector<std::wstring> items;
  for (QAction* action : menu->actions()) items.push_back(action->text().toStdWString());
  // The empty strings are the separators, and an ampersand marks the letter that works as the
  // keyboard shortcut.
  const std::vector<std::wstring> expected = {L"Move &In Queue...", L"", L"&Pause Model", L"&Resume Model",
                                              L"", L"Build &Partial Model...", L"", L"&Delete Model",
                                              L"", L"C&ancel Model..."};
  EXPECT_EQ(items, expected);
  EXPECT_EQ(menu->actions().front()->menu()->actions().size(), 3);
  // The tool bar's images stand beside its commands.
  for (QAction* action : menu->actions()) {
    if (!action->isSeparator() && action->menu() == nullptr) {
      EXPECT_FALSE(action->icon().isNull()) << action->text().toStdString();
    }
  }
  EXPECT_TRUE(menu->actions().front()->icon().isNull());
  page->show();
  // popup() returns at once, unlike exec(), so both menus are still open when the picture is
  // taken.
  menu->popup(page->mapToGlobal(QPoint(60, 60)));
  menu->actions().front()->menu()->popup(page->mapToGlobal(QPoint(200, 60)));
  qvtest::saveScreenshot(menu.get(), "qvstatus-queue-menu");
}

TEST_F(queuePageTest, PressesSelectTheRowAndARightPressOpensItsMenu) {
  storeThreeJobs();
  list()->refill();
  page->show();
  const QPoint second = list()->visualItemRect(list()->topLevelItem(1)).center();
  QTest::mousePress(list()->viewport(), Qt::LeftButton, {}, second);
  EXPECT_EQ(getSelectedListItem(list()), 1);

  bool menuShown = false;
  // The right press returns after its menu has closed, so the closing is queued beforehand and
  // runs while the menu is open. Without it the test would hang.
  QTimer::singleShot(50, [&] {
    if (QWidget* popup = QApplication::activePopupWidget()) {
      menuShown = true;
      popup->close();
    }
  });
  const QPoint third = list()->visualItemRect(list()->topLevelItem(2)).center();
  QTest::mousePress(list()->viewport(), Qt::RightButton, {}, third);
  EXPECT_TRUE(menuShown);
  EXPECT_EQ(getSelectedListItem(list()), 2);
  // Closing the menu without a choice must not run a command, which would have put up a box.
  EXPECT_TRUE(presenter.boxes.empty());
}

TEST_F(queuePageTest, CommandsOnAJobInTheWrongStateAreRefusedWithABox) {
  storeThreeJobs();
  std::vector<fileSendParams_t> jobs = printer->getQueue();
  printer->machineRecords().setQueue(jobs);
  list()->refill();
  struct refusal {
    int row;
    int command;
    const wchar_t* text;
  };
  // Moves are given as cmdMoveFirst plus a position counted from 0. The third job cannot go to 0,
  // where the model being built stands, nor to 2, where it already is; the first job cannot move
  // at all.
  const refusal cases[] = {
      {0, queueListCtrl_t::cmdPauseModel,
       L"Cannot mark this model as paused because it is being built. Use the pause printer option instead."},
      {1, queueListCtrl_t::cmdPauseModel, L"This model is already paused."},
      {2, queueListCtrl_t::cmdResumeModel, L"This model is not paused."},
      {2, queueListCtrl_t::cmdCancelModel,
       L"Cannot cancel - the machine is not building this model. Use the delete model option instead."},
      {0, queueListCtrl_t::cmdMoveFirst + 2, L"Cannot move the model which is being built."},
      {2, queueListCtrl_t::cmdMoveFirst + 0, L"Cannot move the model which is being built."},
      {2, queueListCtrl_t::cmdMoveFirst + 2, L"The model is already in this position in the queue."},
      {0, queueListCtrl_t::cmdDeleteModel,
       L"Cannot delete the model because it is being built. Use the cancel model option instead."},
  };
  for (const auto& c : cases) {
    presenter.boxes.clear();
    command(c.row, c.command);
    ASSERT_EQ(presenter.boxes.size(), 1u) << c.text;
    EXPECT_EQ(presenter.boxes[0].text, c.text);
    EXPECT_EQ(presenter.boxes[0].caption, L"3D Printer Status");
    EXPECT_EQ(presenter.boxes[0].type, MB_ICONINFORMATION);
    // A refusal is settled on this side: the user gets the box and the server hears nothing.
    EXPECT_TRUE(printer->sent.empty()) << c.text;
  }

  statusBytes_t ended;
  // The same command on the same row now gets another answer, because the ended flag is checked in
  // addition to which job is on the machine.
  ended.put32(12, statusFlagReadyForModel | statusFlagModelActive | statusFlagModelEnded).put8(50, modeModelEnd);
  storeStatus(*printer, ended);
  presenter.boxes.clear();
  command(0, queueListCtrl_t::cmdCancelModel);
  ASSERT_EQ(presenter.boxes.size(), 1u);
  EXPECT_EQ(presenter.boxes[0].text, L"Cannot cancel - model building has already ended.");

  presenter.boxes.clear();
  list()->showNotOwnerBox();
  ASSERT_EQ(presenter.boxes.size(), 1u);
  EXPECT_EQ(presenter.boxes[0].text,
            L"The requested operation can be executed only by the owner of the model or from the machine server.");
}

TEST_F(queuePageTest, CommandsSendTheirRequestsWithoutAPassword) {
  storeThreeJobs();
  std::vector<fileSendParams_t> jobs = printer->getQueue();
  // storeThreeJobs() leaves this job paused; clearing the time makes it one that can be paused.
  jobs[1].pauseTime = 0;
  jobs[2].holdRequest = 1;
  printer->machineRecords().setQueue(jobs);
  list()->refill();

  command(1, queueListCtrl_t::cmdPauseModel);
  EXPECT_EQ(countSent(*printer, "PAUSEQUEUE"), 1);
  // The fake printer does not act on the request, so the test stores the paused job itself before
  // asking to resume it.
  jobs[1].pauseTime = 5;
  printer->machineRecords().setQueue(jobs);
  list()->refill();
  command(1, queueListCtrl_t::cmdResumeModel);
  EXPECT_EQ(countSent(*printer, "RESUMEQUEUE"), 1);
  command(2, queueListCtrl_t::cmdBuildPartial);
  EXPECT_EQ(countSent(*printer, "BUILDPARTIALMODEL"), 1);
  // Position 1 is the one valid target for the third job: 0 belongs to the running model and 2 is
  // its own place.
  command(2, queueListCtrl_t::cmdMoveFirst + 1);
  EXPECT_EQ(countSent(*printer, "MOVEFILEINQUEUE"), 1);

  // The presenter answers the question in the user's place. "No" must send nothing, and
  // MB_DEFBUTTON2 makes it the default, so pressing Enter by accident deletes nothing.
  presenter.script({IDNO});
  command(2, queueListCtrl_t::cmdDeleteModel);
  EXPECT_TRUE(printer->sent.empty());
  ASSERT_EQ(presenter.boxes.size(), 1u);
  EXPECT_EQ(presenter.boxes[0].text, L"Do you want to delete this model?");
  EXPECT_EQ(presenter.boxes[0].type, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
  presenter.script({IDYES});
  command(2, queueListCtrl_t::cmdDeleteModel);
  EXPECT_EQ(countSent(*printer, "REMOVEFROMQUEUE"), 1);
  EXPECT_EQ(countSent(*printer, "PASSWORD"), 0);
}

TEST_F(queuePageTest, CancelModelSendsOneRequestByTheButtonPressed) {
  storeThreeJobs();
  list()->refill();
  struct cancelCase {
    int button;
    int requests;
  };
  // Both ways of cancelling send a single request; leaving the dialog sends none.
  const cancelCase cases[] = {{IDOK, 1}, {cancelModelDlg_t::ctlCancelImmediately, 1}, {IDCANCEL, 0}};
  bool pictured = false;
  for (const auto& c : cases) {
    // Takes the place of running the dialog, which would wait for a user. The cast is unchecked,
    // so this function must be used for the cancel dialog alone.
    list()->runDialog = [&](QDialog& dialog) {
      auto& cancel = static_cast<cancelModelDlg_t&>(dialog);
      if (!pictured) {
        cancel.show();
        qvtest::saveScreenshot(&cancel, "qvstatus-cancel-model");
        pictured = true;
      }
      cancel.button(c.button)->click();
    };
    command(0, queueListCtrl_t::cmdCancelModel);
    EXPECT_EQ(countSent(*printer, "CANCELBUILD"), c.requests) << c.button;
    // The total is compared as well, so no other message may go out beside the cancel request.
    EXPECT_EQ(printer->sent.size(), static_cast<size_t>(c.requests));
  }

  // An empty queue: nothing to cancel.
  printer->machineRecords().setQueue({});
  list()->refill();
  int runs = 0;
  // Counts the calls instead of pressing a button, since with no job the dialog must not open at
  // all.
  list()->runDialog = [&runs](QDialog&) { ++runs; };
  list()->cancelModel();
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(list()->makePopupMenu(0), nullptr);
}

}  // namespace
}  // namespace statustest
