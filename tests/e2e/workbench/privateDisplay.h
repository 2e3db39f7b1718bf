#pragma once
// An X server of one test's own, with a window manager on it when the test needs one: what the
// test does there (a server without OpenGL, a window manager that places and decorates windows)
// changes nothing on the X server that the other tests share.

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "programProcess.h"
#include "waitUntil.h"
#include "workbenchX11.h"

namespace qvtest {

class privateDisplay_t {
 public:
  privateDisplay_t() = default;
  ~privateDisplay_t() { stop(); }
  privateDisplay_t(const privateDisplay_t&) = delete;
  privateDisplay_t& operator=(const privateDisplay_t&) = delete;

  // Xvfb with the screen of the test run's server and the options given, on a display number
  // it chooses itself (-displayfd: no number is guessed, none taken from another server); its
  // output in the folder. False when it did not come up.
  bool start(const std::filesystem::path& folder, const std::vector<std::string>& options = {}) {
    output_ = folder / "Xvfb.out";
    // -noreset: without it the server starts over whenever its last client leaves, refusing a
    // client that connects in that moment.
    std::vector<std::string> arguments{"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    if (!server_.startSystemProgram("Xvfb", arguments, {}, output_)) return false;
    waitUntil([&] { return !(name_ = announcedName()).empty() || !server_.isRunning(); }, 30000);
    return !name_.empty();
  }

  // openbox on the server, once it manages the screen; its output in the folder.
  bool startWindowManager(const std::filesystem::path& folder) {
    std::vector<std::string> arguments;
    // The desktop's own configuration: the test's XDG folders hold none.
    if (std::filesystem::exists("/etc/xdg/openbox/rc.xml")) arguments = {"--config-file", "/etc/xdg/openbox/rc.xml"};
    if (!windowManager_.startSystemProgram("openbox", arguments, {{"DISPLAY", name_}}, folder / "openbox.out"))
      return false;
    workbenchX11_t x11;
    return x11.reopen(name_) && waitUntil([&] { return x11.windowManagerRuns(); }, 30000);
  }

  // ":N", the value of DISPLAY for the programs that show their windows here.
  const std::string& name() const { return name_; }
  std::string log() const { return readTextFile(output_); }

  void stop() {
    windowManager_.stop();
    server_.stop();
  }

 private:
  // The display number the server wrote once it took connections: a whole line of digits
  // alone (its messages go to the same file).
  std::string announcedName() const {
    std::istringstream lines(readTextFile(output_));
    for (std::string line; std::getline(lines, line) && !lines.eof();) {
      if (line.empty() || line.find_first_not_of("0123456789") != std::string::npos) continue;
      return ":" + line;
    }
    return {};
  }

  programProcess_t server_;
  programProcess_t windowManager_;
  std::filesystem::path output_;
  std::string name_;
};

}  // namespace qvtest
