/*
 * Drives a status window by hand, on fake printers and counting pages, and checks what the user
 * would get from it: boxes, tray balloons and tip, the window popping up, hiding and coming back.
 * A test builds the window with make(), starts it and usually adds printers. It then sets a
 * printer's state and passes a notification code to onDeviceNotification, or calls onTimer to play
 * one tick. Results are read from the fixture's counters and its recording tray, and from the
 * window itself. make() has to come first, because addPrinter works through the window and the
 * page pointers are filled in while it is built.
 */
#include <QTest>
#include <functional>

#include "guiWait.h"
#include "statusWindowFixture.h"

namespace statustest {
namespace {

// Adds nothing to the base but the suite's name. Google Test builds a new fixture for each test,
// so the tray, the counters and the window start afresh every time.
class StatusNotifications : public statusWindowTest {};

// A box opened by one notification lets the device messages in; those of the same kind
// arriving meanwhile open nothing.
class reenteringPresenter_t : public qvtest::recordingPresenter_t {
 public:
  // The callback runs before this box is recorded, so a box opened from inside it would stand
  // ahead of the outer one in the list.
  int present(const std::wstring& caption, const std::wstring& text, unsigned type) override {
    if (whileOpen) whileOpen();
    return recordingPresenter_t::present(caption, text, type);
  }
  // Left empty, it makes the presenter a plain recorder; present() checks for that before calling.
  std::function<void()> whileOpen;
};

// The window is never handed the nested presenter: the test relies on its construction, after
// make(), to put it in use in place of the fixture's.
TEST_F(StatusNotifications, ANestedRefusalOpensNoBox) {
  statusDlg_t& status = make();
  reenteringPresenter_t nested;
  status.start();
  fakePrinter_t* printer = addPrinter(L"localhost", 4242, L"QV900 A", true);
  // Plays the messages that a modal box lets through: the same refusal again, a wrong password and
  // a pen check, each of which would normally open something of its own.
  nested.whileOpen = [&] {
    status.onDeviceNotification(notifyNoPermission, printer);
    status.onDeviceNotification(notifyWrongPassword, printer);
    status.onDeviceNotification(notifyCheckPenEntered, printer);
  };
  status.onDeviceNotification(notifyNoPermission, printer);
  // A single entry means the nested refusal opened nothing. It has to be an ASSERT, since the next
  // lines index the list.
  ASSERT_EQ(nested.boxes.size(), 1u);
  EXPECT_EQ(nested.boxes[0].text,
            L"Your don't have permission. You can cancel the model from the machine menu.");
  EXPECT_EQ(nested.boxes[0].type, static_cast<unsigned>(MB_ICONINFORMATION));
  EXPECT_EQ(queue->notOwnerBoxes, 0);
  EXPECT_EQ(info->checkPenRuns, 0);
  // Outside any box the same codes act again.
  nested.whileOpen = nullptr;
  // Both counters were 0 a moment ago, so reaching 1 here shows that the block ends with the box
  // and does not stay on for later messages.
  status.onDeviceNotification(notifyWrongPassword, printer);
  status.onDeviceNotification(notifyCheckPenEntered, printer);
  EXPECT_EQ(queue->notOwnerBoxes, 1);
  EXPECT_EQ(info->checkPenRuns, 1);
}

// The second printer is added without being selected. Its lost connection must not reach the info
// page, and its refusal must not open a box.
TEST_F(StatusNotifications, OtherDevicesCountOnlyForTheirConnectionAndThePen) {
  statusDlg_t& status = make();
  status.start();
  addPrinter(L"localhost", 4242, L"QV900 A", true);
  fakePrinter_t* other = addPrinter(L"localhost", 17, L"QV900 B", false);
  status.onDeviceNotification(notifyConnectionLost, other);
  status.onDeviceNotification(notifyNoPermission, other);
  EXPECT_EQ(info->notConnectedShown, 0);
  EXPECT_TRUE(presenter.boxes.empty());
  status.onDeviceNotification(notifyReopened, other);
  // The printer that reopened is still listed beside the selected one, numbers 17 and 4242, which
  // makes two.
  EXPECT_EQ(status.getListedMachines().size(), 2u);
}

// The count starts with the tick inside start() and goes on through startHidden(): one tick there
// and four in the loop make five, so the next call is the sixth.
TEST_F(StatusNotifications, SixSilentTicksShowTheSilentPrinterOnce) {
  statusDlg_t& status = make();
  status.start();  // the first tick runs at once
  status.startHidden();
  for (int tick = 2; tick <= 5; ++tick) status.onTimer();
  EXPECT_EQ(info->silentShown, 0);
  status.onTimer();
  EXPECT_EQ(info->silentShown, 1);
  // Ten more silent ticks would reach six again if the count began anew after the display, so this
  // holds it to a single showing for one silence.
  for (int tick = 0; tick < 10; ++tick) status.onTimer();
  EXPECT_EQ(info->silentShown, 1);
}

// The job belongs to the user, which keeps the printer connected while the window is hidden.
TEST_F(StatusNotifications, AStatusStartsTheSilentCountAgainAndSwapsTheLight) {
  statusDlg_t& status = make();
  status.start();
  fakePrinter_t* printer = addPrinter(L"localhost", 4242, L"QV900 A", true);
  printer->setJobQueue({job(L"gear", getUserName())});
  status.startHidden();
  const QImage first = status.communicationLed()->bitmap().toImage();
  // Four ticks before the status and five after it make nine. If the status did not restart the
  // count, the silent display would already have come up within the second loop.
  for (int tick = 0; tick < 4; ++tick) status.onTimer();
  status.onDeviceNotification(notifyStatusReceived, printer);
  EXPECT_NE(status.communicationLed()->bitmap().toImage(), first);
  for (int tick = 0; tick < 5; ++tick) status.onTimer();
  EXPECT_EQ(info->silentShown, 0);
  status.onTimer();
  EXPECT_EQ(info->silentShown, 1);
  status.onDeviceNotification(notifyStatusReceived, printer);
  // The first status changed the picture and the second brings the starting one back, so the light
  // alternates between two pictures.
  EXPECT_EQ(status.communicationLed()->bitmap().toImage(), first);
}

TEST_F(StatusNotifications, ANewErrorPopsTheWindowUpOnceOnPrinterInfo) {
  statusDlg_t& status = make();
  status.start();
  fakePrinter_t* printer = addPrinter(L"localhost", 4242, L"QV900 A", true);
  // A job of the user keeps the printer connected while the window is hidden.
  printer->setJobQueue({job(L"gear", getUserName())});
  status.startHidden();
  // The manager holds one entry besides the printers added here, so two means that hiding the
  // window did not drop this printer.
  ASSERT_EQ(status.getManager().size(), 2u);
  // A status without an error comes first, to show that the arrival of a status alone does not
  // open the window.
  status.onDeviceNotification(notifyStatusReceived, printer);
  EXPECT_FALSE(status.isShownMode());
  printer->setErrorByte(7);
  status.onDeviceNotification(notifyStatusReceived, printer);
  EXPECT_TRUE(status.isShownMode());
  EXPECT_EQ(status.tabControl()->currentIndex(), 1);
  EXPECT_TRUE(status.isVisible());

  // The error byte is still 7. Hidden again, the window must stay hidden, because only a change to
  // a new error counts.
  status.startHidden();
  status.onDeviceNotification(notifyStatusReceived, printer);
  EXPECT_FALSE(status.isShownMode());
  EXPECT_FALSE(status.isVisible());
}

TEST_F(StatusNotifications, AKitRequestPopsTheWindowUpOnce) {
  statusDlg_t& status = make();
  status.start();
  fakePrinter_t* printer = addPrinter(L"localhost", 4242, L"QV900 A", true);
  printer->setJobQueue({job(L"gear", getUserName())});
  status.startHidden();
  status.onDeviceNotification(notifyStatusReceived, printer);
  // The error byte stays 0 here, so the window can only pop up because of the pause code.
  printer->setStatus(0, 12);
  // Checks that the hand-built record reads back as code 12. The code is read from a status that
  // says a model is active and paused, together with a usage record whose bytes 0x08 and 0x04 give
  // 0x0408, which is 1032.
  ASSERT_EQ(printer->getModeTwoCode(), 12);
  status.onDeviceNotification(notifyStatusReceived, printer);
  EXPECT_TRUE(status.isShownMode());
  EXPECT_EQ(status.tabControl()->currentIndex(), 1);
  // The same pause reported again after the user has hidden the window must not bring it back.
  status.startHidden();
  status.onDeviceNotification(notifyStatusReceived, printer);
  EXPECT_FALSE(status.isShownMode());
  // Another reason for the pause is no kit request.
  printer->setStatus(0, 3);
  status.onDeviceNotification(notifyStatusReceived, printer);
  EXPECT_FALSE(status.isShownMode());
}

struct startedCase_t {
  const char* what;
  // Model names in queue order. Every job is made for the current user, so ownership plays no part
  // in the outcome.
  std::vector<std::wstring> queued;
  bool balloon;
};

// The model name among the start arguments makes the window start hidden and wait for that model.
// The first queue report settles the matter, whatever it holds.
TEST_F(StatusNotifications, ModelStartedOnlyForAQueueHoldingExactlyThatModel) {
  const startedCase_t cases[] = {
      {"that model alone", {L"gear"}, true},
      {"that model and another", {L"gear", L"bolt"}, false},
      {"another model", {L"bolt"}, false},
      {"an empty queue", {}, false},
  };
  for (const startedCase_t& c : cases) {
    SCOPED_TRACE(c.what);
    // The tray belongs to the fixture and outlives each window, so balloons from the case before
    // would spoil the counts.
    tray.balloons.clear();
    statusDlg_t& status = make({L"localhost", 4242, false, L"gear"});
    status.start();
    EXPECT_FALSE(status.isShownMode());
    EXPECT_EQ(status.getModelName(), L"gear");
    fakePrinter_t* printer = addPrinter(L"localhost", 4242, L"QV900 A", true);
    std::vector<fileSendParams_t> jobs;
    for (const std::wstring& model : c.queued) jobs.push_back(job(model, getUserName()));
    printer->setJobQueue(jobs);
    status.onDeviceNotification(notifyQueueInfo, printer);
    if (c.balloon) {
      ASSERT_EQ(tray.balloons.size(), 1u);
      EXPECT_EQ(tray.balloons[0].title, QStringLiteral("Model Started"));
      EXPECT_EQ(tray.balloons[0].text, QStringLiteral("\"QV900 A\" - Model gear has started."));
      // The balloon's life in ticks, counted down by onTimer.
      EXPECT_EQ(status.getBalloonTicks(), 10);
    } else {
      EXPECT_TRUE(tray.balloons.empty());
    }
    // The model name is dropped either way: a later queue gives no balloon.
    EXPECT_EQ(status.getModelName(), L"");
    status.onDeviceNotification(notifyQueueInfo, printer);
    EXPECT_EQ(tray.balloons.size(), c.balloon ? 1u : 0u);
    // make() constructs the new window before its assignment would destroy the old one. Resetting
    // here keeps two windows from sharing the tray and the page pointers.
    window.reset();
  }
}

TEST_F(StatusNotifications, ModelCompleteOnlyForTheOwner) {
  statusDlg_t& status = make();
  status.start();
  fakePrinter_t* printer = addPrinter(L"localhost", 4242, L"QV900 A", true);
  // The queue's first job is the one that ended. It belongs to someone else, so this user hears
  // nothing.
  printer->setJobQueue({job(L"gear_tempQVMfile", L"someone else")});
  status.onDeviceNotification(notifyModelEnded, printer);
  EXPECT_TRUE(tray.balloons.empty());
  // Now the first job is the user's, and the other owner behind it does not matter. The text
  // expected below has the name without its _tempQVMfile ending.
  printer->setJobQueue({job(L"gear_tempQVMfile", getUserName()), job(L"bolt", L"someone else")});
  status.onDeviceNotification(notifyModelEnded, printer);
  ASSERT_EQ(tray.balloons.size(), 1u);
  EXPECT_EQ(tray.balloons[0].title, QStringLiteral("Model Complete"));
  EXPECT_EQ(tray.balloons[0].text, QStringLiteral("\"QV900 A\" - Model gear is completed."));
}

TEST_F(StatusNotifications, TheTipCountsTheUsersJobsOfEveryPrinter) {
  statusDlg_t& status = make();
  status.start();
  EXPECT_EQ(tray.tip, QStringLiteral("3D Printer Status - You have 0 job(s) in queue."));
  fakePrinter_t* a = addPrinter(L"localhost", 4242, L"QV900 A", true);
  fakePrinter_t* b = addPrinter(L"PRINTSRV", 17, L"QV900 B", false);
  a->setJobQueue({job(L"gear", getUserName()), job(L"bolt", L"someone else"), job(L"nut", getUserName())});
  b->setJobQueue({job(L"cam", getUserName())});
  // Earlier steps may have ended balloons too, so the test compares with the count taken here, not
  // with a fixed number.
  const int hiddenBefore = tray.hideBalloonCount;
  status.updateTrayTip();
  // Two of the three jobs on the first printer are the user's, and the one on the second printer,
  // which is not selected, brings the sum to 3.
  EXPECT_EQ(tray.tip, QStringLiteral("3D Printer Status - You have 3 job(s) in queue."));
  // A new tip ends a balloon that is showing.
  EXPECT_EQ(tray.hideBalloonCount, hiddenBefore + 1);
}

TEST_F(StatusNotifications, TheTipFollowsTheQueueOfAPrinterNotSelected) {
  statusDlg_t& status = make();
  status.start();
  addPrinter(L"localhost", 4242, L"QV900 A", true);
  fakePrinter_t* other = addPrinter(L"PRINTSRV", 17, L"QV900 B", false);
  other->setJobQueue({job(L"cam", getUserName()), job(L"gear", getUserName())});
  status.onDeviceNotification(notifyQueueInfo, other);
  EXPECT_EQ(tray.tip, QStringLiteral("3D Printer Status - You have 2 job(s) in queue."));
  // Emptying the queue must bring the tip back to 0, which shows that it is counted anew and not
  // added up.
  other->setJobQueue({});
  status.onDeviceNotification(notifyQueueInfo, other);
  EXPECT_EQ(tray.tip, QStringLiteral("3D Printer Status - You have 0 job(s) in queue."));
  // The pages show the selected printer: another printer's queue leaves them as they are.
  EXPECT_EQ(queue->refills, 0);
}

TEST_F(StatusNotifications, LongNamesAreCutAndTheBalloonEndsAfterTenTicks) {
  statusDlg_t& status = make();
  status.start();
  status.showBalloon(std::wstring(100, L'T'), std::wstring(400, L'x'));
  ASSERT_EQ(tray.balloons.size(), 1u);
  // The title is cut from 100 characters to 62 and the text from 400 to 254.
  EXPECT_EQ(tray.balloons[0].title.size(), 62);
  EXPECT_EQ(tray.balloons[0].text.size(), 254);
  // The balloon lasts ten ticks: it is still up after nine, and the next one ends it.
  for (int tick = 0; tick < 9; ++tick) status.onTimer();
  EXPECT_TRUE(tray.balloonShowing);
  status.onTimer();
  EXPECT_FALSE(tray.balloonShowing);

  // With 300 letters in the printer's name, the opening quote and 253 of them fill the 254
  // characters, so the closing quote and the model's name are lost.
  fakePrinter_t* printer = addPrinter(L"localhost", 4242, std::wstring(300, L'M'), true);
  printer->setJobQueue({job(L"gear", getUserName())});
  status.onDeviceNotification(notifyModelEnded, printer);
  ASSERT_EQ(tray.balloons.size(), 2u);
  EXPECT_EQ(tray.balloons[1].text, QString::fromStdWString(L"\"" + std::wstring(253, L'M')));
}

TEST_F(StatusNotifications, WithoutATrayHostHidingMinimisesAndTheTitleCarriesTheTip) {
  tray.available = false;
  statusDlg_t& status = make({L"localhost", 4242, false, L"gear"});
  status.start();
  EXPECT_FALSE(status.isShownMode());
  // Qt counts a minimised window as visible, so both checks hold at once.
  EXPECT_TRUE(status.isVisible());
  EXPECT_TRUE(status.isMinimized());
  EXPECT_EQ(status.windowTitle(),
            QStringLiteral("QV900 Status - 3D Printer Status - You have 0 job(s) in queue."));
  status.startShown();
  EXPECT_FALSE(status.isMinimized());
  // A balloon still goes to the tray interface, which hands it to the desktop.
  status.showBalloon(L"Model Started", L"text");
  EXPECT_EQ(tray.balloons.size(), 1u);
}

// The ways a user hides the shown window, and the ways the window comes back: without a
// notification area the desktop restores the minimised window (its task bar, its window
// list); with one, the icon's menu opens it.
struct hiddenAndShownCase_t {
  const char* what;
  // Decides what hidden means in a case: out of sight with a tray, minimised but still visible to
  // Qt without one.
  bool trayHost;
  std::function<void(statusDlg_t&)> hide;
  std::function<void(statusDlg_t&)> show;
};

// Relies on "&Open..." being the menu's first entry.
void openFromTheTrayMenu(statusDlg_t& status) { status.trayMenu()->actions().front()->trigger(); }

TEST_F(StatusNotifications, AWindowShownAgainHasItsPrinterBackAndSearches) {
  const auto escape = [](statusDlg_t& status) { QTest::keyClick(&status, Qt::Key_Escape); };
  const auto closeBox = [](statusDlg_t& status) { status.close(); };
  const auto minimise = [](statusDlg_t& status) { status.showMinimized(); };
  const auto showNormal = [](statusDlg_t& status) { status.showNormal(); };
  // Clears just the minimised flag, so other state such as maximised stays, unlike showNormal().
  const auto unminimise = [](statusDlg_t& status) {
    status.setWindowState(status.windowState() & ~Qt::WindowMinimized);
  };
  const hiddenAndShownCase_t cases[] = {
      {"Escape, restored", false, escape, showNormal},
      {"the close box, restored", false, closeBox, unminimise},
      {"minimised, restored", false, minimise, showNormal},
      {"minimised, unminimised", false, minimise, unminimise},
      {"Escape, Open... of the tray", true, escape, openFromTheTrayMenu},
  };
  for (const hiddenAndShownCase_t& c : cases) {
    SCOPED_TRACE(c.what);
    tray.available = c.trayHost;
    statusDlg_t& status = make();
    status.start();
    // The test gives the ticks: the window's own would drop the printers its searches miss.
    status.messageTarget().killTimer(statusDlg_t::tickTimerId);
    addPrinter(L"localhost", 4242, L"QV900 A", true);
    status.refreshMachineCombo();
    ASSERT_EQ(status.printerCombo()->count(), 1);
    c.hide(status);
    // Some of these ways take effect through the event loop, so the test waits for the mode to
    // change before looking at anything else.
    ASSERT_TRUE(qvtest::pumpEventsUntil([&] { return !status.isShownMode(); }, 10000));
    // What the hiding queued has run: the window stays hidden, without the printer (no jobs
    // of the user).
    QCoreApplication::processEvents();
    EXPECT_FALSE(status.isShownMode());
    ASSERT_EQ(status.getManager().size(), 1u);
    EXPECT_EQ(status.isMinimized(), !c.trayHost);
    EXPECT_EQ(status.isVisible(), !c.trayHost);

    c.show(status);
    EXPECT_TRUE(qvtest::pumpEventsUntil([&] { return status.isShownMode(); }, 10000));
    EXPECT_TRUE(status.isVisible());
    EXPECT_FALSE(status.isMinimized());
    ASSERT_EQ(status.getManager().size(), 2u);
    // This is a new device, as the old one went when the window was hidden. It comes from the
    // fixture's makeDevice, which is why the cast to fakePrinter_t below is valid.
    qvmClientDev_t* selected = status.getManager().getSelected();
    EXPECT_EQ(selected, status.getManager().at(1));
    EXPECT_EQ(selected->getHost(), L"localhost");
    EXPECT_EQ(selected->getMachineNumberWanted(), 4242);
    // A search at the next tick.
    EXPECT_EQ(status.getSearchTicks(), 59);
    // Listed once it answers, as the selected printer.
    static_cast<fakePrinter_t*>(selected)->comeOnline(4242, L"QV900 A");
    status.refreshMachineCombo();
    ASSERT_EQ(status.printerCombo()->count(), 1);
    EXPECT_EQ(status.printerCombo()->currentText(), QStringLiteral("QV900 A, Free"));
    // The next case may change whether there is a tray, so this window goes before another is
    // made.
    window.reset();
  }
}

TEST_F(StatusNotifications, WithoutATrayHostOnlyARestoreShowsTheWindowOnce) {
  tray.available = false;
  // A start after a build was sent stays hidden whatever the desktop does with the minimised
  // window, until it is restored.
  statusDlg_t& status = make({L"localhost", 4242, false, L"gear"});
  status.start();
  // From here a tick happens only when the test calls onTimer.
  status.messageTarget().killTimer(statusDlg_t::tickTimerId);
  QCoreApplication::processEvents();
  // Activation alone must not be taken for the user restoring the window.
  status.activateWindow();
  QCoreApplication::processEvents();
  EXPECT_FALSE(status.isShownMode());
  EXPECT_TRUE(status.isMinimized());
  // Taken before the restore, so that the printer it connects shows up as exactly one more.
  const size_t held = status.getManager().size();

  status.showNormal();
  ASSERT_TRUE(qvtest::pumpEventsUntil([&] { return status.isShownMode(); }, 10000));
  // The printer of the start, not listed yet, is connected and selected.
  ASSERT_EQ(status.getManager().size(), held + 1);
  EXPECT_EQ(status.getManager().getSelected()->getMachineNumberWanted(), 4242);
  EXPECT_EQ(status.getSearchTicks(), 59);
  // Once a tick has taken the search on, activating or restoring the shown window starts
  // nothing anew.
  ASSERT_TRUE(qvtest::pumpEventsUntil([&] {
    // Each poll of the condition plays a tick itself, and the event loop runs between polls, so
    // the search can move on until its counter is back at 0.
    status.onTimer();
    return status.getSearchTicks() == 0;
  }, 10000));
  // Another window takes the activation first, so that activating the status window afterwards is
  // a real change.
  QWidget other;
  other.show();
  other.activateWindow();
  QCoreApplication::processEvents();
  status.showNormal();
  status.activateWindow();
  QCoreApplication::processEvents();
  // A restore that started everything anew would have put 59 here again.
  EXPECT_EQ(status.getSearchTicks(), 0);
}

TEST_F(StatusNotifications, TheTrayMenuOpensAndExits) {
  statusDlg_t& status = make({L"localhost", 4242, false, L"gear"});
  bool ended = false;
  status.ended = [&] { ended = true; };
  status.start();
  QMenu* menu = status.trayMenu();
  const QList<QAction*> items = menu->actions();
  ASSERT_EQ(items.size(), 3);
  EXPECT_EQ(items[0]->text(), QStringLiteral("&Open..."));
  EXPECT_TRUE(items[1]->isSeparator());
  EXPECT_EQ(items[2]->text(), QStringLiteral("E&xit"));
  EXPECT_FALSE(items[0]->icon().isNull());
  items[0]->trigger();
  EXPECT_TRUE(status.isShownMode());
  // A double click while the window is already open must do no harm to the exit that follows.
  tray.doubleClick();
  items[2]->trigger();
  EXPECT_TRUE(ended);
  // The fixture still owns the window object, so it can be asked this after Exit has ended it.
  EXPECT_TRUE(status.isDestroyed());
  EXPECT_FALSE(tray.shown);
}

TEST_F(StatusNotifications, TheTrayIconOpensTheWindowAndItsMenu) {
  statusDlg_t& status = make({L"localhost", 4242, false, L"gear"});
  status.start();
  ASSERT_TRUE(tray.shown);
  EXPECT_FALSE(status.isShownMode());
  tray.doubleClick();
  EXPECT_TRUE(status.isShownMode());
  EXPECT_TRUE(status.isVisible());
  tray.rightClick(QPoint(40, 40));
  EXPECT_TRUE(status.trayMenu()->isVisible());
  // An open popup menu takes the mouse and keyboard input in Qt, so it is closed before the test
  // ends.
  status.trayMenu()->hide();
}

TEST_F(StatusNotifications, EscapeCloseAndMinimiseHideEnterDoesNothing) {
  statusDlg_t& status = make();
  status.start();
  EXPECT_TRUE(status.isShownMode());
  QTest::keyClick(&status, Qt::Key_Return);
  EXPECT_TRUE(status.isShownMode());
  EXPECT_TRUE(status.isVisible());
  QTest::keyClick(&status, Qt::Key_Escape);
  EXPECT_FALSE(status.isShownMode());
  EXPECT_FALSE(status.isVisible());
  status.startShown();
  // The close box only hides the window, unlike Exit in the tray menu, which destroys it.
  status.close();
  EXPECT_FALSE(status.isShownMode());
  EXPECT_FALSE(status.isDestroyed());
  status.startShown();
  status.showMinimized();
  // Hiding after a minimise goes through the event queue, so the events must run before the
  // checks.
  QCoreApplication::processEvents();
  EXPECT_FALSE(status.isShownMode());
  EXPECT_FALSE(status.isVisible());
  // "&Open..." brings it back as it was before it was minimised.
  status.startShown();
  EXPECT_TRUE(status.isVisible());
  EXPECT_FALSE(status.isMinimized());
}

}  // namespace
}  // namespace statustest
