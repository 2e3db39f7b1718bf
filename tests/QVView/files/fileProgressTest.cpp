/*
 * Checks the progress object that file work shares with its owner through a common lock: it
 * carries the progress, a preview picture and an abort request that surfaces as an exception at
 * the next poll.
 */
#include <gtest/gtest.h>

#include "fileProgress.h"

namespace {

using qvplatform::sharedCriticalSection_t;

TEST(fileProgress, sharesTheOwnersLockAndDropsItAgain) {
  sharedCriticalSection_t owner;
  {
    fileProgress_t file(owner);
    EXPECT_TRUE(file.getLock().sharesWith(owner));
    EXPECT_EQ(owner.shareCount(), 2);
  }
  EXPECT_EQ(owner.shareCount(), 1);
}

TEST(fileProgress, startsAtZeroWithNoPreview) {
  sharedCriticalSection_t owner;
  fileProgress_t file(owner);
  EXPECT_EQ(file.getProgress().total, 0u);
  EXPECT_EQ(file.getProgress().percent, 0);
  EXPECT_TRUE(file.getPreview().empty());
  EXPECT_NO_THROW(file.checkAbort());
}

TEST(fileProgress, abortIsSeenByEveryLaterPoll) {
  sharedCriticalSection_t owner;
  fileProgress_t file(owner);
  file.setProgress(30);
  file.abort();
  EXPECT_THROW(file.checkAbort(), fileIOaborted_ex);
  // The value is stored before the abort is looked at: the call throws, yet the progress reads 40
  // afterwards.
  EXPECT_THROW(file.setProgress(40), fileIOaborted_ex);
  EXPECT_EQ(file.getProgress().percent, 40);
  EXPECT_THROW(file.checkAbort(), fileIOaborted_ex);
}

TEST(fileProgress, abortedIsNoStandardException) {
  sharedCriticalSection_t owner;
  fileProgress_t file(owner);
  file.abort();
  bool passedStandardHandler = false;
  try {
    try {
      // If the abort exception derived from std::exception, the inner handler would swallow it
      // here and the flag would stay false.
      file.checkAbort();
    } catch (const std::exception&) {
    }
  } catch (const fileIOaborted_ex&) {
    passedStandardHandler = true;
  }
  EXPECT_TRUE(passedStandardHandler);
  EXPECT_STREQ(unknownFileFormat_ex().what(), "Unknown File Format");
}

TEST(fileProgress, previewIsReplacedAndCopiedOut) {
  sharedCriticalSection_t owner;
  fileProgress_t file(owner);
  file.setProgressTotal(1234);
  EXPECT_EQ(file.getProgress().total, 1234u);
  std::unique_ptr<uint8_t[]> first(new uint8_t[2]{1, 2});
  file.setPreview(std::move(first), 2, L"BMP");
  // Size, type and last byte all differ from the first picture, so a partial replacement would
  // show.
  std::unique_ptr<uint8_t[]> second(new uint8_t[3]{7, 8, 9});
  file.setPreview(std::move(second), 3, L"JPG");
  const imageBuffer_t copy = file.getPreview();
  ASSERT_EQ(copy.size, 3);
  EXPECT_EQ(copy.type, L"JPG");
  EXPECT_EQ(copy.bytes[2], 9);
}

}  // namespace
