/*
 * Runs the built QVstatus as a separate process and judges it from outside: by exit codes, its
 * output, the event file and the values in the "QVstatus" profile. A test first brings up the
 * emulated printer, then starts one long-lived instance, and only then launches short-lived starts
 * that hand over a printer or ask for closing. The profile is the state the test and those
 * processes share, so the checks on it poll or follow a process's exit.
 */
#include <sys/stat.h>

#include "waitUntil.h"
#include "applicationProfile.h"
#include "clientSystem.h"
#include "namedObjects.h"
#include "programProcess.h"

using cliente2e::clientSystem_t;
using cliente2e::machineNumber;
using qvtest::waitUntil;

namespace {

// The QVstatus program of the build, offscreen, with the test's folders and link server port.
class StatusProgram : public ::testing::Test {
 protected:
  explicit StatusProgram(const char* address = "127.0.0.72") : system(address) {
    environment = system.environment;
    environment["QT_QPA_PLATFORM"] = "offscreen";
  }

  ::testing::AssertionResult startRunning() {
    if (!running.start("QVstatus", {}, environment, system.output / "running.out"))
      return ::testing::AssertionFailure() << "QVstatus did not start";
    // The event file's appearance is the sign that the instance is up; after 20 seconds without
    // it, the program's own output becomes the failure text.
    if (!waitUntil([&] { return std::filesystem::exists(eventPath()); }, 20000))
      return ::testing::AssertionFailure() << qvtest::readTextFile(system.output / "running.out");
    return ::testing::AssertionSuccess();
  }
  // A further start with these arguments; its exit code, -1 when it did not end in time.
  int startAgain(const std::vector<std::string>& arguments, const std::string& name) {
    qvtest::programProcess_t again;
    // A failed launch gives -1 too, so a caller expecting 0 catches both cases. The name keeps
    // this output apart from running.out.
    if (!again.start("QVstatus", arguments, environment, system.output / (name + ".out"))) return -1;
    return again.waitForExit(10000);
  }
  static std::filesystem::path eventPath() { return qvplatform::namedObjectPath(L"QV900 Status", ".event"); }
  std::wstring chosen(const wchar_t* value) const {
    // The default "-" tells a missing value from one that is present but empty.
    return registry.getProfileString(L"Chosen Machine", value, L"-");
  }

  // Declared before the process, so it is destroyed after it.
  clientSystem_t system;
  std::map<std::string, std::string> environment;
  qvtest::programProcess_t running;
  const qvplatform::applicationProfile_t registry{L"QVstatus"};
};

TEST_F(StatusProgram, ASecondStartHandsItsPrinterOverAndExits) {
  ASSERT_TRUE(system.startWithPrinter());
  ASSERT_TRUE(startRunning());
  // The event lives in the user's runtime folder, which only the user may enter.
  EXPECT_EQ(eventPath().parent_path(), qvplatform::runtimeFolder());
  struct stat folder {};
  ASSERT_EQ(stat(qvplatform::runtimeFolder().c_str(), &folder), 0);
  // The mask drops the file type bits: a directory's 040700 becomes 0700.
  EXPECT_EQ(folder.st_mode & 0777, 0700u);

  ASSERT_EQ(startAgain({"localhost", std::to_string(machineNumber)}, "second"), 0);
  EXPECT_TRUE(running.isRunning());
  // The running one takes the values within two ticks; they read empty again.
  EXPECT_TRUE(waitUntil([&] { return chosen(L"Name").empty() && chosen(L"ID") == L"0"; }, 2000))
      << qvplatform::utf8FromWide(chosen(L"Name"));
  EXPECT_EQ(chosen(L"Model"), L"");
  EXPECT_TRUE(running.isRunning());

  ASSERT_EQ(startAgain({"/C"}, "close"), 0);
  EXPECT_EQ(running.waitForExit(3000), 0);
  // A missing value would read "-", so this also requires that the value exists.
  EXPECT_EQ(registry.getProfileString(L"Options", L"To Close?", L"-"), L"0");
}

TEST_F(StatusProgram, TheCloseSwitchWithNoneRunningEndsAtOnce) {
  ASSERT_TRUE(system.startWithPrinter());
  ASSERT_EQ(startAgain({"-c"}, "alone"), 0);
  EXPECT_FALSE(std::filesystem::exists(eventPath()));
  EXPECT_EQ(qvtest::readTextFile(system.output / "alone.out"), "");
  EXPECT_EQ(registry.getProfileString(L"Options", L"To Close?", L"-"), L"0");
}

class StatusProgramAndLinkServer : public StatusProgram {
 protected:
  StatusProgramAndLinkServer() : StatusProgram("127.0.0.73") {}
};

TEST_F(StatusProgramAndLinkServer, TheLinkServersCloseSwitchClosesItToo) {
  ASSERT_TRUE(system.startWithPrinter());
  ASSERT_TRUE(startRunning());
  qvtest::programProcess_t closer;
  ASSERT_TRUE(closer.start("qvUSB", {"-c"}, environment, system.output / "closer.out"));
  // Waiting for the closer first makes the 3 seconds below count from its exit.
  EXPECT_EQ(closer.waitForExit(10000), 0);
  EXPECT_EQ(running.waitForExit(3000), 0) << qvtest::readTextFile(system.output / "running.out");
}

}  // namespace
