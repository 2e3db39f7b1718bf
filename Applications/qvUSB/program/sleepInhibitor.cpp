#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "linkServerWindow.h"
#include "processSpawn.h"

namespace qvusb {

namespace {

// logind through its own command-line tools, so that no bus library is needed: a lock is a
// systemd-inhibit whose child reads our end of a pipe and ends when we close it (or when this
// process ends), which releases the lock; the signals come from a gdbus monitor.
class logindToolsBus_t : public logindBus_t {
 public:
  ~logindToolsBus_t() override {
    for (auto& [what, end] : locks) ::close(end);
    stopWatching();
  }

  bool inhibit(const std::string& what, const std::string& mode, const std::string& why) override {
    const std::string key = what + " " + mode;
    if (!hasSystemBus() || locks.count(key) != 0) return false;
    int end = -1;
    const pid_t pid = qvplatform::spawnProgramWithPipe(
        "systemd-inhibit", {"--what=" + what, "--who=qvUSB", "--mode=" + mode, "--why=" + why, "cat"}, 0,
        end);
    if (pid < 0) return false;
    qvplatform::reapChildLater(pid);
    locks[key] = end;
    return true;
  }

  void release(const std::string& what, const std::string& mode) override {
    const auto found = locks.find(what + " " + mode);
    if (found == locks.end()) return;
    ::close(found->second);
    locks.erase(found);
  }

  void watchSignals(std::function<void(logindSignal_t)> signal) override {
    if (!hasSystemBus() || monitor > 0) return;
    int end = -1;
    monitor = qvplatform::spawnProgramWithPipe(
        "gdbus",
        {"monitor", "--system", "--dest", "org.freedesktop.login1", "--object-path",
         "/org/freedesktop/login1"},
        1, end);
    if (monitor < 0) return;
    output = end;
    reader = std::thread([this, signal = std::move(signal)] { readSignals(signal); });
  }

 private:
  // The bus the tools reach: DBUS_SYSTEM_BUS_ADDRESS when it names a socket file, else the
  // standard one.
  static bool hasSystemBus() {
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    const std::string prefix = "unix:path=";
    if (address != nullptr && std::string(address).rfind(prefix, 0) == 0) {
      std::string path = std::string(address).substr(prefix.size());
      path = path.substr(0, path.find(','));
      return std::filesystem::exists(path);
    }
    if (address != nullptr && *address != '\0') return true;
    return std::filesystem::exists("/run/dbus/system_bus_socket");
  }

  void readSignals(const std::function<void(logindSignal_t)>& signal) {
    std::string pending;
    char buffer[512];
    for (;;) {
      const ssize_t got = ::read(output, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return;
      pending.append(buffer, static_cast<size_t>(got));
      for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (const std::optional<logindSignal_t> seen = logindSignalOf(line)) signal(*seen);
      }
      // A line without its end never grows past what one signal needs.
      if (pending.size() > 4096) pending.clear();
    }
  }

  void stopWatching() {
    if (monitor <= 0) return;
    // Ours, by its pid; not yet reaped, so the number is still its own.
    ::kill(monitor, SIGTERM);
    if (reader.joinable()) reader.join();
    ::close(output);
    int status = 0;
    while (::waitpid(monitor, &status, 0) < 0 && errno == EINTR) {
    }
    monitor = 0;
  }

  std::map<std::string, int> locks;
  pid_t monitor = 0;
  int output = -1;
  std::thread reader;
};

}  // namespace

std::unique_ptr<logindBus_t> makeLogindBus() { return std::make_unique<logindToolsBus_t>(); }

// Lines such as "/org/freedesktop/login1: org.freedesktop.login1.Manager.PrepareForSleep (true,)".
std::optional<logindSignal_t> logindSignalOf(const std::string& line) {
  static const std::pair<std::string, logindSignal_t::kind_t> members[] = {
      {"org.freedesktop.login1.Manager.PrepareForSleep (", logindSignal_t::kind_t::sleep},
      {"org.freedesktop.login1.Manager.PrepareForShutdown (", logindSignal_t::kind_t::shutdown},
  };
  for (const auto& [member, kind] : members) {
    const size_t at = line.find(member);
    if (at == std::string::npos) continue;
    const std::string value = line.substr(at + member.size(), 5);
    if (value.rfind("true", 0) == 0) return logindSignal_t{kind, true};
    if (value.rfind("false", 0) == 0) return logindSignal_t{kind, false};
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace qvusb
