/*
 * Exercises what the link server does around its start and its end: reading options, passing close
 * requests through registry values, writing the autostart entry, reporting setup problems and
 * building message texts. The tests talk to the startup functions through the same registry
 * values, named event and files that separate processes would share, then read those back to see
 * the effect. Message boxes are diverted to a recorder, so nothing waits for a user. Several tests
 * depend on values being absent at first, so they need a registry that earlier tests have not
 * filled.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "linkServerStartup.h"
#include "messageBox.h"
#include "namedObjects.h"
#include "registryValues.h"
#include "sharedNames.h"
#include "testEnvironment.h"
#include "textEncoding.h"

using namespace qvusb;

namespace {

// Stands in for real message boxes: it keeps what would have been shown and answers OK at once, so
// the code under test does not block.
struct boxRecorder_t : messagePresenter_t {
  struct box_t {
    std::wstring caption, text;
    unsigned type;
  };
  std::vector<box_t> boxes;
  int present(const std::wstring& caption, const std::wstring& text, unsigned type) override {
    boxes.push_back({caption, text, type});
    return IDOK;
  }
};

// The presenter is a plain pointer held outside the test. Declare this after the recorder it
// points to: locals are destroyed in reverse order, so the pointer is cleared before the recorder
// goes.
struct scopedPresenter_t {
  explicit scopedPresenter_t(messagePresenter_t* presenter) { setMessagePresenter(presenter); }
  ~scopedPresenter_t() { setMessagePresenter(nullptr); }
};

// A file that cannot be opened gives an empty string, not an error. Binary mode keeps line ends as
// they are stored.
std::string readFile(const std::wstring& path) {
  std::ifstream in(qvplatform::utf8FromWide(path), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Tells an absent value from an empty one by asking with a default that the tests do not store.
bool hasValue(const wchar_t* key, const wchar_t* name, registryRoot_t hive) {
  return getRegistryString(key, name, L"<none>", hive) != L"<none>";
}

}  // namespace

TEST(LinkServerCommandLine, OptionsInAnyCaseWithDashOrSlash) {
  struct row_t {
    std::vector<std::wstring> words;
    std::vector<std::wstring> addresses;
    bool close, uninstall;
  } rows[] = {
      {{}, {}, false, false},
      {{L"-e", L"127.0.0.1"}, {L"127.0.0.1"}, false, false},
      {{L"/E", L"10.0.0.5", L"-e", L"h2"}, {L"10.0.0.5", L"h2"}, false, false},
      {{L"-e"}, {}, false, false},
      {{L"-C"}, {}, true, false},
      {{L"/c"}, {}, true, false},
      {{L"-U"}, {}, true, true},
      {{L"-uninstall"}, {}, true, true},
      {{L"-", L"/", L"e", L"-x", L"c"}, {}, false, false},
      {{L"-e", L"-c"}, {L"-c"}, false, false},
  };
  // The word after "-e" is taken as an address whatever it looks like, so "-e -c" yields the
  // address "-c" and no close request, and a final "-e" adds nothing. Uninstalling implies
  // closing. Words without a leading dash or slash, and unknown options, are ignored.
  for (const row_t& row : rows) {
    auto options = parseCommandLine(row.words);
    EXPECT_EQ(options.emulationAddresses, row.addresses);
    EXPECT_EQ(options.closeRunning, row.close);
    EXPECT_EQ(options.uninstall, row.uninstall);
  }
}

TEST(LinkServerStartup, CloseRequestIsSeenOnceUnderEitherKey) {
  EXPECT_FALSE(takeCloseRequest());
  // The request goes under the current and the old key alike; taking it once must remove both, or
  // the next look would find it again.
  requestRunningInstanceToClose(false);
  EXPECT_TRUE(hasValue(kCloseRequestKey, kCloseRequestValue, HKEY_CURRENT_USER));
  EXPECT_TRUE(hasValue(kOldCloseRequestKey, kCloseRequestValue, HKEY_CURRENT_USER));
  EXPECT_TRUE(takeCloseRequest());
  EXPECT_FALSE(hasValue(kCloseRequestKey, kCloseRequestValue, HKEY_CURRENT_USER));
  EXPECT_FALSE(hasValue(kOldCloseRequestKey, kCloseRequestValue, HKEY_CURRENT_USER));
  EXPECT_FALSE(takeCloseRequest());

  // The old key alone is enough to be heard.
  setRegistryInt(kOldCloseRequestKey, kCloseRequestValue, 1);
  EXPECT_TRUE(takeCloseRequest());
  setRegistryInt(kCloseRequestKey, kCloseRequestValue, 2);
  EXPECT_FALSE(takeCloseRequest()) << "only 1 asks";
}

TEST(LinkServerStartup, StartForgetsAnOldCloseRequest) {
  requestRunningInstanceToClose(false);
  // Without this clearing, a request left from an earlier run would close the new instance as soon
  // as it looked. The program path need not exist for that.
  refreshStartupValues(L"/nonexistent/qvUSB");
  EXPECT_FALSE(takeCloseRequest());
}

TEST(LinkServerStartup, CloseWithoutAStatusProgramLeavesNoCloseValueForIt) {
  // No event of the status program exists, so there is nobody to ask and the answer is false.
  EXPECT_FALSE(closeStatusProgram());
  EXPECT_FALSE(hasValue(kStatusOptionsKey, kStatusCloseValue, HKEY_CURRENT_USER));
  EXPECT_FALSE(hasValue(kOldStatusOptionsKey, kStatusCloseValue, HKEY_CURRENT_USER));
  // Looking for it must not leave an event behind that the next look would find.
  EXPECT_FALSE(closeStatusProgram());
}

TEST(LinkServerStartup, CloseWithAStatusProgramAsksItAndWakesIt) {
  qvplatform::namedSystemEvent_t statusProgram;
  // Creating the named event is all it takes to pass for a running status program, since
  // closeStatusProgram looks for that event.
  ASSERT_TRUE(statusProgram.openOrCreate(kStatusEventName));
  EXPECT_TRUE(closeStatusProgram());
  // The wait succeeds only if the event was signalled, which is how the program learns that it
  // should read the close value.
  EXPECT_TRUE(statusProgram.wait(5000));
  EXPECT_EQ(getRegistryInt(kStatusOptionsKey, kStatusCloseValue, 0), 1);
  EXPECT_EQ(getRegistryInt(kOldStatusOptionsKey, kStatusCloseValue, 0), 1);
}

TEST(LinkServerStartup, MissingControlServerValuesAreWrittenWithTheirDefaults) {
  auto settings = refreshControlServerSettings();
  EXPECT_EQ(settings.hostName, L"");
  EXPECT_EQ(settings.port, 8720);
  EXPECT_FALSE(settings.connect);
  EXPECT_EQ(getRegistryString(kControlServerKey, kControlHostValue, L"<none>", HKEY_LOCAL_MACHINE),
            L"");
  EXPECT_EQ(getRegistryString(kControlServerKey, kControlPortValue, L"", HKEY_LOCAL_MACHINE),
            L"8720");
  EXPECT_EQ(getRegistryString(kControlServerKey, kControlConnectValue, L"", HKEY_LOCAL_MACHINE),
            L"0");

  setRegistryString(kControlServerKey, kControlHostValue, L"control", HKEY_LOCAL_MACHINE);
  // A number other than 0 counts as yes. The refresh also stores it back in plain form, so 7 is
  // read as true and becomes "1".
  setRegistryInt(kControlServerKey, kControlConnectValue, 7, HKEY_LOCAL_MACHINE);
  settings = refreshControlServerSettings();
  EXPECT_EQ(settings.hostName, L"control");
  EXPECT_TRUE(settings.connect);
  EXPECT_EQ(getRegistryString(kControlServerKey, kControlConnectValue, L"", HKEY_LOCAL_MACHINE),
            L"1");
}

TEST(LinkServerStartup, TheAutostartEntryStartsThisProgramAndUninstallRemovesIt) {
  auto program = qvtest::makeScratchDir("program folder") / "qvUSB";
  std::ofstream(program) << "";
  const std::wstring programPath = qvplatform::wideFromUtf8(program.string());
  // Run values from earlier installations sit under two names and hives; if they stayed, the
  // program could be started twice in a session.
  setRegistryString(kRunKey, kOldRunValue, L"old", HKEY_LOCAL_MACHINE);
  setRegistryString(kRunKey, kRunValue, L"old", HKEY_CURRENT_USER);

  refreshStartupValues(programPath);
  EXPECT_FALSE(hasValue(kRunKey, kOldRunValue, HKEY_LOCAL_MACHINE));
  EXPECT_FALSE(hasValue(kRunKey, kRunValue, HKEY_CURRENT_USER));
  // The folder name has a blank in it, so the Exec line needs quotes to stay one argument, while
  // TryExec names the file without them.
  const std::string entry = readFile(autostartEntryPath());
  EXPECT_NE(entry.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(entry.find("\nExec=\"" + program.string() + "\"\n"), std::string::npos) << entry;
  // Once the program is gone with its package, a session skips the entry.
  EXPECT_NE(entry.find("\nTryExec=" + program.string() + "\n"), std::string::npos) << entry;

  setRegistryInt(kCloseRequestKey, kInstalledValue, 1, HKEY_LOCAL_MACHINE);
  // True asks for an uninstall as well: the entry and the installed mark go, and the running
  // instance still gets its close request.
  requestRunningInstanceToClose(true);
  EXPECT_FALSE(std::filesystem::exists(qvplatform::utf8FromWide(autostartEntryPath())));
  EXPECT_FALSE(hasValue(kCloseRequestKey, kInstalledValue, HKEY_LOCAL_MACHINE));
  EXPECT_TRUE(takeCloseRequest());
}

TEST(LinkServerStartup, UninstallHidesTheInstalledEntryForEveryUserAndTheNextStartShowsItAgain) {
  // The variable is used as a single folder here, so the test environment must set it to one path
  // and not to a colon-separated list.
  const char* systemFolders = std::getenv("XDG_CONFIG_DIRS");
  ASSERT_NE(systemFolders, nullptr);
  const auto installed = std::filesystem::path(systemFolders) / "autostart";
  std::filesystem::create_directories(installed);
  std::ofstream(installed / "qvUSB.desktop") << "[Desktop Entry]\nType=Application\nExec=qvUSB\n";
  const std::string installedText = readFile(qvplatform::wideFromUtf8((installed / "qvUSB.desktop").string()));
  auto program = qvtest::makeScratchDir("program folder") / "qvUSB";
  std::ofstream(program) << "";

  refreshStartupValues(qvplatform::wideFromUtf8(program.string()));
  // With an entry in the system folder, deleting the user's own file would bring that one back
  // into force. A user entry of the same name with Hidden=true overrides it instead.
  requestRunningInstanceToClose(true);
  const std::string hidden = readFile(autostartEntryPath());
  EXPECT_NE(hidden.find("\nHidden=true\n"), std::string::npos) << hidden;
  // This search also covers TryExec, because "Exec=" is part of "TryExec=".
  EXPECT_EQ(hidden.find("Exec="), std::string::npos) << hidden;
  // The installed file belongs to the whole system and must come through unchanged.
  EXPECT_EQ(readFile(qvplatform::wideFromUtf8((installed / "qvUSB.desktop").string())), installedText);

  refreshStartupValues(qvplatform::wideFromUtf8(program.string()));
  const std::string shown = readFile(autostartEntryPath());
  EXPECT_EQ(shown.find("Hidden"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\nExec=\"" + program.string() + "\"\n"), std::string::npos) << shown;
}

TEST(LinkServerStartup, AutostartExecLineKeepsAPathWithReservedCharactersOneArgument) {
  // The path holds one backslash before "100". Quoting for Exec makes it two and escaping the
  // value makes it four; a quote mark becomes \" and then \\". In TryExec the backslash is doubled
  // once and the quote marks stay bare.
  EXPECT_TRUE(writeAutostartEntry(L"/opt/my \"qv\" $HOME`x`\\100%/qvUSB"));
  const std::string entry = readFile(autostartEntryPath());
  // Quoted and escaped for the Exec rules, then backslashes and "%" doubled for the value.
  EXPECT_NE(entry.find(R"(
Exec="/opt/my \\"qv\\" \\$HOME\\`x\\`\\\\100%%/qvUSB"
)"),
            std::string::npos)
      << entry;
  // TryExec is a plain string value: only the backslash doubled.
  EXPECT_NE(entry.find(R"(
TryExec=/opt/my "qv" $HOME`x`\\100%/qvUSB
)"),
            std::string::npos)
      << entry;
  // A line feed in the path would end the Exec line and turn the rest into a key of its own, here
  // Hidden=true, so such a path is refused.
  EXPECT_FALSE(writeAutostartEntry(L"/opt/qv\nHidden=true/qvUSB"));
}

TEST(LinkServerStartup, SetupReportIsShownOncePerInstallation) {
  boxRecorder_t recorder;
  scopedPresenter_t presenter(&recorder);
  auto blocker = qvtest::makeScratchDir("blocked") / "file";
  std::ofstream(blocker) << "a file where the base folder should be";
  // A folder cannot be made beneath a regular file, whatever the user's rights, so this base
  // directory makes the setup fail reliably.
  setRegistryString(kQvmCommKey, kBaseDirectoryValue,
                    qvplatform::wideFromUtf8((blocker / "QVM_Printers").string()));

  showSetupReport(L"QVUSB");
  ASSERT_EQ(recorder.boxes.size(), 1u);
  EXPECT_EQ(recorder.boxes[0].caption, L"QVUSB Setup");
  // The mask keeps the icon bits of the box type and drops the button bits.
  EXPECT_EQ(recorder.boxes[0].type & 0xF0, MB_ICONERROR);
  // Searching backwards from position 0 can match only at the start, so this tests a prefix and
  // leaves the reported path open.
  EXPECT_EQ(recorder.boxes[0].text.rfind(
                L"QVUSB cannot complete several tasks. Here is the report:\r\n\r\n"
                L"Failed to create directory: ",
                0),
            0u)
      << qvplatform::utf8FromWide(recorder.boxes[0].text);
  // The mark is set although the setup failed. That is what keeps the second call below silent.
  EXPECT_EQ(getRegistryInt(kCloseRequestKey, kInstalledValue, 0, HKEY_LOCAL_MACHINE), 1);

  showSetupReport(L"QVUSB");
  EXPECT_EQ(recorder.boxes.size(), 1u);
}

TEST(LinkServerStartup, SetupMakesTheBaseAndShareFoldersWithoutABox) {
  boxRecorder_t recorder;
  scopedPresenter_t presenter(&recorder);
  showSetupReport(L"QVUSB");
  EXPECT_TRUE(recorder.boxes.empty());
  EXPECT_TRUE(std::filesystem::is_directory(qvplatform::utf8FromWide(getShareFolder())));
  EXPECT_EQ(getRegistryInt(kCloseRequestKey, kInstalledValue, 0, HKEY_LOCAL_MACHINE), 1);
}

TEST(LinkServerStartup, WindowTitleIsTheProgramFileTitleInUpperCase) {
  EXPECT_EQ(windowTitleFor(L"/usr/lib/qv900/qvUSB"), L"QVUSB");
  // Quotes around the path are removed, and the file's extension is cut before the name is put in
  // upper case.
  EXPECT_EQ(windowTitleFor(L"\"/opt/qv 900/qvUSB.bin\""), L"QVUSB");
  // Without a path the fallback name is used as it stands, not in upper case.
  EXPECT_EQ(windowTitleFor(L""), L"qvUSB");
}

TEST(LinkServerStartup, CommunicationCheckNamesEveryDeviceState) {
  EXPECT_EQ(communicationCheckText({}), L"No USB devices are attached.");
  // The second field is tested before the state: machine 14 is reported as no USB device although
  // its state is 1. A state without a text, such as 9, still gets its line, with nothing after the
  // colon.
  EXPECT_EQ(communicationCheckText({{12, true, 0},
                                    {13, true, 3},
                                    {14, false, 1},
                                    {15, true, 4},
                                    {16, true, 9}}),
            L"Machine #12: Not in an I/O operation.\r\n"
            L"Machine #13: Trying to connect, no device yet.\r\n"
            L"Machine #14: Device is not an USB device.\r\n"
            L"Machine #15: Looking for devices.\r\n"
            L"Machine #16: \r\n");
}

TEST(TextMessageBox, AnotherComputersControlCharactersAreShownEscaped) {
  // Control characters in the user, the computer and the message become visible text, so ESC turns
  // into the four characters \x1b. Line feeds in the message are kept, since they lay out its
  // lines.
  EXPECT_EQ(textMessageBoxText(L"eve\x1b[2J", L"PC\a [127.0.0.2]", L"line one\nline two\x1b]0;title\a", L"now"),
            L"Got message from eve\\x1b[2J on PC\\x07 [127.0.0.2]:\n\nline one\nline two\\x1b]0;title\\x07"
            L"\n\nReceived at: now");
}
