/*
 * Checks how a parameter's unit is read from its semicolon-separated text and turned into a label
 * and an axis number. The unit field is the link between the parts: paramUnitField extracts it,
 * isParamUnitKey accepts or rejects it, and paramUnitAxis gives the number that stepSize takes.
 * The later tests hold the common table and the client's descriptors to the same vocabulary, so a
 * change in either table has to be matched in the expected counts and offsets here.
 */
#include <gtest/gtest.h>

#include <map>

#include "parameterUnits.h"

namespace {

TEST(ParameterUnits, UnitFieldIsTheThirdFieldOrNumber) {
  EXPECT_EQ(paramUnitField(L"X Step Size;;nano"), L"nano");
  EXPECT_EQ(paramUnitField(L"Machine ID"), L"number");
  EXPECT_EQ(paramUnitField(L"Circle Acceleration;The acceleration allowed"), L"number");
  // The third field exists here but is empty, which counts the same as a missing one.
  EXPECT_EQ(paramUnitField(L"Odd;;"), L"number");
  EXPECT_EQ(paramUnitField(L"Z Safe Pos;Safe Position;nano,z"), L"nano,z");
}

TEST(ParameterUnits, KeysMatchWholeAndCaseSensitively) {
  for (const wchar_t* key : paramUnits::allKeys) EXPECT_TRUE(isParamUnitKey(key)) << key;
  // Near misses of real keys: wrong case, an extra space, a missing axis and the empty string.
  // They get the same empty label and -1 as the valid key "number", so only isParamUnitKey tells
  // an unknown key from a plain one.
  for (const wchar_t* notKey :
       {L"nano,X", L"Nano,x", L"nano, x", L"nano,x ", L"nano,", L"", L"MS"}) {
    EXPECT_FALSE(isParamUnitKey(notKey)) << notKey;
    EXPECT_EQ(paramUnitLabel(notKey), L"") << notKey;
    EXPECT_EQ(paramUnitAxis(notKey), -1) << notKey;
  }
}

TEST(ParameterUnits, LabelsAndMotorsOfEveryKey) {
  struct row_t {
    const wchar_t* key;
    const wchar_t* label;
    int axis;
  };
  // Axis numbers are not unique: "nano,iron" shares 1 with "nano,y", and "mm^3" shares 3 with
  // "nano,pump". -1 means no axis.
  const row_t rows[] = {
      {L"number", L"", -1},
      {L"hex", L"", -1},
      {L"nano", L"", -1},
      {L"mm^3", L"", 3},
      {L"nano,x", L"X", 0},
      {L"nano,y", L"Y", 1},
      {L"nano,z", L"Z", 2},
      {L"nano,pump", L"Pump", 3},
      {L"nano,feeder", L"Feeder", 4},
      {L"nano,iron", L"Iron", 1},
      {L"speed", L"can be 3-24, or -(X*0.2\u00b5s) for const speed", -1},
      {L"ms", L"ms", -1},
      {L"percent", L"%", -1},
      {L"ml", L"ml", -1},
      {L"mm", L"mm", -1},
      {L"degree", L"\u00b0", -1},
  };
  for (const row_t& row : rows) {
    EXPECT_EQ(paramUnitLabel(row.key), row.label) << row.key;
    EXPECT_EQ(paramUnitAxis(row.key), row.axis) << row.key;
  }
}

TEST(ParameterUnits, IronLengthsConvertWithTheYStepSize) {
  const machineParam_t* step = clientParams::stepSize(paramUnitAxis(paramUnits::nanoIron));
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(step->getName(), L"Y Step Size");
}

// Every parameter of the common table speaks this vocabulary, in the numbers the table has.
TEST(ParameterUnits, CommonTableUsesOnlyUnitKeys) {
  std::map<std::wstring, int> counts;
  for (int index = 0; index <= getHighestParamIndex(); ++index) {
    const machineParam_t* entry = getParamEntry(index);
    // The index range has gaps, and an index without a parameter gives null.
    if (entry == nullptr) continue;
    const std::wstring unit = paramUnitField(entry->getText());
    EXPECT_TRUE(isParamUnitKey(unit)) << entry->getName() << L": " << unit;
    ++counts[unit];
  }
  // The maps are compared whole, so a unit that is missing, extra or counted differently fails.
  // The numbers add up to 127 parameters.
  const std::map<std::wstring, int> expected = {
      {L"number", 14}, {L"hex", 2},     {L"mm^3", 1},      {L"nano", 5},         {L"nano,x", 15},
      {L"nano,y", 11}, {L"nano,z", 15}, {L"nano,pump", 5}, {L"nano,feeder", 10}, {L"nano,iron", 10},
      {L"speed", 20},  {L"ms", 13},     {L"percent", 3},   {L"mm", 1},           {L"degree", 2},
  };
  EXPECT_EQ(counts, expected);
  EXPECT_EQ(counts.count(L"ml"), 0u);
}

TEST(ParameterUnits, MachineIdHasNoDescriptionAndCountsAsNumber) {
  const machineParam_t& id = clientParams::machineId();
  EXPECT_EQ(id.getText(), L"Machine ID");
  EXPECT_EQ(id.getIndex(), 0);
  EXPECT_EQ(paramUnitField(id.getText()), L"number");
}

TEST(ParameterUnits, DescriptorsSitAtTheCommonTablesIndexWithItsNameAndUnit) {
  // Byte offsets at four bytes a parameter: "Z Step Size" at 264 has index 264 / 4 = 66.
  const std::map<std::wstring, int> offsets = {
      {L"Machine ID", 0},
      {L"Z Safe Pos", 68},
      {L"Z Abs Zero", 92},
      {L"DZ Trim Of 1st Layer", 156},
      {L"First Tool X", 160},
      {L"First Tool Y", 164},
      {L"Z Base Delta", 172},
      {L"Trim Y initial", 204},
      {L"Feed Before Trim", 220},
      {L"X Step Size", 256},
      {L"Y Step Size", 260},
      {L"Z Step Size", 264},
      {L"Pump Step Size", 268},
      {L"Feeder Step Size", 272},
      {L"Min Y position & Hook Y", 316},
      {L"Hook X Enter Pos", 340},
      {L"Y pos when Nozzle=0", 384},
      {L"DZ Sensor-To-Iron", 460},
  };
  // The loop looks up descriptors in the map but not the reverse, so this size check catches an
  // offset that has no descriptor.
  ASSERT_EQ(clientParams::all().size(), offsets.size());
  for (const machineParam_t& descriptor : clientParams::all()) {
    const auto offset = offsets.find(descriptor.getName());
    ASSERT_NE(offset, offsets.end()) << descriptor.getName();
    EXPECT_EQ(descriptor.getIndex(), offset->second / 4) << descriptor.getName();
    EXPECT_EQ(descriptor.getDefault(), getDefaultsTable()[descriptor.getIndex()]);
    const machineParam_t* entry = getParamEntry(descriptor.getIndex());
    ASSERT_NE(entry, nullptr) << descriptor.getName();
    EXPECT_EQ(entry->getName(), descriptor.getName());
    // Only the units must agree; the description between name and unit may differ.
    EXPECT_EQ(paramUnitField(entry->getText()), paramUnitField(descriptor.getText()));
  }
  EXPECT_EQ(clientParams::zSafePos().getText(),
            L"Z Safe Pos;Safe Position for Z table (pen-up with no tool or after check height or "
            L"out-of-brick);nano,z");
  EXPECT_EQ(clientParams::stepSize(4)->getName(), L"Feeder Step Size");
  // Axes end at 4. Null for -1 means the result of paramUnitAxis can be passed on unchecked, as
  // long as the pointer is tested.
  EXPECT_EQ(clientParams::stepSize(5), nullptr);
  EXPECT_EQ(clientParams::stepSize(-1), nullptr);
}

}  // namespace
