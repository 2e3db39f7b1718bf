/*
 * Runs the file helpers against real files in scratch folders: splitting and completing path
 * names, existence, size and identity, making folders, finding unused names, temporary files and
 * clearing out old files. The typical test makes a few files with touch, calls one helper and
 * compares its answer or what is left on the disk. Ages are tested by passing a later "now"
 * instead of changing the files, and limits are probed on both sides.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "fileUtilities.h"
#include "testEnvironment.h"
#include "textEncoding.h"

namespace fs = std::filesystem;

namespace {

// Creates the file or empties an existing one. The stream is a temporary, so the file is written
// and closed when the statement ends.
void touch(const fs::path& path, const std::string& content = {}) {
  std::ofstream(path, std::ios::binary) << content;
}

}  // namespace

TEST(FileNames, Dissection) {
  struct Case {
    const wchar_t* path;
    const wchar_t* name;
    const wchar_t* title;
    const wchar_t* extension;
  };
  // Both slashes separate folders, and the extension starts after the last dot of the name alone:
  // "archive.tar.gz" splits into "archive.tar" and "gz", while the dot in "my.dir" does not count.
  // A path that ends in a separator has no name, and ".profile" is all extension with an empty
  // title.
  const Case cases[] = {
      {L"C:\\a/b\\c.txt", L"c.txt", L"c", L"txt"},
      {L"c.txt", L"c.txt", L"c", L"txt"},
      {L"C:\\dir\\", L"", L"", L""},
      {L"/srv/qv/", L"", L"", L""},
      {L"", L"", L"", L""},
      {L"C:\\dir\\archive.tar.gz", L"archive.tar.gz", L"archive.tar", L"gz"},
      {L"C:\\my.dir\\file", L"file", L"file", L""},
      {L"/home/u/my.dir/file", L"file", L"file", L""},
      {L"/srv/job.qvm", L"job.qvm", L"job", L"qvm"},
      {L"name.", L"name.", L"name", L""},
      {L"/x/.profile", L".profile", L"", L"profile"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(getFileName(c.path), c.name) << c.path;
    EXPECT_EQ(getFileTitle(c.path), c.title) << c.path;
    EXPECT_EQ(getFileExtension(c.path), c.extension) << c.path;
  }
}

TEST(FileNames, TheFullPathNameIsAbsoluteWithDotsResolved) {
  const fs::path dir = qvtest::makeScratchDir("fullNames");
  fs::create_directories(dir / "jobs" / "old");
  touch(dir / "jobs" / "cube.qvm");
  const std::wstring base = qvplatform::wideFromUtf8(dir.string());
  const qvtest::workingFolder_t inDir(dir / "jobs");
  struct Case {
    std::wstring path;
    std::wstring full;
  };
  // The relative cases start from the working folder "jobs" set above. Neither "missing" nor
  // "gone.qvm" exists, yet the name is still resolved, and an empty path stays empty instead of
  // becoming the working folder.
  const Case cases[] = {
      {L"cube.qvm", base + L"/jobs/cube.qvm"},
      {L"./cube.qvm", base + L"/jobs/cube.qvm"},
      {L"old/../cube.qvm", base + L"/jobs/cube.qvm"},
      {L"../jobs/./cube.qvm", base + L"/jobs/cube.qvm"},
      {base + L"/jobs//old/../cube.qvm", base + L"/jobs/cube.qvm"},
      {L"missing/../gone.qvm", base + L"/jobs/gone.qvm"},
      {L"/srv/qv/job.qvm", L"/srv/qv/job.qvm"},
      {L"", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(getFullPathName(c.path), c.full) << qvplatform::utf8FromWide(c.path);
}

// "link/.." on the disk is the folder above the link's target: the name keeps meaning that file.
TEST(FileNames, TheFullPathNameOfADotDotAfterALinkNamesTheSameFile) {
  const fs::path dir = qvtest::makeScratchDir("linkedNames");
  fs::create_directories(dir / "real" / "inner");
  touch(dir / "real" / "cube.qvm", "the linked one");
  // Cutting "link/.." out of the text would lead to this file; following the link first leads to
  // the one in "real".
  touch(dir / "cube.qvm", "the one beside the link");
  fs::create_directory_symlink(dir / "real" / "inner", dir / "link");
  const std::wstring full = getFullPathName(qvplatform::wideFromUtf8((dir / "link" / ".." / "cube.qvm").string()));
  EXPECT_TRUE(fs::equivalent(qvplatform::utf8FromWide(full), dir / "real" / "cube.qvm"))
      << qvplatform::utf8FromWide(full);
  EXPECT_EQ(full.find(L".."), std::wstring::npos);
}

TEST(Files, ExistsAndSize) {
  const fs::path dir = qvtest::makeScratchDir("files");
  touch(dir / "ten.bin", "0123456789");
  // Named through narrow text here and asked for through wide text below, so the size 3 is found
  // only if both forms lead to the same name on disk.
  touch(dir / "\u65e5\u672c.txt", "abc");
  EXPECT_TRUE(fileExists((dir / "ten.bin").wstring()));
  EXPECT_TRUE(fileExists(dir.wstring())) << "a folder counts";
  EXPECT_FALSE(fileExists((dir / "none").wstring()));
  EXPECT_FALSE(fileExists(L""));
  EXPECT_EQ(getFileSize((dir / "ten.bin").wstring()), 10u);
  EXPECT_EQ(getFileSize(dir.wstring() + L"/\u65e5\u672c.txt"), 3u);
  EXPECT_EQ(getFileSize((dir / "none").wstring()), 0u);
  EXPECT_EQ(getFileSize(dir.wstring()), 0u) << "a folder is no file";
}

TEST(Files, SameFileHoweverItIsNamed) {
  const fs::path dir = qvtest::makeScratchDir("sameFile");
  touch(dir / "job.qvm", "job");
  touch(dir / "other.qvm", "job");
  fs::create_directory(dir / "sub");
  fs::create_symlink(dir / "job.qvm", dir / "link.qvm");
  // A hard link has a path of its own and no target to follow, so comparing resolved paths would
  // miss it.
  fs::create_hard_link(dir / "job.qvm", dir / "hard.qvm");
  const std::wstring job = (dir / "job.qvm").wstring();
  const struct {
    fs::path other;
    bool same;
  } cases[] = {
      {dir / "job.qvm", true},
      {dir / "sub" / ".." / "job.qvm", true},
      {dir / "link.qvm", true},
      {dir / "hard.qvm", true},
      {dir / "other.qvm", false},  // equal bytes are another file
      {dir / "job.zs", false},     // not there yet
      {dir / "JOB.qvm", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isSameFile(job, c.other.wstring()), c.same) << c.other;
    EXPECT_EQ(isSameFile(c.other.wstring(), job), c.same) << c.other << ", the other way round";
  }
  // Neither there: the same full path names the same file to be.
  EXPECT_TRUE(isSameFile((dir / "new.zs").wstring(), (dir / "sub" / ".." / "new.zs").wstring()));
  EXPECT_FALSE(isSameFile((dir / "new.zs").wstring(), (dir / "new2.zs").wstring()));
}

TEST(Files, CreateDirectoryOneLevel) {
  const fs::path dir = qvtest::makeScratchDir("folders");
  // Set to the opposite of the expected answer before each checked call, so a call that leaves it
  // untouched fails the test.
  bool existed = true;
  EXPECT_TRUE(createDirectory((dir / "new").wstring(), &existed));
  EXPECT_FALSE(existed);
  EXPECT_TRUE(fs::is_directory(dir / "new"));
  existed = false;
  EXPECT_TRUE(createDirectory((dir / "new").wstring(), &existed));
  EXPECT_TRUE(existed);
  EXPECT_TRUE(createDirectory((dir / "new").wstring()));
  existed = true;
  EXPECT_FALSE(createDirectory((dir / "a" / "b").wstring(), &existed)) << "one level only";
  EXPECT_FALSE(existed);
}

TEST(Files, UniqueNameTakesTheFirstFreeNumber) {
  const fs::path dir = qvtest::makeScratchDir("unique");
  const std::wstring base = (dir / "job_tempQVMfile").wstring();
  EXPECT_EQ(makeUniqueFileName(base, L"qvm", 200), base + L".qvm");
  touch(dir / "job_tempQVMfile.qvm");
  fs::create_directory(dir / "job_tempQVMfile_2.qvm");  // a folder takes the name too
  EXPECT_EQ(makeUniqueFileName(base, L"qvm", 200), base + L"_3.qvm");
  touch(dir / "job_tempQVMfile_4.qvm");
  // Number 4 being taken does not matter, as the search stops at the first gap. Getting _3 again
  // also shows that the earlier call just chose the name and created no file.
  EXPECT_EQ(makeUniqueFileName(base, L"qvm", 200), base + L"_3.qvm");
}

TEST(Files, UniqueNameFailsWhenEveryNameIsTaken) {
  const fs::path dir = qvtest::makeScratchDir("unique");
  const std::wstring base = (dir / "h").wstring();
  touch(dir / "h.qvm");
  // The plain name and 2 to 198 are taken, which leaves 199 as the last number under the limit of
  // 200. The limit itself is not tried, and as numbering starts at 2, a limit of 2 leaves just the
  // plain name.
  for (int i = 2; i <= 198; ++i) touch(dir / ("h_" + std::to_string(i) + ".qvm"));
  EXPECT_EQ(makeUniqueFileName(base, L"qvm", 200), base + L"_199.qvm");
  touch(dir / "h_199.qvm");
  EXPECT_EQ(makeUniqueFileName(base, L"qvm", 200), L"");
  EXPECT_EQ(makeUniqueFileName(base, L"qvm", 2), L"") << "only the plain name is tried";
  EXPECT_EQ(makeUniqueFileName(base, L"zs", 2), base + L".zs");
}

TEST(Files, TemporaryFilesAreNewAndEmpty) {
  const fs::path tmp = std::getenv("TMPDIR");
  const std::wstring a = makeTempFileName(L"TMPX");
  const std::wstring b = makeTempFileName(L"TMPX");
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);
  EXPECT_EQ(fs::path(a).parent_path(), tmp);
  const std::wstring name = fs::path(a).filename().wstring();
  EXPECT_EQ(name.substr(0, 3), L"TMP");
  // Three letters of the given prefix, six more characters and ".TMP" make 13, with the ending at
  // index 9.
  EXPECT_EQ(name.size(), 3u + 6u + 4u);
  EXPECT_EQ(name.substr(9), L".TMP");
  EXPECT_TRUE(fs::is_regular_file(a));
  EXPECT_EQ(fs::file_size(a), 0u);
  // A temporary folder that does not exist gives an empty name. TMPDIR is put back afterwards
  // because the environment is shared with the tests that follow in this process.
  setenv("TMPDIR", (tmp / "missing").c_str(), 1);
  EXPECT_EQ(makeTempFileName(L"TMP"), L"");
  setenv("TMPDIR", tmp.c_str(), 1);
}

TEST(Files, DeleteOldFilesByCreationTime) {
  const fs::path dir = qvtest::makeScratchDir("old");
  // The extension matches without regard to case and as a whole: "b.ZS" goes, while "c.bzs" and
  // "d.zs.txt" stay although both contain "zs".
  for (const char* name : {"a.zs", "b.ZS", "c.bzs", "d.zs.txt", "e.zs"}) touch(dir / name);
  fs::create_directory(dir / "f.zs");
  // Creation times cannot be set back, so "now" is moved forward instead.
  const std::time_t made = std::time(nullptr);
  // The minute of margin on both sides of 7 days absorbs the small difference between the files'
  // creation and the reading of the clock.
  deleteOldFiles(dir.wstring(), L"zs", 7, made + 7 * 24 * 3600 - 60);
  EXPECT_TRUE(fs::exists(dir / "a.zs")) << "not yet 7 days old";
  deleteOldFiles(dir.wstring(), L"zs", 7, made + 7 * 24 * 3600 + 60);
  EXPECT_FALSE(fs::exists(dir / "a.zs"));
  EXPECT_FALSE(fs::exists(dir / "b.ZS"));
  EXPECT_FALSE(fs::exists(dir / "e.zs"));
  EXPECT_TRUE(fs::exists(dir / "c.bzs"));
  EXPECT_TRUE(fs::exists(dir / "d.zs.txt"));
  EXPECT_TRUE(fs::is_directory(dir / "f.zs"));
  deleteOldFiles((dir / "missing").wstring(), L"zs", 0);  // nothing to do, no failure
}

TEST(Files, DeleteOldFilesWithStarTakesEveryFileOlderThanItsDays) {
  // The workbench's start clears its share folder so: "*" and 14 days.
  const fs::path dir = qvtest::makeScratchDir("share");
  // With "*", names without an extension and names starting with a dot are taken too; the folder
  // is left alone.
  const char* names[] = {"part_tempQVMfile.qvm", "part_tempQVMfile.log", "b.ZS", "no extension", ".hidden",
                         "two.dots.txt"};
  for (const char* name : names) touch(dir / name);
  fs::create_directory(dir / "folder");
  const std::time_t made = std::time(nullptr);
  const std::time_t day = 24 * 3600;
  deleteOldFiles(dir.wstring(), L"*", 14, made + 13 * day);
  for (const char* name : names) EXPECT_TRUE(fs::exists(dir / name)) << name << " is 13 days old";
  deleteOldFiles(dir.wstring(), L"*", 14, made + 15 * day);
  for (const char* name : names) EXPECT_FALSE(fs::exists(dir / name)) << name << " is 15 days old";
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

TEST(Files, DeleteOldFilesKeepsNewFilesWithRealClock) {
  const fs::path dir = qvtest::makeScratchDir("recent");
  touch(dir / "today.zs");
  deleteOldFiles(dir.wstring(), L"zs", 7);
  EXPECT_TRUE(fs::exists(dir / "today.zs"));
}
