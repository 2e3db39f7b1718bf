/*
 * Starts real shell children with runProgram and checks what they received: arguments, standard
 * descriptors and inherited files. A child writes its findings to a FIFO whose path it gets as $0,
 * and the test reads that FIFO to its end. The FIFO must exist and be open for reading before the
 * start, so a FifoReport is made ahead of runProgram. The last test covers splitCommandLine, which
 * needs no child.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "processLaunch.h"
#include "testEnvironment.h"
#include "textEncoding.h"

namespace fs = std::filesystem;

namespace {

// The child writes what it reports into a FIFO; reading it to its end waits exactly as long
// as the child needs. The 30 s bound only keeps a broken start from hanging the test.
class FifoReport {
 public:
  FifoReport() : path_(qvtest::makeScratchDir("launch") / "report.fifo") {
    mkfifo(path_.c_str(), 0600);
    // O_NONBLOCK lets the open return although no writer exists yet, and with a reader in place
    // the child's own open for writing does not block. O_CLOEXEC keeps this end out of the child.
    fd_ = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }
  ~FifoReport() {
    if (fd_ >= 0) close(fd_);
  }
  std::wstring path() const { return path_.wstring(); }
  std::string read() {
    std::string text;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (fd_ >= 0 && std::chrono::steady_clock::now() < giveUp) {
      pollfd p{fd_, POLLIN, 0};
      // The one second limit brings the loop back to its deadline check even if no child ever
      // opens the FIFO.
      poll(&p, 1, 1000);
      char buffer[4096];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n > 0) text.append(buffer, static_cast<size_t>(n));
      // A read of 0 alone is no proof of the end, because it also happens before the child has
      // opened the FIFO. Linux reports POLLHUP only after a writer has been there and left. A
      // negative result means no data at the moment and simply leads to another round.
      if (n == 0 && (p.revents & POLLHUP)) break;
    }
    return text;
  }

 private:
  fs::path path_;
  int fd_ = -1;
};

}  // namespace

TEST(RunProgram, ArgumentsArriveUnchanged) {
  const std::vector<std::wstring> values = {L"C:\\Program Files\\x\\model file.stl",
                                            L"he said \"hi there\"",
                                            L"  two  blanks ",
                                            L"$HOME `id` ; rm -rf x",
                                            L"\"",
                                            L"",
                                            L"-q",
                                            L"*",
                                            L"\u00b5m \u65e5\u672c"};
  for (bool show : {true, false}) {
    FifoReport report;
    // With sh -c the first argument after the script becomes $0 and the rest become "$@". printf
    // repeats its format for each argument, so the empty value shows up as [] and a split or
    // joined argument changes the brackets.
    std::vector<std::wstring> arguments = {L"-c", L"printf '[%s]' \"$@\" > \"$0\"", report.path()};
    arguments.insert(arguments.end(), values.begin(), values.end());
    ASSERT_TRUE(runProgram(L"/bin/sh", arguments, show));
    std::string expected;
    for (const auto& v : values) expected += "[" + qvplatform::utf8FromWide(v) + "]";
    EXPECT_EQ(report.read(), expected) << "show " << show;
  }
}

TEST(RunProgram, ProgramIsLookedUpInPath) {
  FifoReport report;
  ASSERT_TRUE(runProgram(L"sh", {L"-c", L"printf found > \"$0\"", report.path()}, true));
  EXPECT_EQ(report.read(), "found");
}

TEST(RunProgram, HiddenStartWritesToAnUnlinkedTemporaryFile) {
  const fs::path tmp = std::getenv("TMPDIR");
  FifoReport report;
  // The links are read before the redirection to $0, which would otherwise replace the shell's
  // descriptor 1. Inside $(...) the output is a pipe, but $$ is still the process ID of the outer
  // shell, so the three links are those runProgram set up.
  ASSERT_TRUE(runProgram(L"/bin/sh",
                         {L"-c",
                          L"echo noise; r=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2); "
                          L"printf '%s\\n' \"$r\" > \"$0\"",
                          report.path()},
                         false));
  const std::string text = report.read();
  const std::string first = text.substr(0, text.find('\n'));
  // rfind with position 0 tests for a prefix. The kernel adds " (deleted)" to the link text of a
  // file that was unlinked while still open.
  EXPECT_EQ(first.rfind(tmp.string() + "/.TM", 0), 0u) << text;
  EXPECT_NE(first.find(".TMP (deleted)"), std::string::npos) << text;
  EXPECT_EQ(text, first + "\n" + first + "\n" + first + "\n") << "one file for all three";
  // The directory must hold no such file either, as the unlink happens at the start and not when
  // the child ends.
  for (const auto& entry : fs::directory_iterator(tmp))
    EXPECT_NE(entry.path().filename().string().rfind(".TM", 0), 0u) << entry.path();
}

TEST(RunProgram, HiddenStartGoesOnWithoutATemporaryFile) {
  // The value is copied into a string because the setenv below may invalidate the pointer getenv
  // returned.
  const std::string tmp = std::getenv("TMPDIR");
  setenv("TMPDIR", (fs::path(tmp) / "missing").c_str(), 1);
  FifoReport report;
  const bool started = runProgram(L"/bin/sh",
                                  {L"-c",
                                   L"echo noise; r=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 "
                                   L"/proc/$$/fd/2); printf '%s\\n' \"$r\" > \"$0\"",
                                   report.path()},
                                  false);
  // TMPDIR is put back before the ASSERT, which leaves the function on failure and would pass the
  // wrong directory on to later tests.
  setenv("TMPDIR", tmp.c_str(), 1);
  ASSERT_TRUE(started);
  EXPECT_EQ(report.read(), "/dev/null\n/dev/null\n/dev/null\n");
}

TEST(RunProgram, ChildInheritsNoOtherDescriptor) {
  const int fd = open("/dev/null", O_RDONLY);  // inheritable on purpose
  ASSERT_GE(fd, 0);
  // The copy made by dup2 has no close-on-exec flag, so a plain fork and exec would hand it on.
  // The fixed number lets the script look for it by name.
  ASSERT_EQ(dup2(fd, 250), 250);
  FifoReport report;
  ASSERT_TRUE(runProgram(L"/bin/sh",
                         {L"-c",
                          L"if [ -e /proc/$$/fd/250 ]; then printf inherited; else printf clean; "
                          L"fi > \"$0\"",
                          report.path()},
                         true));
  EXPECT_EQ(report.read(), "clean");
  close(250);
  close(fd);
}

TEST(RunProgram, MissingProgramIsAFailure) {
  const fs::path dir = qvtest::makeScratchDir("launch");
  // Three ways to fail: a path that does not exist, an empty name and a name not found in PATH.
  // The caller must learn of each from the return value, not from a child that dies later.
  EXPECT_FALSE(runProgram((dir / "no-such-program").wstring(), {}, true));
  EXPECT_FALSE(runProgram(L"", {L"-q"}, false));
  EXPECT_FALSE(runProgram(L"qv-no-such-program-in-path", {}, true));
}

TEST(SplitCommandLine, ProgramAndRest) {
  struct Case {
    const wchar_t* line;
    const wchar_t* program;  // null: left unchanged
    const wchar_t* rest;
  };
  // A quoted program loses its quotes and the rest keeps its leading blank, while after an
  // unquoted one a single blank is dropped: "a  b" leaves " b". A missing closing quote takes the
  // whole remainder as the program.
  const Case cases[] = {
      {L"", nullptr, L""},
      {L"\"C:\\Program Files\\x\\a.exe\" -s", L"C:\\Program Files\\x\\a.exe", L" -s"},
      {L"a b c", L"a", L"b c"},
      {L"single", L"single", L""},
      {L"\"unterminated quote", L"unterminated quote", L""},
      {L"\"q\"", L"q", L""},
      {L"a  b", L"a", L" b"},
  };
  for (const auto& c : cases) {
    // The marker text shows whether the output was written at all, since an empty line must leave
    // it alone.
    std::wstring program = L"unchanged";
    EXPECT_EQ(splitCommandLine(c.line, &program), c.rest) << c.line;
    EXPECT_EQ(program, c.program ? c.program : L"unchanged") << c.line;
    // The program pointer may be left out, and the rest must come out the same.
    EXPECT_EQ(splitCommandLine(c.line), c.rest) << c.line;
  }
}
