/*
 * Checks the argument bytes built for writes to parameter memory, for a single word and for a
 * block cut into chunks. Each buffer is flattened to a byte vector so that the layout is compared
 * byte for byte. Positions are given as word indexes but appear in the arguments as byte offsets,
 * index x 4, low byte first.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "parameterCommands.h"

namespace {

std::vector<uint8_t> bytesOf(const messageBuffer_t& buffer) {
  return std::vector<uint8_t>(buffer.getData(), buffer.getData() + buffer.getLength());
}

TEST(parameterCommands, writeParamArgumentsAreOffsetValueFlagAndMark) {
  // Word 16 is at byte 16 x 4 = 64 = 0x40, and 120 is 0x78.
  EXPECT_EQ(bytesOf(writeParamArguments(16, 120, 1, true)),
            (std::vector<uint8_t>{0x40, 0x00, 0x78, 0x00, 0x00, 0x00, 0x01, 0x01}));
  // 127 x 4 = 508 = 0x01FC; -2 goes out in two's complement.
  EXPECT_EQ(bytesOf(writeParamArguments(127, -2, 0, false)),
            (std::vector<uint8_t>{0xFC, 0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00}));
}

TEST(parameterCommands, toolTableGoesInChunksOf56And56And8) {
  std::vector<uint8_t> bytes(120);
  std::iota(bytes.begin(), bytes.end(), 0);
  const std::vector<messageBuffer_t> chunks = writeParamBlockArguments(128, bytes.data(), 120);
  ASSERT_EQ(chunks.size(), 3u);
  // 128 x 4 = 512 = 0x0200: block start, then the chunk's own start.
  const uint8_t heads[3][5] = {
      {56, 0x00, 0x02, 0x00, 0x02}, {56, 0x00, 0x02, 0x38, 0x02}, {0x88, 0x00, 0x02, 0x70, 0x02}};
  // The data counts up from 0, so chunk 1 must hold 56 to 111 and chunk 2 112 to 119. 0x88 is the
  // length 8 with the last-chunk bit 0x80.
  for (int c = 0; c < 3; ++c) {
    const std::vector<uint8_t> got = bytesOf(chunks[c]);
    const size_t dataLength = c < 2 ? 56 : 8;
    ASSERT_EQ(got.size(), 5 + dataLength) << c;
    EXPECT_TRUE(std::equal(heads[c], heads[c] + 5, got.begin())) << c;
    EXPECT_EQ(got[5], 56 * c) << c;
    EXPECT_EQ(got.back(), 56 * c + dataLength - 1) << c;
  }
}

TEST(parameterCommands, blockOfExactlyOneChunkIsMarkedLast) {
  std::vector<uint8_t> bytes(56, 0xAB);
  const std::vector<messageBuffer_t> chunks = writeParamBlockArguments(160, bytes.data(), 56);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].getData()[0], 0x80 | 56);
  EXPECT_EQ(chunks[0].getData()[1], 0x80);  // 640 = 0x0280
  EXPECT_EQ(chunks[0].getData()[2], 0x02);
}

TEST(parameterCommands, blockOutsideTheMemoryGivesNoCommand) {
  std::vector<uint8_t> bytes(8);
  // Eight bytes from word 1023 would need word 1024, past the end; from 1022 they just fit.
  EXPECT_TRUE(writeParamBlockArguments(1023, bytes.data(), 8).empty());
  EXPECT_TRUE(writeParamBlockArguments(-1, bytes.data(), 4).empty());
  EXPECT_TRUE(writeParamBlockArguments(1024, bytes.data(), 0).empty());
  EXPECT_EQ(writeParamBlockArguments(1022, bytes.data(), 8).size(), 1u);
  EXPECT_TRUE(writeParamBlockArguments(128, bytes.data(), 0).empty());
}

}  // namespace
