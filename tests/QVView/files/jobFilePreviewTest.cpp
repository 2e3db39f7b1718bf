/*
 * Checks how readJobFilePreview pulls a JPG preview out of a job file's text. A table of small
 * files, written to disk and read back, covers where the preview may stand, what makes one
 * malformed and how block borders are handled. A hit must give the exact bytes and type, a miss an
 * emptied buffer.
 */
#include <gtest/gtest.h>

#include "fileWorkerSupport.h"
#include "jobFilePreview.h"
#include "testEnvironment.h"

#include <string>
#include <vector>

namespace {

std::string lines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "REM line\r\n";
  return text;
}

const std::string kHeader = "HEADER QVM VERSION 2\r\nENDHEADER\r\n";
// A single-digit byte is padded with a blank instead of a zero, so the third one, written as " 5",
// has to come back as 0x05.
const std::string kFourBytes = "PREVIEW JPG 4\r\n\r\n ff d8  5 e0\r\n";

// The header and a long line, so that the next line starts at the offset: the file is read
// 64 KB at a time, and a keyword may stand across the end of a block.
std::string longLineUpTo(size_t offset) {
  const std::string start = kHeader + "REM ";
  // The 2 taken off is the closing line break, so the result is exactly offset characters long.
  // With 65536 - 3 the first block ends after "PRE" and "VIEW" opens the next. The offset must be
  // at least 39, or the unsigned subtraction wraps.
  return start + std::string(offset - start.size() - 2, 'x') + "\r\n";
}

TEST(JobFilePreview, FindsThePreviewNearTheTopOfAJobFileOnly) {
  struct caseRow {
    const char* what;
    const char* file;
    std::string text;
    bool found;
  };
  const caseRow cases[] = {
      {"as the writer puts it", "job.qvm", kHeader + kFourBytes + "SOLID\r\n", true},
      {"any letter case of the extension", "job.QvM", kHeader + kFourBytes, true},
      {"on the tenth line", "job.qvm", lines(9) + kFourBytes, true},
      {"after the tenth line", "job.qvm", lines(10) + kFourBytes, false},
      {"a solid first", "job.qvm", kHeader + "SOLID\r\n" + kFourBytes, false},
      {"a bitmap preview", "job.qvm", kHeader + "PREVIEW BMP 4\r\n\r\n 42 4d 0 0\r\n", false},
      {"no count", "job.qvm", kHeader + "PREVIEW JPG\r\n\r\n ff d8\r\n", false},
      {"a count above 10,000,000", "job.qvm", kHeader + "PREVIEW JPG 10000001\r\n\r\n ff d8\r\n",
       false},
      {"cut short", "job.qvm", kHeader + "PREVIEW JPG 5\r\n\r\n ff d8  5 e0\r\n", false},
      {"a byte that is no number", "job.qvm", kHeader + "PREVIEW JPG 4\r\n\r\n ff d8 zz e0\r\n",
       false},
      {"an STL file", "part.stl", kHeader + kFourBytes, false},
      {"no preview at all", "job.qvm", kHeader + "SOLID\r\n", false},
      {"across the reading blocks", "job.qvm", longLineUpTo(65536 - 3) + kFourBytes, true},
      {"at a block's start", "job.qvm", longLineUpTo(65536) + kFourBytes, true},
      {"a solid across the blocks", "job.qvm", longLineUpTo(65536 - 2) + "SOLID\r\n" + kFourBytes,
       false},
  };
  for (const caseRow& c : cases) {
    const std::filesystem::path file = qvtest::makeScratchDir("preview") / c.file;
    qvtest::writeText(file, c.text);
    imageBuffer_t preview;
    // The buffer starts out filled, so a failed read passes only if it also clears what was there.
    preview.assign(reinterpret_cast<const uint8_t*>("old"), 3, L"BMP");
    EXPECT_EQ(readJobFilePreview(qvtest::wide(file), preview), c.found) << c.what;
    if (c.found) {
      // Stops on a wrong size, because the next check reads four bytes through the raw pointer.
      ASSERT_EQ(preview.size, 4) << c.what;
      EXPECT_EQ(std::vector<uint8_t>(preview.bytes.get(), preview.bytes.get() + 4),
                (std::vector<uint8_t>{0xff, 0xd8, 0x05, 0xe0}))
          << c.what;
      EXPECT_EQ(preview.type, L"JPG");
    } else {
      EXPECT_TRUE(preview.empty()) << c.what;
    }
  }
}

TEST(JobFilePreview, AMissingFileHasNoPreview) {
  imageBuffer_t preview;
  EXPECT_FALSE(readJobFilePreview(qvtest::wide(qvtest::makeScratchDir("none") / "none.qvm"), preview));
  EXPECT_FALSE(readJobFilePreview(L"", preview));
}

}  // namespace
