/*
 * Checks the conversion between glue profile lists and their two layouts in the parameter block: a
 * short form of scaled 16-bit values and a long form of unscaled 32-bit values. Both start at word
 * 160 with a length in bytes and a profile count, followed by key, point count and points for each
 * profile. Encoder and decoder are each compared with the same hand-written data, so an error that
 * both share would still show. The later tests cover rounding, size limits, damaged counts and
 * sorting.
 */
#include <gtest/gtest.h>

#include "glueProfiles.h"
#include "parameterMemory.h"

namespace {

// Two profiles: key 50000 with points (20000, 3000) and (40000, 5000); key 120000 with
// (10000, 1000).
const glueProfileList_t twoProfiles = {{50000, {{20000, 3000}, {40000, 5000}}},
                                       {120000, {{10000, 1000}}}};

// The same profiles in the short form, scaled by 10000, 10000 and 1000.
const uint8_t shortFormBytes[] = {0x18, 0x00, 0x02, 0x00,                          // 24, 2
                                  0x05, 0x00, 0x02, 0x00,                          // 5, 2
                                  0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x05, 0x00,  //
                                  0x0C, 0x00, 0x01, 0x00,                          // 12, 1
                                  0x01, 0x00, 0x01, 0x00};

// And in the long form: 32-bit values, unscaled.
const int32_t longFormValues[] = {48,    2,    50000,  2, 20000, 3000,
                                  40000, 5000, 120000, 1, 10000, 1000};

TEST(glueProfiles, shortFormDecodesHandWrittenBytes) {
  parameterWords_t block{};
  // Byte 640 is word 160 (160 * 4), the place where the long form starts as well.
  writeParamBytes(block, 640, shortFormBytes, sizeof shortFormBytes);
  glueProfileList_t profiles;
  parseGlueProfiles(block, true, profiles);
  EXPECT_EQ(profiles, twoProfiles);
  // The length includes its own header: 4 + (4 + 2 * 4) + (4 + 1 * 4) = 24.
  EXPECT_EQ(glueBlockLength(block, true), 24);
}

TEST(glueProfiles, shortFormEncodesToHandWrittenBytes) {
  parameterWords_t block{};
  ASSERT_TRUE(encodeGlueProfiles(twoProfiles, block, true));
  const std::vector<uint8_t> bytes = getGlueProfileBlock(block, true);
  ASSERT_EQ(bytes.size(), 1024u);
  EXPECT_TRUE(std::equal(std::begin(shortFormBytes), std::end(shortFormBytes), bytes.begin()));
  EXPECT_EQ(bytes[sizeof shortFormBytes], 0);
}

TEST(glueProfiles, longFormRoundTripsHandWrittenWords) {
  parameterWords_t block{};
  // The leading 48 is the length of these 12 words in bytes.
  for (size_t i = 0; i < std::size(longFormValues); ++i) block[160 + i] = longFormValues[i];
  glueProfileList_t profiles;
  parseGlueProfiles(block, false, profiles);
  EXPECT_EQ(profiles, twoProfiles);

  parameterWords_t encoded{};
  ASSERT_TRUE(encodeGlueProfiles(twoProfiles, encoded, false));
  for (size_t i = 0; i < std::size(longFormValues); ++i)
    EXPECT_EQ(encoded[160 + i], longFormValues[i]) << i;
  EXPECT_EQ(getGlueProfileBlock(encoded, false).size(), 2048u);
}

TEST(glueProfiles, shortFormTruncatesToItsUnits) {
  parameterWords_t block{};
  // Division drops the remainder: 123456 / 10000 gives 12, 19999 / 10000 gives 1 and 2999 / 1000
  // gives 2. Decoding multiplies back to 120000, 10000 and 2000.
  ASSERT_TRUE(encodeGlueProfiles({{123456, {{19999, 2999}}}}, block, true));
  glueProfileList_t profiles;
  parseGlueProfiles(block, true, profiles);
  const glueProfileList_t expected = {{120000, {{10000, 2000}}}};
  EXPECT_EQ(profiles, expected);
}

TEST(glueProfiles, encoderStopsBeforeTheProfileThatPassesTheLimitAndKeepsTheHeader) {
  // Short form: 4 header bytes; a profile of 126 points takes 4 + 504 bytes. Two fit
  // (1020 bytes), a third of none would need 1024.
  glueProfile_t big{10000, std::vector<gluePoint_t>(126, {10000, 1000})};
  parameterWords_t block{};
  block[160] = 0x00030064;  // an older header: 100 bytes, 3 profiles
  ASSERT_TRUE(encodeGlueProfiles({big, big}, block, true));
  EXPECT_EQ(glueBlockLength(block, true), 1020);

  block[160] = 0x00030064;
  // Even a profile without points needs 4 bytes for key and count, which takes 1020 to 1024 and
  // over the limit.
  EXPECT_FALSE(encodeGlueProfiles({big, big, {20000, {}}}, block, true));
  // A refused list must leave the old length and count standing.
  EXPECT_EQ(block[160], 0x00030064);

  // Long form: at most 511 words.
  glueProfile_t longBig{1, std::vector<gluePoint_t>(126, {1, 1})};  // 2 + 252 words
  parameterWords_t longBlock{};
  EXPECT_TRUE(encodeGlueProfiles({longBig, longBig}, longBlock, false));
  // 2 header words and 2 * 254 profile words make 510. The empty third profile below would need 2
  // more, 512 in all.
  EXPECT_EQ(longBlock[160], 4 * 510);
  EXPECT_FALSE(encodeGlueProfiles({longBig, longBig, {2, {}}}, longBlock, false));
}

TEST(glueProfiles, decoderStopsBeforePointsThatRunPastTheBlock) {
  // A printer's block that claims 3 profiles; the second claims 600 points, which would
  // run past byte 1024.
  parameterWords_t block{};
  // Length 16 and count 3, then key 1 with one point (2, 3), then key 2 with 0x0258 = 600 points,
  // which would take 2400 bytes.
  const uint8_t bytes[] = {0x10, 0x00, 0x03, 0x00, 0x01, 0x00, 0x01, 0x00,
                           0x02, 0x00, 0x03, 0x00, 0x02, 0x00, 0x58, 0x02};
  writeParamBytes(block, 640, bytes, sizeof bytes);
  glueProfileList_t profiles;
  parseGlueProfiles(block, true, profiles);
  const glueProfileList_t expected = {{10000, {{20000, 3000}}}};
  // The complete profile before the bad one is kept; the claimed count of 3 is not trusted.
  EXPECT_EQ(profiles, expected);

  parameterWords_t longBlock{};
  longBlock[160] = 16;
  longBlock[161] = 0x7FFFFFFF;
  longBlock[162] = 7;
  longBlock[163] = -5;  // a negative point count
  parseGlueProfiles(longBlock, false, profiles);
  // The list still held a profile from the parse above, so this also shows that parsing replaces
  // the old contents.
  EXPECT_TRUE(profiles.empty());
}

TEST(glueProfiles, sortKeepsEqualKeysInOrder) {
  // The two profiles with key 30 differ in their point, x = 1 and x = 2, which makes their order
  // visible after sorting.
  glueProfileList_t profiles = {{30, {{1, 1}}}, {10, {}}, {30, {{2, 2}}}, {20, {}}};
  sortGlueProfiles(profiles);
  ASSERT_EQ(profiles.size(), 4u);
  EXPECT_EQ(profiles[0].key, 10);
  EXPECT_EQ(profiles[1].key, 20);
  EXPECT_EQ(profiles[2].points[0].x, 1);
  EXPECT_EQ(profiles[3].points[0].x, 2);
}

}  // namespace
