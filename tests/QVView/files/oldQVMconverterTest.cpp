/*
 * Exercises the conversion of version 1 job files into version 2 files with a preview, on real
 * files in scratch folders. A folder scan fills the converter's lists, start() sets a worker going
 * on them, and the worker reports through a message queue while a fake renderer supplies the
 * pictures. The tests wait for the closing message or for the worker, then compare counts, the
 * jobs left and the bytes on disk. The scan has to come before start(), which refuses an empty
 * list.
 */
#include <gtest/gtest.h>

#include "converterSupport.h"
#include "hexListing.h"
#include "testEnvironment.h"

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using qvtest::cuboid;
using qvtest::wide;

// Box i spans x from 10i to 10i + 5, y from 0 to 5 + i and z from 0 to 3, so no two boxes share a
// far corner. Of three models the last ends at (25, 7, 3), which lets a read-back tell the models
// and their order apart.
qvModelsContainer converterJobOf(int models) {
  qvModelsContainer job;
  for (int i = 0; i < models; ++i)
    job.addModel(cuboid({10.0 * i, 0, 0}, {10.0 * i + 5, 5.0 + i, 3}));
  job.updateBounds();
  return job;
}

std::vector<std::wstring> converterListedFolders(const std::vector<converterFileList_t>& lists) {
  std::vector<std::wstring> folders;
  for (const converterFileList_t& list : lists) folders.push_back(list.folder);
  return folders;
}

TEST(converterFolderScan, aFolderAddedTwiceIsListedOnceWithItsCountAndSize) {
  const fs::path folder = qvtest::makeScratchDir("jobs");
  qvtest::writeText(folder / "a.qvm", std::string(1000, 'a'));
  qvtest::writeText(folder / "b.QVM", std::string(24, 'b'));
  qvtest::writeText(folder / "c.Qvm", std::string(1, 'c'));
  qvtest::writeText(folder / "notes.txt", "not a job");
  qvtest::writeText(folder / "qvm", "no extension");
  std::vector<converterFileList_t> lists;
  scanConverterFolder(wide(folder), lists);
  // The trailing slash spells the same folder differently; it must neither add a second entry nor
  // double the files of the first.
  scanConverterFolder(wide(folder) + L"/", lists);
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].folder, wide(folder));
  ASSERT_EQ(lists[0].files.size(), 3u);
  // 1000 + 24 + 1: the extension counts in any letter case, while notes.txt and the file named
  // just qvm are left out.
  EXPECT_EQ(lists[0].totalSize, 1025u);
  EXPECT_EQ(lists[0].files[0].path, wide(folder / "a.qvm"));
  EXPECT_EQ(lists[0].files[0].size, 1000u);
}

TEST(converterFolderScan, aFolderWithoutJobsListsOnlyItsSubfoldersThatHoldSomeDepthFirst) {
  const fs::path top = qvtest::makeScratchDir("tree");
  fs::create_directories(top / "a" / "deep");
  fs::create_directories(top / "b");
  fs::create_directories(top / "empty");
  qvtest::writeText(top / "readme.txt", "x");
  qvtest::writeText(top / "a" / "one.qvm", "1");
  qvtest::writeText(top / "a" / "deep" / "two.qvm", "22");
  qvtest::writeText(top / "b" / "three.qvm", "333");
  // A link back up is not followed.
  fs::create_directory_symlink(top, top / "b" / "loop");
  std::vector<converterFileList_t> lists;
  scanConverterFolder(wide(top), lists);
  // A folder stands before its own subfolders. The top folder and "empty" are missing because
  // neither holds a job directly.
  EXPECT_EQ(converterListedFolders(lists),
            (std::vector<std::wstring>{wide(top / "a"), wide(top / "a" / "deep"), wide(top / "b")}));
  // Adding a listed subfolder's parent again adds only what is new.
  qvtest::writeText(top / "new.qvm", "4444");
  scanConverterFolder(wide(top), lists);
  // The top folder now has a job of its own and comes fourth, behind the three already listed,
  // which are not repeated.
  ASSERT_EQ(lists.size(), 4u);
  EXPECT_EQ(lists[3].folder, wide(top));
}

// Runs a converter over the folder and returns the message it ended with.
struct converterRun_t {
  // The converter is given pointers to the queue and the renderer, so both are declared ahead of
  // it: members are destroyed in reverse order, and the converter goes first.
  qvplatform::messageQueue_t queue;
  qvtest::fakePreviewRenderer_t renderer;
  oldQVMconverter_t converter;

  // The replace function stands in for the step that moves a finished file over the old one: it
  // gets the source and target paths and returns whether the move worked.
  explicit converterRun_t(oldQVMconverter_t::replaceFile_t replace = {})
      : converter(&queue, &renderer, std::move(replace)) {}

  // Skips progress reports until another message arrives. The ten seconds of nextMessage start
  // anew for each message, so a long run passes as long as it keeps reporting; the 0 that follows
  // a silence is returned as well.
  uint32_t lastMessage() {
    for (;;) {
      const uint32_t message = qvtest::nextMessage(queue);
      if (message != converterProgressMessage) return message;
    }
  }

  // Converts the folder's jobs to the end; the message the run ended with.
  uint32_t runOn(const fs::path& folder) {
    scanConverterFolder(wide(folder), converter.fileLists());
    // A refused start gives the same 0 as a timeout, so callers compare with the exact message
    // they expect.
    if (!converter.start()) return 0;
    const uint32_t message = lastMessage();
    converter.wait();
    return message;
  }
};

TEST(oldQVMconverter, ofFiveJobsTheThreeOldOnesAreConvertedAndReadBackWithAPreview) {
  const fs::path folder = qvtest::makeScratchDir("five");
  fs::create_directories(folder / "sub");
  qvtest::writeOldJob(folder / "one.qvm", converterJobOf(1));
  qvtest::writeOldJob(folder / "two.QVM", converterJobOf(2));
  qvtest::writeOldJob(folder / "sub" / "three.qvm", converterJobOf(3));
  qvtest::writeCurrentJob(folder / "current.qvm", converterJobOf(1));
  qvtest::writeOldJob(folder / "kept_oldVersion.qvm", converterJobOf(1));
  const std::string currentBytes = qvtest::fileText(folder / "current.qvm");
  const std::string keptBytes = qvtest::fileText(folder / "kept_oldVersion.qvm");
  // Makes sure the fixture really is a version 1 file; otherwise the version check after the run
  // would prove nothing.
  ASSERT_EQ(qvtest::readBackJob(folder / "one.qvm").version, 1.0);

  converterRun_t run;
  scanConverterFolder(wide(folder), run.converter.fileLists());
  ASSERT_TRUE(run.converter.start());
  EXPECT_EQ(run.lastMessage(), converterDoneMessage);
  run.converter.wait();
  EXPECT_EQ(run.converter.convertedCount(), 3);
  // The file count takes in the two skipped jobs as well, while the renderer is called three
  // times, once for each converted job.
  EXPECT_EQ(run.converter.fileCount(), 5);
  EXPECT_EQ(run.renderer.renders, 3);

  const std::pair<const char*, int> converted[] = {{"one.qvm", 1}, {"two.QVM", 2}, {"sub/three.qvm", 3}};
  for (const auto& [name, models] : converted) {
    SCOPED_TRACE(name);
    const qvtest::readBackJob_t back = qvtest::readBackJob(folder / name);
    EXPECT_EQ(back.version, 2.0);
    const qvModelsContainer original = converterJobOf(models);
    // The count has to match before the loop, which indexes both containers by it.
    ASSERT_EQ(back.job.getModels().size(), size_t(models));
    for (int i = 0; i < models; ++i) {
      EXPECT_EQ(back.job.getModels()[size_t(i)]->getTriangleCount(),
                original.getModels()[size_t(i)]->getTriangleCount());
      const vec3d_t backCorner = back.job.getModels()[size_t(i)]->getBoundingBox().maxCorner();
      const vec3d_t corner = original.getModels()[size_t(i)]->getBoundingBox().maxCorner();
      EXPECT_NEAR(backCorner.x, corner.x, 1e-6);
      EXPECT_NEAR(backCorner.y, corner.y, 1e-6);
      EXPECT_NEAR(backCorner.z, corner.z, 1e-6);
    }
    previewBitmap_t picture;
    // The preview is decoded rather than just found present, so a damaged picture would fail here.
    ASSERT_TRUE(loadPreviewBitmap(back.preview, picture));
    EXPECT_EQ(picture.width, 192);
    EXPECT_EQ(picture.height, 192);
  }
  EXPECT_EQ(qvtest::fileText(folder / "current.qvm"), currentBytes);
  EXPECT_EQ(qvtest::fileText(folder / "kept_oldVersion.qvm"), keptBytes);
  // No backup-style file is left behind.
  EXPECT_EQ(qvtest::filesBelow(folder),
            (std::vector<std::string>{"current.qvm", "kept_oldVersion.qvm", "one.qvm", "sub/three.qvm",
                                      "two.QVM"}));
}

TEST(oldQVMconverter, theOldVersionMarkIsSkippedInAnyLetterCase) {
  const fs::path folder = qvtest::makeScratchDir("marks");
  for (const char* name : {"a_OLDVERSION.qvm", "b_oldversion.qvm", "c_OldVerSion_x.qvm"})
    qvtest::writeOldJob(folder / name, converterJobOf(1));
  // The file inside has no mark in its own name, only in its folder's. With 0 of 4 converted, a
  // mark in the folder part of the path is enough to skip a job.
  fs::create_directories(folder / "dir_OldVersion");
  qvtest::writeOldJob(folder / "dir_OldVersion" / "inside.qvm", converterJobOf(1));
  converterRun_t run;
  scanConverterFolder(wide(folder), run.converter.fileLists());
  ASSERT_TRUE(run.converter.start());
  EXPECT_EQ(run.lastMessage(), converterDoneMessage);
  EXPECT_EQ(run.converter.convertedCount(), 0);
  EXPECT_EQ(run.converter.fileCount(), 4);
}

TEST(oldQVMconverter, aJobThatHoldsAPreviewIsLeftAsItWas) {
  const fs::path folder = qvtest::makeScratchDir("withpreview");
  // A separate renderer paints the picture for the fixture, so the converter's own renderer can be
  // expected to count 0.
  qvtest::fakePreviewRenderer_t painter;
  qvPreview_t preview;
  ASSERT_TRUE(painter.render(converterJobOf(1), preview));
  // The job is written in the old format, so it is the preview that keeps it from being converted.
  qvtest::writeOldJob(folder / "pictured.qvm", converterJobOf(2), preview);
  const std::string before = qvtest::fileText(folder / "pictured.qvm");
  ASSERT_FALSE(qvtest::readBackJob(folder / "pictured.qvm").preview.empty());

  converterRun_t run;
  scanConverterFolder(wide(folder), run.converter.fileLists());
  ASSERT_TRUE(run.converter.start());
  EXPECT_EQ(run.lastMessage(), converterDoneMessage);
  EXPECT_EQ(run.converter.convertedCount(), 0);
  EXPECT_EQ(run.renderer.renders, 0);
  EXPECT_EQ(qvtest::fileText(folder / "pictured.qvm"), before);
}

TEST(oldQVMconverter, aRenameThatFailsLeavesTheOldJobAndRemovesTheNewFile) {
  const fs::path folder = qvtest::makeScratchDir("renamefails");
  qvtest::writeOldJob(folder / "job.qvm", converterJobOf(2));
  const std::string before = qvtest::fileText(folder / "job.qvm");
  // Declared before the run because the lambda stores into it by reference while the worker runs;
  // it is read only after wait().
  std::vector<std::pair<std::wstring, std::wstring>> attempts;
  converterRun_t run([&](const std::wstring& from, const std::wstring& to) {
    attempts.emplace_back(from, to);
    return false;
  });
  scanConverterFolder(wide(folder), run.converter.fileLists());
  ASSERT_TRUE(run.converter.start());
  EXPECT_EQ(run.lastMessage(), converterDoneMessage);
  run.converter.wait();
  ASSERT_EQ(attempts.size(), 1u);
  // The new job is written beside the old one under the Backup name and then moved over it, so the
  // old file is untouched until that move succeeds. A failed move is not repeated, and the run
  // still ends with the done message.
  EXPECT_EQ(attempts[0].first, wide(folder / "job Backup.qvm"));
  EXPECT_EQ(attempts[0].second, wide(folder / "job.qvm"));
  EXPECT_EQ(run.converter.convertedCount(), 0);
  EXPECT_EQ(qvtest::fileText(folder / "job.qvm"), before);
  EXPECT_EQ(qvtest::filesBelow(folder), (std::vector<std::string>{"job.qvm"}));
}

TEST(oldQVMconverter, aBadJobIsSkippedAndTheNextOneConverted) {
  const fs::path folder = qvtest::makeScratchDir("bad");
  qvtest::writeText(folder / "a_broken.qvm", "HEADER QVM VERSION 1\nSOLID garbage\n");
  qvtest::writeOldJob(folder / "b_good.qvm", converterJobOf(1));
  converterRun_t run;
  scanConverterFolder(wide(folder), run.converter.fileLists());
  ASSERT_TRUE(run.converter.start());
  // A job that cannot be read does not fail the run: it is passed over and its bytes stay.
  EXPECT_EQ(run.lastMessage(), converterDoneMessage);
  EXPECT_EQ(run.converter.convertedCount(), 1);
  EXPECT_EQ(qvtest::fileText(folder / "a_broken.qvm"), "HEADER QVM VERSION 1\nSOLID garbage\n");
}

TEST(oldQVMconverter, filesOfNoBytesFailTheRunWithItsText) {
  const fs::path folder = qvtest::makeScratchDir("zero");
  qvtest::writeText(folder / "empty.qvm", "");
  converterRun_t run;
  scanConverterFolder(wide(folder), run.converter.fileLists());
  // The list holds a file, so start() accepts it; the run itself then fails because the sizes add
  // up to 0.
  ASSERT_TRUE(run.converter.start());
  EXPECT_EQ(run.lastMessage(), converterFailedMessage);
  EXPECT_EQ(run.converter.errorText(), L"Total size of files <= 0");
}

TEST(oldQVMconverter, theOverallPercentTakesOffWhatIsLeftOfTheCurrentFile) {
  struct percentCase_t {
    // Counts the current file with its full size even while it is unfinished, which is why the
    // part still open has to be subtracted.
    int64_t done;
    uint64_t current;
    int32_t filePercent;
    int64_t total;
    int32_t expected;
  };
  constexpr int64_t kGiB = int64_t(1) << 30;
  const percentCase_t cases[] = {
      // The first of two files of 100 bytes, a quarter done: (100 - 75) × 100 / 200.
      {100, 100, 25, 200, 12},
      {100, 100, 0, 200, 0},
      {200, 100, 100, 200, 100},
      // 6 GiB in all, 3 GiB done counting a 2 GiB file half written (g = 75):
      // (3 GiB - 2 GiB × 25 / 100) × 100 / 6 GiB = 41.67 → 41; 32-bit products would overflow.
      {3 * kGiB, uint64_t(2 * kGiB), 75, 6 * kGiB, 41},
      {0, 0, 0, 0, 0},
  };
  // Results are cut down, not rounded: the first row comes to 12.5 and expects 12. The last row
  // has a total of 0 and must yield 0 without dividing by it.
  for (const percentCase_t& c : cases)
    EXPECT_EQ(converterOverallPercent(c.done, c.current, c.filePercent, c.total), c.expected)
        << c.done << " " << c.current << " " << c.filePercent << " " << c.total;
}

TEST(oldQVMconverter, startRefusesAnEmptyList) {
  converterRun_t run;
  EXPECT_FALSE(run.converter.start());
  EXPECT_FALSE(run.converter.updateProgress().hasData);
}

TEST(oldQVMconverter, cancelWhileAJobIsReadStopsAfterItsReadingAndLeavesItAsItWas) {
  const fs::path folder = qvtest::makeScratchDir("cancel");
  qvtest::writeLongOldJob(folder / "a_long.qvm");
  qvtest::writeOldJob(folder / "b_next.qvm", converterJobOf(1));
  const std::string before = qvtest::fileText(folder / "a_long.qvm");
  const std::string nextBefore = qvtest::fileText(folder / "b_next.qvm");

  converterRun_t run;
  scanConverterFolder(wide(folder), run.converter.fileLists());
  ASSERT_TRUE(run.converter.start());
  // Seen and cancelled under the converter's lock, which the reader's progress takes: the
  // reading cannot end unseen in between.
  bool cancelled = false;
  // Ends in either of two ways: the job was caught below 50 percent and cancelled, or the
  // converter stopped by itself. The second keeps a reading that was too quick from waiting out
  // the ten seconds, and the check of cancelled then reports it.
  ASSERT_TRUE(qvtest::eventually([&] {
    qvplatform::scopedLock_t guard(run.converter.lock());
    const converterProgress_t progress = run.converter.updateProgress();
    if (progress.hasFile && progress.filePercent < 50) {
      EXPECT_EQ(progress.currentPath, wide(folder / "a_long.qvm"));
      EXPECT_LE(progress.overallPercent, 100);
      run.converter.cancel();
      cancelled = true;
    }
    return cancelled || !run.converter.isRunning();
  }));
  ASSERT_TRUE(cancelled) << "the job was read before it was seen";
  EXPECT_EQ(run.lastMessage(), converterAbortedMessage);
  run.converter.wait();
  // The cancel takes effect after the first job is read but before its preview is drawn, so
  // nothing is rendered.
  EXPECT_EQ(run.renderer.renders, 0);
  EXPECT_EQ(run.converter.convertedCount(), 0);
  EXPECT_EQ(qvtest::fileText(folder / "a_long.qvm"), before);
  EXPECT_EQ(qvtest::fileText(folder / "b_next.qvm"), nextBefore);
  EXPECT_EQ(qvtest::filesBelow(folder), (std::vector<std::string>{"a_long.qvm", "b_next.qvm"}));
}

// Damaged old jobs written by hand: a cut with a coordinate that is not a number, and a cut
// that a placement of weight 0 takes to infinity while it is read. The binary reader takes
// both; no job file can hold them.
TEST(oldQVMconverter, aJobItsFileCannotHoldIsLeftAsItWasAndNamedAndTheRunGoesOn) {
  const fs::path folder = qvtest::makeScratchDir("unwritable");
  // The first does not open (its cut holds a float that is not a number): skipped unnamed, as
  // any unreadable job is. The second opens, but its cut comes out of its placement endless.
  const std::pair<const char*, const char*> damaged[] = {
      {"a_nan_cut.qvm", "qvm_v1_binary_nan_cut.hex"},
      {"b_weightless.qvm", "qvm_v1_binary_cut_under_weightless_placement.hex"}};
  for (const auto& [name, listing] : damaged) {
    const std::vector<uint8_t> bytes = qvtest::hexListingFile(listing);
    // Building the string from the iterator range keeps zero bytes, at which a conversion from a C
    // string would stop.
    qvtest::writeText(folder / name, std::string(bytes.begin(), bytes.end()));
  }
  qvtest::writeOldJob(folder / "c_good.qvm", converterJobOf(1));

  converterRun_t run;
  EXPECT_EQ(run.runOn(folder), converterDoneMessage);
  // Of the three listed jobs one is converted, one is named as left and one is skipped silently,
  // so the converted and left counts need not add up to fileCount().
  EXPECT_EQ(run.converter.convertedCount(), 1);
  EXPECT_EQ(run.converter.fileCount(), 3);
  const std::vector<converterLeftJob_t> left = run.converter.leftJobs();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].path, wide(folder / damaged[1].first));
  EXPECT_EQ(left[0].reason, L"The job holds numbers that are not finite and cannot be written.");
  for (const auto& [name, listing] : damaged) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> bytes = qvtest::hexListingFile(listing);
    EXPECT_EQ(qvtest::fileText(folder / name), std::string(bytes.begin(), bytes.end()));
  }
  EXPECT_THROW(qvtest::readBackJob(folder / damaged[0].first), std::runtime_error);
  // The old job still opens, damaged as it was.
  const qvtest::readBackJob_t back = qvtest::readBackJob(folder / damaged[1].first);
  EXPECT_EQ(back.job.getModels().size(), 1u);
  EXPECT_EQ(back.job.getCuts().size(), 1u);
  EXPECT_EQ(qvtest::readBackJob(folder / "c_good.qvm").version, 2.0);
  EXPECT_EQ(qvtest::filesBelow(folder),
            (std::vector<std::string>{"a_nan_cut.qvm", "b_weightless.qvm", "c_good.qvm"}));
}

TEST(oldQVMconverter, aJobThatGetsNoPictureIsLeftAsItWasAndNamed) {
  const fs::path folder = qvtest::makeScratchDir("nopicture");
  qvtest::writeOldJob(folder / "one.qvm", converterJobOf(1));
  qvtest::writeOldJob(folder / "two.qvm", converterJobOf(2));
  qvtest::writeOldJob(folder / "three.qvm", converterJobOf(3));
  const std::string twoBefore = qvtest::fileText(folder / "two.qvm");
  const std::string threeBefore = qvtest::fileText(folder / "three.qvm");
  {
    converterRun_t run;
    // The fake goes by the number of models in the job: two get no picture, three get a useless
    // one. Both cases must end with the same reason.
    run.renderer.failsForModels = 2;
    run.renderer.garbageForModels = 3;
    EXPECT_EQ(run.runOn(folder), converterDoneMessage);
    EXPECT_EQ(run.converter.convertedCount(), 1);
    const std::vector<converterLeftJob_t> left = run.converter.leftJobs();
    ASSERT_EQ(left.size(), 2u);
    // The jobs come in the order of their names, so three stands before two.
    EXPECT_EQ(left[0].path, wide(folder / "three.qvm"));
    EXPECT_EQ(left[0].reason, kConverterNoPreview);
    EXPECT_EQ(left[1].path, wide(folder / "two.qvm"));
    EXPECT_EQ(left[1].reason, kConverterNoPreview);
    EXPECT_EQ(qvtest::fileText(folder / "two.qvm"), twoBefore);
    EXPECT_EQ(qvtest::fileText(folder / "three.qvm"), threeBefore);
  }
  // Without the view's renderer no job can get its picture.
  qvplatform::messageQueue_t queue;
  oldQVMconverter_t converter(&queue, nullptr);
  scanConverterFolder(wide(folder), converter.fileLists());
  ASSERT_TRUE(converter.start());
  converter.wait();
  EXPECT_EQ(converter.convertedCount(), 0);
  // The run above already converted one.qvm, so it now counts as a current job and is skipped.
  // That leaves two jobs to name, not three.
  EXPECT_EQ(converter.leftJobs().size(), 2u);
  EXPECT_EQ(qvtest::fileText(folder / "two.qvm"), twoBefore);
  EXPECT_EQ(qvtest::filesBelow(folder), (std::vector<std::string>{"one.qvm", "three.qvm", "two.qvm"}));
}

TEST(oldQVMconverter, theEndBoxNamesTheFirstTenJobsLeftAndCountsTheRest) {
  std::vector<converterLeftJob_t> left;
  EXPECT_EQ(converterLeftJobsText(left), L"");
  for (int i = 1; i <= 12; ++i) left.push_back({L"/jobs/" + std::to_wstring(i) + L".qvm", L"why"});
  const std::wstring text = converterLeftJobsText(left);
  // Searching backwards from position 0 can match only at the very start, so this tests how the
  // text begins.
  EXPECT_EQ(text.rfind(L"\n\nLeft as they were:\n/jobs/1.qvm: why\n/jobs/2.qvm: why\n", 0), 0u);
  EXPECT_NE(text.find(L"\n/jobs/10.qvm: why\nand 2 more"), std::wstring::npos);
  EXPECT_EQ(text.find(L"11.qvm"), std::wstring::npos);
}

}  // namespace
