// The preview scan of job files and the pictures drawn from it.

#include "qvmThumbnailDoc.h"
#include "testEnvironment.h"
#include "textEncoding.h"
#include "thumbnailExtractor.h"
#include "thumbnailFixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <sstream>
#include <thread>

using namespace thumbtest;

namespace {

const std::string header = "HEADER QVM VERSION 2\r\nENDHEADER\r\n";

// The count is text, so that cases can pass values such as "-5". The empty line after the keyword
// line is part of the block, and the hex numbers follow it.
std::string previewLine(const std::string& type, const std::string& count) {
  return "PREVIEW " + type + " " + count + "\r\n\r\n";
}

// Counts the bytes of the JPEG, not the characters of its hex text.
std::string jpegCount() { return std::to_string(previewJpeg().size()); }

// False also when the announced number of bytes was read but the decoder refused them, as the case
// with the bytes 1 2 3 4 shows.
bool scanFindsPicture(const std::string& text) {
  qvmThumbnailDoc_t document;
  std::istringstream in(text);
  document.serialize(in, previewPictureSize.width);
  return document.hasPicture();
}

// The size goes to serialize() as well as to createThumbnail(), because the preview is decoded at
// a scale that suits the size asked for. A failed drawing is reported here, but the picture is
// still returned, so callers assert its width before they look at pixels.
previewBitmap_t thumbnailOf(const std::string& text, int32_t size) {
  qvmThumbnailDoc_t document;
  std::istringstream in(text);
  document.serialize(in, size);
  previewBitmap_t picture;
  EXPECT_TRUE(createThumbnail(&document, size, size, picture));
  return picture;
}

// The picture an extractor gives for a job file of these bytes.
previewBitmap_t extracted(const std::string& job, int32_t width, int32_t height) {
  const auto folder = qvtest::makeScratchDir("extract");
  writeFile(folder / "job.qvm", job);
  qvmExtractor_t extractor;
  extractor.load(qvplatform::wideFromUtf8((folder / "job.qvm").string()));
  // Sets the size that extract() draws; the flag 0 asks for a synchronous answer.
  extractor.getLocation(width, height, 0);
  previewBitmap_t picture;
  EXPECT_EQ(extractor.extract(picture), S_OK);
  return picture;
}

}  // namespace

TEST(ThumbnailScan, FindsThePreviewThatTheFilesLibraryWrote) {
  const previewBitmap_t picture = thumbnailOf(textJobWithPreview(), 128);
  ASSERT_EQ(picture.width, 128);
  // JPEG coding and scaling do not give back exact colours, so a difference of up to 6 is
  // accepted.
  EXPECT_LE(largestDifferenceFromPreview(picture), 6);
}

struct fallbackCase_t {
  const char* name;
  std::string text;
  // GoogleTest finds this by argument-dependent look-up and prints the name, where it would
  // otherwise dump the whole job text into the messages.
  friend void PrintTo(const fallbackCase_t& c, std::ostream* out) { *out << c.name; }
};

class ThumbnailFallback : public testing::TestWithParam<fallbackCase_t> {};

// Checks both halves: the scan reports no picture, and drawing still succeeds and gives the
// fallback. A job without a usable preview is thus no error for createThumbnail().
TEST_P(ThumbnailFallback, DrawsTheFallbackPicture) {
  EXPECT_FALSE(scanFindsPicture(GetParam().text));
  const previewBitmap_t picture = thumbnailOf(GetParam().text, 128);
  EXPECT_TRUE(showsFallback(picture));
}

// Computed during static initialisation, before the tests run, so hexLines() and previewJpeg()
// must not depend on anything set up later.
const std::string jpegHex = hexLines(previewJpeg());

// Most cases spoil one thing in a job that would be accepted. 10000001 is one more than the
// largest count, CutShort announces one byte more than follows, and BytesTheDecoderRefuses has a
// matching count but no JPEG. LowerCaseJpg shows that the type is compared with regard to case,
// and PreviewAfterSolid that the scan ends at SOLID. The names become parts of test names, so they
// must be unique and hold just letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ThumbnailFallback,
    testing::Values(
        fallbackCase_t{"BmpPreview", header + previewLine("BMP", jpegCount()) + jpegHex},
        fallbackCase_t{"LowerCaseJpg", header + previewLine("jpg", jpegCount()) + jpegHex},
        fallbackCase_t{"PreviewAfterSolid", header + "SOLID\r\n" +
                                                previewLine("JPG", jpegCount()) + jpegHex},
        fallbackCase_t{"CountZero", header + previewLine("JPG", "0") + jpegHex},
        fallbackCase_t{"CountNegative", header + previewLine("JPG", "-5") + jpegHex},
        fallbackCase_t{"CountTooLarge", header + previewLine("JPG", "10000001") + jpegHex},
        fallbackCase_t{"CountMissing", header + "PREVIEW JPG\r\n" + jpegHex},
        fallbackCase_t{"CutShort",
                       header + previewLine("JPG", std::to_string(previewJpeg().size() + 1)) +
                           jpegHex},
        fallbackCase_t{"BytesTheDecoderRefuses", header + previewLine("JPG", "4") + " 1 2 3 4\r\n"},
        fallbackCase_t{"NotAHeader", "SOLID\r\n" + previewLine("JPG", jpegCount()) + jpegHex},
        fallbackCase_t{"BinaryJob", binaryJobWithPreview()},
        fallbackCase_t{"Empty", ""}),
    [](const testing::TestParamInfo<fallbackCase_t>& info) { return std::string(info.param.name); });

TEST(ThumbnailScan, AcceptsTenMillionBytes) {
  // The JPEG, then zeros up to the largest count; the decoder stops at the picture's end.
  std::string text = header + previewLine("JPG", "10000000") + jpegHex;
  // Each added zero takes two characters, so about 20 MB are reserved in one go instead of growing
  // the string again and again.
  text.reserve(text.size() + 2 * size_t(largestThumbnailPreview));
  // Starting at the JPEG's own size makes the total exactly the announced 10000000. The blank
  // before each 0 also separates it from the number before.
  for (size_t i = previewJpeg().size(); i < size_t(largestThumbnailPreview); ++i) text += " 0";
  EXPECT_TRUE(scanFindsPicture(text));
}

TEST(ThumbnailScan, KeepsTheLowEightBitsOfEachNumberAcrossAnyWhiteSpace) {
  std::string spread;
  for (size_t i = 0; i < previewJpeg().size(); ++i) {
    std::ostringstream number;
    // Adding 0x300 leaves the low eight bits alone: 0xd8 is written as 3d8 and must be read back
    // as d8. The sum is an int, so the stream writes digits and not a character.
    number << std::hex << (previewJpeg()[i] + 0x300);
    // The separators take turns: a line feed, blanks with a tab, and two line ends that leave an
    // empty line within the data.
    spread += number.str() + (i % 3 == 0 ? "\n" : i % 3 == 1 ? " \t " : "\r\n\r\n");
  }
  const std::string text = header + "COMMENT words\r\n" + previewLine("JPG", jpegCount()) + spread;
  EXPECT_TRUE(scanFindsPicture(text));
  EXPECT_LE(largestDifferenceFromPreview(thumbnailOf(text, 100)), 6);
}

TEST(ThumbnailScan, FindsThePreviewWhereverItsLineFallsAgainstTheReadingBlocks) {
  // The scan reads 64 KB at a time; filler lines put the keyword across a block's end.
  for (size_t at = 65536 - 8; at <= 65536 + 1; ++at) {
    std::string text = header + "COMMENT ";
    // Pads the comment so that the text is exactly at characters long and the next line starts at
    // that offset. For 65528 the text so far has 41 characters and the line end takes 2, which
    // leaves 65485 for the filler.
    text += std::string(at - text.size() - 2, 'x') + "\r\n";
    EXPECT_TRUE(scanFindsPicture(text + previewLine("JPG", jpegCount()) + jpegHex)) << at;
    // Here SOLID lies at the block's end instead, and must still stop the scan before the preview.
    EXPECT_FALSE(scanFindsPicture(text + "SOLID\r\n" + previewLine("JPG", jpegCount()) + jpegHex))
        << at;
  }
}

TEST(ThumbnailScan, LooksAtALastLineWithoutLineEnd) {
  // With the final line ends removed, the last numbers end with the file. A scan that handled just
  // finished lines would lose them and come out short of the count.
  std::string hex = jpegHex;
  while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
  EXPECT_TRUE(scanFindsPicture(header + previewLine("JPG", jpegCount()) + hex));
}

TEST(ThumbnailDrawing, ThePreviewFillsEverySize) {
  for (const int32_t size : {24, 64, 96, 100, 150, 192, 256}) {
    const previewBitmap_t picture = thumbnailOf(textJobWithPreview(), size);
    ASSERT_EQ(picture.width, size);
    ASSERT_EQ(picture.height, size);
    EXPECT_LE(largestDifferenceFromPreview(picture), 6) << size;
  }
}

TEST(ThumbnailDrawing, TheFallbackFillsEverySize) {
  for (const int32_t size : {1, 64, 99, 256}) {
    // An empty job has no preview, and the fallback has to work down to a single pixel.
    const previewBitmap_t picture = thumbnailOf("", size);
    ASSERT_EQ(picture.width, size);
    EXPECT_TRUE(showsFallback(picture)) << size;
  }
}

struct twoColourCase_t {
  const char* name;
  int32_t previewWidth, previewHeight;
  int32_t width, height;
  // The area the preview should cover, as left, top, width and height in pixels of the picture;
  // the rest is expected to be white.
  box_t box;
  friend void PrintTo(const twoColourCase_t& c, std::ostream* out) { *out << c.name; }
};

class ThumbnailTwoColours : public testing::TestWithParam<twoColourCase_t> {};

// A preview fits the size asked for, keeping its aspect, centred; white around it.
TEST_P(ThumbnailTwoColours, ThePreviewFitsTheSizeCentred) {
  const twoColourCase_t& c = GetParam();
  const previewBitmap_t picture = extracted(
      textJobWithPreview(twoColourJpeg(c.previewWidth, c.previewHeight)), c.width, c.height);
  ASSERT_EQ(picture.width, c.width);
  ASSERT_EQ(picture.height, c.height);
  EXPECT_TRUE(showsTwoColours(picture, c.box));
}

// The boxes follow from the smaller scale and an even split of the rest. WidePreview: 192 by 96
// into 128 by 128 scales to 128 by 64, and (128 - 64) / 2 gives top 32. Tall: a square of 49 in a
// height of 96 leaves 47, and half of that is rounded down to 23.
INSTANTIATE_TEST_SUITE_P(
    Cases, ThumbnailTwoColours,
    testing::Values(twoColourCase_t{"One", 192, 192, 1, 1, {0, 0, 1, 1}},
                    twoColourCase_t{"Small", 192, 192, 64, 64, {0, 0, 64, 64}},
                    twoColourCase_t{"Normal", 192, 192, 128, 128, {0, 0, 128, 128}},
                    twoColourCase_t{"Large", 192, 192, 256, 256, {0, 0, 256, 256}},
                    twoColourCase_t{"Largest", 192, 192, 4096, 4096, {0, 0, 4096, 4096}},
                    twoColourCase_t{"Wide", 192, 192, 128, 64, {32, 0, 64, 64}},
                    twoColourCase_t{"Tall", 192, 192, 49, 96, {0, 23, 49, 49}},
                    twoColourCase_t{"WidePreview", 192, 96, 128, 128, {0, 32, 128, 64}},
                    twoColourCase_t{"TallPreview", 96, 192, 256, 256, {64, 0, 128, 256}}),
    [](const testing::TestParamInfo<twoColourCase_t>& info) {
      return std::string(info.param.name);
    });

// The decoder's scaling averages what a small thumbnail cannot show: one-pixel columns fade
// towards grey there, and keep their contrast where the size takes the whole preview.
TEST(ThumbnailDrawing, ThePreviewIsDecodedAtTheScaleOfTheSizeAsked) {
  // At 64 the contrast may be at most 80, which picking single pixels instead of averaging would
  // exceed; at 256 it must be at least 200.
  const struct {
    int32_t size;
    int leastContrast, mostContrast;
  } cases[] = {{64, 0, 80}, {256, 200, 255}};
  for (const auto& c : cases) {
    const previewBitmap_t picture = extracted(textJobWithPreview(stripedJpeg()), c.size, c.size);
    ASSERT_EQ(picture.width, c.size);
    // Both start at the opposite end of the range, so the first pixel replaces them. One row
    // through the middle is enough, since it crosses the upright stripes.
    int darkest = 255, lightest = 0;
    for (int32_t x = 0; x < c.size; ++x) {
      darkest = std::min(darkest, pixelAt(picture, x, c.size / 2).g);
      lightest = std::max(lightest, pixelAt(picture, x, c.size / 2).g);
    }
    EXPECT_GE(lightest - darkest, c.leastContrast) << c.size;
    EXPECT_LE(lightest - darkest, c.mostContrast) << c.size;
  }
}

TEST(ThumbnailDrawing, RefusesSizesThatCannotBeDrawn) {
  qvmThumbnailDoc_t document;
  previewBitmap_t picture;
  EXPECT_FALSE(createThumbnail(nullptr, 100, 100, picture));
  EXPECT_FALSE(createThumbnail(&document, 0, 100, picture));
  EXPECT_FALSE(createThumbnail(&document, largestThumbnailSide + 1, 100, picture));
  // The three refusals leave the caller's picture as empty as it was.
  EXPECT_TRUE(picture.rgb.empty());
}

// What counts is the end of the last path component, dot included: a name that is nothing but the
// extension passes, while a folder ending in .qvm or a plain "qvm" does not. The paths need not
// exist.
TEST(ThumbnailExtractor, KnowsJobFilesByTheirExtensionInAnyCase) {
  EXPECT_TRUE(isQvmDocumentPath(L"/a/b/part.qvm"));
  EXPECT_TRUE(isQvmDocumentPath(L"PART.QVM"));
  EXPECT_TRUE(isQvmDocumentPath(L"/x/.Qvm"));
  EXPECT_FALSE(isQvmDocumentPath(L"/a/part.qvm.png"));
  EXPECT_FALSE(isQvmDocumentPath(L"/a.qvm/part"));
  EXPECT_FALSE(isQvmDocumentPath(L"qvm"));
}

TEST(ThumbnailExtractor, AnAsynchronousRequestIsPendingAndKeepsTheSize) {
  const auto folder = qvtest::makeScratchDir("async");
  writeFile(folder / "job.qvm", textJobWithPreview());
  qvmExtractor_t extractor;
  EXPECT_EQ(extractor.load(qvplatform::wideFromUtf8((folder / "job.qvm").string())), S_OK);
  // E_PENDING is not a failure here: the size is kept, and the extract() that follows delivers 64
  // by 48.
  EXPECT_EQ(extractor.getLocation(64, 48, IEIFLAG_ASYNC), E_PENDING);
  previewBitmap_t picture;
  ASSERT_EQ(extractor.extract(picture), S_OK);
  EXPECT_EQ(picture.width, 64);
  EXPECT_EQ(picture.height, 48);
  EXPECT_EQ(extractor.getLocation(32, 32, 0), S_OK);
}

TEST(ThumbnailExtractor, AFileThatIsNotAJobGivesNoPicture) {
  const auto folder = qvtest::makeScratchDir("notjob");
  // The content is a good job, so the extension alone causes the refusal. Unlike a damaged .qvm
  // file, which gives S_OK and the fallback, this gives E_FAIL and no picture.
  writeFile(folder / "job.txt", textJobWithPreview());
  qvmExtractor_t extractor;
  extractor.load(qvplatform::wideFromUtf8((folder / "job.txt").string()));
  extractor.getLocation(100, 100, 0);
  previewBitmap_t picture;
  EXPECT_EQ(extractor.extract(picture), E_FAIL);
  EXPECT_TRUE(picture.rgb.empty());
}

TEST(ThumbnailExtractor, AnEmptyOrUnreadableFileAfterAGoodOneShowsTheFallback) {
  const auto folder = qvtest::makeScratchDir("reuse");
  writeFile(folder / "good.qvm", textJobWithPreview());
  writeFile(folder / "empty.qvm", "");
  qvmExtractor_t extractor;
  // Called once before any file is loaded: the size holds over the later load() calls.
  extractor.getLocation(100, 100, 0);
  for (const char* next : {"empty.qvm", "missing.qvm"}) {
    previewBitmap_t picture;
    extractor.load(qvplatform::wideFromUtf8((folder / "good.qvm").string()));
    ASSERT_EQ(extractor.extract(picture), S_OK);
    EXPECT_LE(largestDifferenceFromPreview(picture), 6);
    extractor.load(qvplatform::wideFromUtf8((folder / next).string()));
    // The same picture object still holds the good preview, so this also checks that the
    // extraction replaces it and that nothing of the earlier file is shown again.
    ASSERT_EQ(extractor.extract(picture), S_OK) << next;
    EXPECT_TRUE(showsFallback(picture)) << next;
  }
}

TEST(ThumbnailExtractor, ExtractionsRunAtOnceEachWithItsOwnFile) {
  const auto folder = qvtest::makeScratchDir("parallel");
  writeFile(folder / "good.qvm", textJobWithPreview());
  writeFile(folder / "bmp.qvm", header + previewLine("BMP", jpegCount()) + jpegHex);
  const std::wstring good = qvplatform::wideFromUtf8((folder / "good.qvm").string());
  const std::wstring bad = qvplatform::wideFromUtf8((folder / "bmp.qvm").string());
  // One counter per thread: a thread writes just its own element, so no lock is needed, and the
  // vector is read after the joins.
  std::vector<int> wrong(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 10; ++round) {
        // Neighbouring threads want different files in the same round, and a thread changes files
        // from round to round, so state shared between extractors would show up as the wrong
        // picture.
        const bool wantPicture = (t + round) % 2 == 0;
        qvmExtractor_t extractor;
        extractor.load(wantPicture ? good : bad);
        extractor.getLocation(100, 100, 0);
        previewBitmap_t picture;
        extractor.extract(picture);
        const bool shown = largestDifferenceFromPreview(picture) <= 6;
        // The preview must appear exactly when it is wanted and the fallback exactly when it is
        // not; a picture that is neither counts as wrong too.
        if (shown != wantPicture || showsFallback(picture) == wantPicture) ++wrong[size_t(t)];
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(ThumbnailExtractor, TheDateStampIsTheFilesModificationTime) {
  const auto folder = qvtest::makeScratchDir("stamp");
  const auto path = folder / "job.qvm";
  writeFile(path, textJobWithPreview());
  // The first entry is the access time and the second the modification time. They differ, so a
  // stamp taken from the wrong one is noticed, and the 250 nanoseconds show that the part below a
  // second is kept.
  const timespec times[2] = {{1600000000, 0}, {1700000000, 250}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  qvmExtractor_t extractor;
  extractor.load(qvplatform::wideFromUtf8(path.string()));
  std::timespec stamp{};
  ASSERT_EQ(extractor.getDateStamp(stamp), S_OK);
  EXPECT_EQ(stamp.tv_sec, 1700000000);
  EXPECT_EQ(stamp.tv_nsec, 250);
  extractor.load(qvplatform::wideFromUtf8((folder / "gone.qvm").string()));
  // After a file that does not exist is loaded, the call fails instead of repeating the stamp of
  // the file before.
  EXPECT_EQ(extractor.getDateStamp(stamp), E_FAIL);
}
