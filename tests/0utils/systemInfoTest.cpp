/*
 * Checks what the programs ask of the system: computer and user name, special folders and the text
 * of the last error. Expected values come from the running host or from variables set in the test,
 * so no machine name or path is fixed here.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cwctype>
#include <filesystem>

#include "systemInfo.h"
#include "testEnvironment.h"

TEST(SystemInfo, ComputerNameIsTheUpperCasedShortHostName) {
  const std::wstring name = getComputerName();
  ASSERT_FALSE(name.empty());
  // 15 characters is the longest NetBIOS computer name.
  EXPECT_LE(name.size(), 15u);
  EXPECT_EQ(name.find(L'.'), std::wstring::npos);
  for (wchar_t c : name) EXPECT_FALSE(c >= L'a' && c <= L'z') << "lower case in " << name;
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  std::wstring prefix;
  // Compares just as many characters as the name has, since it may end before the host name does.
  // With BUILD-7 for a host build-7.lan, seven characters are raised to upper case and the dot is
  // not reached.
  for (size_t i = 0; i < name.size(); ++i) prefix += static_cast<wchar_t>(std::towupper(host[i]));
  EXPECT_EQ(name, prefix);
}

TEST(SystemInfo, UserNameIsKnown) { EXPECT_FALSE(getUserName().empty()); }

TEST(SystemInfo, SpecialFoldersFollowTheUserFolders) {
  const auto config = qvtest::makeScratchDir("config");
  const auto data = qvtest::makeScratchDir("data");
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  EXPECT_EQ(getSpecialFolder(CSIDL_APPDATA), config.wstring());
  EXPECT_EQ(getSpecialFolder(CSIDL_LOCAL_APPDATA), data.wstring());
  EXPECT_EQ(getSpecialFolder(CSIDL_PERSONAL), qvtest::scratchHome().wstring());
  // An unknown folder number gives an empty text and not some default folder.
  EXPECT_EQ(getSpecialFolder(0x7777), L"");
  // A relative XDG folder is not used.
  setenv("XDG_CONFIG_HOME", "relative/config", 1);
  // The fallback is .config in the home folder, the XDG default.
  EXPECT_EQ(getSpecialFolder(CSIDL_APPDATA), (qvtest::scratchHome() / ".config").wstring());
}

TEST(SystemInfo, SystemFoldersExist) {
  EXPECT_TRUE(std::filesystem::is_directory(getWindowsFolder()));
  const std::filesystem::path system = getSystemFolder();
  // The C library's presence tells the real library directory from one that merely exists.
  EXPECT_TRUE(std::filesystem::exists(system / "libc.so.6")) << system;
}

TEST(SystemInfo, LastErrorTextNamesErrno) {
  errno = ENOENT;
  EXPECT_EQ(getLastErrorText(), L"No such file or directory");
  errno = EACCES;
  EXPECT_EQ(getLastErrorText(), L"Permission denied");
}
