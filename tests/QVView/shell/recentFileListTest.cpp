/*
 * Checks the list of recently opened files: its limit of eight, its newest-first order without
 * duplicates, and its storage in the application profile. Lists are built on a profile named by a
 * string, so a second list with the same name sees what the first one stored. Stored entries enter
 * a list only through read(); the tests that skip it start from an empty list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recentFileList.h"

namespace {

std::wstring recentTestPath(int n) { return L"/jobs/part" + std::to_wstring(n) + L".qvm"; }

TEST(recentFileList, nineFilesKeepTheNewestEightNewestFirst) {
  recentFileList_t list(qvplatform::applicationProfile_t(L"QVview"));
  for (int n = 1; n <= 9; ++n) list.add(recentTestPath(n));
  std::vector<std::wstring> expected;
  // The ninth file pushes out the oldest, number 1, leaving 9 down to 2.
  for (int n = 9; n >= 2; --n) expected.push_back(recentTestPath(n));
  EXPECT_EQ(list.files(), expected);
}

TEST(recentFileList, reopeningMovesAPathToTheTopOnce) {
  recentFileList_t list(qvplatform::applicationProfile_t(L"QVview"));
  for (int n = 1; n <= 3; ++n) list.add(recentTestPath(n));
  // The list is 3, 2, 1 before this; the old place of 1 is given up, so the result has three
  // entries and not four.
  list.add(recentTestPath(1));
  EXPECT_EQ(list.files(), (std::vector<std::wstring>{recentTestPath(1), recentTestPath(3), recentTestPath(2)}));
}

TEST(recentFileList, aRestartReadsTheListBack) {
  {
    recentFileList_t list(qvplatform::applicationProfile_t(L"QVview"));
    for (int n = 1; n <= 9; ++n) list.add(recentTestPath(n));
    list.add(recentTestPath(5));
  }
  // The first list is gone by now, so whatever this one shows came from the profile.
  recentFileList_t again(qvplatform::applicationProfile_t(L"QVview"));
  again.read();
  ASSERT_EQ(again.files().size(), 8u);
  EXPECT_EQ(again.files()[0], recentTestPath(5));
  // Before the repeated add the list was 9 to 2; moving 5 to the top gives 5, 9, 8, 7, 6, 4, 3, 2.
  EXPECT_EQ(again.files()[1], recentTestPath(9));
  EXPECT_EQ(again.files()[7], recentTestPath(2));
  // Stored as the class library keeps it.
  EXPECT_EQ(qvplatform::applicationProfile_t(L"QVview").getProfileString(L"Recent File List", L"File1", L""),
            recentTestPath(5));
}

TEST(recentFileList, gapsInTheProfileAreLeftOut) {
  const qvplatform::applicationProfile_t profile(L"QVview");
  profile.writeProfileString(L"Recent File List", L"File1", L"/a.qvm");
  profile.writeProfileString(L"Recent File List", L"File3", L"/c.qvm");
  // Only eight slots are read, so a ninth is ignored. The test relies on File2 and File4 to File8
  // being absent from the profile when it starts.
  profile.writeProfileString(L"Recent File List", L"File9", L"/beyond.qvm");
  recentFileList_t list(profile);
  list.read();
  EXPECT_EQ(list.files(), (std::vector<std::wstring>{L"/a.qvm", L"/c.qvm"}));
}

}  // namespace
