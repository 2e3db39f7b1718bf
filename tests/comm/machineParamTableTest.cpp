/*
 * Checks a table of machine parameters in which a parameter is a word index with a text of the
 * form "Name;Description;unit" and a default value. The expected rows are keyed by byte offset, so
 * the tests divide by 4 to reach the word index that the lookups take. Two lists drive the loops:
 * a short one with whole texts and defaults, and a complete one with names and units. The other
 * tests cover the edges: indexes without an entry, lookup by name with a hint, and a second setup
 * of an existing entry. They all look at the same shared table, so a test that altered it could
 * upset the others.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "machineParamTable.h"

namespace {

// One expected table row. The offset counts bytes and is a multiple of 4, because a parameter
// fills one 32-bit word: offset 480 is word 480 / 4 = 120.
struct paramCase_t {
  int byteOffset;
  // The whole text including its semicolons. An empty description still keeps its separator, as in
  // "X Step Size;;nano", while trailing fields may be left out altogether, as in "Machine ID".
  const wchar_t* text;
  // Signed, since a default can be negative, such as -4095 at offset 4. The bit mask 0x1FA706FF
  // still fits because its top bit is clear.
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
    // Adds the byte offset to the message of a failed check, which would otherwise not tell which
    // row of the loop it came from.
    SCOPED_TRACE(row.byteOffset);
    const machineParam_t* entry = getParamEntry(row.byteOffset / 4);
    // A fatal check, because the following lines go through the pointer. It ends the whole test,
    // so rows after a missing entry are not looked at.
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->getIndex(), row.byteOffset / 4);
    EXPECT_EQ(entry->getText(), row.text);
    EXPECT_TRUE(entry->hasText(row.text));
    // The default can be reached in three ways: from the entry, through the lookup by index and
    // straight from the table of words. All three must agree for a registered parameter.
    EXPECT_EQ(entry->getDefault(), row.defaultValue);
    EXPECT_EQ(getParamDefault(row.byteOffset / 4), row.defaultValue);
    EXPECT_EQ(getDefaultsTable()[row.byteOffset / 4], row.defaultValue);
  }
}

// Indexes 0 to 127 make 128 places, and with word 53 (byte offset 212) left empty 127 entries
// remain. The highest index and the number of entries are therefore both 127, though they count
// different things.
TEST(MachineParamTable, OneHundredTwentySevenEntriesWithOnlyWord53Empty) {
  EXPECT_EQ(getHighestParamIndex(), 127);
  for (int index = 0; index <= 127; ++index) {
    SCOPED_TRACE(index);
    // Compares two truth values, so the check fails both for a gap at another index and for an
    // entry that turns up at 53.
    EXPECT_EQ(getParamEntry(index) == nullptr, index == 53);
  }
  // Indexes past the highest entry, below zero or as large as the memory itself give a null
  // pointer, so callers have to test the result before using it.
  EXPECT_EQ(getParamEntry(128), nullptr);
  EXPECT_EQ(getParamEntry(-1), nullptr);
  EXPECT_EQ(getParamEntry(parameterMemoryWords), nullptr);
  // The lookup of a default has no way to report a missing entry: the gap at 53 gives 0, the same
  // value as a parameter whose default really is 0.
  EXPECT_EQ(getParamDefault(53), 0);
}

// The lookup by index and the raw table differ on purpose past index 127. The lookup answers 0
// there, while words 128 and 157 of the table hold the fill pattern of the tool area and word 158
// is 0 again.
TEST(MachineParamTable, DefaultOutsideRegisteredIndexesIsZeroEvenWhereTheTableHoldsTools) {
  EXPECT_EQ(getParamDefault(128), 0);
  EXPECT_EQ(getParamDefault(-1), 0);
  EXPECT_EQ(getParamDefault(1023), 0);
  // The words are signed, and this pattern has its top bit set, so it would read as a negative
  // number without the cast.
  EXPECT_EQ(static_cast<uint32_t>(getDefaultsTable()[128]), 0xCDCDCDCDu);
  EXPECT_EQ(static_cast<uint32_t>(getDefaultsTable()[157]), 0xCDCDCDCDu);
  EXPECT_EQ(getDefaultsTable()[158], 0);
  // The operand of sizeof is not evaluated, so this measures the table type only: 1024 words of 4
  // bytes are 4096 bytes.
  EXPECT_EQ(sizeof(getDefaultsTable()), 4096u);
}

TEST(MachineParamTable, NameIsTheTextUpToTheFirstSemicolon) {
  EXPECT_EQ(getParamEntry(0)->getName(), L"Machine ID");
  // The argument is a word index, not a byte offset. Index 64 is offset 256, "X Step Size",
  // whereas the row at offset 64 is "Z Move Speed" with index 16.
  EXPECT_EQ(getParamEntry(64)->getName(), L"X Step Size");
  EXPECT_EQ(getParamEntry(10)->getName(), L"FLASH Wait-States");
  // hasText wants the whole text, so a name alone does not match, and the comparison is case
  // sensitive.
  EXPECT_FALSE(getParamEntry(1)->hasText(L"Lines Starting Speed"));
  EXPECT_FALSE(getParamEntry(64)->hasText(L"x step size;;nano"));
}

// The hint is the index where the caller expects the name. If that entry has another name or does
// not exist, the remaining entries are searched, so a wrong hint does not by itself make the
// lookup fail.
TEST(MachineParamTable, FindByNameUsesTheHintThenSearchesFromIndexOne) {
  EXPECT_EQ(findParamByName(64, L"X Step Size"), getParamEntry(64));
  // Entry 3 is "PVC length tolerance" (offset 12), so the hint misses and the search goes on to
  // 64.
  EXPECT_EQ(findParamByName(3, L"X Step Size"), getParamEntry(64));
  // Hints outside the table, negative or too large, must not be used as an index. They lead
  // straight to the search, which finds offset 500 at 500 / 4 = 125.
  EXPECT_EQ(findParamByName(-7, L"Delay Before Cut"), getParamEntry(125));
  EXPECT_EQ(findParamByName(5000, L"Delay Before Cut"), getParamEntry(125));
  // The run of blanks inside this name is part of it and has to match exactly.
  EXPECT_EQ(findParamByName(107, L"# madregot      - no glue"), getParamEntry(107));
  // Index 0 is only found through its hint: the search starts at 1.
  EXPECT_EQ(findParamByName(0, L"Machine ID"), getParamEntry(0));
  EXPECT_EQ(findParamByName(1, L"Machine ID"), nullptr);
  // Only the name part is compared, so a whole text with its unit finds nothing, even with the
  // right hint.
  EXPECT_EQ(findParamByName(64, L"X Step Size;;nano"), nullptr);
  EXPECT_EQ(findParamByName(64, L"x step size"), nullptr);
}

TEST(MachineParamTable, SettingUpAnEntryAgainKeepsAnEqualRegistration) {
  // The constructor takes a byte offset and rounds it down to a word: 258 / 4 gives 64 with 2 left
  // over. No default is passed, yet the new object reports the 21892 that belongs to that word.
  machineParam_t again(258, L"X Step Size;;nano");
  EXPECT_EQ(again.getIndex(), 64);
  EXPECT_EQ(again.getDefault(), 21892);
  EXPECT_EQ(*getParamEntry(64), again);
  // The repeated setup must not add an entry, so the highest index stays as it was.
  EXPECT_EQ(getHighestParamIndex(), 127);
}

TEST(MachineParamTable, NamedDeviceParametersAreTheTableEntries) {
  // Compares addresses: the named accessor hands out the table's own entry and not an equal copy.
  EXPECT_EQ(&machineParams::machineId(), getParamEntry(0));
  EXPECT_EQ(machineParams::modelOffsetY().getDefault(), 40000000);
  EXPECT_EQ(machineParams::xStepSize().getDefault(), 21892);
  EXPECT_EQ(machineParams::yStepSize().getDefault(), 21892);
  EXPECT_EQ(machineParams::zStepSize().getDefault(), 1250);
  EXPECT_EQ(machineParams::pumpStepSize().getDefault(), 2500);
  EXPECT_EQ(machineParams::feederStepSize().getDefault(), 7860);
  EXPECT_EQ(machineParams::feedMoreWithGlue().getName(), L"Feed more (with glue)");
}

// Every named parameter by byte offset, with its name and unit ("" for none), as the
// printer's parameter list gives them; parameter files match these texts exactly.
struct nameCase_t {
  int byteOffset;
  const wchar_t* name;
  // A unit may contain a comma, as in "nano,feeder", and is compared as one string.
  const wchar_t* unit;
};

// Ascending by 4 from 0 to 508 with 212 left out, which is the empty word 53.
const nameCase_t everyParameter[] = {
    {0, L"Machine ID", L""},
    {4, L"Lines Starting Speed", L"speed"},
    {8, L"Feeder Encoder Step-Size", L"nano,feeder"},
    {12, L"PVC length tolerance", L"percent"},
    {16, L"Feeder Move Speed", L"speed"},
    {20, L"Feeder Upper to safe distance", L"nano,feeder"},
    {24, L"Feed upto trim", L"nano,feeder"},
    {28, L"Feeder Media-Insert Speed", L"speed"},
    {32, L"Wait After Feeding", L"ms"},
    {36, L"Feeder Go-Forward", L"nano,feeder"},
    {40, L"FLASH Wait-States", L""},
    {44, L"# Pulses For Roll Average", L""},
    {48, L"Cut-Knife Trim Overlap Left", L"nano,x"},
    {52, L"Max Y-Sensor Off Pos", L"nano,y"},
    {56, L"Feeder-Encoder Tolerance", L"nano,feeder"},
    {60, L"Wait Before Feeding", L"ms"},
    {64, L"Z Move Speed", L"speed"},
    {68, L"Z Safe Pos", L"nano,z"},
    {72, L"Max Height-Check Lift", L"nano,z"},
    {76, L"Max Height-Check Mistake", L"nano,z"},
    {80, L"Slow Z Move Speed", L"speed"},
    {84, L"Pump Clicks Delay", L"ms"},
    {88, L"Pump Clicks Move Size", L"nano,pump"},
    {92, L"Z Abs Zero", L"nano,z"},
    {96, L"Cut-Knife Trim Overlap Right", L"nano,x"},
    {100, L"Thickness-Check Tolerance", L"percent"},
    {104, L"Z Take Tool Pos", L"nano,z"},
    {108, L"Height sensor antibounce", L"nano,z"},
    {112, L"Circle Acceleration", L""},
    {116, L"Circle Starting-Speed", L"speed"},
    {120, L"Clicks Layers Interval", L""},
    {124, L"DZ before Iron End", L"nano,z"},
    {128, L"XY Move Speed", L"speed"},
    {132, L"Y Limit Offset", L"nano,y"},
    {136, L"Cut-Knife Trim Height", L"nano,y"},
    {140, L"Y Height check position", L"nano,iron"},
    {144, L"End Model Pos X", L"nano,x"},
    {148, L"End Model Pos Y", L"nano,y"},
    {152, L"End Model Speed", L"speed"},
    {156, L"DZ Trim Of 1st Layer", L"nano,z"},
    {160, L"First Tool X", L"nano,x"},
    {164, L"First Tool Y", L"nano,y"},
    {168, L"DIRON before Iron End", L"nano,iron"},
    {172, L"Z Base Delta", L"nano,z"},
    {176, L"DFEED before Iron End", L"nano,feeder"},
    {180, L"Pump Homing Delay", L"ms"},
    {184, L"Media Finished Length", L"mm"},
    {188, L"XY Accessories speed", L"speed"},
    {192, L"Drop Size on Glue Trap", L"nano,pump"},
    {196, L"Trim X Min", L"nano,x"},
    {200, L"Trim X Max", L"nano,x"},
    {204, L"Trim Y initial", L"nano,y"},
    {208, L"Pump Start-Pos Delta", L"nano,pump"},
    {216, L"Lift Model Max Time", L"ms"},
    {220, L"Feed Before Trim", L"nano,feeder"},
    {224, L"Tools Offset X", L"nano,x"},
    {228, L"Tools Offset Y", L"nano,y"},
    {232, L"Model Offset X", L"nano,x"},
    {236, L"Model Offset Y", L"nano,x"},
    {240, L"Check Height Jump", L"nano,z"},
    {244, L"Z Lift Speed", L"speed"},
    {248, L"1st layer Iron Wait Time", L"ms"},
    {252, L"# of feeding retries", L""},
    {256, L"X Step Size", L"nano"},
    {260, L"Y Step Size", L"nano"},
    {264, L"Z Step Size", L"nano"},
    {268, L"Pump Step Size", L"nano"},
    {272, L"Feeder Step Size", L"nano"},
    {276, L"Pump Forward Speed", L"speed"},
    {280, L"Pump Backward Speed", L"speed"},
    {284, L"Layer Delay 1st Layer", L"ms"},
    {288, L"Sensors Bitwise-Xor", L"hex"},
    {292, L"Layer Delay", L"ms"},
    {296, L"Max X position", L"nano,x"},
    {300, L"Max Y position", L"nano,y"},
    {304, L"Max Z position", L"nano,z"},
    {308, L"Max pump position", L"nano,pump"},
    {312, L"Max feeder position", L"nano,feeder"},
    {316, L"Min Y position & Hook Y", L"nano,y"},
    {320, L"Pump Home Interval", L""},
    {324, L"Go more with knife", L"nano,x"},
    {328, L"Pump Fast Homing Size", L"nano,pump"},
    {332, L"Delay before init", L"ms"},
    {336, L"IDLE time before sleep", L"ms"},
    {340, L"Hook X Enter Pos", L"nano,x"},
    {344, L"Hook X Delta Move", L"nano,x"},
    {348, L"Machine Required Temperature", L"degree"},
    {352, L"Stand-By Temperature", L"degree"},
    {356, L"DZ Iron Max Change", L"nano,z"},
    {360, L"1st Glue-pos position", L"nano,iron"},
    {364, L"1st Glue-pos amount", L"mm^3"},
    {368, L"# of More-Height-Checks", L""},
    {372, L"DY Hook Tolerance", L"nano,y"},
    {376, L"V4 (Iron Slow Speed)", L"speed"},
    {380, L"Iron Slow Position", L"nano,y"},
    {384, L"Y pos when Nozzle=0", L"nano,iron"},
    {388, L"Iron Wait Position", L"nano,iron"},
    {392, L"# Pump-Home Clicks", L""},
    {396, L"# Pump-End Clicks", L""},
    {400, L"Pos of zLift", L"nano,iron"},
    {404, L"madregot (delta)- no glue", L"nano,iron"},
    {408, L"Draft Layers Feeder Speed", L"speed"},
    {412, L"V3 (Iron Back Speed)", L"speed"},
    {416, L"Feed Before Trim 1st Layers", L"nano,feeder"},
    {420, L"# longest layers", L""},
    {424, L"Longest layers extra-size", L"nano,iron"},
    {428, L"# madregot      - no glue", L""},
    {432, L"DZ Iron Layer Change", L"nano,z"},
    {436, L"Glue % In 1st Layer", L"percent"},
    {440, L"Circles Max Speed (cut)", L"speed"},
    {444, L"Iron More Length", L"nano,iron"},
    {448, L"Feed more (with glue)", L"nano,feeder"},
    {452, L"V2 (Iron Fast Speed)", L"speed"},
    {456, L"Circles Max Speed (AG)", L"speed"},
    {460, L"DZ Sensor-To-Iron", L"nano,z"},
    {464, L"Drop-Glue-At-End Pos", L"nano,iron"},
    {468, L"Max XY home mistake", L"nano,x"},
    {472, L"Iron Wait Time", L"ms"},
    {476, L"V1 (Iron End Speed)", L"speed"},
    {480, L"Machine Flags", L"hex"},
    {484, L"Lines Final Speed", L"speed"},
    {488, L"Lines Acceleration", L""},
    {492, L"Cut-Knife DZ For Unfeed", L"nano,z"},
    {496, L"Cut-Knife Trim Length", L"nano,x"},
    {500, L"Delay Before Cut", L"ms"},
    {504, L"Cut-Knife Trim First Layer", L""},
    {508, L"Re-Check Height Pause Time", L"ms"},
};

// The third field of "Name;Description;unit", empty when the text has fewer fields.
std::wstring unitOf(const std::wstring& text) {
  // Worked example: in "X Step Size;;nano" the first semicolon is at 11 and the second at 12, so
  // the unit starts at 13. "Machine ID" has no semicolon and "FLASH Wait-States;..." only one, so
  // both give an empty unit.
  const size_t first = text.find(L';');
  if (first == std::wstring::npos) return L"";
  const size_t second = text.find(L';', first + 1);
  return second == std::wstring::npos ? L"" : text.substr(second + 1);
}

TEST(MachineParamTable, EveryParameterHasItsNameAndUnitAtItsOffset) {
  // Guards the list itself: a row lost from it would otherwise just go unchecked, since the loop
  // visits only what is listed.
  ASSERT_EQ(std::size(everyParameter), 127u);
  for (const nameCase_t& row : everyParameter) {
    SCOPED_TRACE(row.byteOffset);
    const machineParam_t* entry = getParamEntry(row.byteOffset / 4);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->getName(), row.name);
    EXPECT_EQ(unitOf(entry->getText()), row.unit);
  }
}

}  // namespace
