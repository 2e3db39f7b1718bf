// The machine log dialog on log files the tests make, their birth times given through the
// dialog's seam, and mail handed to a recording agent or to a stand-in xdg-email.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QTest>
#include <cstdlib>
#include <fstream>
#include <map>

#include "controlFixture.h"
#include "machineLog.h"
#include "machineLogDlg.h"
#include "recordingMailAgent.h"
#include "testEnvironment.h"
#include "textEncoding.h"

namespace controltest {
namespace {

namespace fs = std::filesystem;

// tm counts years from 1900 and months from 0, so 5 March 2009 is stored as 109, 2, 5. Noon keeps
// the local date the same even if the hour shifts by one, and tm_isdst = -1 lets mktime work out
// daylight saving.
std::time_t logTestNoon(int year, int month, int day) {
  std::tm when{};
  when.tm_year = year - 1900;
  when.tm_mon = month - 1;
  when.tm_mday = day;
  when.tm_hour = 12;
  when.tm_isdst = -1;
  return std::mktime(&when);
}

// Returns an empty string when the file cannot be opened, so a test can poll a file that is not
// there yet.
std::string logTestBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives each test a scratch base folder and a dialog whose date, time and file birth times come
// from the fixture's members. Logs are made before open(), so that the dialog finds them when it
// is initialised.
class MachineLog : public ::testing::Test {
 protected:
  void SetUp() override {
    base = qvtest::makeScratchDir("base");
    // The folder named 5 matches the machine number that open() passes to the dialog.
    logs = base / "5" / "Daily_Logs";
    fs::create_directories(logs);
  }
  void TearDown() override {
    // The dialog goes first, so that events still queued run without it but while the fixture's
    // recorders exist.
    dialog.reset();
    QCoreApplication::processEvents();
  }
  fs::path makeLog(const std::string& name, size_t size, std::time_t born) {
    const fs::path path = logs / name;
    std::ofstream out(path, std::ios::binary);
    // The bytes run from a to z and start again, so a 3000-byte log ends in 'j' (2999 % 26 is 9).
    for (size_t i = 0; i < size; ++i) out.put(static_cast<char>('a' + i % 26));
    // The birth time is only noted here, under the path's text; the real file keeps the time the
    // system gave it.
    born_[path.string()] = born;
    return path;
  }
  machineLogEnvironment_t environment() {
    machineLogEnvironment_t e;
    e.today = [this] { return today; };
    // Reads the member at each call, so a test can move the time while the dialog is open.
    e.now = [this] { return nowSeconds; };
    e.creationTime = [this](const fs::path& path) -> std::optional<std::time_t> {
      auto found = born_.find(path.string());
      // A file not made by makeLog has no birth time, as on a system that cannot tell it.
      if (found == born_.end()) return std::nullopt;
      return found->second;
    };
    e.mailAgent = agent;
    e.baseFolder = base.wstring();
    return e;
  }
  // Without an argument the recording agent stays in place; the tests of the real xdg-email pass
  // their own. A further call replaces the dialog with a new one.
  void open(std::shared_ptr<mailAgent_t> otherAgent = nullptr) {
    machineLogEnvironment_t e = environment();
    if (otherAgent) e.mailAgent = std::move(otherAgent);
    dialog = std::make_unique<machineLogDlg_t>(logs.wstring(), 5, L"QVmove", e);
    dialog->onInitDialog();
  }
  void select(const QDate& day) { dialog->calendar()->setSelectedDate(day); }
  // Sends and lets the agent's answer arrive.
  void sendTo(const QString& address) {
    dialog->addressEdit()->setText(address);
    dialog->onSend();
    // Runs a fixed number of rounds instead of waiting for a result, since a refused or successful
    // send shows no box to wait for.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  std::vector<std::wstring> boxTexts() const {
    std::vector<std::wstring> texts;
    for (const auto& box : presenter.boxes) texts.push_back(box.text);
    return texts;
  }
  // The private mail folders under <base>/Tmp.
  std::vector<fs::path> mailFolders() const {
    std::vector<fs::path> found;
    // directory_iterator throws on a missing folder, and Tmp need not exist before the first send.
    if (!fs::exists(base / "Tmp")) return found;
    for (const auto& entry : fs::directory_iterator(base / "Tmp")) found.push_back(entry.path());
    return found;
  }

  qvtest::recordingPresenter_t presenter;
  std::shared_ptr<recordingMailAgent_t> agent = std::make_shared<recordingMailAgent_t>();
  fs::path base;
  fs::path logs;
  QDate today{2009, 3, 5};
  std::time_t nowSeconds = logTestNoon(2009, 3, 5);
  std::map<std::string, std::time_t> born_;
  std::unique_ptr<machineLogDlg_t> dialog;
};

TEST(MachineLogNames, DayNameSizeSubjectAndBody) {
  EXPECT_EQ(dailyLogName({2009, 3, 5}), L"05Mar09.LOG");
  EXPECT_EQ(dailyLogName({1999, 12, 31}), L"31Dec99.LOG");
  EXPECT_EQ(dailyLogName({2010, 9, 1}), L"01Sep10.LOG");
  // Whole kilobytes, rounded down: 2047 / 1024 is 1, and 1023 / 1024 is 0.
  EXPECT_EQ(logSizeText(2047), L"Log Size: 1KB");
  EXPECT_EQ(logSizeText(1023), L"Log Size: 0KB");
  // Only the low 32 bits count, as the system read them.
  EXPECT_EQ(logSizeText((uint64_t{1} << 32) + 2048), L"Log Size: 2KB");
  EXPECT_EQ(mailSubject(5), L"Machine #5 Log");
  EXPECT_EQ(mailBody({2009, 3, 5}), L"Attached file: Machine log for March 05, 2009");
  EXPECT_FALSE(isUsableMailAddress(L""));
  // A leading dash would make the mail command read the address as an option.
  EXPECT_FALSE(isUsableMailAddress(L"-x@example.com"));
  EXPECT_TRUE(isUsableMailAddress(L"service@example.com"));
}

TEST(MachineLogNames, BirthTimeOfAFileIsReadBack) {
  const fs::path path = qvtest::makeScratchDir("born") / "01Jan09.LOG";
  std::ofstream(path) << "x";
  // Two seconds of slack allow for file times that lag a little behind the clock.
  const std::time_t before = std::time(nullptr) - 2;
  const std::optional<std::time_t> made = fileCreationTime(path);
  ASSERT_TRUE(made.has_value());
  EXPECT_GE(*made, before);
  EXPECT_FALSE(fileCreationTime(path.parent_path() / "missing.LOG").has_value());
}

// The calendar's lower end is the earliest birth time among the logs, 3 January, whatever order
// they were made in. Counting notes.txt would move it back to June 2008.
TEST_F(MachineLog, CalendarRunsFromTheOldestLogMadeToToday) {
  makeLog("05Mar09.LOG", 2047, logTestNoon(2009, 3, 5));
  makeLog("03Jan09.LOG", 10, logTestNoon(2009, 1, 3));
  makeLog("20Feb09.LOG", 10, logTestNoon(2009, 2, 20));
  // Not a log: not counted.
  makeLog("notes.txt", 10, logTestNoon(2008, 6, 1));
  open();
  EXPECT_EQ(dialog->windowTitle(), "Send / View Machine Log");
  EXPECT_EQ(dialog->calendar()->minimumDate(), QDate(2009, 1, 3));
  EXPECT_EQ(dialog->calendar()->maximumDate(), QDate(2009, 3, 5));
  EXPECT_EQ(dialog->calendar()->selectedDate(), today);
  EXPECT_EQ(dialog->getLogPath(), logs.wstring() + L"/05Mar09.LOG");
  EXPECT_EQ(dialog->sizeLabel()->text(), "Log Size: 1KB");
  EXPECT_TRUE(dialog->viewButton()->isEnabled());
  EXPECT_TRUE(dialog->sendButton()->isEnabled());
}

TEST_F(MachineLog, NoLogsAllowOnlyTodayAndADayWithoutALogDisablesItsButtons) {
  open();
  EXPECT_EQ(dialog->calendar()->minimumDate(), today);
  EXPECT_EQ(dialog->sizeLabel()->text(), "");
  EXPECT_FALSE(dialog->viewButton()->isEnabled());
  EXPECT_FALSE(dialog->sendButton()->isEnabled());

  makeLog("04Mar09.LOG", 1023, logTestNoon(2009, 3, 4));
  // The log was added after the dialog had opened, so a new dialog is needed to bring 4 March into
  // the calendar's range.
  dialog.reset();
  open();
  select(QDate(2009, 3, 4));
  // A log of 1023 bytes shows 0KB yet can be sent: the buttons depend on whether the log exists,
  // not on the size shown. A day without a log has an empty label instead.
  EXPECT_EQ(dialog->sizeLabel()->text(), "Log Size: 0KB");
  EXPECT_TRUE(dialog->sendButton()->isEnabled());
  select(today);
  EXPECT_EQ(dialog->sizeLabel()->text(), "");
  EXPECT_FALSE(dialog->viewButton()->isEnabled());
}

TEST_F(MachineLog, SendMailsAPrivateCopyWithSubjectAndBody) {
  const fs::path log = makeLog("05Mar09.LOG", 3000, logTestNoon(2009, 3, 5));
  open();
  sendTo("service@example.com");
  EXPECT_TRUE(presenter.boxes.empty());
  ASSERT_EQ(agent->requests.size(), 1u);
  const mailRequest_t mail = agent->requests[0];
  EXPECT_EQ(mail.address, L"service@example.com");
  EXPECT_EQ(mail.subject, L"Machine #5 Log");
  EXPECT_EQ(mail.body, L"Attached file: Machine log for March 05, 2009");
  // The copy's name is the machine number, an underscore and the log's own name.
  EXPECT_EQ(mail.attachment.filename(), "5_05Mar09.LOG");
  const fs::path folder = mail.attachment.parent_path();
  EXPECT_EQ(folder.parent_path(), base / "Tmp");
  struct stat info {};
  // lstat does not follow links, so this proves that the folder itself is a real directory. Mode
  // 0700 leaves it to its owner alone.
  ASSERT_EQ(lstat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(agent->attachments[0], logTestBytes(log));
  // The mail program reads the copy later: it stays.
  EXPECT_TRUE(fs::exists(mail.attachment));

  // A second send makes a folder of its own; the first copy is not touched.
  sendTo("service@example.com");
  ASSERT_EQ(agent->requests.size(), 2u);
  EXPECT_NE(agent->requests[1].attachment.parent_path(), folder);
  EXPECT_TRUE(fs::exists(mail.attachment));
}

// Steps the dialog's clock across the age limit: 23 hours on, the first copy is still there, and
// 25 hours on, the next send removes it.
TEST_F(MachineLog, CopiesADayOldGoAtTheNextSend) {
  makeLog("05Mar09.LOG", 100, logTestNoon(2009, 3, 5));
  open();
  sendTo("a@example.com");
  ASSERT_EQ(mailFolders().size(), 1u);
  const fs::path first = mailFolders()[0];
  // Something of someone else's that only looks like a copy folder stays.
  const fs::path lookalike = base / "Tmp" / "mail-link";
  // The link points at the real log folder, so a cleanup that followed it would delete the day's
  // log; the check after the last send shows that the log survives.
  fs::create_directory_symlink(logs, lookalike);
  // Counted from the real clock and not from the fixture's 2009 date, because the copy folders get
  // their times from the file system.
  nowSeconds = std::time(nullptr) + 23 * 3600;
  sendTo("a@example.com");
  EXPECT_TRUE(fs::exists(first));
  nowSeconds = std::time(nullptr) + 25 * 3600;
  sendTo("a@example.com");
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(fs::exists(logs / "05Mar09.LOG"));
  EXPECT_TRUE(fs::is_symlink(lookalike));
  EXPECT_EQ(agent->requests.size(), 3u);
}

// Each row sends once from the same open dialog. A refused address must show its box and reach no
// agent, while the other rows reach the agent once and differ only in the outcome it reports.
// Handing over and cancelling are both silent.
TEST_F(MachineLog, RefusalsAndOutcomesOfASend) {
  const fs::path log = makeLog("05Mar09.LOG", 100, logTestNoon(2009, 3, 5));
  open();
  struct case_t {
    const char* name;
    QString address;
    mailOutcome_t outcome;
    std::vector<std::wstring> boxes;
    size_t mails;
  };
  const std::wstring valid = L"Please enter a valid e-mail address.";
  const case_t cases[] = {
      {"empty address", "", {}, {valid}, 0},
      {"address taken for an option", "--help", {}, {valid}, 0},
      {"handed over", "a@example.com", {mailResult_t::handedOver, 0}, {}, 1},
      {"cancelled in the mail program", "a@example.com", {mailResult_t::cancelled, 0}, {}, 1},
      {"no mail program", "a@example.com", {mailResult_t::noMailProgram, 3},
       {L"Can't use xdg-email, e-mail won't be sent."}, 1},
      {"agent missing", "a@example.com", {mailResult_t::agentMissing, 0},
       {L"Cannot load xdg-email, e-mail won't be sent."}, 1},
      {"failed", "a@example.com", {mailResult_t::failed, 4},
       {L"The e-mail could not be handed to the mail program (xdg-email ended with code 4)."},
       1},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    presenter.boxes.clear();
    agent->requests.clear();
    // Set before the send, because the agent answers with it.
    agent->outcome = c.outcome;
    sendTo(c.address);
    EXPECT_EQ(boxTexts(), c.boxes);
    EXPECT_EQ(agent->requests.size(), c.mails);
    for (const auto& box : presenter.boxes) EXPECT_EQ(box.caption, L"QVmove");
  }
  // A log deleted after it was shown: nothing at all.
  fs::remove(log);
  presenter.boxes.clear();
  agent->requests.clear();
  sendTo("a@example.com");
  EXPECT_TRUE(presenter.boxes.empty());
  EXPECT_TRUE(agent->requests.empty());
}

TEST_F(MachineLog, EnterInTheAddressNeitherClosesNorSends) {
  makeLog("05Mar09.LOG", 100, logTestNoon(2009, 3, 5));
  open();
  dialog->show();
  dialog->addressEdit()->setText("a@example.com");
  // The key has to arrive in the address field as a user's would. In a Qt dialog Return can press
  // a default button, which here could send the log or close the window.
  dialog->addressEdit()->setFocus();
  QTest::keyClick(dialog->addressEdit(), Qt::Key_Return);
  QCoreApplication::processEvents();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(agent->requests.empty());
}

TEST_F(MachineLog, ViewOpensTheLogWithTheDesktopsViewer) {
  makeLog("05Mar09.LOG", 100, logTestNoon(2009, 3, 5));
  qvtest::recordingShellOpener_t opener;
  open();
  dialog->onViewLog();
  ASSERT_EQ(opener.requests.size(), 1u);
  EXPECT_EQ(opener.requests[0].target, logs.wstring() + L"/05Mar09.LOG");
}

// Checks that the opener's result decides the box: none when the log opened, otherwise a text that
// names the log and the reason.
TEST_F(MachineLog, AViewerThatDidNotOpenTheLogIsReported) {
  makeLog("05Mar09.LOG", 100, logTestNoon(2009, 3, 5));
  const std::wstring log = logs.wstring() + L"/05Mar09.LOG";
  struct case_t {
    int result;
    std::wstring box;  // empty: none
  };
  for (const case_t& c : {case_t{shellOpenDone, L""},
                          case_t{shellOpenNoProgram,
                                 L"Cannot view the log " + log + L".\nNo program on this computer shows text files."},
                          case_t{shellOpenFailed, L"Cannot view the log " + log + L".\nxdg-open could not open it."}}) {
    qvtest::recordingShellOpener_t opener;
    opener.result = c.result;
    presenter.boxes.clear();
    open();
    dialog->onViewLog();
    ASSERT_EQ(opener.requests.size(), 1u) << c.result;
    if (c.box.empty()) {
      EXPECT_TRUE(presenter.boxes.empty()) << c.result;
      // There is no box to look at in this row, and the checks below read the first one.
      continue;
    }
    ASSERT_EQ(presenter.boxes.size(), 1u) << c.result;
    EXPECT_EQ(presenter.boxes[0].text, c.box);
    EXPECT_EQ(presenter.boxes[0].caption, L"QVmove");
  }
}

// The real agent with a stand-in xdg-email in PATH, or none.
class XdgEmail : public MachineLog {
 protected:
  // PATH is copied before a test changes it, since a later setenv may invalidate the pointer from
  // getenv. An unset PATH is kept as empty, because a string cannot be built from null.
  void SetUp() override {
    MachineLog::SetUp();
    const char* path = std::getenv("PATH");
    savedPath = path != nullptr ? path : "";
    bin = qvtest::makeScratchDir("bin");
  }
  void TearDown() override {
    // The environment belongs to the whole process, so without this later tests would search the
    // scratch folder alone.
    setenv("PATH", savedPath.c_str(), 1);
    MachineLog::TearDown();
  }
  // An xdg-email that writes its arguments, one a line, and ends with the code.
  void standIn(int exitCode) {
    const fs::path script = bin / "xdg-email";
    // Each argument gets a line of its own, so one that holds spaces still shows as a single line.
    // The shell is named by its full path because PATH will no longer lead to it.
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
                          << (bin / "arguments").string() << "\"\nexit " << exitCode << "\n";
    fs::permissions(script, fs::perms::owner_all);
    // Replaces PATH instead of adding to it, so that an xdg-email installed on the computer cannot
    // be picked up.
    setenv("PATH", bin.c_str(), 1);
  }

  std::string savedPath;
  fs::path bin;
};

TEST_F(XdgEmail, ArgumentVectorAndItsExitCodes) {
  makeLog("05Mar09.LOG", 100, logTestNoon(2009, 3, 5));
  open(std::make_shared<xdgEmailAgent_t>());
  standIn(0);
  // The space shows that the address travels as one argument and is not split by a shell.
  dialog->addressEdit()->setText("a b@example.com");
  dialog->onSend();
  ASSERT_TRUE(pumpUntil([&] { return fs::exists(bin / "arguments"); }));
  std::string copy;
  // Only one send has happened, so the single folder found holds the copy.
  for (const fs::path& folder : mailFolders()) copy = (folder / "5_05Mar09.LOG").string();
  // The shell creates the file empty before the loop writes to it, so its existence is not enough;
  // this waits for the full text.
  ASSERT_TRUE(pumpUntil([&] {
    return logTestBytes(bin / "arguments") ==
           "--attach\n" + copy + "\n--subject\nMachine #5 Log\n--body\nAttached file: Machine "
           "log for March 05, 2009\na b@example.com\n";
  })) << logTestBytes(bin / "arguments");
  // Exit 0: nothing to say.
  EXPECT_FALSE(pumpUntil([&] { return !presenter.boxes.empty(); }, 300));

  // The same dialog now meets a script that ends with 3, the code reported as no usable mail
  // program.
  standIn(3);
  dialog->onSend();
  ASSERT_TRUE(pumpUntil([&] { return !presenter.boxes.empty(); }));
  EXPECT_EQ(presenter.boxes[0].text, L"Can't use xdg-email, e-mail won't be sent.");
}

// The real opener: xdg-open that finds no viewer for the log (its exit code 3), or none at all.
TEST_F(XdgEmail, ViewLogWithoutAViewerSaysSo) {
  makeLog("05Mar09.LOG", 100, logTestNoon(2009, 3, 5));
  open();
  const fs::path script = bin / "xdg-open";
  std::ofstream(script) << "#!/bin/sh\nexit 3\n";
  fs::permissions(script, fs::perms::owner_all);
  setenv("PATH", bin.c_str(), 1);
  dialog->onViewLog();
  ASSERT_TRUE(pumpUntil([&] { return !presenter.boxes.empty(); }));
  EXPECT_NE(presenter.boxes[0].text.find(L"No program on this computer shows text files."), std::wstring::npos);

  // With the script gone, PATH holds no xdg-open at all, which gives the other message. The boxes
  // are cleared so that the wait below sees only the new one.
  fs::remove(script);
  presenter.boxes.clear();
  dialog->onViewLog();
  ASSERT_TRUE(pumpUntil([&] { return !presenter.boxes.empty(); }));
  EXPECT_NE(presenter.boxes[0].text.find(L"xdg-open could not open it."), std::wstring::npos);
}

TEST_F(XdgEmail, MissingFromThePathIsReported) {
  makeLog("05Mar09.LOG", 100, logTestNoon(2009, 3, 5));
  open(std::make_shared<xdgEmailAgent_t>());
  setenv("PATH", bin.c_str(), 1);
  dialog->addressEdit()->setText("a@example.com");
  dialog->onSend();
  ASSERT_TRUE(pumpUntil([&] { return !presenter.boxes.empty(); }));
  EXPECT_EQ(presenter.boxes[0].text, L"Cannot load xdg-email, e-mail won't be sent.");
}

}  // namespace
}  // namespace controltest
