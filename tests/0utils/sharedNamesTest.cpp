/*
 * Checks the folder and program paths shared by the programs, first with their defaults and then
 * with registry values that override them. SetUp redirects both sources, the registry and
 * XDG_DATA_HOME, so the expected paths do not depend on the user's settings. The share folder, the
 * log and the list file are derived from the base folder, and the program paths from the program
 * folder.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "registryValues.h"
#include "sharedNames.h"
#include "testEnvironment.h"
#include "textEncoding.h"

namespace {

class SharedNames : public testing::Test {
 protected:
  void SetUp() override {
    setenv("QV_REGISTRY_DIR", qvtest::makeScratchDir("registry").c_str(), 1);
    // Kept in a member because the expected default paths are built from it.
    dataHome_ = qvtest::makeScratchDir("data");
    setenv("XDG_DATA_HOME", dataHome_.c_str(), 1);
  }
  // Converts through UTF-8 so that expected paths compare as wide strings with what the functions
  // return.
  std::wstring wide(const std::filesystem::path& p) { return qvplatform::wideFromUtf8(p.string()); }
  std::filesystem::path dataHome_;
};

}  // namespace

TEST_F(SharedNames, BaseFolderDefaultsToTheUserDataFolder) {
  const std::wstring base = wide(dataHome_) + L"/QVM_Printers";
  EXPECT_EQ(getBaseFolder(), base);
  EXPECT_EQ(getShareFolder(), base + L"/QVM_SHARE");
  EXPECT_EQ(getProgramLogPath(), base + L"/qvUSB.log");
  EXPECT_EQ(getSearchedServersListPath(), base + L"/searchedServersList.txt");
  EXPECT_FALSE(std::filesystem::exists(dataHome_ / "QVM_Printers")) << "nothing is created";
}

TEST_F(SharedNames, BaseDirectoryValueWins) {
  ASSERT_TRUE(setRegistryString(L"SOFTWARE\\Orvanta\\qvmComm", L"BaseDirectory", L"/srv/qv",
                                HKEY_CURRENT_USER));
  // The value replaces the whole base folder: no QVM_Printers is added below it, and the share
  // folder and log move along.
  EXPECT_EQ(getBaseFolder(), L"/srv/qv");
  EXPECT_EQ(getShareFolder(), L"/srv/qv/QVM_SHARE");
  EXPECT_EQ(getProgramLogPath(), L"/srv/qv/qvUSB.log");
  // A value that does not fit the read buffer is not used.
  ASSERT_TRUE(setRegistryString(L"SOFTWARE\\Orvanta\\qvmComm", L"BaseDirectory",
                                L"/" + std::wstring(600, L'd'), HKEY_CURRENT_USER));
  // The stored path has 601 characters, so it is treated as if there were no value and not cut to
  // a wrong folder.
  EXPECT_EQ(getBaseFolder(), wide(dataHome_) + L"/QVM_Printers");
}

TEST_F(SharedNames, ProgramsDefaultToTheProgramFolder) {
  char exe[4096] = {};
  // readlink writes no terminating NUL. The zeroed buffer and the size less one make sure that
  // there is one.
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  // The running program is the test itself, so without registry values its own directory is the
  // program folder.
  const std::wstring folder = wide(std::filesystem::path(exe).parent_path());
  EXPECT_EQ(getProgramFolder(), folder);
  EXPECT_EQ(getSlicerProgramPath(), folder + L"/QVView");
  EXPECT_EQ(getStatusProgramPath(), folder + L"/QVstatus");
}

TEST_F(SharedNames, InstallationValuesOfTheMachineHive) {
  const std::wstring key = L"SOFTWARE\\Orvanta\\QVview";
  ASSERT_TRUE(setRegistryString(key, L"directory", L"/opt/orvanta", HKEY_LOCAL_MACHINE));
  EXPECT_EQ(getProgramFolder(), L"/opt/orvanta");
  EXPECT_EQ(getSlicerProgramPath(), L"/opt/orvanta/QVView");
  // A value for a single program is a full path and wins over the "directory" value, which served
  // both programs until now.
  ASSERT_TRUE(setRegistryString(key, L"slicerApp", L"/usr/local/bin/QVView", HKEY_LOCAL_MACHINE));
  ASSERT_TRUE(setRegistryString(key, L"QVstatus", L"/usr/local/bin/QVstatus", HKEY_LOCAL_MACHINE));
  EXPECT_EQ(getSlicerProgramPath(), L"/usr/local/bin/QVView");
  EXPECT_EQ(getStatusProgramPath(), L"/usr/local/bin/QVstatus");
  // The user's hive does not stand in for the machine's.
  ASSERT_TRUE(setRegistryString(key, L"directory", L"/home/x", HKEY_CURRENT_USER));
  // The user hive now holds a different "directory", and the result must stay that of the machine
  // hive.
  EXPECT_EQ(getProgramFolder(), L"/opt/orvanta");
}
