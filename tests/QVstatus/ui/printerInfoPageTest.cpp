// The "Printer Info" page on a fake printer whose records the test writes.

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <QPushButton>
#include <array>
#include <cstring>

#include "buildStatusDlg.h"
#include "machineRecords.h"
#include "screenshots.h"
#include "recordingPrinter.h"
#include "statusWindowFixture.h"
#include "transparentBitmap.h"

namespace statustest {
namespace {

// Building layer 10 of 1 to 40, an hour to go, 70% of the roll left.
statusBytes_t building() {
  statusBytes_t s;
  // Byte 12 holds the flag word and byte 50 the mode. The tests take this record as a base and
  // overwrite single fields, such as byte 48 for an error.
  s.put32(12, statusFlagReadyForModel | statusFlagModelActive).put8(50, modeBuilding);
  // Bytes 36, 38 and 40 are the current, first and last layer, byte 46 the minutes left and byte
  // 49 the roll percentage.
  s.put16(36, 10).put16(38, 1).put16(40, 40).put16(44, 0).put16(46, 60).put8(49, 70);
  s.put32(20, 150000000);
  return s;
}

// Names a control in a failure message. A property the widget does not have reads as an empty
// string, so a group box, which has a title but no text, falls through to the title.
std::string describe(const QWidget* control) {
  QString said = control->property("text").toString();
  if (said.isEmpty()) said = control->property("title").toString();
  return std::string(control->metaObject()->className()) + " \"" + said.toStdString() + "\"";
}

// Puts a page of its own on the window's manager, separate from the page inside the window. A test
// writes records with store() and storeModel(), calls updateStatus() and then reads the controls
// back; storing alone is not expected to change what the page shows.
class printerInfoPageTest : public recordingPrinterTest {
 protected:
  void SetUp() override {
    makeWithPrinter();
    page = std::make_unique<buildStatusDlg_t>(&window->getManager(), nullptr, &resources);
    page->resize(760, 420);
  }
  void TearDown() override { page.reset(); }

  // Stores the status together with a usage record, because the door display depends on the
  // machine type in the latter. Type and firmware are 16-bit values with the low byte first: type
  // 1000 is 0x03E8, so u[4] becomes 0xE8 and u[5] 0x03.
  void store(const statusBytes_t& s, uint16_t machineType = 1, uint16_t firmware = 2000) {
    storeStatus(*printer, s);
    messageBuffer_t usage(64);
    usage.appendByte(11);
    std::array<uint8_t, usageRecordSize> u{};
    u[4] = static_cast<uint8_t>(machineType);
    u[5] = static_cast<uint8_t>(machineType >> 8);
    u[6] = static_cast<uint8_t>(firmware);
    u[7] = static_cast<uint8_t>(firmware >> 8);
    usage.append(u.data(), usageRecordSize);
    printer->machineRecords().storeUsage(usage);
  }
  // Builds a model record whose height is the difference between the values at bytes 28 and 32.
  // The lower one is not zero, so a reader that took the upper value alone would show 43 mm
  // instead of 42 for a height of 42000000.
  void storeModel(const std::string& name, int32_t height) {
    std::array<uint8_t, 60> m{};
    auto put = [&m](size_t at, int32_t v) {
      // Writes the low byte first. The value goes through uint32_t so that the shift works on
      // plain bits for a negative number too.
      for (int i = 0; i < 4; ++i) m[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
    };
    put(4, 1);
    put(28, 1000000);
    put(32, 1000000 + height);
    // The name field runs from byte 42 to the end of the 60 bytes, which is 18 bytes. Copying at
    // most 17 leaves the last one zero, so a long name still ends with a terminator.
    std::memcpy(m.data() + 42, name.data(), std::min<size_t>(name.size(), 17));
    messageBuffer_t reply(64);
    reply.appendByte(12);
    reply.append(m.data(), 60);
    printer->machineRecords().storeModel(reply);
  }
  std::wstring field(int control) const { return page->fieldText(control); }
  std::wstring line() const { return field(buildStatusDlg_t::ctlMachineStatus); }

  std::unique_ptr<buildStatusDlg_t> page;
};

TEST_F(printerInfoPageTest, StateTextsBecomeThePagesOwnWords) {
  struct stateCase {
    uint32_t flags;
    uint8_t mode;
    const wchar_t* shown;
  };
  const uint32_t ready = statusFlagReadyForModel;
  // Flags outrank the mode: without the ready flag even modeReady reads "Not Initialized", and the
  // warming-up flag hides modeBuilding. Mode 99 stands for a value the page has no words for.
  const stateCase cases[] = {
      {ready, modeBuilding, L"Building..."},
      {0, modeReady, L"Not Initialized"},
      {ready | statusFlagWarmingUp, modeBuilding, L"Warming Up"},
      {ready, modeInitialising, L"Initializing..."},
      {ready, modeTechnician, L"Technician Mode"},
      {ready, modeSleep, L"Sleep Mode"},
      {ready, modeReady, L"Ready"},
      {ready, 99, L"Unknown"},
      {ready, modeModelEnd, L"Model End"},
      {ready, modePaused, L"Paused"},
      {ready, modeTrimLayerQuestion, L"Trim Layer?"},
      {ready, modeCheckPen, L"Check Pen"},
  };
  for (const auto& c : cases) {
    statusBytes_t s;
    s.put32(12, c.flags).put8(50, c.mode).put16(44, -1);
    store(s);
    page->updateStatus();
    EXPECT_EQ(line(), c.shown) << c.shown;
    EXPECT_FALSE(page->isStatusLineRed()) << c.shown;
  }
}

TEST_F(printerInfoPageTest, APausedPrinterNamesWhoPausedIt) {
  statusBytes_t s;
  s.put32(12, statusFlagReadyForModel).put8(50, modePaused).put16(44, -1);
  store(s);
  page->updateStatus();
  EXPECT_EQ(line(), L"Paused");
  // The status record stays the same here; the name comes from the printer object and is picked up
  // by the next updateStatus().
  printer->setPausingUser(L"dana");
  page->updateStatus();
  EXPECT_EQ(line(), L"Paused by dana");
}

TEST_F(printerInfoPageTest, RemovePreviousModelIsBlackAndSteady) {
  statusBytes_t s = building();
  // Byte 48 carries the error code. Code 11 is the exception among the errors tested: it has its
  // own words without "Error: ", stays black, and blink() must leave it visible.
  s.put8(48, 11);
  store(s);
  page->updateStatus();
  EXPECT_EQ(line(), L"Please Remove Previous Model");
  EXPECT_FALSE(page->isStatusLineRed());
  page->blink();
  EXPECT_EQ(line(), L"Please Remove Previous Model");
}

TEST_F(printerInfoPageTest, OtherErrorsAreRedAndBlinkASecondOnAndOff) {
  statusBytes_t s = building();
  s.put8(48, 3);
  store(s);
  page->updateStatus();
  // The expected text is taken from the printer's own message lookup, so a reworded message does
  // not break the test; the prefix is what the page adds.
  const std::wstring error = L"Error: " + printer->getMachineMessageText(3);
  EXPECT_EQ(line(), error);
  EXPECT_TRUE(page->isStatusLineRed());
  // Calling blink() directly flips the phase without waiting for a second to pass. The sequence is
  // shown, hidden, still hidden after a status with the same error, then shown again.
  page->blink();
  EXPECT_EQ(line(), L"");
  page->updateStatus();  // the same error keeps its phase
  EXPECT_EQ(line(), L"");
  page->blink();
  EXPECT_EQ(line(), error);
  page->show();
  qvtest::saveScreenshot(page.get(), "qvstatus-printer-info-error");
  // The error goes: steady black again.
  store(building());
  page->updateStatus();
  EXPECT_EQ(line(), L"Building...");
  EXPECT_FALSE(page->isStatusLineRed());
  page->blink();
  EXPECT_EQ(line(), L"Building...");
  // A new error starts visible.
  page->blink();
  // A different code counts as a new error. It must come up visible whatever phase the blinking
  // was left in, or the user would first see an empty line.
  s.put8(48, 5);
  store(s);
  page->updateStatus();
  EXPECT_EQ(line(), L"Error: " + printer->getMachineMessageText(5));
}

TEST_F(printerInfoPageTest, ReplaceKitAndAdditionalMessagesAreRedAndSteady) {
  statusBytes_t s = building();
  // With 12 in byte 34 the paused printer shows the kit request in place of "Paused". Unlike an
  // error it must survive blink().
  s.put8(50, modePaused).put8(34, 12);
  store(s);
  page->updateStatus();
  EXPECT_EQ(line(), L"PLEASE REPLACE KIT");
  EXPECT_TRUE(page->isStatusLineRed());
  page->blink();
  EXPECT_EQ(line(), L"PLEASE REPLACE KIT");

  s = building();
  // Byte 52 holds an additional message, which is appended to the state text after a comma and
  // turns the whole line red. Starting again from building() removes the kit request.
  s.put8(52, 4);
  store(s);
  page->updateStatus();
  EXPECT_EQ(line(), L"Building..., " + printer->getMachineMessageText(4));
  EXPECT_TRUE(page->isStatusLineRed());
}

// Three sources meet on the page: the status gives layers, times and roll, the model record gives
// the name and height, and the first job in the queue gives the owner and file size.
TEST_F(printerInfoPageTest, ABuildingModelFillsEveryField) {
  store(building());
  storeModel("bracket", 42000000);
  fileSendParams_t first = job(L"bracket", L"dana", 30);
  first.fileSize = 12 * 1048576;
  printer->machineRecords().setQueue({first});
  page->updateStatus();
  EXPECT_EQ(field(buildStatusDlg_t::ctlCurrentLayer), L"10");
  EXPECT_EQ(field(buildStatusDlg_t::ctlTotalLayers), L"40");
  EXPECT_EQ(field(buildStatusDlg_t::ctlRollSufficient), L"Yes");
  // Layer 10 of 40 is 25%. The 60 minutes left make 3600 seconds, shown as "1Hour ", and the total
  // is the same because building() sets no elapsed time.
  EXPECT_EQ(field(buildStatusDlg_t::ctlBuildPercent), L"25%");
  EXPECT_EQ(page->buildPercent(), 25);
  EXPECT_EQ(field(buildStatusDlg_t::ctlCompletionTime), L"1Hour ");
  EXPECT_EQ(field(buildStatusDlg_t::ctlTotalBuildTime), L"1Hour ");
  EXPECT_EQ(field(buildStatusDlg_t::ctlFileName), L"bracket");
  EXPECT_EQ(field(buildStatusDlg_t::ctlBlockSize), L"215x150x42 mm");
  EXPECT_EQ(field(buildStatusDlg_t::ctlFileSize), L"12MB");
  EXPECT_EQ(field(buildStatusDlg_t::ctlOwner), L"dana");
  EXPECT_EQ(field(buildStatusDlg_t::ctlRollLeft), L"70%");
  EXPECT_EQ(page->rollPercent(), 70);
  EXPECT_EQ(field(buildStatusDlg_t::ctlMaterial), L"OrvantaVC");
  EXPECT_EQ(field(buildStatusDlg_t::ctlDoorStatus), L"Closed");
  page->show();
  qvtest::saveScreenshot(page.get(), "qvstatus-printer-info");

  // Roll: the job's own value, else the machine's roll, else none.
  first.mediaLeftAfterJob = 0;
  // With 0 left after the job but 70% on the machine the answer is "Partial". Once byte 49 is 0 as
  // well, it becomes "No".
  printer->machineRecords().setQueue({first});
  page->updateStatus();
  EXPECT_EQ(field(buildStatusDlg_t::ctlRollSufficient), L"Partial");
  statusBytes_t empty = building();
  empty.put8(49, 0);
  store(empty);
  page->updateStatus();
  EXPECT_EQ(field(buildStatusDlg_t::ctlRollSufficient), L"No");

  // An empty queue clears only "roll sufficient".
  printer->machineRecords().setQueue({});
  page->updateStatus();
  EXPECT_EQ(field(buildStatusDlg_t::ctlRollSufficient), L"");
  EXPECT_EQ(field(buildStatusDlg_t::ctlOwner), L"dana");
  EXPECT_EQ(field(buildStatusDlg_t::ctlFileSize), L"12MB");
}

// The window's own page at the window's size: nothing squeezed below what it needs, nothing
// pushed past its group or the page.
struct printerInfoState_t {
  // One parameter of the window test. The name goes into the test's name unchanged, so it must
  // consist of letters, digits or underscores.
  const char* name;
  uint8_t additionalMessage;
  friend void PrintTo(const printerInfoState_t& state, std::ostream* out) { *out << state.name; }
};

// Adds a parameter to the existing fixture, so SetUp() and the store helpers are reused while the
// plain page tests still run once.
class printerInfoWindowTest : public printerInfoPageTest, public testing::WithParamInterface<printerInfoState_t> {};

// The longest status line the page shows: building, with the longest of the printer's messages.
INSTANTIATE_TEST_SUITE_P(States, printerInfoWindowTest,
                         testing::Values(printerInfoState_t{"building", 0}, printerInfoState_t{"longestStatusLine", 9}),
                         [](const testing::TestParamInfo<printerInfoState_t>& info) { return info.param.name; });

TEST_P(printerInfoWindowTest, EveryControlShowsWholeInTheWindow) {
  statusBytes_t status = building();
  status.put8(52, GetParam().additionalMessage);
  store(status);
  storeModel("bracket", 42000000);
  printer->machineRecords().setQueue({job(L"bracket", L"dana", 30)});
  // This is the page inside the window, not the fixture's own one, because the sizes to be checked
  // are those the window's layout hands out.
  buildStatusDlg_t* shown = window->printerInfo();
  shown->updateStatus();
  window->tabControl()->setCurrentWidget(shown);
  window->show();
  // Sizes are settled while events are processed, so this has to come before the screenshot and
  // the measurements.
  QApplication::processEvents();
  qvtest::saveScreenshot(window.get(), std::string("qvstatus-main-printer-info") +
                                           (GetParam().additionalMessage != 0 ? "-long-status" : ""));

  const QSize need = shown->minimumSizeHint();
  EXPECT_GE(shown->width(), need.width());
  EXPECT_GE(shown->height(), need.height());
  EXPECT_GE(window->width(), 644);
  EXPECT_GE(window->height(), 475);
  // Where the screen has room for it (the offscreen platform's is 800 x 600), the window that
  // grew stays on it.
  const QRect area = window->screen()->availableGeometry();
  if (area.width() >= window->frameGeometry().width() && area.height() >= window->frameGeometry().height()) {
    EXPECT_TRUE(area.contains(window->frameGeometry()));
  }
  const transparentBitmap_t* picture = nullptr;
  for (QWidget* control : shown->findChildren<QWidget*>()) {
    // Visibility is asked relative to the page, so controls hidden on purpose are left out of the
    // size checks.
    if (!control->isVisibleTo(shown)) continue;
    // The control has no meta-object of its own for findChild to tell it by.
    if (auto* bitmap = dynamic_cast<const transparentBitmap_t*>(control)) picture = bitmap;
    EXPECT_TRUE(control->parentWidget()->rect().contains(control->geometry()))
        << describe(control) << " leaves its parent";
    // The check above uses the parent's coordinates. Mapping to the page as well catches a control
    // that fits its group while the group itself sticks out.
    EXPECT_TRUE(shown->rect().contains(QRect(control->mapTo(shown, QPoint(0, 0)), control->size())))
        << describe(control) << " leaves the page";
    const QSize own = control->minimumSizeHint();
    // A plain widget without a layout reports an invalid minimum size, which gives nothing to
    // compare with.
    if (own.isValid()) {
      EXPECT_GE(control->width(), own.width()) << describe(control);
      EXPECT_GE(control->height(), own.height()) << describe(control);
    }
  }
  // These two stop the test at once because the last line dereferences the picture. Equal sizes
  // mean that the bitmap is neither cut off nor surrounded by spare room.
  ASSERT_NE(picture, nullptr);
  ASSERT_FALSE(picture->bitmap().isNull());
  EXPECT_EQ(picture->size(), picture->bitmap().size());
}

TEST_F(printerInfoPageTest, NoModelClearsTheModelFieldsOnly) {
  store(building());
  storeModel("bracket", 42000000);
  printer->machineRecords().setQueue({job(L"bracket", L"dana", 30)});
  page->updateStatus();
  statusBytes_t s = building();
  // No model needs both conditions: the active flag off and byte 44 at -1. The queue and model
  // record stay stored, so the fields empty because of the status alone. The door word and the 55%
  // change at the same time to show that the machine's own fields are still refreshed.
  s.put32(12, statusFlagReadyForModel).put16(44, -1).put32(8, 0x800).put8(49, 55);
  store(s);
  page->updateStatus();
  for (int control : {buildStatusDlg_t::ctlCurrentLayer, buildStatusDlg_t::ctlTotalLayers,
                      buildStatusDlg_t::ctlRollSufficient, buildStatusDlg_t::ctlBuildPercent,
                      buildStatusDlg_t::ctlCompletionTime, buildStatusDlg_t::ctlTotalBuildTime,
                      buildStatusDlg_t::ctlFileName, buildStatusDlg_t::ctlBlockSize,
                      buildStatusDlg_t::ctlFileSize, buildStatusDlg_t::ctlOwner})
    EXPECT_EQ(field(control), L"") << control;
  EXPECT_EQ(page->buildPercent(), 0);
  EXPECT_EQ(field(buildStatusDlg_t::ctlRollLeft), L"55%");
  EXPECT_EQ(field(buildStatusDlg_t::ctlDoorStatus), L"OPEN");
  EXPECT_EQ(line(), L"Building...");
}

// The machine waits for no file once the whole job is in (byte 44 is -1), yet the model
// builds: its layers, times and file name stay shown.
TEST_F(printerInfoPageTest, AFullySentModelThatBuildsKeepsItsFields) {
  statusBytes_t s = building();
  s.put16(44, -1);
  store(s);
  storeModel("bracket", 42000000);
  printer->machineRecords().setQueue({job(L"bracket", L"dana", 30)});
  page->updateStatus();
  EXPECT_EQ(field(buildStatusDlg_t::ctlCurrentLayer), L"10");
  EXPECT_EQ(field(buildStatusDlg_t::ctlTotalLayers), L"40");
  EXPECT_EQ(field(buildStatusDlg_t::ctlFileName), L"bracket");
  EXPECT_EQ(field(buildStatusDlg_t::ctlOwner), L"dana");
  EXPECT_FALSE(field(buildStatusDlg_t::ctlCompletionTime).empty());
}

// A file still coming in (byte 44 not negative) counts as a model before the flag is set.
TEST_F(printerInfoPageTest, AModelStillArrivingShowsItsLayers) {
  statusBytes_t s = building();
  // The opposite of the fully sent model: the active flag is missing, but 12 in byte 44 is enough
  // to keep the layers shown.
  s.put32(12, statusFlagReadyForModel).put16(44, 12);
  store(s);
  page->updateStatus();
  EXPECT_EQ(field(buildStatusDlg_t::ctlCurrentLayer), L"10");
  EXPECT_EQ(field(buildStatusDlg_t::ctlTotalLayers), L"40");
}

TEST_F(printerInfoPageTest, TheDoorBitDependsOnTheMachineType) {
  struct doorCase {
    uint16_t type;
    uint32_t word;
    const wchar_t* shown;
  };
  // Type 1000 reports an open door in bit 0x80000, type 1 in either 0x800 or 0x1000. A bit that
  // belongs to the other type must be ignored, so the type has to be stored along with the status.
  const doorCase cases[] = {
      {1000, 0x80000, L"OPEN"}, {1000, 0x800, L"Closed"}, {1000, 0x1000, L"Closed"},
      {1, 0x800, L"OPEN"},      {1, 0x1000, L"OPEN"},     {1, 0x80000, L"Closed"},
  };
  for (const auto& c : cases) {
    statusBytes_t s = building();
    s.put32(8, c.word);
    store(s, c.type);
    page->updateStatus();
    EXPECT_EQ(field(buildStatusDlg_t::ctlDoorStatus), c.shown) << c.type << " " << c.word;
  }
}

TEST_F(printerInfoPageTest, ButtonsFollowTheModeAndTheConnection) {
  store(building());
  page->updateStatus();
  EXPECT_TRUE(page->cancelBuildButton()->isEnabled());
  EXPECT_TRUE(page->pausePrinterButton()->isEnabled());
  EXPECT_FALSE(page->resumePrinterButton()->isEnabled());

  statusBytes_t paused = building();
  // Pause and resume swap places when the mode changes, while cancel stays available because the
  // model is still on the machine.
  paused.put8(50, modePaused);
  store(paused);
  page->updateStatus();
  EXPECT_TRUE(page->cancelBuildButton()->isEnabled());
  EXPECT_FALSE(page->pausePrinterButton()->isEnabled());
  EXPECT_TRUE(page->resumePrinterButton()->isEnabled());

  statusBytes_t idle;
  idle.put32(12, statusFlagReadyForModel).put8(50, modeReady).put16(44, -1);
  store(idle);
  page->updateStatus();
  EXPECT_FALSE(page->cancelBuildButton()->isEnabled());
  EXPECT_TRUE(page->pausePrinterButton()->isEnabled());

  // Lost: nothing is read, the model fields go and no button is left.
  statusBytes_t error = building();
  error.put8(48, 3);
  store(error);
  storeModel("bracket", 42000000);
  page->updateStatus();
  // Makes sure the line really was red before the connection goes; otherwise the check for black
  // afterwards would prove nothing.
  ASSERT_TRUE(page->isStatusLineRed());
  printer->goOffline();
  page->updateStatus();
  EXPECT_EQ(line(), L"Waiting For Connection...");
  EXPECT_FALSE(page->isStatusLineRed());
  EXPECT_EQ(field(buildStatusDlg_t::ctlFileName), L"");
  EXPECT_EQ(field(buildStatusDlg_t::ctlCurrentLayer), L"");
  EXPECT_FALSE(page->cancelBuildButton()->isEnabled());
  EXPECT_FALSE(page->pausePrinterButton()->isEnabled());
  EXPECT_FALSE(page->resumePrinterButton()->isEnabled());
  // The error that was blinking before the loss must not go on hiding the waiting text.
  page->blink();
  EXPECT_EQ(line(), L"Waiting For Connection...");
}

TEST_F(printerInfoPageTest, SilenceKeepsTheLastValues) {
  store(building());
  storeModel("bracket", 42000000);
  page->updateStatus();
  // Silence differs from going offline: the text and the buttons change in the same way, but the
  // model's values stay on the page.
  page->showSilent();
  EXPECT_EQ(line(), L"Waiting For Connection...");
  EXPECT_EQ(field(buildStatusDlg_t::ctlFileName), L"bracket");
  EXPECT_EQ(field(buildStatusDlg_t::ctlCurrentLayer), L"10");
  EXPECT_FALSE(page->cancelBuildButton()->isEnabled());
}

TEST_F(printerInfoPageTest, PauseAndResumeGoToTheServer) {
  store(building());
  page->updateStatus();
  // Draining before clearing gets rid of messages still on their way, so that the click alone
  // accounts for what is counted below.
  printer->drain();
  printer->sent.clear();
  page->pausePrinterButton()->click();
  printer->drain();
  ASSERT_EQ(printer->sent.size(), 1u);
  EXPECT_TRUE(printer->sentText("PAUSEMACHINE"));
  EXPECT_FALSE(printer->sentText("PASSWORD"));

  statusBytes_t paused = building();
  paused.put8(50, modePaused);
  store(paused);
  page->updateStatus();
  printer->drain();
  printer->sent.clear();
  page->resumePrinterButton()->click();
  printer->drain();
  ASSERT_FALSE(printer->sent.empty());
  // Resume is recognised by a command byte rather than a text, so all messages are searched for
  // the value 132.
  bool command132 = false;
  for (const auto& message : printer->sent)
    for (uint8_t byte : message) command132 = command132 || byte == 132;
  EXPECT_TRUE(command132);

  int cancels = 0;
  // The button hands the request to this callback, so the owner of the page decides what
  // cancelling does.
  page->onCancelRequested = [&cancels] { ++cancels; };
  page->cancelBuildButton()->click();
  EXPECT_EQ(cancels, 1);
}

TEST_F(printerInfoPageTest, CheckPenOpensOnceAndClosesOnRequest) {
  int opened = 0;
  // runCheckPenDialog() does not return until the dialog closes. The checks are therefore queued
  // beforehand and run from the dialog's own event loop; closing it at the end of this function
  // lets the outer call return.
  QTimer::singleShot(0, [&] {
    checkPenDlg_t* dialog = checkPenDlg_t::current();
    // Leaves this function alone, not the whole test; opened then stays 0 and the check after the
    // dialog fails too.
    ASSERT_NE(dialog, nullptr);
    ++opened;
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Check Pen"));
    qvtest::saveScreenshot(dialog, "qvstatus-check-pen");
    page->runCheckPenDialog();  // a second request while one is open opens nothing
    page->closeCheckPenDialog();
  });
  page->runCheckPenDialog();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(checkPenDlg_t::current(), nullptr);
  page->closeCheckPenDialog();  // none open: nothing happens
}

}  // namespace
}  // namespace statustest
