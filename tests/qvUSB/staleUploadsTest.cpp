/*
 * Checks which files the clean-up of a shared folder removes. The folder gets one upload due for
 * removal beside others that must stay for different reasons; after a single run both the returned
 * names and the disk are compared.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "staleUploads.h"
#include "testEnvironment.h"

namespace fs = std::filesystem;

namespace {

// A file written at that many seconds before now.
void writeStaleAged(const fs::path& path, int64_t ageSeconds) {
  // The unnamed stream is closed at the end of this statement; written later, its bytes would set
  // the file's time back to now.
  std::ofstream(path, std::ios::binary) << "qvm";
  const timeval when[2] = {{static_cast<time_t>(std::time(nullptr) - ageSeconds), 0},
                           {static_cast<time_t>(std::time(nullptr) - ageSeconds), 0}};
  ::utimes(path.c_str(), when);
}

TEST(StaleUploads, OnlyUploadsWithoutAJobLeftForADayGo) {
  const fs::path share = qvtest::makeScratchDir("stale-share");
  const fs::path outside = qvtest::makeScratchDir("stale-outside");
  const int64_t day = staleUploadSeconds;
  writeStaleAged(share / "gear_tempQVMfile.qvm", day + 60);         // left for a day: goes
  writeStaleAged(share / "lever_tempQVMfile_2.qvm", day + 60);      // a queued job names it: stays
  writeStaleAged(share / "cam_tempQVMfile.qvm", day - 3600);        // still young: stays
  writeStaleAged(share / "bracket.zs", day * 3);                    // no upload: stays
  writeStaleAged(outside / "secret_tempQVMfile.qvm", day * 3);
  // The target is old and the link's name fits, so only the look at the link itself keeps it.
  fs::create_symlink(outside / "secret_tempQVMfile.qvm", share / "link_tempQVMfile.qvm");
  // The pipe has no writer here, so code that opened it for reading would hang.
  ASSERT_EQ(::mkfifo((share / "pipe_tempQVMfile.qvm").c_str(), 0600), 0);
  fs::create_directory(share / "folder_tempQVMfile");
  // Old and fitly named, so it stays only if subfolders are not entered.
  writeStaleAged(share / "folder_tempQVMfile" / "inner_tempQVMfile.qvm", day * 3);

  const std::set<std::wstring> inUse = {(share / "lever_tempQVMfile_2.qvm").wstring()};
  const std::vector<std::wstring> removed = removeStaleUploads(share.wstring(), inUse, std::time(nullptr));
  EXPECT_EQ(removed, std::vector<std::wstring>{L"gear_tempQVMfile.qvm"});
  EXPECT_FALSE(fs::exists(share / "gear_tempQVMfile.qvm"));
  for (const char* kept : {"lever_tempQVMfile_2.qvm", "cam_tempQVMfile.qvm", "bracket.zs", "pipe_tempQVMfile.qvm",
                           "folder_tempQVMfile/inner_tempQVMfile.qvm"})
    EXPECT_TRUE(fs::exists(share / kept)) << kept;
  // A link is neither followed nor removed.
  EXPECT_TRUE(fs::is_symlink(share / "link_tempQVMfile.qvm"));
  EXPECT_TRUE(fs::exists(outside / "secret_tempQVMfile.qvm"));
}

}  // namespace
