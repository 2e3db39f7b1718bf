/*
 * Keeps what the link server leaves outside its own process: registry values, the autostart entry
 * and the base and share folders, and it builds the texts of the program's boxes. Separate
 * processes talk through the registry: one started with a close option writes a request, and the
 * running server takes it on a timer tick. Start-up clears such requests before the loop runs. The
 * setters write the current and the old key alike, and the readers accept either, so both must be
 * kept in step.
 */
#include "linkServerStartup.h"

#include <cerrno>
#include <cwctype>
#include <filesystem>
#include <fstream>

#include "fileUtilities.h"
#include "messageBox.h"
#include "namedObjects.h"
#include "parameterFile.h"
#include "protocolKeywords.h"
#include "registryValues.h"
#include "sharedNames.h"
#include "systemInfo.h"
#include "textUtilities.h"
#include "textEncoding.h"
#include "userFolders.h"

namespace qvusb {

// Only the second character of an option counts, so "/C", "-c" and "-close" mean the same. The
// words "-e hostA -u" give one emulation address, hostA, and set both uninstall and closeRunning.
linkServerOptions_t parseCommandLine(const std::vector<std::wstring>& words) {
  linkServerOptions_t options;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::wstring& word = words[i];
    if (word.size() < 2 || (word[0] != L'-' && word[0] != L'/')) continue;
    switch (std::towlower(word[1])) {
      case L'e':
        // Stepping i past the address keeps the loop from reading it as an option of its own; an
        // "-e" that is the last word adds nothing.
        if (i + 1 < words.size()) options.emulationAddresses.push_back(words[++i]);
        break;
      case L'u':
        options.uninstall = true;
        options.closeRunning = true;
        break;
      case L'c':
        options.closeRunning = true;
        break;
      default:
        break;
    }
  }
  return options;
}

// The request goes out first and in either case; the removal of the installation traces follows
// only for an uninstall.
void requestRunningInstanceToClose(bool uninstall) {
  setRegistryInt(kCloseRequestKey, kCloseRequestValue, 1, HKEY_CURRENT_USER);
  setRegistryInt(kOldCloseRequestKey, kCloseRequestValue, 1, HKEY_CURRENT_USER);
  if (!uninstall) return;
  for (auto hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    deleteRegistryValue(kRunKey, kOldRunValue, hive);
    deleteRegistryValue(kRunKey, kRunValue, hive);
    // Without this mark the next start counts as a new installation, and showSetupReport may show
    // its box again.
    deleteRegistryValue(kCloseRequestKey, kInstalledValue, hive);
  }
  removeAutostartEntry();
}

bool closeStatusProgram() {
  qvplatform::namedSystemEvent_t statusEvent;
  bool existed = false;
  // An event that did not exist was just created by this very call, so no status program is
  // waiting on it.
  if (!statusEvent.openOrCreate(kStatusEventName, &existed) || !existed) return false;
  // The values are written before the event is set, so that the woken program finds them.
  setRegistryInt(kStatusOptionsKey, kStatusCloseValue, 1, HKEY_CURRENT_USER);
  setRegistryInt(kOldStatusOptionsKey, kStatusCloseValue, 1, HKEY_CURRENT_USER);
  return statusEvent.set();
}

// A value that is missing gets its default (no host, port 8720, no connection) and is then written
// back, which leaves an administrator entries to edit.
controlServerSettings_t refreshControlServerSettings() {
  controlServerSettings_t settings;
  settings.hostName =
      getRegistryString(kControlServerKey, kControlHostValue, L"", HKEY_LOCAL_MACHINE);
  settings.port =
      getRegistryInt(kControlServerKey, kControlPortValue, kDefaultControlPort, HKEY_LOCAL_MACHINE);
  settings.connect =
      getRegistryInt(kControlServerKey, kControlConnectValue, 0, HKEY_LOCAL_MACHINE) != 0;
  setRegistryString(kControlServerKey, kControlHostValue, settings.hostName, HKEY_LOCAL_MACHINE);
  setRegistryInt(kControlServerKey, kControlPortValue, settings.port, HKEY_LOCAL_MACHINE);
  setRegistryInt(kControlServerKey, kControlConnectValue, settings.connect ? 1 : 0,
                 HKEY_LOCAL_MACHINE);
  return settings;
}

void refreshStartupValues(const std::wstring& programPath) {
  // An entry is only written for a program file that is there; otherwise the Run values and the
  // entry stay as they are.
  if (fileExists(programPath)) {
    deleteRegistryValue(kRunKey, kOldRunValue, HKEY_LOCAL_MACHINE);
    deleteRegistryValue(kRunKey, kOldRunValue, HKEY_CURRENT_USER);
    deleteRegistryValue(kRunKey, kRunValue, HKEY_CURRENT_USER);
    writeAutostartEntry(programPath);
  }
  // A request left over from an earlier run would make takeCloseRequest end this new server on its
  // first timer tick.
  deleteRegistryValue(kCloseRequestKey, kCloseRequestValue, HKEY_CURRENT_USER);
  deleteRegistryValue(kOldCloseRequestKey, kCloseRequestValue, HKEY_CURRENT_USER);
}

std::wstring autostartEntryPath() {
  return qvplatform::wideFromUtf8((qvplatform::configHomeFolder() / "autostart" / "qvUSB.desktop").string());
}

namespace {

// A text as a string value of a desktop entry: the backslash is its escape character.
std::string stringValue(const std::string& text) {
  std::string value;
  for (char c : text) {
    // Each backslash is doubled, so a\b becomes a\\b; other characters pass unchanged.
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

// The program path as one argument of an Exec line: quoted, with the characters that the
// desktop entry rules reserve escaped ("%" is a field code there), then as a string value.
std::string execArgument(const std::string& path) {
  // The two rounds of escaping must stay in this order. The path /a$b%c first becomes "/a\$b%%c"
  // with its quotes, and stringValue then doubles the backslash to give "/a\\$b%%c". A backslash
  // in the path ends up as four.
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return stringValue(quoted);
}

// The user's entry, replaced whole (written beside it, then renamed over it).
bool replaceAutostartEntry(const std::string& keys) {
  const std::filesystem::path entry = qvplatform::utf8FromWide(autostartEntryPath());
  std::error_code error;
  // The result is not looked at here: without the folder the file cannot be opened, and the flush
  // below reports that.
  std::filesystem::create_directories(entry.parent_path(), error);
  const std::filesystem::path written = entry.string() + ".new";
  {
    std::ofstream out(written, std::ios::binary | std::ios::trunc);
    out << "[Desktop Entry]\n"
           "Type=Application\n"
           "Name="
        << qvplatform::utf8FromWide(kRunValue) << "\n"
        << keys;
    // Returning here leaves the present entry untouched. On success the block closes the stream
    // before the rename, so the entry is complete when it takes its final name.
    if (!out.flush()) return false;
  }
  std::filesystem::rename(written, entry, error);
  return !error;
}

}  // namespace

bool writeAutostartEntry(const std::wstring& programPath) {
  const std::string path = qvplatform::utf8FromWide(programPath);
  // A line break would end the Exec line and start another key of the entry.
  if (path.find_first_of("\r\n") != std::string::npos) return false;
  // TryExec: once the program is removed with its package, the session skips the entry instead
  // of failing to start it at every log-on.
  return replaceAutostartEntry("Exec=" + execArgument(path) + "\nTryExec=" + stringValue(path) +
                               "\nNoDisplay=true\nTerminal=false\n");
}

void removeAutostartEntry() {
  const std::filesystem::path entry = qvplatform::utf8FromWide(autostartEntryPath());
  // The error codes are dropped on purpose: a folder that cannot be looked into counts as having
  // no entry, and a user's entry that is already gone needs no removal.
  std::error_code ignored;
  // The installation's entry for every user would start the link server again at the next
  // log-on: a user's entry of the same name that is hidden stands for its removal.
  for (const std::filesystem::path& folder : qvplatform::configSystemFolders()) {
    if (std::filesystem::exists(folder / "autostart" / entry.filename(), ignored)) {
      replaceAutostartEntry("Hidden=true\n");
      return;
    }
  }
  std::filesystem::remove(entry, ignored);
}

// Each item of failures ends with an empty line, so the closing advice stands as a paragraph of
// its own.
std::wstring setupReportText(const std::wstring& title, const std::wstring& failures) {
  if (failures.empty()) return L"";
  return title + L" cannot complete several tasks. Here is the report:\r\n\r\n" + failures +
         L"Make sure you've administrator rights, and if not logon again as an administrator.";
}

// The folders are tried at every start, since the server needs them each time; the installed mark
// only governs the box.
void showSetupReport(const std::wstring& title) {
  std::wstring failures;
  for (const std::wstring& folder : {getBaseFolder(), getShareFolder()}) {
    // The default base folder lies in the user's data folder, which a new account may lack.
    std::error_code ignored;
    std::filesystem::create_directories(
        std::filesystem::path(qvplatform::utf8FromWide(folder)).parent_path(), ignored);
    if (createDirectory(folder)) continue;
    failures += L"Failed to create directory: " + folder + L"\r\n" + getLastErrorText() +
                L"\r\n\r\n";
  }
  if (getRegistryInt(kCloseRequestKey, kInstalledValue, 0, HKEY_LOCAL_MACHINE) != 0) return;
  if (!failures.empty())
    showMessage(title + L" Setup", setupReportText(title, failures), MB_OK | MB_ICONERROR);
  // The mark is set whether or not something failed, so later starts stay silent until an
  // uninstall deletes it.
  setRegistryInt(kCloseRequestKey, kInstalledValue, 1, HKEY_LOCAL_MACHINE);
}

// A missing value reads as 0, and a 1 under either key is enough. Both are deleted together, as
// one request is written under both and would otherwise be taken twice.
bool takeCloseRequest() {
  if (getRegistryInt(kCloseRequestKey, kCloseRequestValue, 0, HKEY_CURRENT_USER) != 1 &&
      getRegistryInt(kOldCloseRequestKey, kCloseRequestValue, 0, HKEY_CURRENT_USER) != 1)
    return false;
  deleteRegistryValue(kCloseRequestKey, kCloseRequestValue, HKEY_CURRENT_USER);
  deleteRegistryValue(kOldCloseRequestKey, kCloseRequestValue, HKEY_CURRENT_USER);
  return true;
}

std::wstring serverVersionText() {
  // The compiler fills in date and time when it compiles this source file, so they change only
  // when this file is compiled again.
  return qvplatform::wideFromUtf8(formatVersion(protocolVersion) + " " + __DATE__ + " " + __TIME__);
}

std::wstring windowTitleFor(const std::wstring& programPath) {
  std::wstring path = programPath;
  // The size test keeps a path that is a single quote from counting as both the opening and the
  // closing one.
  if (path.size() >= 2 && path.front() == L'"' && path.back() == L'"')
    path = path.substr(1, path.size() - 2);
  const std::wstring title = getFileTitle(path);
  return title.empty() ? L"qvUSB" : toUpper(title);
}

std::wstring communicationCheckText(const std::vector<deviceCommState_t>& devices) {
  if (devices.empty()) return L"No USB devices are attached.";
  // Indexed by the number of the device's transfer state, so the order must match that
  // enumeration: machine 12 in state 1 gives "Machine #12: Reading from device." A state outside 0
  // to 4 leaves the text after the colon empty.
  static const wchar_t* const ioStates[] = {
      L"Not in an I/O operation.",         L"Reading from device.", L"Writing to device.",
      L"Trying to connect, no device yet.", L"Looking for devices.",
  };
  std::wstring text;
  for (const deviceCommState_t& device : devices) {
    std::wstring state;
    if (!device.isUsb)
      state = L"Device is not an USB device.";
    else if (device.ioState >= 0 && device.ioState < 5)
      state = ioStates[device.ioState];
    text += L"Machine #" + std::to_wstring(device.machineNumber) + L": " + state + L"\r\n";
  }
  return text;
}

// The time is not escaped, as this computer makes it. In asctime's form it brings its own line
// break, so none is added after it.
std::wstring textMessageBoxText(const std::wstring& sender, const std::wstring& computer,
                                const std::wstring& text, const std::wstring& receivedAt) {
  // All three come from another computer and may be shown on a terminal.
  return L"Got message from " + escapeControlCharacters(sender) + L" on " + escapeControlCharacters(computer) +
         L":\n\n" + escapeControlCharacters(text, true) + L"\n\nReceived at: " + receivedAt;
}

}  // namespace qvusb
