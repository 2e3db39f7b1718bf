#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "machineServices.h"
#include "registryValues.h"
#include "sharedNames.h"
#include "testEnvironment.h"
#include "textEncoding.h"

namespace fs = std::filesystem;

namespace {

// A stand-in program that writes each of its arguments in brackets into a FIFO; reading the
// FIFO to its end waits as long as the program needs (30 s only bound a broken start).
class argumentRecorder_t {
 public:
  explicit argumentRecorder_t(const std::string& name) {
    const fs::path dir = qvtest::makeScratchDir(name);
    fifo = dir / "report.fifo";
    program = dir / "recorder";
    mkfifo(fifo.c_str(), 0600);
    fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    std::ofstream(program) << "#!/bin/sh\nprintf '[%s]' \"$@\" > '" << fifo.string() << "'\n";
    fs::permissions(program, fs::perms::owner_all);
  }
  ~argumentRecorder_t() {
    if (fd >= 0) close(fd);
  }
  std::wstring programPath() const { return qvplatform::wideFromUtf8(program.string()); }
  std::string read() {
    std::string text;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (fd >= 0 && std::chrono::steady_clock::now() < giveUp) {
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, 1000);
      char buffer[4096];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) text.append(buffer, static_cast<size_t>(n));
      if (n == 0 && (p.revents & POLLHUP)) break;
    }
    return text;
  }

 private:
  fs::path fifo;
  fs::path program;
  int fd = -1;
};

TEST(launchPrograms, slicerGetsAnOwnerWithQuoteAndBlankAsOneArgument) {
  argumentRecorder_t recorder("slicer");
  ASSERT_TRUE(
      setRegistryString(kQvViewKey, kSlicerAppValue, recorder.programPath(), HKEY_LOCAL_MACHINE));
  fileSendParams_t job;
  job.sourceModelFile = L"/share/my model.stl";
  job.firstLayer = 3;
  job.owner = L"eve\" -q -x \"";
  job.startTime = 1765000000;
  launchSlicer(job, 7, false, 0);
  EXPECT_EQ(recorder.read(),
            "[-s][/share/my model.stl][-m][7][-l][3][-o][eve\" -q -x \"][-t][1765000000][-h][0]");
}

TEST(launchPrograms, statusProgramGetsAModelNameAsOneArgument) {
  argumentRecorder_t recorder("status");
  ASSERT_TRUE(setRegistryString(kQvViewKey, kStatusProgramValue, recorder.programPath(),
                                HKEY_LOCAL_MACHINE));
  launchStatusProgram(machineHostIDname_t(L"hostA", 12, L"Front", 0, 0), L"Gear \"2\" -c x");
  EXPECT_EQ(recorder.read(), "[hostA][12][Gear \"2\" -c x]");
}

}  // namespace
