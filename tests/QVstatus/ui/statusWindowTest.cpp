/*
 * Drives the status window with fake printers and checks the results file it saves and loads, how
 * it takes a second start of the program, and what its selector, message boxes and options do. A
 * test sets the fixture's members first (closeEvent, lookupsForWindow, optionsLibraryPath),
 * because make() builds the window, and then calls start(). Printers added with addPrinter() reach
 * the selector through refreshMachineCombo(). Searches and second starts are taken in onTimer(),
 * so the tests tick by hand instead of waiting for the clock. The manager's entry 0 is a
 * placeholder, so its size is one more than the number of printers held.
 */
#include <QApplication>
#include <QComboBox>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <condition_variable>
#include <cwctype>
#include <fstream>
#include <functional>
#include <mutex>

#include "dateTimeTexts.h"
#include "hexListing.h"
#include "hostAddress.h"
#include "screenshots.h"
#include "searchResultsFile.h"
#include "statusApp.h"
#include "statusWindowFixture.h"
#include "windowHelpers.h"

namespace statustest {
namespace {

using bytes_t = std::vector<uint8_t>;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// vector, so a comparison with a filled listing fails instead of throwing.
bytes_t fileBytes(const std::wstring& path) {
  std::ifstream in(qvplatform::utf8FromWide(path), std::ios::binary);
  return bytes_t(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class StatusWindow : public statusWindowTest {
 protected:
  // Ticks until the window has taken the results of its running search.
  static bool waitForSearchProcessed(statusDlg_t& status) {
    // Gives up after 200 waits of 25 ms, about five seconds, so a search that does not end fails
    // the test instead of hanging it.
    for (int tries = 0; tries < 200; ++tries) {
      status.onTimer();
      // The count is 59 when the next tick is to start a search and 0 once that tick has started
      // it. A value from 1 to 58 is therefore read as a search whose results are in.
      if (status.getSearchTicks() > 0 && status.getSearchTicks() < 59) return true;
      QTest::qWait(25);
    }
    return false;
  }
  // Ticks until the window has taken a second start, whose host it may be looking up.
  static bool tickUntilStartTaken(statusDlg_t& status) {
    // The first tick comes before the question: until the window has ticked it may not have
    // noticed the start, and the loop would end at once as if the start had been taken.
    status.onTimer();
    // Up to 400 waits of 25 ms, about ten seconds, since a look-up by the system's name service
    // can be slow.
    for (int tries = 0; tries < 400 && status.isStartArriving(); ++tries) {
      QTest::qWait(25);
      status.onTimer();
    }
    return !status.isStartArriving();
  }
};

// destroyWindow() writes the results file, which is compared byte for byte with a stored listing.
// The count is asserted first, because the saved index refers to a printer in the list.
TEST_F(StatusWindow, SavesTheListedPrintersAndTheSelectedIndexWhenItEnds) {
  statusDlg_t& status = make();
  status.start();
  fakePrinter_t* printer = addPrinter(L"PRINTSRV", 4242, L"QV900 A", true);
  printer->setJobQueue({job(L"gear", L"someone", 80)});
  status.refreshMachineCombo();
  ASSERT_EQ(status.printerCombo()->count(), 1);
  status.destroyWindow();
  EXPECT_EQ(fileBytes(resultsPath), qvtest::hexListingFile("status_search_results_one_selected.hex"));
}

TEST_F(StatusWindow, TheSelectedPrinterNotListedYetGivesNoIndex) {
  statusDlg_t& status = make();
  status.start();
  fakePrinter_t* listed = addPrinter(L"PRINTSRV", 4242, L"QV900 A", false);
  listed->setJobQueue({job(L"gear", L"someone", 80)});
  // The refresh comes before the second printer is added, so the list holds the first one alone.
  // Refreshing after the addition would be a different case.
  status.refreshMachineCombo();
  // Selected, but it has not come online: it is not in the selector.
  fakePrinter_t* selected = addPrinter(L"PRINTSRV", 99, L"QV900 C", true);
  status.getManager().select(selected);
  status.destroyWindow();
  EXPECT_EQ(fileBytes(resultsPath), qvtest::hexListingFile("status_search_results_no_index.hex"));
}

TEST_F(StatusWindow, NoMachineNumberOrAHiddenWindowKeepsTheOldFile) {
  const bytes_t old = qvtest::hexListingFile("status_search_results_two.hex");
  {
    // The inner block closes the stream, so the bytes are on disk before a window is made.
    std::ofstream out(qvplatform::utf8FromWide(resultsPath), std::ios::binary);
    out.write(reinterpret_cast<const char*>(old.data()), static_cast<std::streamsize>(old.size()));
  }
  // The placeholder stays selected: nothing reports a machine number.
  statusDlg_t& status = make({L"", 0, false, L""});
  status.start();
  // Entry 0 is the placeholder, which is there even when no printer is held.
  status.getManager().select(status.getManager().at(0));
  status.startHidden();
  status.destroyWindow();
  EXPECT_EQ(fileBytes(resultsPath), old);

  // The first window goes before the next is made; the reference status must not be used after
  // this.
  window.reset();
  // This start names machine number 17 and a listed printer with that number is selected, so a
  // missing number cannot be what keeps the old file here.
  statusDlg_t& hidden = make({L"localhost", 17, false, L"gear"});
  hidden.start();
  addPrinter(L"localhost", 17, L"QV900 B", true);
  hidden.refreshMachineCombo();
  hidden.destroyWindow();
  EXPECT_EQ(fileBytes(resultsPath), old);
}

TEST_F(StatusWindow, LoadsTheRememberedPrintersAndSelectsTheSavedOne) {
  const bytes_t two = qvtest::hexListingFile("status_search_results_two.hex");
  {
    std::ofstream out(qvplatform::utf8FromWide(resultsPath), std::ios::binary);
    out.write(reinterpret_cast<const char*>(two.data()), static_cast<std::streamsize>(two.size()));
  }
  statusDlg_t& status = make();
  status.start();
  qvmClientManager_t& manager = status.getManager();
  // Two remembered printers and the placeholder make three. The assertion stops the test before
  // at(1) and at(2) are read from a shorter list.
  ASSERT_GE(manager.size(), 3u);
  EXPECT_EQ(manager.at(1)->getHost(), L"PRINTSRV");
  EXPECT_EQ(manager.at(1)->getMachineNumberWanted(), 4242);
  EXPECT_EQ(manager.at(2)->getHost(), L"localhost");
  EXPECT_EQ(manager.at(2)->getMachineNumberWanted(), 17);
  // The saved choice is the second printer, so a window that simply took the first one it loaded
  // would fail.
  EXPECT_EQ(manager.getSelected(), manager.at(2));
}

TEST_F(StatusWindow, ASecondStartSelectsAListedPrinterThenAnotherClosesTheWindow) {
  // This instance has to live through the whole test: it is what makes the later starts return
  // handedOver. With no instance running, a close request returns nothingToClose instead.
  statusApp_t first(profile);
  ASSERT_EQ(first.initInstance({}), statusApp_t::startResult_t::runWindow);
  closeEvent = first.getCloseEvent();
  statusDlg_t& status = make();
  bool ended = false;
  status.ended = [&] { ended = true; };
  status.start();
  fakePrinter_t* selected = addPrinter(L"localhost", 4242, L"QV900 A", true);
  fakePrinter_t* other = addPrinter(L"PRINTSRV", 17, L"QV900 B", false);
  // Jobs of the user keep both connected while the window is hidden.
  selected->setJobQueue({job(L"gear", getUserName())});
  other->setJobQueue({job(L"bolt", getUserName())});
  status.refreshMachineCombo();
  ASSERT_EQ(status.printerCombo()->count(), 2);
  ASSERT_EQ(status.getManager().getSelected(), selected);
  status.startHidden();
  ASSERT_EQ(status.printerCombo()->count(), 2);

  statusApp_t second(profile);
  // The host is given in lower case while the printer is held as PRINTSRV, so the match must
  // ignore case. initInstance() just leaves the request; the window acts on it in the tick that
  // follows.
  EXPECT_EQ(second.initInstance({L"printsrv", L"17"}), statusApp_t::startResult_t::handedOver);
  status.onTimer();
  EXPECT_EQ(status.getManager().getSelected(), other);
  EXPECT_EQ(status.printerCombo()->currentIndex(), 1);
  // No model name: the window comes up.
  EXPECT_TRUE(status.isShownMode());
  // The window empties the request once it has taken it. The defaults "-" and -1 differ from the
  // expected values, so a missing entry cannot pass for an emptied one.
  const qvplatform::applicationProfile_t registry(L"QVstatus");
  EXPECT_EQ(registry.getProfileString(L"Chosen Machine", L"Name", L"-"), L"");
  EXPECT_EQ(registry.getProfileInt(L"Chosen Machine", L"ID", -1), 0);
  EXPECT_FALSE(ended);

  statusApp_t closing(profile);
  EXPECT_EQ(closing.initInstance({L"/c"}), statusApp_t::startResult_t::handedOver);
  // One tick is enough to close: the ended callback has run and the window is destroyed when
  // onTimer() returns. The close flag is then back at 0, so it does not linger for a later window.
  status.onTimer();
  EXPECT_TRUE(ended);
  EXPECT_TRUE(status.isDestroyed());
  EXPECT_EQ(registry.getProfileString(L"Options", L"To Close?", L"-"), L"0");
}

// A second start that names a printer the window holds, however it names it: the window
// selects the printer it holds and connects nothing more, and counts its jobs once.
struct secondStartCase_t {
  // Shown by SCOPED_TRACE, so a failure inside the loop tells which case it belongs to.
  const char* what;
  // Hidden, the window has dropped the printer (no jobs of the user): the second start's
  // printer is connected and still connecting when the window comes up.
  bool hidden;
  std::wstring host;
  // An empty model is still passed on as the third argument of the second start.
  std::wstring model;
};

// Changes one wchar_t at a time with towlower, so letters outside ASCII depend on the C locale. It
// gives the computer's name a spelling that can differ in case from the one the system reports.
std::wstring lowerCase(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

TEST_F(StatusWindow, ASecondStartSelectsThePrinterItHoldsUnderAnyOfItsNames) {
  statusApp_t first(profile);
  ASSERT_EQ(first.initInstance({}), statusApp_t::startResult_t::runWindow);
  closeEvent = first.getCloseEvent();
  const std::wstring computer = lowerCase(getComputerName());
  const std::wstring ownAddress = qvplatform::wideFromUtf8(ownHostAddress());
  const secondStartCase_t cases[] = {
      {"localhost, hidden", true, L"localhost", L""},
      {"this computer's name, hidden", true, computer, L""},
      {"this computer's name with a model, shown", false, computer, L"gear"},
      {"LOCALHOST, shown", false, L"LOCALHOST", L""},
      {"127.0.0.1, shown", false, L"127.0.0.1", L""},
      {"127.0.0.2 with a model, shown", false, L"127.0.0.2", L"gear"},
      {"::1, shown", false, L"::1", L""},
      {"this computer's own address, shown", false, ownAddress, L""},
      {"this computer's own address, hidden", true, ownAddress, L""},
  };
  for (const secondStartCase_t& c : cases) {
    SCOPED_TRACE(c.what);
    statusDlg_t& status = make();
    status.start();
    // QTest::qWait runs the event loop, where the window's own timer would add ticks. With the
    // timer stopped, onTimer() runs just where the test calls it.
    status.messageTarget().killTimer(statusDlg_t::tickTimerId);
    // The first search finds nothing and drops the printers held, so it must be over before a
    // printer is added or a second start is sent.
    ASSERT_TRUE(waitForSearchProcessed(status));
    if (c.hidden) {
      status.startHidden();
    } else {
      addPrinter(L"localhost", 4242, L"QV900 A", true);
      status.refreshMachineCombo();
      ASSERT_EQ(status.printerCombo()->count(), 1);
    }

    statusApp_t second(profile);
    ASSERT_EQ(second.initInstance({c.host, L"4242", c.model}), statusApp_t::startResult_t::handedOver);
    ASSERT_TRUE(tickUntilStartTaken(status));
    // The placeholder and one printer. Had the second start's host been taken for a different
    // printer, a shown window would hold three entries.
    ASSERT_EQ(status.getManager().size(), 2u);
    // In the hidden cases this device was created by the window for the second start, not by
    // addPrinter(), so the pointer has to be fetched from the manager.
    auto* printer = static_cast<fakePrinter_t*>(status.getManager().at(1));
    EXPECT_EQ(status.getManager().getSelected(), printer);
    EXPECT_TRUE(status.isShownMode());
    printer->comeOnline(4242, L"QV900 A");
    printer->setJobQueue({job(L"gear", getUserName())});
    status.onDeviceNotification(notifyQueueInfo, printer);
    EXPECT_EQ(status.printerCombo()->count(), 1);
    EXPECT_EQ(status.printerCombo()->currentIndex(), 0);
    // The tip adds up the user's jobs over the printers held, so one printer held twice would be
    // reported with 2 jobs.
    EXPECT_EQ(tray.tip, QStringLiteral("3D Printer Status - You have 1 job(s) in queue."));
    // Each round needs a fresh window, while the first instance stays and keeps the following
    // starts handed over.
    window.reset();
  }
}

// A second start that names another computer by a name the window has not looked up yet: the
// tick does not wait for the name service, and takes the start once the name is known, as the
// printer the window holds under that computer's address.
TEST_F(StatusWindow, ASecondStartWaitsForItsHostsLookUpWithoutHoldingTheTick) {
  std::mutex gate;
  std::condition_variable opened;
  bool open = false;
  hostLookups_t lookups([&](const std::wstring& name) {
    // Just this name waits at the gate. Other names get an empty result at once, so looking up the
    // address further down cannot block the test.
    if (name != L"printsrv.example") return resolvedName_t{};
    std::unique_lock lock(gate);
    // The predicate covers spurious wake-ups, and also a gate opened before the look-up thread got
    // here, when the notification would otherwise be missed.
    opened.wait(lock, [&] { return open; });
    return resolvedName_t{{"198.51.100.17"}, name};
  });
  const auto letTheNameServiceAnswer = [&] {
    {
      std::lock_guard lock(gate);
      open = true;
    }
    opened.notify_all();
  };
  // Whatever way the test ends, the window goes before the look-ups it reads, and the look-up
  // thread is not left waiting.
  struct ending_t {
    std::function<void()> run;
    // Declared after the gate and the look-ups, the object is destroyed before them, also when an
    // ASSERT leaves the test early. Opening a gate that is already open changes nothing.
    ~ending_t() { run(); }
  } ending{[&] {
    letTheNameServiceAnswer();
    window.reset();
  }};
  statusApp_t first(profile);
  ASSERT_EQ(first.initInstance({}), statusApp_t::startResult_t::runWindow);
  closeEvent = first.getCloseEvent();
  lookupsForWindow = &lookups;
  statusDlg_t& status = make();
  status.start();
  status.messageTarget().killTimer(statusDlg_t::tickTimerId);
  ASSERT_TRUE(waitForSearchProcessed(status));
  fakePrinter_t* selected = addPrinter(L"localhost", 4242, L"QV900 A", true);
  // As the search thread does with the hosts it searches.
  lookups.lookUp(L"198.51.100.17");
  fakePrinter_t* remote = addPrinter(L"198.51.100.17", 17, L"QV900 B", false);
  status.refreshMachineCombo();
  ASSERT_EQ(status.printerCombo()->count(), 2);

  statusApp_t second(profile);
  ASSERT_EQ(second.initInstance({L"printsrv.example", L"17"}), statusApp_t::startResult_t::handedOver);
  // The gate is still shut, so a tick that waited for the name would hang here. Three ticks show
  // that the start stays pending, with the selection and the number of printers unchanged.
  for (int tick = 0; tick < 3; ++tick) status.onTimer();
  EXPECT_TRUE(status.isStartArriving());
  EXPECT_EQ(status.getManager().getSelected(), selected);
  EXPECT_EQ(status.getManager().size(), 3u);

  letTheNameServiceAnswer();
  EXPECT_TRUE(tickUntilStartTaken(status));
  EXPECT_EQ(status.getManager().getSelected(), remote);
  EXPECT_EQ(status.getManager().size(), 3u);
  EXPECT_EQ(status.printerCombo()->currentIndex(), 1);
}

// The remembered printers may name one printer twice: as this computer and as localhost.
TEST_F(StatusWindow, RememberedPrintersNamingOnePrinterTwiceGiveOneDevice) {
  // The last argument is the selected index, counted from 0: it points to the second entry, the
  // one under the computer's name that is merged into the localhost entry.
  ASSERT_TRUE(writeSearchResults(resultsPath,
                                 {machineHostIDname_t(L"localhost", 4242, L"QV900 A", 0, 0),
                                  machineHostIDname_t(getComputerName(), 4242, L"QV900 A", 0, 0),
                                  machineHostIDname_t(L"PRINTSRV", 17, L"QV900 B", 0, 0)},
                                 1));
  statusDlg_t& status = make();
  status.start();
  qvmClientManager_t& manager = status.getManager();
  // Three saved entries give two devices plus the placeholder. PRINTSRV therefore moves up to
  // at(2), and the saved index cannot be used as a position without allowing for the merged entry.
  ASSERT_EQ(manager.size(), 3u);
  EXPECT_EQ(manager.at(1)->getHost(), L"localhost");
  EXPECT_EQ(manager.at(2)->getHost(), L"PRINTSRV");
  // The saved selection names the printer held as localhost.
  EXPECT_EQ(manager.getSelected(), manager.at(1));
}

TEST_F(StatusWindow, StartsWithoutARunningInstanceOrResources) {
  statusApp_t alone(profile);
  // The capital letter matters: /c closes a running window in another test, so the switch is read
  // in either case. Having nothing to close is no error and shows no box.
  EXPECT_EQ(alone.initInstance({L"/C"}), statusApp_t::startResult_t::nothingToClose);
  EXPECT_TRUE(presenter.boxes.empty());

  statusApp_t noResources(profile);
  EXPECT_EQ(noResources.initInstance({}, L"/nonexistent/libstatusRes.so"),
            statusApp_t::startResult_t::noResources);
  ASSERT_EQ(presenter.boxes.size(), 1u);
  EXPECT_EQ(presenter.boxes[0].caption, L"3D Printer Status");
  // The box names the library without its folder.
  EXPECT_EQ(presenter.boxes[0].text, L"Cannot find libstatusRes.so");
  EXPECT_EQ(presenter.boxes[0].type, static_cast<unsigned>(MB_ICONERROR));
}

TEST_F(StatusWindow, ABusyPrinterSaysWhenItWillBeFree) {
  statusDlg_t& status = make();
  status.start();
  fakePrinter_t* printer = addPrinter(L"localhost", 4242, L"QV900 A", true);
  status.refreshMachineCombo();
  EXPECT_EQ(status.printerCombo()->itemText(0), QStringLiteral("QV900 A, Free"));
  printer->getServerData().setQueueChangeValue(5400);
  // Read before the refresh, so the window's own look at the clock cannot be earlier than this
  // one.
  const std::time_t now = std::time(nullptr);
  status.refreshMachineCombo();
  ASSERT_EQ(status.printerCombo()->count(), 1);
  // The entry is replaced in place; the clock may pass a minute between the two looks.
  const QString entry = status.printerCombo()->itemText(0);
  const QString atNow = QString::fromStdWString(L"QV900 A, Free at " + formatTimeStamp(now + 5400, false));
  // 5460 is the 5400 seconds of queue time plus one minute. With now at 10:00:59 the first text is
  // for 11:30:59; a window that looks one second later gets 11:31:00, which this text covers.
  const QString atNext = QString::fromStdWString(L"QV900 A, Free at " + formatTimeStamp(now + 5460, false));
  EXPECT_TRUE(entry == atNow || entry == atNext) << entry.toStdString();
}

TEST_F(StatusWindow, OptionsWithoutTheLibrarySaysItIsMissing) {
  statusDlg_t& status = make();
  status.start();
  status.onOptions();
  ASSERT_EQ(presenter.boxes.size(), 1u);
  EXPECT_EQ(presenter.boxes[0].text,
            L"libqvmNetworkOptions.so is missing. Cannot change network options.");
  EXPECT_EQ(presenter.boxes[0].type, static_cast<unsigned>(MB_ICONERROR));
}

TEST_F(StatusWindow, OptionsOpensTheRealNetworkOptionsDialog) {
  optionsLibraryPath = resourceLibrary_t::inProgramFolder(L"libqvmNetworkOptions.so");
  statusDlg_t& status = make();
  status.start();
  // The dialog is modal: a timer on this thread finds it while it runs and closes it.
  QString seenTitle;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    // No modal widget exists until the dialog is up, so early timeouts do nothing and the
    // repeating timer tries again 20 ms later.
    if (QWidget* dialog = QApplication::activeModalWidget()) {
      seenTitle = dialog->windowTitle();
      dialog->close();
    }
  });
  closer.start(20);
  // Returns when the dialog has been closed, so the timer must be running before this call. If no
  // dialog appears, seenTitle stays empty and the title check fails.
  status.onOptions();
  closer.stop();
  EXPECT_EQ(seenTitle, QStringLiteral("Network Options"));
  EXPECT_TRUE(presenter.boxes.empty());
}

TEST_F(StatusWindow, OptionsThatChangedTheListSearchAgainAtTheNextTick) {
  optionsLibraryPath = resourceLibrary_t::inProgramFolder(L"libqvtest_fakeNetworkOptions.so");
  statusDlg_t& status = make();
  status.start();
  ASSERT_TRUE(waitForSearchProcessed(status));
  // Makes sure that the 59 seen after onOptions() was set by that call and not reached by
  // counting.
  ASSERT_LT(status.getSearchTicks(), 59);
  status.onOptions();
  EXPECT_TRUE(presenter.boxes.empty());
  EXPECT_EQ(status.getSearchTicks(), 59);
  status.onTimer();
  EXPECT_EQ(status.getSearchTicks(), 0);
}

TEST_F(StatusWindow, ASearchThatFindsNothingDropsTheRememberedPrinters) {
  statusDlg_t& status = make();
  status.start();
  addPrinter(L"localhost", 4242, L"QV900 A", true);
  addPrinter(L"PRINTSRV", 17, L"QV900 B", false);
  status.refreshMachineCombo();
  ASSERT_EQ(status.printerCombo()->count(), 2);
  // The first search (started by the first tick) finds no link server on its port.
  ASSERT_TRUE(waitForSearchProcessed(status));
  // Just the placeholder is left: even the selected printer is dropped when the search does not
  // find it.
  EXPECT_EQ(status.getManager().size(), 1u);
  EXPECT_EQ(status.printerCombo()->count(), 0);
  EXPECT_TRUE(status.getListedMachines().empty());
}

TEST_F(StatusWindow, TheWindowAndItsControls) {
  statusDlg_t& status = make();
  status.start();
  fakePrinter_t* printer = addPrinter(L"PRINTSRV", 4242, L"QV900 A", true);
  printer->setJobQueue({job(L"gear", getUserName(), 60)});
  status.refreshMachineCombo();
  EXPECT_EQ(status.windowTitle(), QStringLiteral("QV900 Status"));
  EXPECT_EQ(getWindowText(&status, 1021), L"Options...");
  EXPECT_EQ(getWindowText(&status, 1020), L"Update");
  // The button exists and has its text, but is not shown in this state.
  EXPECT_FALSE(findControl(&status, 1020)->isVisible());
  EXPECT_EQ(status.tabControl()->tabText(0), QStringLiteral("Queue"));
  EXPECT_EQ(status.tabControl()->tabText(1), QStringLiteral("Printer Info"));
  EXPECT_FALSE(status.communicationLed()->bitmap().isNull());
  EXPECT_FALSE(status.windowIcon().isNull());
  // A printer on another computer carries its host in brackets; one on localhost is listed without
  // it, as "QV900 A, Free".
  EXPECT_EQ(status.printerCombo()->itemText(0), QStringLiteral("QV900 A (on PRINTSRV), Free"));
  bool hideItem = false;
  for (QAction* action : status.actions())
    hideItem |= action->text() == QStringLiteral("&Hide\tAlt+F4");
  EXPECT_TRUE(hideItem);
  const QRect area = status.screen()->availableGeometry();
  EXPECT_EQ(status.frameGeometry().right(), area.right());
  // The frame ends 30 pixels above the bottom of the available area and touches its right edge.
  // Both sides use QRect's inclusive right() and bottom(), so no correction by one is needed.
  EXPECT_EQ(status.frameGeometry().bottom(), area.bottom() - 30);
  qvtest::saveScreenshot(&status, "qvstatus-main");

  // popup() returns at once, where exec() would block until the menu closed, so the menu can be
  // captured while it is open.
  status.trayMenu()->popup(QPoint(100, 100));
  qvtest::saveScreenshot(status.trayMenu(), "qvstatus-tray-menu");
  status.trayMenu()->hide();
}

}  // namespace
}  // namespace statustest
