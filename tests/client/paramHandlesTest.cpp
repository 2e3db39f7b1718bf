/*
 * Checks how machine parameters are shown, typed, compared and stored. A paramConverter_t turns
 * values into text and back by the parameter's unit; the handles build on it and read or write
 * either the device or an array of parameter words. The converter is given the address of a device
 * pointer, not the device, so that pointer has to outlive it and may be null where no device value
 * is needed. Lengths are held in nanometres and shown in millimetres, while the tool table holds
 * micrometres.
 */
#include <gtest/gtest.h>

#include "clientTestSupport.h"
#include "machineToolTable.h"
#include "machineUnits.h"
#include "paramHandles.h"
#include "parameterCommands.h"
#include "parameterFile.h"
#include "parameterUnits.h"

using clienttest::bytes_t;
using clienttest::recordingDevice_t;

namespace {

// The first parameter of the common table whose unit is the given one.
const machineParam_t& paramOf(const std::wstring& unit) {
  // The highest index is itself valid, hence <=, and an index without a parameter gives null.
  // Using the first match keeps the tests free of fixed parameter numbers.
  for (int index = 0; index <= getHighestParamIndex(); ++index) {
    const machineParam_t* param = getParamEntry(index);
    if (param && paramConverter_t::getUnit(*param) == unit) return *param;
  }
  ADD_FAILURE() << "no parameter of unit " << unit;
  // ADD_FAILURE does not end the function, which still has to return a reference to something that
  // exists.
  return clientParams::machineId();
}

TEST(ParamConverter, FormatsEveryUnit) {
  struct formatCase_t {
    std::wstring unit;
    int32_t value;
    std::wstring text;
  };
  // The part after the comma in a nano unit names the motor and does not change the text. An
  // unknown unit such as furlongs gives the bare number instead of an error. For mm^3, 1000000
  // machine units are 126.
  const std::vector<formatCase_t> cases = {
      {L"nano", 1500000, L"1.5mm"},     {L"nano,x", 1500000, L"1.5mm"},
      {L"nano,iron", -250000, L"-0.25mm"}, {L"ms", 2500, L"2.5 sec"},
      {L"percent", 50, L"50 %"},        {L"degree", 60, L"60\u00b0C"},
      {L"hex", 31, L"0x1f"},            {L"mm^3", 1000000, L"126 mm^3"},
      {L"speed", 7, L"7"},              {L"mm", 12, L"12mm"},
      {L"number", -3, L"-3"},           {L"furlongs", 9, L"9"},
  };
  for (const formatCase_t& c : cases)
    EXPECT_EQ(paramConverter_t::formatWithUnit(c.unit, c.value), c.text) << c.unit;
}

TEST(ParamConverter, ParsesUserTextsInTheUnitsShown) {
  struct parseCase_t {
    std::wstring unit;
    std::wstring text;
    double value;
  };
  // The same text means different values in different units: 0x10 is 16 as a number, but 16 mm, so
  // 16000000 nm, for a length.
  const std::vector<parseCase_t> cases = {
      {L"nano,z", L"1.5", 1500000},
      // Shown in millimetres, so typed in millimetres.
      {L"nano", L"1.5", 1500000},
      {L"hex", L"0x10", 16},
      {L"number", L"0x10", 16},
      {L"nano,z", L"0x10", 16000000},
      {L"mm^3", L"2", 15873},  // 2 / 126 x 1,000,000 truncated
      {L"ms", L"2.5", 2500},
      {L"percent", L"75", 75},
  };
  for (const parseCase_t& c : cases) {
    EXPECT_DOUBLE_EQ(paramConverter_t::parseUserValue(paramOf(c.unit), c.text), c.value)
        << c.unit << " " << c.text;
  }
}

TEST(ParamConverter, ShownValueTypedBackGivesTheSameValue) {
  // With a null device the converter can still turn a given value into text; only current values
  // and step sizes need a device.
  qvmClientDev_t* none = nullptr;
  const paramConverter_t converter(&none);
  for (const wchar_t* unit : {L"nano", L"nano,x", L"nano,y", L"nano,z", L"nano,pump",
                              L"nano,feeder", L"nano,iron", L"ms", L"hex", L"percent",
                              L"number", L"speed"}) {
    const machineParam_t& param = paramOf(unit);
    for (int32_t value : {0, 1500000, -250000, 2000, 123456000}) {
      const std::wstring shown = converter.toUserText(param, std::to_wstring(value));
      // The parsed value is truncated, not rounded, so a shown text that lost even a little would
      // come back one lower. 2000 nm is the delicate length: it has to be shown as 0.002.
      EXPECT_EQ(truncateToInt32(paramConverter_t::parseUserValue(param, shown)), value)
          << unit << " " << value << " shown as " << shown;
    }
  }
}

TEST(ParamConverter, UnitsFieldsAndLabels) {
  const machineParam_t machineId = clientParams::machineId();
  EXPECT_EQ(paramConverter_t::getUnit(machineId), L"number");
  EXPECT_EQ(paramConverter_t::getUnitLabel(machineId), L"number");
  EXPECT_EQ(paramConverter_t::getUnitLabel(paramOf(L"nano,iron")), L"[Iron]");
  EXPECT_EQ(paramConverter_t::getUnitLabel(paramOf(L"percent")), L"[%]");
  // Iron lengths belong to axis 1, the y motor, although the unit does not say so. A plain nano
  // has no motor and gives -1, which callers must not use as an axis.
  EXPECT_EQ(paramConverter_t::getAxis(L"nano,iron"), 1);
  EXPECT_EQ(paramConverter_t::getAxis(L"nano"), -1);
  EXPECT_EQ(paramConverter_t::firstField(L"a;b;c"), L"a");
  // Text without a separator is all first field, so nothing is left after it.
  EXPECT_EQ(paramConverter_t::afterFirstField(L"a"), L"");
}

TEST(ParamConverter, StepsFollowTheDevicesStepSizes) {
  recordingDevice_t device;
  qvmClientDev_t* current = &device;
  const paramConverter_t converter(&current);
  // 2500000 nm in steps of 1250 nm are 2000 steps, which all four conversions below have to agree
  // on.
  device.setParamValue(clientParams::zStepSize().getIndex(), 1250);
  const machineParam_t& height = paramOf(L"nano,z");
  EXPECT_EQ(converter.toStepsText(height, L"2500000"), L"2000");
  EXPECT_EQ(converter.stepsTextToValue(height, L"2000"), 2500000);
  EXPECT_EQ(converter.mmTextToStepsText(height, L"2.5"), L"2000");
  EXPECT_EQ(converter.stepsTextToMmText(height, L"2000"), L"2.5");
  // A unit without a motor keeps its text.
  EXPECT_EQ(converter.mmTextToStepsText(paramOf(L"percent"), L"2.5"), L"2.5");
  device.setParamValue(height.getIndex(), 5000000);
  // An empty text stands for the device's current value: 5000000 / 1250 = 4000 steps.
  // currentParamValue asks for the same in formatValue.
  EXPECT_EQ(converter.toStepsText(height, L""), L"4000");
  EXPECT_EQ(converter.formatValue(height, currentParamValue), L"5mm");
}

TEST(ParamHandles, NormalHandleReadsAndWritesItsWord) {
  recordingDevice_t device;
  qvmClientDev_t* current = &device;
  const paramConverter_t converter(&current);
  const machineParam_t& param = paramOf(L"nano,x");
  normalParamHandle_t handle(converter, param);
  EXPECT_EQ(handle.getName(), paramConverter_t::firstField(param.getText()));
  handle.setFromText(L"0.75");
  EXPECT_EQ(device.getParamValue(param), 750000);
  // The order in which loadValue picks its source: an array if one is given, otherwise the text,
  // and with an empty text the device. Hence 42 below, in spite of the text 5.
  EXPECT_EQ(handle.loadValue(nullptr, L""), 750000);
  EXPECT_EQ(handle.loadValue(nullptr, L"1"), 1000000);
  parameterWords_t array{};
  handle.storeValue(&array, 42);
  EXPECT_EQ(handle.loadValue(&array, L"5"), 42);
  EXPECT_EQ(array[static_cast<size_t>(param.getIndex())], 42);
  // Lengths compare at micrometres; other units exactly.
  EXPECT_TRUE(handle.differs(1499, 1501));
  // Both are rounded to the nearest micrometre before they are compared: 1500 and 1999 both give
  // 2, whereas 1499 gives 1 and 1501 gives 2.
  EXPECT_FALSE(handle.differs(1500, 1999));
  normalParamHandle_t count(converter, paramOf(L"number"));
  EXPECT_TRUE(count.differs(1500, 1501));
  EXPECT_FALSE(handle.isSameParameter(count));
  EXPECT_TRUE(handle.isSameParameter(normalParamHandle_t(converter, param)));
}

// A usage record as the machine sends it, with the firmware number.
void storeFirmware(recordingDevice_t& device, uint16_t firmware) {
  // Kind 11 marks a usage record, and its fields start at byte 1. The firmware number is at offset
  // 6 in two bytes, lowest first: 1120 is 0x0460, so 60 04. The record goes straight to the
  // device's store, not through handleReply.
  messageBuffer_t reply(64);
  std::vector<uint8_t> bytes(53, 0);
  bytes[0] = 11;
  bytes[1 + 6] = static_cast<uint8_t>(firmware);
  bytes[1 + 7] = static_cast<uint8_t>(firmware >> 8);
  reply.append(bytes.data(), static_cast<int32_t>(bytes.size()));
  device.machineRecords().storeUsage(reply);
}

TEST(ParamHandles, TableUpHandleUsesTheToolTable) {
  recordingDevice_t device;
  qvmClientDev_t* current = &device;
  const paramConverter_t converter(&current);
  dzTableUpParamHandle_t handle(converter, 4);
  EXPECT_EQ(handle.getName(), L"AG mini (1mm) DZ Table Up");
  // A status of machine 5: the machine's folders, where its parameter file goes.
  bytes_t status(64, 0);
  // Kind 1 is a status, and the machine number starts at byte 1. Emptying the queue afterwards
  // leaves only the commands that the edit below causes.
  status[0] = 1;
  status[1] = 5;
  device.handleReply(status);
  device.takeQueuedCommands();

  handle.setFromText(L"0.002");
  toolTable_t table{};
  device.getToolTable(table);
  // 0.002 mm is 2000 nm, which the table holds as 2 micrometres.
  EXPECT_EQ(table[4].getDzTableUp(), 2);
  EXPECT_EQ(handle.formatValue(currentParamValue), L"0.002mm");
  // The edited table goes to the machine's memory from byte 512 on, in chunks of the
  // parameter-block command: [count | last mark][block start][position][bytes].
  bytes_t written;
  for (const bytes_t& command : device.takeQueuedCommands()) {
    // The loop reads up to byte 6, so a shorter command has to stop the test here. Byte 0 is the
    // length and byte 1 the code.
    ASSERT_GE(command.size(), 7u);
    if (command[1] != cmdWriteParameterBlock) continue;
    EXPECT_EQ(command[3] | command[4] << 8, 512);
    // Each chunk has to start where the one before it ended; a gap, an overlap or a wrong order
    // shows up here. After 40 bytes, for example, the next position is 552.
    EXPECT_EQ(command[5] | command[6] << 8, 512 + static_cast<int>(written.size()));
    written.insert(written.end(), command.begin() + 7, command.end());
  }
  const auto expected = toolTableBytes(table);
  // The whole table is written, not just the edited tool, so all of its bytes are compared.
  EXPECT_EQ(written, bytes_t(expected.begin(), expected.end()));
  // And into the parameter file.
  parameterWords_t saved{};
  glueProfileList_t glue;
  // Just the failure to open the file is ruled out here. Whether the right value was saved is
  // shown by the table read from it below.
  EXPECT_NE(readParametersFile(device.getMachineFolders().getMachineParametersPath(), saved, false, glue, nullptr),
            L"Cannot open file");
  toolTable_t savedTable{};
  ::getToolTable(savedTable, saved);
  EXPECT_EQ(savedTable[4].getDzTableUp(), 2);

  // The factory copy lies from word 384 on; older firmware keeps none.
  toolTable_t factory{};
  // The field is unsigned but carries a signed value: -300 is stored as 65236 and has to be read
  // back through int16_t.
  factory[4].setDzTableUp(static_cast<uint16_t>(-300));
  parameterWords_t block{};
  ::setToolTable(factory, block);
  // The table fills words 128 to 157 of a parameter block; word 128 is byte 512 at four bytes a
  // word. The factory block starts at 384, so the copy goes to parameters 512 to 541.
  for (int word = 128; word < 158; ++word) device.setParamValue(384 + word, block[word]);
  storeFirmware(device, 1120);
  // -300 micrometres become -300000 nm.
  EXPECT_EQ(handle.getFactoryValue(), -300000);
  EXPECT_EQ(handle.formatFactoryValue(), L"-0.3mm");
  storeFirmware(device, 1119);
  toolTable_t defaults{};
  ::getToolTable(defaults, getDefaultsTable());
  // Firmware 1120 is the first with a factory copy. At 1119 the words set above are still there
  // but must be ignored, and the built-in defaults count instead.
  EXPECT_EQ(handle.getFactoryValue(), static_cast<int16_t>(defaults[4].getDzTableUp()) * 1000);

  parameterWords_t array{};
  handle.storeValue(&array, 7000);
  // 7000 nm pass through the array's tool table as 7 micrometres and come back unchanged. The
  // device still holds the 2 set at the start, hence 2000 below when no array is given.
  EXPECT_EQ(handle.loadValue(&array, L""), 7000);
  EXPECT_EQ(handle.loadValue(nullptr, L""), 2000);
  EXPECT_EQ(handle.loadValue(nullptr, L"1.5"), 1500000);
}

}  // namespace
