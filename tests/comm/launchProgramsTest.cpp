/*
 * Checks how helper programs are started: that each argument arrives whole, and that slicing
 * servers are limited in number. Each test writes a small shell script, enters its path in the
 * registry value the launcher reads, and then launches. The script reports through a FIFO or a log
 * file, which the test reads to learn what ran and with which arguments. The registry value must
 * be set before the launch, since it decides which program starts.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "machineServices.h"
#include "registryValues.h"
#include "sharedNames.h"
#include "testEnvironment.h"
#include "textEncoding.h"
#include "waitUntil.h"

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
    // The reading end is opened before any program starts. Non-blocking mode keeps this open from
    // waiting for a writer, and close-on-exec keeps the launched program from inheriting the
    // descriptor.
    fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // printf repeats its format for each argument, so a and b give [a][b], and the quoted "$@"
    // keeps blanks inside an argument. The temporary stream closes at the end of the statement, so
    // the script is complete before it can run.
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
      // Wakes at least once a second, so the deadline is checked even if nothing arrives.
      poll(&p, 1, 1000);
      char buffer[4096];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) text.append(buffer, static_cast<size_t>(n));
      // A read of 0 also happens before the program has opened the FIFO. Together with POLLHUP it
      // means that a writer was there and has closed, so the report is complete.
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
  // If the quotes were not escaped, -q and -x would reach the slicer as options of their own. The
  // expected text has all of it inside one pair of brackets.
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
  // Host, machine number and model name are passed in this order, each as one argument.
  launchStatusProgram(machineHostIDname_t(L"hostA", 12, L"Front", 0, 0), L"Gear \"2\" -c x");
  EXPECT_EQ(recorder.read(), "[hostA][12][Gear \"2\" -c x]");
}

}  // namespace

TEST(launchPrograms, AtMostTwoSlicingServersRunAtOnceAndTheOthersFollow) {
  const fs::path dir = qvtest::makeScratchDir("slicers");
  const fs::path log = dir / "log.txt";
  const fs::path release = dir / "release";
  const fs::path program = dir / "slicer";
  // Each one notes its start, waits for the release (bounded, should the test break), notes
  // its end.
  std::ofstream(program) << "#!/bin/sh\necho \"start $2\" >> '" << log.string() << "'\n"
                         << "i=0; while [ ! -e '" << release.string() << "' ] && [ $i -lt 600 ]; do "
                         << "sleep 0.05; i=$((i+1)); done\necho end >> '" << log.string() << "'\n";
  fs::permissions(program, fs::perms::owner_all);
  ASSERT_TRUE(setRegistryString(kQvViewKey, kSlicerAppValue, qvplatform::wideFromUtf8(program.string()),
                                HKEY_LOCAL_MACHINE));
  auto lines = [&] {
    std::ifstream in(log);
    std::vector<std::string> read;
    for (std::string line; std::getline(in, line);) read.push_back(line);
    return read;
  };
  std::vector<std::wstring> models = {L"/share/a.qvm", L"/share/b.qvm"};
  // Two models can run at once; these fill the waiting line exactly, so the next launch has to be
  // refused.
  for (size_t i = 0; i < slicersWaitingAtMost; ++i) models.push_back(L"/share/w" + std::to_wstring(i) + L".qvm");
  for (const std::wstring& model : models) {
    fileSendParams_t job;
    job.sourceModelFile = model;
    EXPECT_TRUE(launchSlicer(job, 7, true, 0));
  }
  // The line of those waiting is full: one more is refused, not queued.
  fileSendParams_t refused;
  refused.sourceModelFile = L"/share/refused.qvm";
  EXPECT_FALSE(launchSlicer(refused, 7, true, 0));
  // Two start lines show that both places are taken while the release file does not exist yet.
  ASSERT_TRUE(qvtest::waitUntil([&] { return lines().size() >= 2; }));
  // Creating the file frees the running programs. It stays there, so those started later finish
  // without waiting.
  std::ofstream(release).put('\n');
  // Each program logs a start and an end, hence two lines per model.
  ASSERT_TRUE(qvtest::waitUntil([&] { return lines().size() == 2 * models.size(); }));
  int running = 0, most = 0;
  std::vector<std::string> started;
  for (const std::string& line : lines()) {
    // A start adds one and an end takes one away, so the running sum is the number of programs
    // alive at that point of the log and most is its peak.
    running += line == "end" ? -1 : 1;
    most = std::max(most, running);
    if (line != "end") started.push_back(line);
  }
  EXPECT_EQ(most, 2);
  // The first two asked for run first; the others waited.
  std::sort(started.begin(), started.begin() + 2);
  EXPECT_EQ(started[0], "start /share/a.qvm");
  EXPECT_EQ(started[1], "start /share/b.qvm");
  EXPECT_EQ(std::count(started.begin(), started.end(), "start /share/refused.qvm"), 0);
}
