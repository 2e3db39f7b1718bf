/*
 * Tests the rules the workbench follows at its start, and the files the slicer server reports
 * through. The first-run rule compares the InstallTime of the machine with that of the user: if
 * they differ, it sets the units and writes both configuration files; if they are equal, it only
 * loads the slicing file. The other tests cover the file named on the command line, the recent
 * file list, the cap on layer threads, the table depth and the server's status and log files. They
 * store registry values, profile entries or scratch files, call the function and compare its
 * result or the exact bytes written.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dateTimeTexts.h"
#include "registryValues.h"
#include "sharedNames.h"
#include "slicerServerReport.h"
#include "testEnvironment.h"
#include "textEncoding.h"
#include "workbenchStart.h"

namespace {

// Binary mode keeps each CR LF as it is on disk, so line ends can be compared; a file that cannot
// be opened gives an empty string.
std::string workbenchFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::wstring workbenchWide(const std::filesystem::path& path) { return qvplatform::wideFromUtf8(path.string()); }

// run() works on the members, so a second run in the same test goes on from the view, slicing and
// files the first one left.
struct firstRunFixture_t : ::testing::Test {
  firstRunFixture_t() : folder(qvtest::makeScratchDir("data")) {
    paths = {workbenchWide(folder / "QVView.cfg"), workbenchWide(folder / "Slicer.slccfg")};
  }
  bool run() { return applyFirstRunRule(view, slicing, paths); }
  std::filesystem::path folder;
  workbenchConfigPaths_t paths;
  qvViewConfig_t view;
  qvSlicingConfig_t slicing;
};

TEST_F(firstRunFixture_t, equalInstallTimesLoadTheSlicingFileAndWriteNothing) {
  setRegistryString(kQvViewKey, L"InstallTime", L"2026-12-01", HKEY_LOCAL_MACHINE);
  setRegistryString(kQvViewKey, L"InstallTime", L"2026-12-01", HKEY_CURRENT_USER);
  // Inches are on offer, but with equal times they must not be taken: the view stays in
  // millimetres.
  setRegistryString(kQvViewKey, L"DefaultUnits", L"inch", HKEY_LOCAL_MACHINE);
  qvSlicingConfig_t stored;
  stored.distanceToStrip.value = 7.5;
  stored.save(paths.slicingConfig);
  view.tableUnits.value = unitsMillimetres;
  EXPECT_FALSE(run());
  EXPECT_DOUBLE_EQ(slicing.distanceToStrip.value, 7.5);
  EXPECT_EQ(view.tableUnits.value, unitsMillimetres);
  EXPECT_FALSE(std::filesystem::exists(folder / "QVView.cfg"));
}

// With no InstallTime in either root there is no difference, so this is no first run and neither
// file is created.
TEST_F(firstRunFixture_t, bothMissingCountAsEqual) {
  EXPECT_FALSE(run());
  EXPECT_FALSE(std::filesystem::exists(folder / "QVView.cfg"));
  EXPECT_FALSE(std::filesystem::exists(folder / "Slicer.slccfg"));
}

TEST_F(firstRunFixture_t, aNewInstallationInInchesWritesBothFilesAndTheUsersTime) {
  setRegistryString(kQvViewKey, L"InstallTime", L"2026-12-02", HKEY_LOCAL_MACHINE);
  setRegistryString(kQvViewKey, L"InstallTime", L"2026-12-01", HKEY_CURRENT_USER);
  setRegistryString(kQvViewKey, L"DefaultUnits", L"inch", HKEY_LOCAL_MACHINE);
  // Starts in the other unit, so that inches can only have come from DefaultUnits.
  view.tableUnits.value = unitsMillimetres;
  EXPECT_TRUE(run());
  EXPECT_EQ(view.tableUnits.value, unitsInches);
  EXPECT_DOUBLE_EQ(view.gridJumpX.value, 25.4);
  EXPECT_DOUBLE_EQ(view.gridJumpY.value, 25.4);
  // The user's time is brought up to the machine's; this is what makes the second run below return
  // false.
  EXPECT_EQ(getRegistryString(kQvViewKey, L"InstallTime", L"", HKEY_CURRENT_USER), L"2026-12-02");
  qvViewConfig_t written;
  written.load(paths.viewConfig);
  EXPECT_EQ(written.tableUnits.value, unitsInches);
  EXPECT_TRUE(std::filesystem::exists(folder / "Slicer.slccfg"));
  // The next start loads the slicing file.
  qvSlicingConfig_t changed;
  changed.distanceToStrip.value = 3.0;
  changed.save(paths.slicingConfig);
  EXPECT_FALSE(run());
  EXPECT_DOUBLE_EQ(slicing.distanceToStrip.value, 3.0);
}

// Only the exact texts "mm" and "inch" set the unit. "Inch", "cm" and an empty text leave the
// loaded one, yet still count as a first run.
TEST_F(firstRunFixture_t, unitsTable) {
  struct row_t {
    const wchar_t* units;
    int32_t loaded;
    int32_t expected;
  };
  const row_t rows[] = {
      {L"mm", unitsInches, unitsMillimetres}, {L"inch", unitsMillimetres, unitsInches},
      {L"Inch", unitsMillimetres, unitsMillimetres}, {L"cm", unitsInches, unitsInches},
      {L"", unitsMillimetres, unitsMillimetres},
  };
  int installation = 0;
  for (const row_t& row : rows) {
    // Each row needs a new time (new1, new2 and so on), since the run before has made the two
    // times equal.
    setRegistryString(kQvViewKey, L"InstallTime", L"new" + std::to_wstring(++installation), HKEY_LOCAL_MACHINE);
    setRegistryString(kQvViewKey, L"DefaultUnits", row.units, HKEY_LOCAL_MACHINE);
    view = qvViewConfig_t();
    view.tableUnits.value = row.loaded;
    EXPECT_TRUE(run()) << std::wstring(row.units).size();
    EXPECT_EQ(view.tableUnits.value, row.expected) << qvplatform::utf8FromWide(row.units);
    // The grid follows the unit that results, even if the text was not recognised: "cm" over
    // loaded inches still gives 25.4.
    const double jump = row.expected == unitsInches ? 25.4 : 20.0;
    EXPECT_DOUBLE_EQ(view.gridJumpX.value, jump) << qvplatform::utf8FromWide(row.units);
  }
}

// The first word is the program and is passed over. A lone "-" counts as a switch, a leading "/"
// begins a path, and words after the file are ignored. The file is not looked for, so a missing
// one is returned too.
TEST(workbenchShellCommand, theFirstWordThatIsNoSwitchIsTheFileToOpen) {
  const struct {
    std::vector<std::wstring> arguments;
    std::wstring file;
  } cases[] = {
      {{L"QVView"}, L""},
      {{L"QVView", L"cube.qvm"}, L"cube.qvm"},
      {{L"QVView", L"-TIME", L"cube.qvm"}, L"cube.qvm"},
      {{L"QVView", L"-time", L"missing.qvm"}, L"missing.qvm"},
      {{L"QVView", L"-x", L"-"}, L""},
      {{L"QVView", L"/jobs/two words.qvm", L"other.qvm"}, L"/jobs/two words.qvm"},
  };
  for (const auto& one : cases) EXPECT_EQ(shellCommandFile(one.arguments), one.file) << one.arguments.size();
}

// An older profile may hold names relative to a working folder nobody knows now, and one file
// under several names.
TEST(workbenchRecentFiles, theProfilesListIsReadByFullPathsEachFileOnceWithoutRelativeNames) {
  const qvplatform::applicationProfile_t profile(L"QVView");
  const std::vector<std::wstring> stored = {L"cube_10mm.qvm", L"/jobs/a.qvm", L"",          L"/jobs/./a.qvm",
                                            L"./c.qvm",       L"/jobs/x/../b.qvm", L"../d.qvm", L"/jobs/e.zs"};
  // Entries are numbered from File1. The empty File3 lies in the middle, so reading must go on
  // past a gap.
  for (size_t i = 0; i < stored.size(); ++i)
    profile.writeProfileString(L"Recent File List", L"File" + std::to_wstring(i + 1), stored[i]);
  // "/jobs/./a.qvm" is the same file as "/jobs/a.qvm" and "/jobs/x/../b.qvm" becomes
  // "/jobs/b.qvm"; the order of first appearance is kept.
  const std::vector<std::wstring> expected = {L"/jobs/a.qvm", L"/jobs/b.qvm", L"/jobs/e.zs"};
  EXPECT_EQ(loadRecentFileList(profile, 8), expected);
  // What is written back is read back.
  saveRecentFileList(profile, expected, 8);
  EXPECT_EQ(loadRecentFileList(profile, 8), expected);
  // File4 held a name before. Saving three files must blank it, or the old name would come back;
  // the default "-" tells a blank entry from one that is not there.
  EXPECT_EQ(profile.getProfileString(L"Recent File List", L"File4", L"-"), L"");
}

TEST(workbenchRecentFiles, aFileGoesToTheTopByItsFullPathOutOfItsPlaceUnderAnyName) {
  const std::filesystem::path folder = qvtest::makeScratchDir("recent");
  std::filesystem::create_directory(folder / "sub");
  const std::wstring base = workbenchWide(folder);
  // Relative names such as "./c.qvm" are resolved against this working folder, so it has to stay
  // in place through all the steps.
  const qvtest::workingFolder_t inFolder(folder);
  std::vector<std::wstring> files = {base + L"/a.qvm", base + L"/b.qvm", base + L"/c.qvm"};
  const struct {
    std::wstring added;
    std::vector<std::wstring> list;
  } steps[] = {
      {L"./c.qvm", {base + L"/c.qvm", base + L"/a.qvm", base + L"/b.qvm"}},
      {L"sub/../b.qvm", {base + L"/b.qvm", base + L"/c.qvm", base + L"/a.qvm"}},
      {L"d.qvm", {base + L"/d.qvm", base + L"/b.qvm", base + L"/c.qvm"}},
      {base + L"/./d.qvm", {base + L"/d.qvm", base + L"/b.qvm", base + L"/c.qvm"}},
      {L"", {base + L"/d.qvm", base + L"/b.qvm", base + L"/c.qvm"}},
  };
  for (const auto& step : steps) {
    // The list carries over from step to step and is held to 3: adding d to b, c, a gives d, b, c
    // and drops a. An empty name changes nothing.
    addRecentFilePath(files, step.added, 3);
    EXPECT_EQ(files, step.list) << qvplatform::utf8FromWide(step.added);
  }
}

TEST(workbenchLayerThreads, theProfilesValueCapsTheThreadsAndNothingAboveZeroMeansEveryCore) {
  const qvplatform::applicationProfile_t profile(L"QVView");
  // With nothing stored the answer is 0, the same as for a stored 0 or -2.
  EXPECT_EQ(layerThreadCap(profile), 0);
  const struct {
    int stored;
    int cap;
  } rows[] = {{3, 3}, {1, 1}, {0, 0}, {-2, 0}, {64, 64}};
  for (const auto& row : rows) {
    profile.writeProfileInt(L"Settings", L"Layer Threads", row.stored);
    EXPECT_EQ(layerThreadCap(profile), row.cap) << row.stored;
  }
}

// Leading blanks and text after the number are ignored; a text with no number at its start gives
// 0.
TEST(workbenchTable, theDepthIsTheStringsNumber) {
  EXPECT_DOUBLE_EQ(tableDepthFromText(L"254"), 254.0);
  EXPECT_DOUBLE_EQ(tableDepthFromText(L" 300.5 mm"), 300.5);
  EXPECT_DOUBLE_EQ(tableDepthFromText(L"deep"), 0.0);
  EXPECT_DOUBLE_EQ(tableDepthFromText(L""), 0.0);
}

TEST(slicerServerStatusFile, twoCrLfLinesInTheAnsiCodePageRewrittenEachTime) {
  // The folder's name has a dot and the job's has none, so ".log" must be added to the job's name
  // and not put in place of what follows the last dot of the path.
  const std::filesystem::path job = qvtest::makeScratchDir("share.d") / "job";
  writeSlicerStatusFile(workbenchWide(job), slicerServerStatus, L"Preparing Slicer... 5 \u00b5m");
  // The micro sign becomes the single byte B5, where UTF-8 would take two.
  EXPECT_EQ(workbenchFileBytes(job.string() + ".log"), "SLICERSERVERSTATUS\r\nPreparing Slicer... 5 \xb5m\r\n");
  // The second text is shorter, so appending to the file or leaving its old end in place would
  // show.
  writeSlicerStatusFile(workbenchWide(job), slicerServerOk, L"Done");
  EXPECT_EQ(workbenchFileBytes(job.string() + ".log"), "SLICERSERVEROK\r\nDone\r\n");
  // Nothing for an empty job path.
  writeSlicerStatusFile(L"", slicerServerError, L"x");
  EXPECT_FALSE(std::filesystem::exists(".log"));
}

TEST(slicerServerLogFile, linesCarryDateTimeAndJobAndErrorsReachTheStatusFile) {
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 11;
  local.tm_mday = 14;
  local.tm_hour = 2;
  local.tm_min = 3;
  local.tm_sec = 4;
  // -1 lets mktime find out whether summer time applies, so the local time reads back as 02:03:04.
  local.tm_isdst = -1;
  const std::time_t when = std::mktime(&local);
  // The job appears by its file name without folder or extension, and without a job the brackets
  // are left out.
  EXPECT_EQ(slicerServerLogLine(L"Slicing completed.", L"/s/part_tempQVMfile.qvm", when),
            formatDate(when) + L" 02:03:04 (part_tempQVMfile) -> Slicing completed.");
  EXPECT_EQ(slicerServerLogLine(L"Command line: x", L"", when), formatDate(when) + L" 02:03:04 -> Command line: x");
  EXPECT_EQ(slicerServerLogLine(L"", L"/s/a.qvm", when), L"");

  const std::filesystem::path folder = qvtest::makeScratchDir("slicerLog");
  slicerServerLog_t log(workbenchWide(folder / "SlicerServer.log"));
  // A fixed clock makes the written line predictable.
  log.clock = [when] { return when; };
  // An empty text still writes a bare line end to the log, although slicerServerLogLine() gives
  // nothing for it.
  log.log(L"");
  log.setJobPath(workbenchWide(folder / "cube.qvm"));
  // One call writes to two places: a line with time and job is added to the log, and the bare text
  // goes to the status file, named after the job with .log in place of .qvm.
  log.logError(L"Slicing has been cancelled.");
  const std::string expectedLine =
      qvplatform::cp1252FromWide(formatDate(when) + L" 02:03:04 (cube) -> Slicing has been cancelled.");
  EXPECT_EQ(workbenchFileBytes(folder / "SlicerServer.log"), "\r\n" + expectedLine + "\r\n");
  EXPECT_EQ(workbenchFileBytes(folder / "cube.log"), "SLICERSERVERERROR\r\nSlicing has been cancelled.\r\n");
}

}  // namespace
