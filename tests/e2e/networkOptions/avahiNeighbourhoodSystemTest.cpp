// The network options' neighbourhood against a real Avahi daemon on a system bus of the test's
// own: the link server announces itself while it runs, and the list shows the host name its
// computer is reached by. The daemon runs in network and mount namespaces of its own, so that
// it neither disturbs nor is disturbed by another daemon; where it cannot be started the test
// is skipped with the reason.

#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "dynamicLibrary.h"
#include "guiFakes.h"
#include "networkOptionsApplet.h"
#include "networkOptionsDlg.h"
#include "processSpawn.h"
#include "programProcess.h"
#include "resourceLibrary.h"
#include "screenshots.h"
#include "serverEnumerator.h"
#include "testEnvironment.h"
#include "testPorts.h"
#include "textEncoding.h"
#include "waitUntil.h"

namespace fs = std::filesystem;

namespace {

// The computer the daemon speaks for: another one than this, as far as the lists go.
constexpr char kPeerHost[] = "qvpeer";
const std::wstring kPeerName = L"qvpeer.local";

std::wstring inBin(const wchar_t* name) { return resourceLibrary_t::inProgramFolder(name); }

// A program of the system started by the test, stopped by its pid.
class systemProgram_t {
 public:
  ~systemProgram_t() { stop(); }
  bool start(const std::vector<std::string>& arguments) {
    pid = qvplatform::spawnProgram(arguments.front(), {arguments.begin() + 1, arguments.end()}, false, "",
                                   [this](int) { ended = true; });
    return pid > 0;
  }
  bool running() const { return pid > 0 && !ended; }
  void stop() {
    if (!running()) return;
    ::kill(pid, SIGTERM);
    if (!qvtest::waitUntil([&] { return ended.load(); }, 10000)) ::kill(pid, SIGKILL);
    qvtest::waitUntil([&] { return ended.load(); }, 10000);
  }

 private:
  pid_t pid = -1;
  std::atomic<bool> ended{false};
};

// The environment variable set for the test, and put back.
class variable_t {
 public:
  variable_t(const char* name, const std::string& value) : name(name) {
    if (const char* old = std::getenv(name)) saved = old;
    setenv(name, value.c_str(), 1);
  }
  ~variable_t() {
    if (saved)
      setenv(name, saved->c_str(), 1);
    else
      unsetenv(name);
  }

 private:
  const char* name;
  std::optional<std::string> saved;
};

// The names the enumerator lists now; none when it fails.
std::optional<std::vector<std::wstring>> enumerate() {
  qvplatform::dynamicLibrary_t library(inBin(serverEnumLibraryName));
  const auto list = reinterpret_cast<qvmServerEnum_t>(library.getProc(serverEnumFunctionName));
  const auto release = reinterpret_cast<qvmServerEnumFree_t>(library.getProc(serverEnumFreeFunctionName));
  if (list == nullptr || release == nullptr) return std::nullopt;
  qvmServerInfo_t* buffer = nullptr;
  uint32_t read = 0, total = 0;
  const uint32_t result = list("", &buffer, &read, &total);
  std::vector<std::wstring> names;
  for (uint32_t i = 0; buffer != nullptr && i < read; ++i)
    if (buffer[i].name != nullptr) names.push_back(qvplatform::wideFromUtf8(buffer[i].name));
  if (buffer != nullptr) release(buffer);
  if (result != NERR_Success && result != ERROR_MORE_DATA) return std::nullopt;
  return names;
}

bool lists(const std::optional<std::vector<std::wstring>>& names, const std::wstring& name) {
  return names && std::find(names->begin(), names->end(), name) != names->end();
}

std::vector<std::wstring> texts(QListWidget* list) {
  std::vector<std::wstring> all;
  for (int i = 0; i < list->count(); ++i) all.push_back(list->item(i)->text().toStdWString());
  return all;
}

// The system bus of this test program. libdbus reads DBUS_SYSTEM_BUS_ADDRESS once a process and
// keeps it: every test of the program names this one socket, in the program's scratch root, or
// a later test (a repeat, another order) would still reach the first test's bus.
fs::path systemBusSocket() {
  static const fs::path socket = qvtest::scratchHome().parent_path() / "system-bus";
  return socket;
}

std::string systemBusAddress() { return "unix:path=" + systemBusSocket().string(); }

// A system bus and an Avahi daemon on it; their configuration and logs in the test's folder.
class privateAvahi_t {
 public:
  privateAvahi_t() : folder(qvtest::makeScratchDir("avahi")) {}

  // Empty once both run, else why they do not.
  std::string start() {
    for (const char* program : {"/usr/bin/dbus-daemon", "/usr/sbin/avahi-daemon", "/usr/bin/unshare"})
      if (!fs::exists(program)) return std::string(program) + " is not installed";
    // A socket an earlier test's bus left would pass for this one's before it listens.
    std::error_code ignored;
    fs::remove(systemBusSocket(), ignored);
    write(folder / "bus.conf",
          "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
          " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
          "<busconfig>\n  <type>system</type>\n  <listen>" + systemBusAddress() +
              "</listen>\n  <auth>EXTERNAL</auth>\n"
              "  <policy context=\"default\">\n    <allow user=\"*\"/>\n    <allow own=\"*\"/>\n"
              "    <allow send_destination=\"*\"/>\n    <allow receive_sender=\"*\"/>\n  </policy>\n"
              "</busconfig>\n");
    write(folder / "avahi.conf", std::string("[server]\nhost-name=") + kPeerHost +
                                     "\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\nenable-dbus=yes\n"
                                     "[publish]\npublish-workstation=no\npublish-hinfo=no\n"
                                     "publish-addresses=yes\n");
    if (!bus.start({"sh", "-c", "exec dbus-daemon --config-file=\"$1\" --nofork --nopidfile > \"$2\" 2>&1", "sh",
                    (folder / "bus.conf").string(), (folder / "bus.log").string()}) ||
        !qvtest::waitUntil([&] { return fs::exists(systemBusSocket()) || !bus.running(); }, 10000) ||
        !bus.running())
      return "dbus-daemon did not start: " + qvtest::readTextFile(folder / "bus.log");
    // Its own network (only loopback) and its own /run/avahi-daemon for its pid file and socket.
    if (!daemon.start({"unshare", "--net", "--mount", "--", "sh", "-c",
                       "ip link set lo up && mkdir -p /run/avahi-daemon && "
                       "mount -t tmpfs tmpfs /run/avahi-daemon && "
                       "exec avahi-daemon --no-drop-root --no-chroot --no-rlimits -f \"$1\" > \"$2\" 2>&1",
                       "sh", (folder / "avahi.conf").string(), (folder / "avahi.log").string()}))
      return "avahi-daemon could not be started";
    if (!qvtest::waitUntil([&] { return enumerate().has_value() || !daemon.running(); }, 15000) ||
        !daemon.running())
      return "avahi-daemon did not start: " + qvtest::readTextFile(folder / "avahi.log");
    return std::string();
  }
  fs::path path() const { return folder; }
  std::string log() const { return qvtest::readTextFile(folder / "avahi.log"); }
  void stop() {
    daemon.stop();
    bus.stop();
  }

 private:
  static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

  fs::path folder;
  systemProgram_t bus;
  systemProgram_t daemon;
};

// The dialog as the user opens it, once its search has ended.
std::unique_ptr<networkOptionsDlg_t> searchedDialog(const resourceLibrary_t& resources) {
  auto dialog = std::make_unique<networkOptionsDlg_t>(resources, inBin(serverEnumLibraryName));
  dialog->show();
  dialog->onInitDialog();
  qvtest::waitUntil([&] {
    QApplication::processEvents();
    return dialog->searchPosts() > 0;
  }, 20000);
  QApplication::sendPostedEvents();
  QApplication::processEvents();
  return dialog;
}

TEST(AvahiNeighbourhood, ALinkServerIsListedByTheNameItsComputerResolvesByWhileItRuns) {
  privateAvahi_t avahi;
  const variable_t bus("DBUS_SYSTEM_BUS_ADDRESS", systemBusAddress());
  if (const std::string problem = avahi.start(); !problem.empty()) GTEST_SKIP() << problem;
  EXPECT_FALSE(lists(enumerate(), kPeerName)) << "nothing announced yet";

  qvtest::programProcess_t server;
  ASSERT_TRUE(server.start("qvUSB", {}, {{"QV_LINK_SERVER_PORT", std::to_string(qvtest::unusedTestPort())}},
                           avahi.path() / "qvUSB.out"));
  EXPECT_TRUE(qvtest::waitUntil([] { return lists(enumerate(), kPeerName); }, 20000)) << avahi.log();

  resourceLibrary_t resources;
  ASSERT_TRUE(resources.load(inBin(optionsResourceLibraryName)));
  qvtest::recordingPresenter_t presenter;
  auto dialog = searchedDialog(resources);
  EXPECT_EQ(texts(dialog->foundList()), std::vector<std::wstring>{kPeerName});
  EXPECT_TRUE(presenter.boxes.empty());
  qvtest::saveScreenshot(dialog.get(), "network-options-avahi");
  dialog.reset();

  // The announcement goes with the server.
  ASSERT_TRUE(server.stop());
  EXPECT_TRUE(qvtest::waitUntil([] { return !lists(enumerate(), kPeerName); }, 20000));
  avahi.stop();
}

// Without a daemon the search ends as a failed enumeration does: no names and no message, and
// the dialog stays for the list to be edited.
TEST(AvahiNeighbourhood, WithoutADaemonTheListStaysEmptyAndNothingIsSaid) {
  // The program's bus, with no daemon behind it.
  std::error_code ignored;
  fs::remove(systemBusSocket(), ignored);
  const variable_t bus("DBUS_SYSTEM_BUS_ADDRESS", systemBusAddress());
  EXPECT_FALSE(enumerate().has_value());
  resourceLibrary_t resources;
  ASSERT_TRUE(resources.load(inBin(optionsResourceLibraryName)));
  qvtest::recordingPresenter_t presenter;
  auto dialog = searchedDialog(resources);
  EXPECT_GT(dialog->searchPosts(), 0);
  EXPECT_EQ(dialog->foundList()->count(), 0);
  EXPECT_TRUE(presenter.boxes.empty());
  EXPECT_TRUE(dialog->isVisible());
}

}  // namespace
