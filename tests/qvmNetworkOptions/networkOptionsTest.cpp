// The network options dialog, its list file, its search through a fake enumerator library and
// the library's entries.

#include "dynamicLibrary.h"
#include "registryValues.h"
#include "guiFakes.h"
#include "guiWait.h"
#include "messageBox.h"
#include "networkOptionsApplet.h"
#include "networkOptionsDlg.h"
#include "resourceLibrary.h"
#include "screenshots.h"
#include "serverEnumerator.h"
#include "serverListFile.h"
#include "sharedNames.h"
#include "systemInfo.h"
#include "testEnvironment.h"
#include "textEncoding.h"
#include "waitUntil.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using qvtest::recordingPresenter_t;

namespace {

std::wstring inBin(const wchar_t* name) { return resourceLibrary_t::inProgramFolder(name); }
const std::wstring fakeEnumerator = inBin(L"libqvtest_fakeServerEnum.so");

fs::path listPath() { return fs::path(qvplatform::utf8FromWide(getSearchedServersListPath())); }

void writeList(const std::string& bytes) {
  fs::create_directories(listPath().parent_path());
  std::ofstream out(listPath(), std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string readList() {
  std::ifstream in(listPath(), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::wstring> texts(QListWidget* list) {
  std::vector<std::wstring> all;
  for (int i = 0; i < list->count(); ++i) all.push_back(list->item(i)->text().toStdWString());
  return all;
}

// The fake enumerator's controls, through the library the search loads.
struct fakeEnum_t {
  // The search loads the same library, and a library loaded twice in one process is one copy, so
  // its counters can be read here. They outlive a test as long as it stays loaded, hence the
  // reset; it clears the calls and the release but not the pages, so outstanding() also shows
  // pages left by an earlier test.
  fakeEnum_t() : library(fakeEnumerator) { reinterpret_cast<void (*)()>(library.getProc("fakeEnumReset"))(); }
  int calls() const { return reinterpret_cast<int (*)()>(library.getProc("fakeEnumCalls"))(); }
  int outstanding() const {
    return reinterpret_cast<int (*)()>(library.getProc("fakeEnumOutstanding"))();
  }
  bool waitForCalls(int n) const {
    return reinterpret_cast<bool (*)(int, int)>(library.getProc("fakeEnumWaitForCalls"))(n, 10000);
  }
  void release() const { reinterpret_cast<void (*)()>(library.getProc("fakeEnumRelease"))(); }
  qvplatform::dynamicLibrary_t library;
};

class NetworkOptions : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(resources.load(inBin(optionsResourceLibraryName)));
    // The fake reads the mode anew at each call, so a test may change it until its dialog starts
    // the search.
    setenv("QV_FAKE_ENUM_MODE", "pages", 1);
    setenv("QV_FAKE_THIS_COMPUTER", qvplatform::utf8FromWide(getComputerName()).c_str(), 1);
  }
  void TearDown() override { unsetenv("QV_FAKE_ENUM_MODE"); }

  // A dialog started as the modal loop starts it, its search ended.
  std::unique_ptr<networkOptionsDlg_t> startedDialog(const std::wstring& enumerator = fakeEnumerator) {
    auto dialog = std::make_unique<networkOptionsDlg_t>(resources, enumerator);
    dialog->show();
    dialog->onInitDialog();
    // The search runs beside the dialog and reports by a queued message, also when the enumeration
    // fails, so events are pumped until one was posted. A failure here is not fatal, because
    // ASSERT_TRUE needs a function that returns nothing.
    EXPECT_TRUE(qvtest::pumpEventsUntil([&] { return dialog->searchPosts() > 0; }, 10000));
    // The message is queued before it is counted.
    QApplication::sendPostedEvents();
    QApplication::processEvents();
    return dialog;
  }

  resourceLibrary_t resources;
  // Never handed to the dialog: it records the boxes shown while it lives, so it must be there
  // before a dialog is made.
  recordingPresenter_t presenter;
};

}  // namespace

TEST_F(NetworkOptions, ShowsEachServerOfTwoPagesOnceAndNeverThisComputer) {
  writeList("");
  fakeEnum_t fake;
  auto dialog = startedDialog();
  // Page one is ALPHA, beta, this computer, an empty name and GAMMA; page two is GAMMA again,
  // delta, EPSILON and the long name. Of these nine the computer, the empty name and the second
  // GAMMA go, and six stay, sorted without regard to case.
  EXPECT_EQ(texts(dialog->foundList()),
            (std::vector<std::wstring>{L"ALPHA", L"beta", L"delta", L"EPSILON", L"GAMMA",
                                       L"WORKSHOP-PRINTER-HOST-NUMBER-SEVENTEEN"}));
  EXPECT_EQ(fake.calls(), 2);
  EXPECT_EQ(fake.outstanding(), 0);
  EXPECT_TRUE(dialog->isVisible());
}

TEST_F(NetworkOptions, ANameOnTheLeftInAnotherCaseIsNotShownOnTheRight) {
  writeList("alpha\r\nGamma\r\n");
  fakeEnum_t fake;
  auto dialog = startedDialog();
  // The left list keeps the spelling of its file; ALPHA and GAMMA are missing on the right
  // although the search spells them otherwise.
  EXPECT_EQ(texts(dialog->selectedList()), (std::vector<std::wstring>{L"alpha", L"Gamma"}));
  EXPECT_EQ(texts(dialog->foundList()),
            (std::vector<std::wstring>{L"beta", L"delta", L"EPSILON",
                                       L"WORKSHOP-PRINTER-HOST-NUMBER-SEVENTEEN"}));
  qvtest::saveScreenshot(dialog.get(), "network-options");
  dialog->foundList()->item(0)->setSelected(true);
  dialog->foundList()->item(2)->setSelected(true);
  // Items 0 and 2 are beta and EPSILON; they are sorted in among the names on the left and not
  // added at the end.
  dialog->moveSelected(dialog->foundList(), dialog->selectedList());
  EXPECT_EQ(texts(dialog->selectedList()),
            (std::vector<std::wstring>{L"alpha", L"beta", L"EPSILON", L"Gamma"}));
}

TEST_F(NetworkOptions, TheFileGoesRoundSortedWithoutCaseKeepingEmptyLinesDuplicatesAndALastLine) {
  // The last name has no line end: it is read, and written back with one.
  writeList("zeta\r\nBeta\n\r\nalpha\r\nbeta\r\nBeta\r\nomega");
  fakeEnum_t fake;
  auto dialog = startedDialog();
  // Seven lines give seven entries. Beta, beta and Beta compare equal, so they keep the order of
  // the file, and the empty line sorts first.
  EXPECT_EQ(texts(dialog->selectedList()),
            (std::vector<std::wstring>{L"", L"alpha", L"Beta", L"beta", L"Beta", L"omega", L"zeta"}));
  dialog->accept();
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(readList(), "\r\nalpha\r\nBeta\r\nbeta\r\nBeta\r\nomega\r\nzeta\r\n");
  EXPECT_TRUE(presenter.boxes.empty());
}

TEST_F(NetworkOptions, NamesInTheSystemsNarrowTextGoRoundUnchanged) {
  // The single byte E9 is é in the Western narrow code page but no valid UTF-8, so reading the
  // file as UTF-8 would not give this name.
  writeList("caf\xE9\r\n");
  EXPECT_EQ(readServerList(getSearchedServersListPath()), std::vector<std::wstring>{L"caf\u00E9"});
  ASSERT_TRUE(writeServerList(getSearchedServersListPath(), {L"caf\u00E9", L""}));
  EXPECT_EQ(readList(), "caf\xE9\r\n\r\n");
}

TEST_F(NetworkOptions, AnEmptyLeftListGivesAnEmptyFile) {
  writeList("one\r\n");
  fakeEnum_t fake;
  auto dialog = startedDialog();
  dialog->selectedList()->selectAll();
  dialog->moveSelected(dialog->selectedList(), dialog->foundList());
  dialog->accept();
  // readList gives an empty text for a missing file too, so only this line shows that the file was
  // emptied and not deleted.
  EXPECT_TRUE(fs::exists(listPath()));
  EXPECT_EQ(readList(), "");
}

TEST_F(NetworkOptions, MovingWithNothingSelectedChangesNothing) {
  writeList("one\r\n");
  fakeEnum_t fake;
  auto dialog = startedDialog();
  dialog->moveSelected(dialog->selectedList(), dialog->foundList());
  dialog->moveSelected(dialog->foundList(), dialog->selectedList());
  EXPECT_EQ(texts(dialog->selectedList()), std::vector<std::wstring>{L"one"});
  EXPECT_EQ(dialog->foundList()->count(), 6);
}

TEST_F(NetworkOptions, CancelLeavesTheFile) {
  // Any writing, even of an unchanged list, would turn this into "keep\r\nme\r\n", so the
  // comparison at the end also catches a needless save.
  writeList("keep\nme");
  fakeEnum_t fake;
  auto dialog = startedDialog();
  dialog->selectedList()->selectAll();
  dialog->moveSelected(dialog->selectedList(), dialog->foundList());
  dialog->reject();
  EXPECT_EQ(dialog->result(), QDialog::Rejected);
  EXPECT_EQ(readList(), "keep\nme");
}

TEST_F(NetworkOptions, AListThatCannotBeWrittenIsSaidAndTheDialogStays) {
  // A folder cannot be opened for writing by anyone, while a write-protected file would not stop a
  // test run as root.
  fs::remove_all(listPath());
  fs::create_directories(listPath());  // a folder where the file should be
  fakeEnum_t fake;
  auto dialog = startedDialog();
  dialog->accept();
  ASSERT_EQ(presenter.boxes.size(), 1u);
  EXPECT_EQ(presenter.boxes[0].text, L"Cannot write " + getSearchedServersListPath());
  EXPECT_EQ(presenter.boxes[0].type & 0xF0, MB_ICONERROR);
  EXPECT_TRUE(dialog->isVisible());
}

TEST_F(NetworkOptions, AFailingEnumerationEndsSilentlyKeepingTheDialog) {
  setenv("QV_FAKE_ENUM_MODE", "fail", 1);
  writeList("");
  fakeEnum_t fake;
  auto dialog = startedDialog();
  EXPECT_EQ(dialog->foundList()->count(), 0);
  EXPECT_TRUE(presenter.boxes.empty());
  EXPECT_TRUE(dialog->isVisible());
}

TEST_F(NetworkOptions, ClosingDuringABlockedSearchPostsNothingAfterwards) {
  setenv("QV_FAKE_ENUM_MODE", "block", 1);
  writeList("");
  fakeEnum_t fake;
  // startedDialog would wait for a message that cannot come while the fake blocks, so the dialog
  // is started by hand.
  auto dialog = std::make_unique<networkOptionsDlg_t>(resources, fakeEnumerator);
  dialog->show();
  dialog->onInitDialog();
  ASSERT_TRUE(fake.waitForCalls(1));
  // Closing waits for the call in progress; the fake returns once the close has begun.
  std::thread releaser([&fake, &dialog] {
    // Released any earlier, the search could finish and post before the stop is asked for. It
    // takes a thread of its own because reject() holds this one until the call has returned.
    qvtest::waitUntil([&dialog] { return dialog->isStopRequested(); }, 10000);
    fake.release();
  });
  dialog->reject();
  releaser.join();
  QApplication::processEvents();
  EXPECT_EQ(dialog->searchPosts(), 0);
  // Once released the fake still hands out its first page and says that more follow. The stopped
  // search must give that page back and not ask for the second.
  EXPECT_EQ(fake.calls(), 1);
  EXPECT_EQ(fake.outstanding(), 0);
  EXPECT_EQ(dialog->foundList()->count(), 0);
}

struct libraryFailure_t {
  const wchar_t* library;
  const wchar_t* text;
  friend void PrintTo(const libraryFailure_t& f, std::ostream* out) {
    *out << qvplatform::utf8FromWide(f.library);
  }
};

class NetworkOptionsLibraryFailure : public NetworkOptions,
                                     public testing::WithParamInterface<libraryFailure_t> {};

TEST_P(NetworkOptionsLibraryFailure, SaysSoAndEndsTheDialogWhichStillRan) {
  writeList("left\r\n");
  // True although the dialog ended by itself: the result says that it ran, not how it ended.
  EXPECT_TRUE(runNetworkOptionsDialog(inBin(optionsResourceLibraryName), inBin(GetParam().library)));
  ASSERT_EQ(presenter.boxes.size(), 1u);
  EXPECT_EQ(presenter.boxes[0].text, GetParam().text);
  EXPECT_EQ(presenter.boxes[0].caption, L"qvmNetworkOptions");
  EXPECT_EQ(presenter.boxes[0].type & 0xF0, MB_ICONERROR);
  EXPECT_EQ(readList(), "left\r\n");
  // The box is captioned with the dialog's name, which must be gone from the program again after
  // the call.
  EXPECT_NE(applicationName(), L"qvmNetworkOptions");
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, NetworkOptionsLibraryFailure,
    testing::Values(libraryFailure_t{L"libqvtest_noSuchServerEnum.so", L"Network DLL is not found."},
                    libraryFailure_t{L"libqvtest_brokenServerEnum.so", L"Network DLL is invalid"}));

TEST_F(NetworkOptions, WithoutItsResourceLibraryTheCallSaysSoAndFails) {
  EXPECT_FALSE(runNetworkOptionsDialog(inBin(L"libnoSuchOptionsRes.so"), fakeEnumerator));
  ASSERT_EQ(presenter.boxes.size(), 1u);
  // Caption and text must be available without the resource library, since that is the one that
  // cannot be loaded here.
  EXPECT_EQ(presenter.boxes[0].caption, L"3D Printer Network Options");
  EXPECT_EQ(presenter.boxes[0].text, L"Cannot find libnoSuchOptionsRes.so");
  EXPECT_EQ(presenter.boxes[0].type & 0xF0, MB_ICONERROR);
}

TEST(NetworkOptionsApplet, AnswersTheControlPanelFromItsOwnResources) {
  qvplatform::dynamicLibrary_t library(inBin(appletLibraryName));
  using entry_t = long (*)(void*, unsigned, intptr_t, intptr_t);
  const auto entry = reinterpret_cast<entry_t>(library.getProc("CPlApplet"));
  ASSERT_NE(entry, nullptr);
  ASSERT_NE(library.getProc("showNetworkOptionsDialog"), nullptr);
  const std::pair<unsigned, long> table[] = {{CPL_INIT, 1}, {CPL_GETCOUNT, 1}, {CPL_SELECT, 1},
                                             {CPL_STOP, 0}, {CPL_EXIT, 0},     {CPL_NEWINQUIRE, 1},
                                             {0, 1},        {99, 1}};
  for (const auto& [message, result] : table) EXPECT_EQ(entry(nullptr, message, 0, 0), result) << message;
  // The 1234 is put in so that a change of lData by the applet would show.
  CPLINFO info{0, 0, 0, 1234};
  EXPECT_EQ(entry(nullptr, CPL_INQUIRE, 0, reinterpret_cast<intptr_t>(&info)), 0);
  EXPECT_EQ(info.idIcon, 1001);
  EXPECT_EQ(info.idName, 102);
  EXPECT_EQ(info.idInfo, 102);
  EXPECT_EQ(info.lData, 1234);
  // The numbers mean something only together with the library that holds the resources, so they
  // are looked up in the applet itself.
  resourceLibrary_t own(inBin(appletLibraryName));
  EXPECT_EQ(own.loadString(info.idName), L"QVM Network Options");
  EXPECT_FALSE(own.loadIcon(info.idIcon).isNull());
}

TEST(NetworkOptionsApplet, ADoubleClickRunsTheDialog) {
  // The real dialog through the exported entry, closed by Cancel as soon as it shows.
  recordingPresenter_t presenter;
  qvplatform::dynamicLibrary_t library(inBin(appletLibraryName));
  using entry_t = long (*)(void*, unsigned, intptr_t, intptr_t);
  const auto entry = reinterpret_cast<entry_t>(library.getProc("CPlApplet"));
  ASSERT_NE(entry, nullptr);
  QString shown;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      shown = modal->windowTitle();
      modal->reject();
    }
  });
  // Started before the call, which returns only when the dialog is closed; the timer fires in the
  // dialog's own event loop.
  closer.start(20);
  EXPECT_EQ(entry(nullptr, CPL_DBLCLK, 0, 0), 0);
  EXPECT_EQ(shown, QString("Network Options"));
}

namespace {

// recordingEntry is a plain function and has nowhere else to keep its record, so a test must set
// both before each run.
std::vector<unsigned> entryMessages;
long initAnswer = 1;

long recordingEntry(void*, unsigned message, intptr_t, intptr_t lParam2) {
  entryMessages.push_back(message);
  if (message == CPL_INQUIRE) reinterpret_cast<CPLINFO*>(lParam2)->idName = 102;
  if (message == CPL_INIT) return initAnswer;
  return message == CPL_GETCOUNT ? 1 : 0;
}

}  // namespace

TEST(NetworkOptionsApplet, TheControlPanelSendsItsMessagesInOrder) {
  entryMessages.clear();
  initAnswer = 1;
  std::vector<int32_t> names;
  playControlPanel(&recordingEntry, [&names](const CPLINFO& info) { names.push_back(info.idName); });
  EXPECT_EQ(entryMessages, (std::vector<unsigned>{CPL_INIT, CPL_GETCOUNT, CPL_INQUIRE, CPL_DBLCLK,
                                                  CPL_STOP, CPL_EXIT}));
  EXPECT_EQ(names, std::vector<int32_t>{102});
  // An applet that refuses to start is only told to leave.
  entryMessages.clear();
  initAnswer = 0;
  playControlPanel(&recordingEntry, nullptr);
  EXPECT_EQ(entryMessages, (std::vector<unsigned>{CPL_INIT, CPL_EXIT}));
}

TEST(NetworkServerEnumerator, ListsTheComputersAvahiSeesOrFailsWithoutItsDaemon) {
  qvplatform::dynamicLibrary_t library(inBin(L"libqvmServerEnum.so"));
  const auto enumerate = reinterpret_cast<qvmServerEnum_t>(library.getProc(serverEnumFunctionName));
  const auto release = reinterpret_cast<qvmServerEnumFree_t>(library.getProc(serverEnumFreeFunctionName));
  ASSERT_NE(enumerate, nullptr);
  ASSERT_NE(release, nullptr);
  qvmServerInfo_t* buffer = nullptr;
  uint32_t read = 0, total = 0;
  const uint32_t result = enumerate("", &buffer, &read, &total);
  // The daemon's socket decides which outcome is right, so the test holds on computers with and
  // without Avahi.
  if (!fs::exists("/run/avahi-daemon/socket")) {
    EXPECT_NE(result, NERR_Success);
    // ERROR_MORE_DATA also comes with a page of names, so it must be ruled out as well as success.
    EXPECT_NE(result, ERROR_MORE_DATA);
    EXPECT_EQ(read, 0u);
  } else {
    ASSERT_TRUE(result == NERR_Success || result == ERROR_MORE_DATA) << result;
    for (uint32_t i = 0; i < read; ++i) {
      const std::string name = buffer[i].name;
      EXPECT_FALSE(name.empty());
      EXPECT_NE(qvplatform::wideFromUtf8(name), getComputerName());
    }
  }
  if (buffer != nullptr) release(buffer);
}

TEST(NetworkOptionsApplet, ACallerWithoutAnApplicationGetsOneAndRealBoxesForTheCallOnly) {
  const std::string caller = qvplatform::utf8FromWide(inBin(L"qvtest_networkOptionsCaller"));
  // A program folder with the libraries but no enumerator, so that the dialog shows a box.
  const fs::path folder = qvtest::makeScratchDir("programs");
  for (const wchar_t* name : {appletLibraryName, optionsResourceLibraryName})
    fs::create_symlink(qvplatform::utf8FromWide(inBin(name)),
                       folder / qvplatform::utf8FromWide(name));
  // The caller runs as a program of its own and gets no arguments; it learns its folder from this
  // value.
  ASSERT_TRUE(setRegistryString(kQvViewKey, kInstallDirectoryValue,
                                qvplatform::wideFromUtf8(folder.string()), HKEY_LOCAL_MACHINE));
  const fs::path printedPath = folder / "printed.txt";
  const pid_t child = fork();
  if (child == 0) {
    const int file = open(printedPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The child leaves by _exit, so that it neither runs the exit handlers of the test program nor
    // writes out its copied buffers.
    if (file < 0 || dup2(file, 1) < 0) _exit(126);
    execl(caller.c_str(), caller.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  // WNOHANG lets the wait be given up after a minute; the second waitpid then collects the killed
  // child so that no zombie stays.
  if (!qvtest::waitUntil([&] { return waitpid(child, &status, WNOHANG) != 0; }, 60000)) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the caller did not end";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream in(printedPath);
  std::string printed;
  std::getline(in, printed);
  // ran=1 is the result of the call, the brackets hold the box's title, its text and the title of
  // the dialog behind it, and application=0 shows that the application object made for the call is
  // gone.
  EXPECT_EQ(printed,
            "ran=1 boxes=[qvmNetworkOptions|Network DLL is not found.|Network Options] "
            "application=0");
}

TEST(NetworkOptionsApplet, ADesktopEntryStartsTheControlPanelProgram) {
  std::ifstream in(QV_DESKTOP_ENTRY_FILE);
  std::map<std::string, std::string> entry;
  // Split at the first =, so a value may hold more of them; lines without one, such as group
  // headings, are skipped. A missing key reads as an empty text below and fails the comparison.
  for (std::string line; std::getline(in, line);)
    if (const size_t at = line.find('='); at != std::string::npos)
      entry[line.substr(0, at)] = line.substr(at + 1);
  EXPECT_EQ(entry["Type"], "Application");
  EXPECT_EQ(entry["Name"], "QVM Network Options");
  EXPECT_EQ(entry["Exec"], "qvmNetworkOptions");
  EXPECT_TRUE(fs::exists(qvplatform::utf8FromWide(inBin(L"qvmNetworkOptions"))));
}
