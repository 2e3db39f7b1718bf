/*
 * Checks reading, writing and deleting registry values kept below the directory that
 * QV_REGISTRY_DIR names. SetUp points that variable at a scratch directory, so the tests do not
 * touch a user's values. Integers are stored as text, so the integer tests write strings and read
 * numbers, or the other way round.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "registryValues.h"
#include "testEnvironment.h"

namespace {

const std::wstring kKey = L"SOFTWARE\\Orvanta\\qvmComm";

class RegistryValues : public testing::Test {
 protected:
  void SetUp() override {
    setenv("QV_REGISTRY_DIR", qvtest::makeScratchDir("registry").c_str(), 1);
  }
};

}  // namespace

TEST_F(RegistryValues, IntegersAreReadFromTheirText) {
  struct Case {
    const wchar_t* stored;  // null: no value
    int expected;
  };
  // Leading blanks and a sign are accepted and reading stops at the first other character, so "
  // 42abc" gives 42. Text without digits gives the default, and so does a number beyond int, where
  // wstringToInt goes to the nearest limit instead.
  const Case cases[] = {
      {nullptr, -5},
      {L"7", 7},
      {L" 42abc", 42},
      {L"\t-12", -12},
      {L"+3", 3},
      {L"abc", -5},
      {L"", -5},
      {L"2147483647", 2147483647},
      {L"-2147483648", -2147483647 - 1},
      {L"99999999999", -5},
  };
  for (const auto& c : cases) {
    // Removes the previous row's value, or the row without one would read it. In the first round
    // the key does not exist yet, so the result is ignored.
    deleteRegistryValue(kKey, L"n");
    if (c.stored != nullptr) {
      ASSERT_TRUE(setRegistryString(kKey, L"n", c.stored));
    }
    EXPECT_EQ(getRegistryInt(kKey, L"n", -5), c.expected) << (c.stored ? c.stored : L"(none)");
  }
}

TEST_F(RegistryValues, IntegersAreStoredAsText) {
  ASSERT_TRUE(setRegistryInt(kKey, L"Save Error Histories?", 7));
  EXPECT_EQ(getRegistryString(kKey, L"Save Error Histories?", L""), L"7");
  ASSERT_TRUE(setRegistryInt(kKey, L"Port Number", -8720, HKEY_LOCAL_MACHINE));
  EXPECT_EQ(getRegistryString(kKey, L"Port Number", L"", HKEY_LOCAL_MACHINE), L"-8720");
  // The value was written to the machine hive, so the user hive must still give the default.
  EXPECT_EQ(getRegistryString(kKey, L"Port Number", L"none", HKEY_CURRENT_USER), L"none");
}

TEST_F(RegistryValues, StringsLongerThanTheReadBufferGiveTheDefault) {
  // 511 units are the longest text that reads back. One more gives the default and not a shortened
  // text.
  const std::wstring fits(511, L'x');
  ASSERT_TRUE(setRegistryString(kKey, L"s", fits));
  EXPECT_EQ(getRegistryString(kKey, L"s", L"default"), fits);
  ASSERT_TRUE(setRegistryString(kKey, L"s", fits + L"x"));
  EXPECT_EQ(getRegistryString(kKey, L"s", L"default"), L"default");
  // A character beyond the BMP takes two UTF-16 units of the buffer.
  ASSERT_TRUE(setRegistryString(kKey, L"s", std::wstring(510, L'x') + L"\U0001F600"));
  // 510 units plus 2 make 512, one too many, although the wide string counts just 511 characters.
  EXPECT_EQ(getRegistryString(kKey, L"s", L"default"), L"default");
  EXPECT_EQ(getRegistryString(kKey, L"missing", L"default"), L"default");
  EXPECT_EQ(getRegistryString(L"No\\Such\\Key", L"s", L"default"), L"default");
}

TEST_F(RegistryValues, FailedWriteIsReported) {
  // No directory can be created below a regular file. This fails for root as well, which a
  // directory without write permission would not.
  const auto file = qvtest::makeScratchDir("blocked") / "file";
  std::ofstream(file) << "x";
  setenv("QV_REGISTRY_DIR", (file / "registry").c_str(), 1);
  EXPECT_FALSE(setRegistryString(kKey, L"BaseDirectory", L"/x"));
  EXPECT_FALSE(setRegistryInt(kKey, L"Save Error Histories?", 1));
}

TEST_F(RegistryValues, DeleteReportsOnlyAMissingKey) {
  EXPECT_EQ(deleteRegistryValue(L"No\\Such\\Key", L"v"), ENOENT);
  ASSERT_TRUE(setRegistryString(kKey, L"v", L"1"));
  EXPECT_EQ(deleteRegistryValue(kKey, L"v"), 0);
  EXPECT_EQ(getRegistryString(kKey, L"v", L"gone"), L"gone");
  // The key outlives its last value, so this is a missing value in a present key and not the
  // ENOENT case.
  EXPECT_EQ(deleteRegistryValue(kKey, L"v"), 0) << "a missing value is not reported";
}
