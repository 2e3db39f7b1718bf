/*
 * Pins down the backup name chosen for a file: " Backup" goes between stem and extension, and a
 * taken name brings a number from _2 up to _199. Each case lays out a scratch folder with the
 * taken names as real files, because the choice depends on what the disk holds, then compares full
 * paths.
 */
#include <gtest/gtest.h>

#include "backupFileName.h"
#include "fileWorkerSupport.h"
#include "testEnvironment.h"

#include <filesystem>
#include <vector>

namespace {

using qvtest::wide;

TEST(BackupFileName, GoesBesideTheFileBeforeItsExtensionAndAvoidsTakenNames) {
  struct caseRow {
    const char* file;
    std::vector<const char*> taken;
    const char* backup;
  };
  const caseRow cases[] = {
      {"part.qvm", {}, "part Backup.qvm"},
      {"part.qvm", {"part Backup.qvm"}, "part Backup_2.qvm"},
      {"part.qvm", {"part Backup.qvm", "part Backup_2.qvm"}, "part Backup_3.qvm"},
      {"a.b.stl", {}, "a.b Backup.stl"},
      // The '.' of a folder is no extension: the backup stays in the file's own folder.
      {"jobs.v2/part", {}, "jobs.v2/part Backup"},
      {"jobs.v2/part", {"jobs.v2/part Backup"}, "jobs.v2/part Backup_2"},
  };
  for (const caseRow& c : cases) {
    const std::filesystem::path dir = qvtest::makeScratchDir("backup");
    std::filesystem::create_directories(dir / "jobs.v2");
    for (const char* name : c.taken) qvtest::writeText(dir / name, "taken");
    EXPECT_EQ(makeBackupFileName(wide(dir / c.file)), wide(dir / c.backup)) << c.file;
    std::filesystem::remove_all(dir);
  }
}

TEST(BackupFileName, IsEmptyWhenEveryNumberUpTo199IsTaken) {
  const std::filesystem::path dir = qvtest::makeScratchDir("backupFull");
  qvtest::writeText(dir / "job Backup.qvm", "");
  // The loop ends at 198, so 199 is the one number left for the first call; once that file exists
  // too, the empty string tells that no name was found.
  for (int i = 2; i < 199; ++i) qvtest::writeText(dir / ("job Backup_" + std::to_string(i) + ".qvm"), "");
  EXPECT_EQ(makeBackupFileName(wide(dir / "job.qvm")), wide(dir / "job Backup_199.qvm"));
  qvtest::writeText(dir / "job Backup_199.qvm", "");
  EXPECT_EQ(makeBackupFileName(wide(dir / "job.qvm")), L"");
}

}  // namespace
