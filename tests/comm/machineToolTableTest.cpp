/*
 * Checks the tool records kept inside the parameter memory and the byte-wise access beneath them.
 * The memory is an array of 32-bit words, and the 10-byte records start at byte 512, which is word
 * 128, so they do not line up with words. The last two tests cover access across the ends of the
 * memory and the bit mask of opened parameters.
 */
#include <gtest/gtest.h>

#include "machineToolTable.h"
#include "parameterMemory.h"

namespace {

// Tool 1 of a table: location 5, sensor and active on, diameter 7, speed -300, DZ-Pen
// 1500 µm, DZ-Table-Up 250 µm, refill time 9, refill length 11.
const uint8_t handWrittenTool[toolRecordSize] = {0xC5, 0x07, 0xD4, 0xFE, 0xDC,
                                                 0x05, 0xFA, 0x00, 0x09, 0x0B};

TEST(machineToolTable, decodesRecordFromMemoryBytes) {
  parameterWords_t block{};
  // Byte 522 lies in the middle of word 130, so this record also proves access that is not word
  // aligned.
  writeParamBytes(block, 512 + toolRecordSize, handWrittenTool, toolRecordSize);
  toolTable_t table;
  getToolTable(table, block);
  const machineToolRecord_t& tool = table[1];
  // 0xC5 packs three values: 0x80 is active, 0x40 is the sensor and the low six bits hold location
  // 5.
  EXPECT_EQ(getToolLocation(tool), 5);
  EXPECT_TRUE(isToolActive(tool));
  EXPECT_TRUE(hasToolSensor(tool));
  EXPECT_EQ(tool.getDiameter(), 7);
  // Signed and low byte first: D4 FE is 0xFED4, which is 65236 - 65536 = -300.
  EXPECT_EQ(tool.getSpeed(), -300);
  EXPECT_EQ(tool.getDzPen(), 1500);
  EXPECT_EQ(tool.getDzTableUp(), 250);
  EXPECT_EQ(tool.getRefillTime(), 9);
  EXPECT_EQ(tool.getRefillLength(), 11);
  EXPECT_EQ(table[0], machineToolRecord_t{});
}

TEST(machineToolTable, wordsHoldLittleEndianBytes) {
  parameterWords_t block{};
  toolTable_t table{};
  table[0].bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
  setToolTable(table, block);
  EXPECT_EQ(static_cast<uint32_t>(block[128]), 0x04030201u);
  EXPECT_EQ(static_cast<uint32_t>(block[129]), 0x08070605u);
  // The record ends in the middle of this word; the upper half belongs to the next tool, which is
  // empty here.
  EXPECT_EQ(static_cast<uint32_t>(block[130]), 0x00000A09u);
  // The words directly before and after the table must stay untouched.
  EXPECT_EQ(block[127], 0);
  EXPECT_EQ(block[158], 0);
}

TEST(machineToolTable, settingLocationKeepsSensorAndActiveBits) {
  machineToolRecord_t tool;
  tool.setActive(true);
  tool.setSensor(true);
  tool.setLocation(0x7F);
  EXPECT_EQ(tool.bytes[0], 0xFF);
  tool.setLocation(3);
  // The flags 0xC0 stay and only the location changes: 0xC0 + 3 = 0xC3.
  EXPECT_EQ(tool.bytes[0], 0xC3);
  tool.setActive(false);
  EXPECT_EQ(tool.bytes[0], 0x43);
  tool.setSensor(false);
  EXPECT_EQ(tool.bytes[0], 0x03);
}

TEST(machineToolTable, factoryImageHoldsNoTool) {
  toolTable_t table;
  getToolTable(table, getDefaultsTable());
  for (const machineToolRecord_t& tool : table)
    for (uint8_t b : tool.bytes) EXPECT_EQ(b, 0xCD);
}

TEST(parameterMemory, byteAccessOutsideTheMemoryIsCut) {
  parameterWords_t block{};
  const uint8_t bytes[4] = {1, 2, 3, 4};
  // Only two of the four bytes fit before the end at 4096; they land in the upper half of the last
  // word and the rest is dropped.
  writeParamBytes(block, 4094, bytes, 4);
  EXPECT_EQ(static_cast<uint32_t>(block[1023]), 0x02010000u);
  // The first two source bytes fall before the memory and are skipped, so 3 and 4 arrive at bytes
  // 0 and 1.
  writeParamBytes(block, -2, bytes, 4);
  EXPECT_EQ(static_cast<uint32_t>(block[0]), 0x00000403u);
  uint8_t out[4] = {9, 9, 9, 9};
  readParamBytes(block, 4094, out, 4);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 2);
  // Bytes that could not be read keep what the caller had in the buffer.
  EXPECT_EQ(out[2], 9);
}

TEST(parameterMemory, openedMaskBitsLieInWords764To767) {
  parameterWords_t block{};
  // The result tells whether the bit was newly set, so a second call for the same parameter gives
  // false.
  EXPECT_TRUE(setParamOpened(block, 0));
  EXPECT_FALSE(setParamOpened(block, 0));
  // Parameter 33 is bit 1 of the second mask word, hence the value 2 in word 765; 127 is the top
  // bit of word 767. Four words hold 128 bits, so 128 is refused.
  EXPECT_TRUE(setParamOpened(block, 33));
  EXPECT_TRUE(setParamOpened(block, 127));
  EXPECT_FALSE(setParamOpened(block, 128));
  EXPECT_EQ(static_cast<uint32_t>(block[764]), 1u);
  EXPECT_EQ(static_cast<uint32_t>(block[765]), 2u);
  EXPECT_EQ(static_cast<uint32_t>(block[767]), 0x80000000u);
  EXPECT_TRUE(isParamOpened(block, 33));
  EXPECT_FALSE(isParamOpened(block, 32));
  clearOpenedMask(block);
  EXPECT_FALSE(isParamOpened(block, 127));
}

}  // namespace
