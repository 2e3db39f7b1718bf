#pragma once
// The link server's start-up and close requests: its command line, its registry values, the
// autostart entry that stands for the Run value, the set-up report and the close check.

#include <string>
#include <vector>

namespace qvusb {

inline constexpr wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr wchar_t kRunValue[] = L"3D Printer USB Driver";
inline constexpr wchar_t kOldRunValue[] = L"QV900 USB";
inline constexpr wchar_t kCloseRequestValue[] = L"To Close Master Program?";
inline constexpr wchar_t kCloseRequestKey[] = L"SOFTWARE\\Orvanta\\QVview";
inline constexpr wchar_t kOldCloseRequestKey[] = L"SOFTWARE\\Pellido\\QVview";
inline constexpr wchar_t kInstalledValue[] = L"Is qvUSB Installed?";
inline constexpr wchar_t kControlServerKey[] = L"SOFTWARE\\Orvanta\\QVM Control Server";
inline constexpr wchar_t kControlHostValue[] = L"Host Name";
inline constexpr wchar_t kControlPortValue[] = L"Port Number";
inline constexpr wchar_t kControlConnectValue[] = L"Connect To Server?";
inline constexpr int kDefaultControlPort = 8720;
inline constexpr wchar_t kStatusOptionsKey[] = L"SOFTWARE\\Orvanta\\QVstatus\\Options";
inline constexpr wchar_t kOldStatusOptionsKey[] = L"SOFTWARE\\Orvanta\\KXstatus\\Options";
inline constexpr wchar_t kStatusCloseValue[] = L"To Close?";
inline constexpr wchar_t kSingleInstanceName[] = L"Global\\qvUSB is OK mutex";
inline constexpr wchar_t kStatusEventName[] = L"QV900 Status";
// Slice files of the share older than this are removed at start-up.
inline constexpr int kOldSliceFileDays = 7;

struct linkServerOptions_t {
  // "-e": emulated printers reached at these addresses.
  std::vector<std::wstring> emulationAddresses;
  // "-c" or "-u": ask the running instance to close instead of starting.
  bool closeRunning = false;
  // "-u": also remove the installation traces.
  bool uninstall = false;
};

// Reads the words after the program path. A word is an option when it starts with "-" or
// "/" and has at least two characters; its second character, in any case, says which.
// Other words and options are ignored.
linkServerOptions_t parseCommandLine(const std::vector<std::wstring>& words);

// "-c" and "-u": the running instance reads the close request on its next timer tick; "-u"
// also deletes the Run values, the autostart entry and the installed mark.
void requestRunningInstanceToClose(bool uninstall);
// Wakes a running status program so that it closes too. False when none runs.
bool closeStatusProgram();

// The control server that the devices may link to, read and written back so that the
// values exist afterwards.
struct controlServerSettings_t {
  std::wstring hostName;
  int port = kDefaultControlPort;
  bool connect = false;
};
controlServerSettings_t refreshControlServerSettings();

// Start-up: the old Run values go, the autostart entry points at this program, and a close
// request left from before is forgotten.
void refreshStartupValues(const std::wstring& programPath);

// The user's XDG autostart entry that starts the link server at log-on. Its removal leaves a
// hidden entry when the installation starts the link server for every user (an entry of the
// same name in a system autostart folder), which only the user's own entry can turn off.
std::wstring autostartEntryPath();
bool writeAutostartEntry(const std::wstring& programPath);
void removeAutostartEntry();

// Makes the base and share folders; reports the failures once per installation.
void showSetupReport(const std::wstring& title);
// The text of that report for these failures ("" when nothing failed).
std::wstring setupReportText(const std::wstring& title, const std::wstring& failures);

// The close check of every timer tick: true (and the request is taken) when "-c" asked.
bool takeCloseRequest();

// The protocol version as the server log shows it, with the program's build date and time.
std::wstring serverVersionText();

// The caption of the program's boxes: the program file's title in upper case.
std::wstring windowTitleFor(const std::wstring& programPath);

// One line of the communication check.
struct deviceCommState_t {
  int machineNumber = 0;
  bool isUsb = false;
  int ioState = 0;
};
std::wstring communicationCheckText(const std::vector<deviceCommState_t>& devices);

// A text message as the box shows it; receivedAt is the local time in asctime's form.
std::wstring textMessageBoxText(const std::wstring& sender, const std::wstring& computer,
                                const std::wstring& text, const std::wstring& receivedAt);

}  // namespace qvusb
