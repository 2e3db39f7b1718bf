#include <gtest/gtest.h>

#include "machineParamTable.h"

namespace {

struct paramCase_t {
  int byteOffset;
  const wchar_t* text;
  int32_t defaultValue;
};

// Whole texts and defaults as the printer's documentation lists them, plus rows whose
// description is not documented (empty description, default 0).
const paramCase_t documentedRows[] = {
    {0, L"Machine ID", 9999},
    {4,
     L"Lines Starting Speed;Starting speed [V0] for the lines motor movement (negative "
     L"value);speed",
     -4095},
    {8,
     L"Feeder Encoder Step-Size;Interval between feeder-encoder ticks when feeder is "
     L"moving;nano,feeder",
     4420000},
    {40, L"FLASH Wait-States;# of wait-states for the FLASH device (can be between 0-13)", 3},
    {64, L"Z Move Speed;Speed for Z motor in normal moves (not height check);speed", 116},
    {112, L"Circle Acceleration;The acceleration allowed when drawing cricles (in mm/sec^2)", 100},
    {184,
     L"Media Finished Length;Min. allowed PVC length for machine operation.When reached, machine "
     L"will pause;mm",
     3000},
    {236, L"Model Offset Y;Y offset for model drawings from physical home-based position;nano,x",
     40000000},
    {256, L"X Step Size;;nano", 21892},
    {260, L"Y Step Size;;nano", 21892},
    {264, L"Z Step Size;;nano", 1250},
    {268, L"Pump Step Size;;nano", 2500},
    {272, L"Feeder Step Size;;nano", 7860},
    {288, L"Sensors Bitwise-Xor;Sensor bits that are active low;hex", 0x1FA706FF},
    {348, L"Machine Required Temperature;;degree", 35},
    {364,
     L"1st Glue-pos amount;Amount (pump-delta, mm^3) of first glue pos of the first layer;mm^3",
     1825396},
    {448,
     L"Feed more (with glue);How much to feed more media beyond the model length (With glue);nano,"
     L"feeder",
     20000000},
    {480, L"Machine Flags;QVM-Control 2 Machine Logic Flags;hex", 0xAA80},
    {500, L"Delay Before Cut;Time to wait between ironing and cutting;ms", 8000},
    {12, L"PVC length tolerance;;percent", 0},
    {44, L"# Pulses For Roll Average", 0},
    {208, L"Pump Start-Pos Delta;;nano,pump", 0},
    {216, L"Lift Model Max Time;;ms", 0},
    {316, L"Min Y position & Hook Y;;nano,y", 0},
    {428, L"# madregot      - no glue", 0},
    {436, L"Glue % In 1st Layer;;percent", 0},
    {508, L"Re-Check Height Pause Time;;ms", 0},
};

TEST(MachineParamTable, DocumentedRowsHaveTheirTextIndexAndDefault) {
  for (const paramCase_t& row : documentedRows) {
    SCOPED_TRACE(row.byteOffset);
    const machineParam_t* entry = getParamEntry(row.byteOffset / 4);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->getIndex(), row.byteOffset / 4);
    EXPECT_EQ(entry->getText(), row.text);
    EXPECT_TRUE(entry->hasText(row.text));
    EXPECT_EQ(entry->getDefault(), row.defaultValue);
    EXPECT_EQ(getParamDefault(row.byteOffset / 4), row.defaultValue);
    EXPECT_EQ(getDefaultsTable()[row.byteOffset / 4], row.defaultValue);
  }
}

TEST(MachineParamTable, OneHundredTwentySevenEntriesWithOnlyWord53Empty) {
  EXPECT_EQ(getHighestParamIndex(), 127);
  for (int index = 0; index <= 127; ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(getParamEntry(index) == nullptr, index == 53);
  }
  EXPECT_EQ(getParamEntry(128), nullptr);
  EXPECT_EQ(getParamEntry(-1), nullptr);
  EXPECT_EQ(getParamEntry(parameterMemoryWords), nullptr);
  EXPECT_EQ(getParamDefault(53), 0);
}

TEST(MachineParamTable, DefaultOutsideRegisteredIndexesIsZeroEvenWhereTheTableHoldsTools) {
  EXPECT_EQ(getParamDefault(128), 0);
  EXPECT_EQ(getParamDefault(-1), 0);
  EXPECT_EQ(getParamDefault(1023), 0);
  EXPECT_EQ(static_cast<uint32_t>(getDefaultsTable()[128]), 0xCDCDCDCDu);
  EXPECT_EQ(static_cast<uint32_t>(getDefaultsTable()[157]), 0xCDCDCDCDu);
  EXPECT_EQ(getDefaultsTable()[158], 0);
  EXPECT_EQ(sizeof(getDefaultsTable()), 4096u);
}

TEST(MachineParamTable, NameIsTheTextUpToTheFirstSemicolon) {
  EXPECT_EQ(getParamEntry(0)->getName(), L"Machine ID");
  EXPECT_EQ(getParamEntry(64)->getName(), L"X Step Size");
  EXPECT_EQ(getParamEntry(10)->getName(), L"FLASH Wait-States");
  EXPECT_FALSE(getParamEntry(1)->hasText(L"Lines Starting Speed"));
  EXPECT_FALSE(getParamEntry(64)->hasText(L"x step size;;nano"));
}

TEST(MachineParamTable, FindByNameUsesTheHintThenSearchesFromIndexOne) {
  EXPECT_EQ(findParamByName(64, L"X Step Size"), getParamEntry(64));
  EXPECT_EQ(findParamByName(3, L"X Step Size"), getParamEntry(64));
  EXPECT_EQ(findParamByName(-7, L"Delay Before Cut"), getParamEntry(125));
  EXPECT_EQ(findParamByName(5000, L"Delay Before Cut"), getParamEntry(125));
  EXPECT_EQ(findParamByName(107, L"# madregot      - no glue"), getParamEntry(107));
  // Index 0 is only found through its hint: the search starts at 1.
  EXPECT_EQ(findParamByName(0, L"Machine ID"), getParamEntry(0));
  EXPECT_EQ(findParamByName(1, L"Machine ID"), nullptr);
  EXPECT_EQ(findParamByName(64, L"X Step Size;;nano"), nullptr);
  EXPECT_EQ(findParamByName(64, L"x step size"), nullptr);
}

TEST(MachineParamTable, SettingUpAnEntryAgainKeepsAnEqualRegistration) {
  machineParam_t again(258, L"X Step Size;;nano");
  EXPECT_EQ(again.getIndex(), 64);
  EXPECT_EQ(again.getDefault(), 21892);
  EXPECT_EQ(*getParamEntry(64), again);
  EXPECT_EQ(getHighestParamIndex(), 127);
}

TEST(MachineParamTable, NamedDeviceParametersAreTheTableEntries) {
  EXPECT_EQ(&machineParams::machineId(), getParamEntry(0));
  EXPECT_EQ(machineParams::modelOffsetY().getDefault(), 40000000);
  EXPECT_EQ(machineParams::xStepSize().getDefault(), 21892);
  EXPECT_EQ(machineParams::yStepSize().getDefault(), 21892);
  EXPECT_EQ(machineParams::zStepSize().getDefault(), 1250);
  EXPECT_EQ(machineParams::pumpStepSize().getDefault(), 2500);
  EXPECT_EQ(machineParams::feederStepSize().getDefault(), 7860);
  EXPECT_EQ(machineParams::feedMoreWithGlue().getName(), L"Feed more (with glue)");
}

}  // namespace
