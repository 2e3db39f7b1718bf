/*
 * Checks a fixed-capacity byte buffer: appends return the new length, shorts go in low byte first,
 * copies own their bytes, and nothing is stored past the capacity.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "messageBuffer.h"

namespace {
std::vector<uint8_t> usedBytes(const messageBuffer_t& buffer) {
  return std::vector<uint8_t>(buffer.getData(), buffer.getData() + buffer.getLength());
}
}  // namespace

TEST(MessageBuffer, AppendsBytesShortsAndMessages) {
  messageBuffer_t buffer(64);
  EXPECT_EQ(buffer.getCapacity(), 64);
  EXPECT_EQ(buffer.getLength(), 0);
  EXPECT_EQ(buffer.getKind1(), 0);
  EXPECT_EQ(buffer.getKind2(), 0);

  EXPECT_EQ(buffer.appendByte(5), 1);
  EXPECT_EQ(buffer.appendShort(0x1234), 3);
  const uint8_t more[] = {0xAA, 0xBB};
  EXPECT_EQ(buffer.append(more, 2), 5);
  EXPECT_EQ(usedBytes(buffer), (std::vector<uint8_t>{5, 0x34, 0x12, 0xAA, 0xBB}));

  messageBuffer_t other(8);
  other.appendByte(9);
  other.setKind1(1);
  other.setKind2(77);
  // The appended message brings both its kind values along with its single byte, so the length
  // goes from 5 to 6.
  EXPECT_EQ(buffer.appendMessage(other), 6);
  EXPECT_EQ(buffer.getKind1(), 1);
  EXPECT_EQ(buffer.getKind2(), 77);
  EXPECT_EQ(usedBytes(buffer), (std::vector<uint8_t>{5, 0x34, 0x12, 0xAA, 0xBB, 9}));
}

TEST(MessageBuffer, CopiesAreIndependent) {
  messageBuffer_t buffer(4);
  buffer.appendShort(0x0201);
  buffer.setKind1(2);
  messageBuffer_t copy(buffer);
  copy.appendByte(3);
  EXPECT_EQ(buffer.getLength(), 2);
  EXPECT_EQ(usedBytes(copy), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(copy.getKind1(), 2);
  // Assignment must replace the capacity of 1 as well, or the three bytes of the copy would not
  // fit.
  messageBuffer_t assigned(1);
  assigned = copy;
  EXPECT_EQ(assigned.getCapacity(), 4);
  EXPECT_EQ(usedBytes(assigned), usedBytes(copy));
}

TEST(MessageBuffer, NeverWritesBeyondItsCapacity) {
  messageBuffer_t buffer(3);
  const uint8_t bytes[] = {1, 2, 3, 4, 5};
  // The append is cut to what fits: three of five bytes.
  EXPECT_EQ(buffer.append(bytes, 5), 3);
  // A full buffer leaves its length at 3.
  EXPECT_EQ(buffer.appendShort(7), 3);
  EXPECT_EQ(usedBytes(buffer), (std::vector<uint8_t>{1, 2, 3}));
}
