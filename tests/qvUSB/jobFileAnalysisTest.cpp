/*
 * Checks how a job file on disk becomes the numbers a queued job carries, and how the same file is
 * converted to a dump. A test writes or copies a file into a scratch folder, wraps its path with
 * jobOf and lets prepareJobFile or updateJobFileSize fill in the other fields. The conversion
 * tests hand convertJobToDumpFile a recording device instead of a printer, then compare the
 * answer, the dump and the device's log. Refusals are tested as closely as successes, down to what
 * they leave behind.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "dumpFileConversion.h"
#include "hexListing.h"
#include "jobFileAnalysis.h"
#include "machineServices.h"
#include "senderTestSupport.h"
#include "testEnvironment.h"
#include "textEncoding.h"

using namespace qvtest;

namespace {

// Sets nothing but the path, so values a test reads afterwards come from the analysis or from its
// own assignments.
fileSendParams_t jobOf(const std::filesystem::path& path) {
  fileSendParams_t job;
  job.jobFilePath = path.wstring();
  return job;
}

}  // namespace

TEST(JobFileAnalysis, ZsHeaderGivesLayersMediaAndEstimate) {
  const auto folder = makeScratchDir("analysis");
  const auto path = folder / "job.zs";
  std::filesystem::copy_file(dataFile("zs_every_record.zs"), path);
  fileSendParams_t job = jobOf(path);
  ASSERT_TRUE(prepareJobFile(job));
  // Height 30 hundredths in layers of 100000 nm: 30 x 10000 / 100000 + 1.
  EXPECT_EQ(job.layerCount, 4);
  // N7 = 500 hundredths of media a layer, plus the feed margins of a default machine.
  EXPECT_EQ(job.mediaPerLayer, addModelFeedMargins(5000000));
  // The estimate is 120 for a layer, so 4 layers give 480; the BZS test below expects 3 x 120 =
  // 360 by the same rule.
  EXPECT_EQ(job.durationEstimate, 4 * 120);
  EXPECT_EQ(job.fileSize, static_cast<int32_t>(std::filesystem::file_size(path)));
}

TEST(JobFileAnalysis, BzsHeaderGivesLayersMediaAndEstimate) {
  const auto folder = makeScratchDir("analysis");
  // The upper-case extension shows that the format is chosen without regard to case.
  const auto path = folder / "job.BZS";
  writeFileBytes(path, hexListingFile("bzs_two_layers.hex"));
  fileSendParams_t job = jobOf(path);
  ASSERT_TRUE(prepareJobFile(job));
  // The same sum as for a ZS header: 20 x 10000 / 100000 + 1 = 3.
  EXPECT_EQ(job.layerCount, 3);  // top 20 - bottom 0 at 0.1 mm
  EXPECT_EQ(job.mediaPerLayer, addModelFeedMargins(1500 * 10000));
  EXPECT_EQ(job.durationEstimate, 360);
  EXPECT_EQ(job.fileSize, 104);
}

TEST(JobFileAnalysis, OtherAndUnreadableFilesAreRefused) {
  const auto folder = makeScratchDir("analysis");
  // The rows differ in what stops the analysis: the extension, the missing "$", a header one
  // number short, a thickness of 0 that the layer count would be divided by, too few bytes, and no
  // file at all.
  for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
           {"job.qvm", "$ 0 10 0 10 0 10 500 100000 a\n"},
           {"no_dollar.zs", "0 10 0 10 0 10 500 100000 a\n"},
           {"seven_numbers.zs", "$ 0 10 0 10 0 10 500 a\n"},
           {"zero_thickness.zs", "$ 0 10 0 10 0 10 500 0 a\n"},
           {"short.bzs", "abc"},
           {"missing.zs", ""}}) {
    SCOPED_TRACE(name);
    const auto path = folder / name;
    // The last row must stay without a file; writing its empty text would test an empty file
    // instead.
    if (name != "missing.zs") writeFileBytes(path, bytes_t(text.begin(), text.end()));
    fileSendParams_t job = jobOf(path);
    // A stale count is planted first, so the 0 expected below proves that a refusal clears the
    // field and does not merely leave it alone.
    job.layerCount = 7;
    EXPECT_FALSE(prepareJobFile(job));
    EXPECT_EQ(job.layerCount, 0);
  }
}

// Opened, "a.zs<NUL>b.zs" would name a.zs; kept in the queue file it would be cut there.
TEST(JobFileAnalysis, PathWithANulIsRefused) {
  const auto folder = makeScratchDir("analysis");
  std::filesystem::copy_file(dataFile("zs_every_record.zs"), folder / "a.zs");
  fileSendParams_t job = jobOf(folder / "a.zs");
  // The NUL is built with an explicit length because a literal starting with it would be taken as
  // empty. Since a.zs exists and is valid, only the rest of the path can cause the refusal.
  job.jobFilePath += std::wstring(1, L'\0') + L"b.zs";
  EXPECT_FALSE(prepareJobFile(job));
}

TEST(JobFileAnalysis, BzsHeightBeyond32BitsIsRefused) {
  const auto folder = makeScratchDir("analysis");
  bytes_t bytes = hexListingFile("bzs_two_layers.hex");
  // Written low byte first. The height would be 1 - (-2147483648) = 2147483649, two more than a
  // signed 32-bit number can hold, so the subtraction needs a wider type.
  const bytes_t bottomAndTop{0x00, 0x00, 0x00, 0x80, 0x01, 0x00, 0x00, 0x00};  // INT_MIN, 1
  std::copy(bottomAndTop.begin(), bottomAndTop.end(), bytes.begin() + 16);
  writeFileBytes(folder / "high.bzs", bytes);
  fileSendParams_t job = jobOf(folder / "high.bzs");
  EXPECT_FALSE(prepareJobFile(job));
}

TEST(JobFileAnalysis, EndMarksOfBothForms) {
  // For ZS the "$" may be followed by one line feed but not by two. For BZS the "o" may be
  // followed by 0xFF bytes, while another value after it, such as 0x01, means the mark is not at
  // the end.
  EXPECT_TRUE(hasJobFileEndMark(L"ZS", "#\n$"));
  EXPECT_TRUE(hasJobFileEndMark(L"ZS", "\n$\n"));
  EXPECT_FALSE(hasJobFileEndMark(L"ZS", "$\n\n"));
  EXPECT_TRUE(hasJobFileEndMark(L"BZS", std::string("o\xff\xff")));
  EXPECT_TRUE(hasJobFileEndMark(L"BZS", "xxo"));
  EXPECT_FALSE(hasJobFileEndMark(L"BZS", std::string("o\xff\x01")));
  EXPECT_FALSE(hasJobFileEndMark(L"QVM", "$"));
}

TEST(JobFileAnalysis, GrowingFileSizeAndCompleteness) {
  const auto folder = makeScratchDir("analysis");
  const auto path = folder / "grow.zs";
  const std::string start = "$ 0 10 0 10 0 10 500 100000 a\n@ 500\n";
  writeFileBytes(path, bytes_t(start.begin(), start.end()));
  fileSendParams_t job = jobOf(path);
  updateJobFileSize(job);
  EXPECT_EQ(job.fileSize, static_cast<int32_t>(start.size()));
  EXPECT_NE(job.lastChangeTime, 0);
  EXPECT_EQ(job.fileComplete, 0);
  // Zeroed by hand so that a second write to the field would show at once, without waiting for the
  // clock to move on.
  job.lastChangeTime = 0;
  updateJobFileSize(job);
  EXPECT_EQ(job.lastChangeTime, 0);  // same size: no change
  // The appended text supplies the end mark, so one call has to notice both the new size and the
  // completeness.
  const std::string end = "#\n\n$\n";
  appendFileBytes(path, bytes_t(end.begin(), end.end()));
  updateJobFileSize(job);
  EXPECT_EQ(job.fileComplete, 1);
  EXPECT_EQ(job.fileSize, static_cast<int32_t>(start.size() + end.size()));
}

TEST(JobFileAnalysis, ModelNamesCompareAsTheMachineKeepsThem) {
  qvmHostModelInfo_t model;
  // An underscore in the host's name matches a blank in the machine's, and "*" matches the byte
  // 0xE9. A hyphen is not treated that way, and an empty machine name matches nothing here.
  model.setModelName(L"my_part*");
  EXPECT_TRUE(isSameModelName("my part\xe9", model));
  EXPECT_TRUE(isSameModelName("my", model));
  EXPECT_FALSE(isSameModelName("my-part", model));
  EXPECT_FALSE(isSameModelName("", model));
  model.setModelName(L"abcdefghijklmnopq");  // 17 characters, the most the machine keeps
  // The 26 letters agree with the model's name in its first 17, and what follows is not compared.
  EXPECT_TRUE(isSameModelName("abcdefghijklmnopqrstuvwxyz", model));
}

TEST(DumpConversion, DumpHoldsTheHeaderAndTheBlocks) {
  const auto folder = makeScratchDir("dump");
  recordingSenderDevice_t device(folder / "base");
  const auto job = folder / "job.zs";
  std::filesystem::copy_file(dataFile("zs_every_record.zs"), job);
  const dumpResult_t result = convertJobToDumpFile(job.wstring(), (folder / "job.dmp").wstring(), device);
  EXPECT_TRUE(result.converted);
  EXPECT_EQ(result.text, L"File has been successfully converted.");
  EXPECT_EQ(compareMasked(maskedHexListingFile("zs_every_record.dump.hex"), readFileBytes(folder / "job.dmp")), "");
  EXPECT_TRUE(device.messages.empty());
  EXPECT_NE(device.log.find(L"MASTER-DEVICE: File has been successfully converted.\r\n"), std::wstring::npos);
  // A conversion is no build: the history stays as it was.
  EXPECT_FALSE(std::filesystem::exists(device.folders.getLastFilenamePath()));
}

TEST(DumpConversion, FailuresAreAnswered) {
  const auto folder = makeScratchDir("dump");
  recordingSenderDevice_t device(folder / "base");
  const auto job = folder / "job.zs";
  std::filesystem::copy_file(dataFile("zs_every_record.zs"), job);
  // The job itself is good; the dump's folder is missing, so opening the output is the step that
  // fails.
  const auto dumpPath = folder / "no-such-folder" / "job.dmp";
  dumpResult_t result = convertJobToDumpFile(job.wstring(), dumpPath.wstring(), device);
  EXPECT_FALSE(result.converted);
  EXPECT_EQ(result.text, L"Can't open dump file: " + dumpPath.wstring());

  const auto bad = folder / "bad.zs";
  // The line "Q 1" is what breaks this job: it stands between a header and an end mark of the
  // usual form, so the failure comes while the body is converted.
  const std::string text = "$ 0 10 0 10 0 10 500 100000 bad\n@ 500\nQ 1\n#\n\n$\n";
  writeFileBytes(bad, bytes_t(text.begin(), text.end()));
  result = convertJobToDumpFile(bad.wstring(), (folder / "bad.dmp").wstring(), device);
  EXPECT_FALSE(result.converted);
  EXPECT_EQ(result.text, L"File converting has failed.");
  EXPECT_NE(device.log.find(L"MASTER-DEVICE: File converting has failed.\r\n"), std::wstring::npos);

  const auto shortJob = folder / "short.zs";
  // The header line takes 32 characters and "@ 500" with its line feed 6 more, so 40 characters
  // stop just after "Q ", in the middle of a record and before an end mark.
  writeFileBytes(shortJob, bytes_t(text.begin(), text.begin() + 40));
  result = convertJobToDumpFile(shortJob.wstring(), (folder / "short.dmp").wstring(), device);
  EXPECT_FALSE(result.converted);
  // The dump file is created before the job proves unusable, so a failed conversion leaves an
  // empty file rather than none.
  EXPECT_EQ(std::filesystem::file_size(folder / "short.dmp"), 0u);
}
