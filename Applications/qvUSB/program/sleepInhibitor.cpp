#include <filesystem>

#include "linkServerWindow.h"
#include "monotonicClock.h"
#include "processSpawn.h"

namespace qvusb {

namespace {

// Holds logind's "sleep" lock through systemd-inhibit, which keeps it while its child runs.
// Each lock lasts a minute and a new one is taken every half minute while held, so nothing
// has to be killed (a killed systemd-inhibit would leave its child behind) and the lock
// lapses within a minute of the last model's end.
class logindSleepInhibitor_t : public sleepInhibitor_t {
 public:
  void hold(bool held) override {
    if (!held) {
      holding = false;
      return;
    }
    const uint64_t now = qvplatform::monotonicMilliseconds();
    if (holding && now - lastTaken < renewMilliseconds) return;
    // Without a system bus there is no logind to ask; the computer may then sleep.
    if (!std::filesystem::exists("/run/dbus/system_bus_socket")) return;
    qvplatform::spawnProgram("systemd-inhibit",
                             {"--what=sleep", "--who=qvUSB", "--mode=block",
                              "--why=3D Printer is still receiving the model file.", "sleep",
                              "60"},
                             true);
    holding = true;
    lastTaken = now;
  }

 private:
  static constexpr uint64_t renewMilliseconds = 30000;
  bool holding = false;
  uint64_t lastTaken = 0;
};

}  // namespace

std::unique_ptr<sleepInhibitor_t> makeLogindSleepInhibitor() {
  return std::make_unique<logindSleepInhibitor_t>();
}

}  // namespace qvusb
