/*
 * Checks a registry kept in text files, one per hive, in a folder chosen by environment variables.
 * The fixture points the store at a fresh folder before each test, so values cannot leak from one
 * test to the next. The tests write and read through the registry functions, look at the files
 * themselves where the format matters, and fork processes to show that writes are seen across
 * processes and none is lost. The application profile is checked on top, as a layer that turns
 * sections into keys.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "applicationProfile.h"
#include "registryStore.h"
#include "testEnvironment.h"
#include "childProcess.h"

using namespace qvplatform;

namespace {

constexpr registryHive HKCU = registryHive::currentUser;
constexpr registryHive HKLM = registryHive::localMachine;

// Each test gets a registry folder of its own.
class RegistryStore : public testing::Test {
 protected:
  // Has to run before the first registry call of a test. It also overrides what an earlier test
  // left in the environment, such as the removed variable of the default folder test.
  void SetUp() override {
    folder_ = qvtest::makeScratchDir("registry");
    setenv("QV_REGISTRY_DIR", folder_.c_str(), 1);
  }
  std::filesystem::path folder_;
};

// Folds a failure into the returned text, so one comparison covers both value and error. A missing
// value reads as "<error 2>", 2 being ENOENT.
std::wstring get(registryHive hive, const std::wstring& key, const std::wstring& name) {
  std::wstring value;
  int error = registryGetValue(hive, key, name, value);
  return error == 0 ? value : L"<error " + std::to_wstring(error) + L">";
}

}  // namespace

TEST_F(RegistryStore, KeyPathsAndValueNamesIgnoreCase) {
  ASSERT_EQ(registrySetValue(HKCU, L"SOFTWARE\\Orvanta\\qvmComm", L"BaseDirectory", L"/data/A"), 0);
  EXPECT_EQ(get(HKCU, L"software\\orvanta\\QVMCOMM", L"basedirectory"), L"/data/A");
  // Overwriting through another spelling changes the one value.
  ASSERT_EQ(registrySetValue(HKCU, L"Software\\ORVANTA\\qvmcomm\\", L"BASEDIRECTORY", L"/data/B"),
            0);
  EXPECT_EQ(get(HKCU, L"SOFTWARE\\Orvanta\\qvmComm", L"BaseDirectory"), L"/data/B");
  std::ifstream file(registryHiveFile(HKCU));
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The key is stored in lower case, while the value name keeps the spelling of its first write,
  // even after the overwrite as BASEDIRECTORY.
  EXPECT_NE(text.find("[software\\orvanta\\qvmcomm]\nBaseDirectory=/data/B\n"), std::string::npos)
      << text;
}

TEST_F(RegistryStore, ValuesKeepEveryCharacter) {
  // Each of these could be mistaken for file syntax or lost: equals signs, line breaks, brackets,
  // percent signs, outer blanks and the empty string. The one with a NUL needs its length of 10
  // given, since construction from a plain literal would stop at "nul".
  const std::wstring values[] = {L"",
                                 L"a=b",
                                 L"line\nbreak\r\n",
                                 L"[not a key]",
                                 L"100%25",
                                 L"\u00b5m \u65e5\U0001F600",
                                 std::wstring(L"nul\0inside", 10),
                                 L"  blanks  "};
  int i = 0;
  for (const auto& v : values) {
    // The name carries the same troublesome characters, for example "v0=[%]" and a line break, so
    // names must be escaped like values.
    const std::wstring name = L"v" + std::to_wstring(i++) + L"=[%]\n";
    ASSERT_EQ(registrySetValue(HKCU, L"Software\\Test", name, v), 0);
    EXPECT_EQ(get(HKCU, L"Software\\Test", name), v);
  }
}

TEST_F(RegistryStore, MissingKeysAndValues) {
  // A failed read must leave the caller's variable alone, which the last check of this test
  // confirms after two failures.
  std::wstring value = L"untouched";
  EXPECT_EQ(registryGetValue(HKCU, L"Software\\Nothing", L"x", value), ENOENT);
  EXPECT_EQ(registryOpenKey(HKCU, L"Software\\Nothing"), ENOENT);
  EXPECT_EQ(registryDeleteValue(HKCU, L"Software\\Nothing", L"x"), ENOENT);
  ASSERT_EQ(registryCreateKey(HKCU, L"Software\\Orvanta\\QVview"), 0);
  EXPECT_EQ(registryOpenKey(HKCU, L"Software\\Orvanta\\QVview"), 0);
  EXPECT_EQ(registryOpenKey(HKCU, L"Software\\Orvanta"), 0) << "keys above are created too";
  // The key exists now but the value does not; the error is the same as for a missing key.
  EXPECT_EQ(registryGetValue(HKCU, L"Software\\Orvanta\\QVview", L"x", value), ENOENT);
  EXPECT_EQ(registryDeleteValue(HKCU, L"Software\\Orvanta\\QVview", L"x"), ENOENT);
  EXPECT_EQ(value, L"untouched");
}

TEST_F(RegistryStore, DeleteRemovesOnlyThatValue) {
  ASSERT_EQ(registrySetValue(HKCU, L"K", L"one", L"1"), 0);
  ASSERT_EQ(registrySetValue(HKCU, L"K", L"two", L"2"), 0);
  EXPECT_EQ(registryDeleteValue(HKCU, L"k", L"ONE"), 0);
  EXPECT_EQ(get(HKCU, L"K", L"one"), L"<error 2>");
  EXPECT_EQ(get(HKCU, L"K", L"two"), L"2");
  EXPECT_EQ(registryOpenKey(HKCU, L"K"), 0) << "the key stays";
}

TEST_F(RegistryStore, HivesAreSeparate) {
  // Both hives get the same key and value name with different data, so a mix-up between them would
  // show in either read.
  ASSERT_EQ(registrySetValue(HKLM, L"SOFTWARE\\Orvanta\\QVview", L"directory", L"/opt/qv"), 0);
  ASSERT_EQ(registrySetValue(HKCU, L"SOFTWARE\\Orvanta\\QVview", L"directory", L"/home/qv"), 0);
  EXPECT_EQ(get(HKLM, L"SOFTWARE\\Orvanta\\QVview", L"directory"), L"/opt/qv");
  EXPECT_EQ(get(HKCU, L"SOFTWARE\\Orvanta\\QVview", L"directory"), L"/home/qv");
  EXPECT_TRUE(std::filesystem::exists(folder_ / "HKEY_LOCAL_MACHINE.reg"));
  EXPECT_TRUE(std::filesystem::exists(folder_ / "HKEY_CURRENT_USER.reg"));
}

TEST_F(RegistryStore, ReadsHandWrittenHive) {
  std::filesystem::copy_file(qvtest::dataFile("registryHandWritten.reg"),
                             folder_ / "HKEY_CURRENT_USER.reg");
  EXPECT_EQ(get(HKCU, L"SOFTWARE\\Orvanta\\qvmComm", L"BaseDirectory"), L"/srv/QVM Printers");
  EXPECT_EQ(get(HKCU, L"SOFTWARE\\Orvanta\\qvmComm", L"Save Error Histories?"), L"1");
  EXPECT_EQ(get(HKCU, L"software\\orvanta\\qvview", L"Note"), L"a=b\nc%d[e");
  // A value name may itself hold an equals sign, and an empty value counts as present, not as
  // missing.
  EXPECT_EQ(get(HKCU, L"software\\orvanta\\qvview", L"E=mpty"), L"");
  // A line without an equals sign defines no value, and it does not stop the other lines from
  // being read.
  EXPECT_EQ(get(HKCU, L"software\\orvanta\\qvview", L"this line has no equals sign"), L"<error 2>");
}

TEST_F(RegistryStore, FolderDefaultsToConfigHome) {
  // With the override gone the folder comes from XDG_CONFIG_HOME. The change takes effect although
  // SetUp had set another folder in this same process.
  unsetenv("QV_REGISTRY_DIR");
  const auto config = qvtest::makeScratchDir("config");
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  EXPECT_EQ(registryFolder(), config / "Orvanta" / "registry");
  ASSERT_EQ(registrySetValue(HKCU, L"K", L"v", L"1"), 0);
  EXPECT_TRUE(std::filesystem::exists(config / "Orvanta" / "registry" / "HKEY_CURRENT_USER.reg"));
}

TEST_F(RegistryStore, UnwritableFolderFailsTheWrite) {
  const auto file = folder_ / "plain-file";
  std::ofstream(file) << "x";
  // The folder would have to lie below a plain file, which fails for root too; taking away write
  // permission would not stop root.
  setenv("QV_REGISTRY_DIR", (file / "registry").c_str(), 1);
  EXPECT_NE(registrySetValue(HKCU, L"K", L"v", L"1"), 0);
  EXPECT_NE(registryCreateKey(HKCU, L"K"), 0);
}

TEST_F(RegistryStore, ValueWrittenByOneProcessIsReadByAnother) {
  const std::wstring key = L"SOFTWARE\\Orvanta\\QVview";
  // The reading process has read the hive before the other one writes.
  EXPECT_EQ(get(HKCU, key, L"To Close Master Program?"), L"<error 2>");
  ASSERT_EQ(qvtest::exitCodeInChildProcess(
                [&] { return registrySetValue(HKCU, key, L"To Close Master Program?", L"1"); }),
            0);
  EXPECT_EQ(get(HKCU, key, L"To Close Master Program?"), L"1");
  ASSERT_EQ(registrySetValue(HKCU, key, L"To Close Master Program?", L"0"), 0);
  EXPECT_EQ(
      qvtest::exitCodeInChildProcess([&] { return get(HKCU, key, L"to close master program?") == L"0" ? 0 : 1; }),
      0);
}

// Four processes write 25 names each into one hive file, 100 values in all, and also fight over
// one shared name. A writer that saved a stale copy of the file would wipe out values of the
// others, which the final reads would show.
TEST_F(RegistryStore, ConcurrentWritersLoseNoValue) {
  constexpr int writers = 4;
  constexpr int valuesEach = 25;
  std::vector<pid_t> children;
  for (int w = 0; w < writers; ++w) {
    pid_t pid = fork();
    if (pid == 0) {
      int failures = 0;
      for (int i = 0; i < valuesEach; ++i) {
        const std::wstring name = L"w" + std::to_wstring(w) + L"-" + std::to_wstring(i);
        // The comparison binds tighter than the addition, so each failed write adds 1 whatever its
        // error code is.
        failures += registrySetValue(HKCU, L"Software\\Race", name, std::to_wstring(i)) != 0;
        failures += registrySetValue(HKCU, L"Software\\Race", L"shared", name) != 0;
      }
      // Leaves without returning into the test framework; otherwise the child would go on to run
      // the remaining tests as a second copy of the program.
      _exit(failures == 0 ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int w = 0; w < writers; ++w)
    for (int i = 0; i < valuesEach; ++i)
      EXPECT_EQ(get(HKCU, L"Software\\Race", L"w" + std::to_wstring(w) + L"-" + std::to_wstring(i)),
                std::to_wstring(i));
  // Which process writes last is left to chance, but the value must be one whole name such as
  // "w2-24", so only its first letter is certain.
  EXPECT_EQ(get(HKCU, L"Software\\Race", L"shared").substr(0, 1), L"w");
  EXPECT_FALSE(std::filesystem::exists(folder_ / "HKEY_CURRENT_USER.reg.new"));
}

TEST_F(RegistryStore, ApplicationProfileSections) {
  applicationProfile_t profile(L"QVstatus");
  // With the key or the value missing, the caller's default comes back, here "none" and 5.
  EXPECT_EQ(profile.getProfileString(L"Chosen Machine", L"Name", L"none"), L"none");
  EXPECT_EQ(profile.getProfileInt(L"Options", L"To Close?", 5), 5);
  ASSERT_TRUE(profile.writeProfileString(L"Chosen Machine", L"Name", L"QV900-3"));
  ASSERT_TRUE(profile.writeProfileInt(L"Options", L"To Close?", 1));
  // A section is a subkey under the program's own key, and numbers are stored as decimal text.
  EXPECT_EQ(get(HKCU, L"Software\\Orvanta\\QVstatus\\Chosen Machine", L"Name"), L"QV900-3");
  EXPECT_EQ(get(HKCU, L"SOFTWARE\\Orvanta\\QVstatus\\Options", L"To Close?"), L"1");
  EXPECT_EQ(profile.getProfileString(L"chosen machine", L"NAME", L""), L"QV900-3");
  EXPECT_EQ(profile.getProfileInt(L"Options", L"To Close?", 5), 1);
  ASSERT_EQ(registrySetValue(HKCU, L"Software\\Orvanta\\QVstatus\\Options", L"To Close?", L"yes"),
            0);
  // The text "yes" is no number, so the default 5 is returned rather than 0.
  EXPECT_EQ(profile.getProfileInt(L"Options", L"To Close?", 5), 5);
  // Another program's profile is another key.
  EXPECT_EQ(applicationProfile_t(L"KXstatus").getProfileInt(L"Options", L"To Close?", 0), 0);
}
