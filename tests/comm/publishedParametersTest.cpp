/*
 * Checks a parameter block handed out by version: a reader brings its own copy and version, and
 * both are updated when something newer was published.
 */
#include <gtest/gtest.h>

#include "publishedParameters.h"

namespace {

parameterWords_t wordsWith(int32_t first) {
  parameterWords_t words{};
  words[0] = first;
  return words;
}

TEST(PublishedParameters, AReaderTakesOnlyValuesNewerThanItsCopy) {
  publishedParameters_t published(wordsWith(5));
  parameterWords_t copy{};
  // Version 0 is older than the constructor's values, so a new reader gets those on its first
  // call.
  uint64_t copyVersion = 0;
  ASSERT_TRUE(published.takeNewer(copy, copyVersion));
  EXPECT_EQ(copy[0], 5);
  EXPECT_EQ(copyVersion, published.getVersion());

  // A marker: it would be overwritten if a refused call touched the copy.
  copy[0] = 99;
  EXPECT_FALSE(published.takeNewer(copy, copyVersion));
  EXPECT_EQ(copy[0], 99);

  published.publish(wordsWith(6));
  EXPECT_GT(published.getVersion(), copyVersion);
  ASSERT_TRUE(published.takeNewer(copy, copyVersion));
  EXPECT_EQ(copy[0], 6);
  EXPECT_FALSE(published.takeNewer(copy, copyVersion));
}

TEST(PublishedParameters, ReadersKeepTheirOwnVersions) {
  publishedParameters_t published(wordsWith(1));
  parameterWords_t early{};
  uint64_t earlyVersion = 0;
  published.takeNewer(early, earlyVersion);
  published.publish(wordsWith(2));
  parameterWords_t late{};
  uint64_t lateVersion = 0;
  published.takeNewer(late, lateVersion);

  // The late reader is up to date, and its call must not use up the news for the early one.
  EXPECT_FALSE(published.takeNewer(late, lateVersion));
  ASSERT_TRUE(published.takeNewer(early, earlyVersion));
  EXPECT_EQ(early[0], 2);
}

}  // namespace
