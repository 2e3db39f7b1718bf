/*
 * Checks how fixed-size records of raw bytes are decoded and how message numbers turn into texts.
 * Status and usage records are filled from hex listings through a shared helper, then read back
 * through getters that pick their values out of the byte array. The model record is set from a
 * listing twice on one object, so that leftovers of the first model would show. The message tests
 * compare a wide and a narrow lookup that share the numbers 1 to 88 but answer differently outside
 * them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

#include "hexListing.h"
#include "machineRecords.h"
#include "machineStateTexts.h"
#include "qvmHostModelInfo.h"

namespace {

// Works for a record type that has a static size and an assign(data, length). A listing of the
// wrong length is reported but still assigned, because the fatal ASSERT macros cannot be used in a
// function that returns a value.
template <class Record>
Record recordFromFile(const std::string& name) {
  const std::vector<uint8_t> bytes = qvtest::hexListingFile(name);
  EXPECT_EQ(bytes.size(), Record::size) << name;
  Record record;
  record.assign(bytes.data(), bytes.size());
  return record;
}

TEST(machineRecords, statusDecodesHandWrittenBytes) {
  const auto status = recordFromFile<machineStatus_t>("machine_status_building.hex");
  EXPECT_EQ(status.getMachineNumber(), 7);
  // The mask is 0x2000 + 0x200 + 0x20 + 0x1, so four flags are set at once and each hasFlag call
  // has to pick out its own bit.
  EXPECT_EQ(status.getFlags(), 0x2221u);
  EXPECT_TRUE(status.hasFlag(statusFlagReadyForModel));
  EXPECT_TRUE(status.hasFlag(statusFlagModelActive));
  EXPECT_FALSE(status.hasFlag(statusFlagModelEnded));
  EXPECT_EQ(status.getMediaPerLayer(), 150000);
  // Milliseconds: 3723000 is 1 hour, 2 minutes and 3 seconds.
  EXPECT_EQ(status.getElapsedBuildTime(), 3723000u);
  EXPECT_EQ(status.getModeTwoCodeByte(), 12);
  EXPECT_EQ(status.getCurrentLayer(), 120);
  EXPECT_EQ(status.getFirstLayer(), 1);
  EXPECT_EQ(status.getLastLayer(), 240);
  // First and last layer both count, so 1 to 240 is 240 - 1 + 1 = 240 layers.
  EXPECT_EQ(status.getLayerCount(), 240);
  // The field is signed, so -1 can stand apart from real layer numbers.
  EXPECT_EQ(status.getWaitingLayer(), -1);
  EXPECT_EQ(status.getRemainingMinutes(), 95);
  EXPECT_EQ(status.getErrorState(), 0);
  EXPECT_EQ(status.getMediaLeft(), 63);
  EXPECT_EQ(status.getMode(), modeBuilding);
  EXPECT_EQ(status.getBuildStep(), buildStepIroning);
  EXPECT_EQ(status.getMessageNumber(), 19);
  // Bytes nobody reads are kept as they came.
  EXPECT_EQ(status.bytes[4], 0xAA);
  EXPECT_EQ(status.bytes[11], 0xAA);
}

TEST(machineRecords, usageDecodesHandWrittenBytes) {
  const auto usage = recordFromFile<machineUsageRecord_t>("machine_usage_record.hex");
  EXPECT_EQ(usage.getLastBuildTime(), 1765000000u);
  EXPECT_EQ(usage.getFirmwareNumber(), 1120);
  EXPECT_EQ(usage.getCurrentTool(), 3);
  // Thickness and height use different units. The 0.16 mm layer is 1600 here but adds 160000 to a
  // height, so the thickness has to be multiplied by 100 before the two are added.
  EXPECT_EQ(usage.getLayerThickness(), 1600);
  EXPECT_EQ(usage.getBaseHeight(), 2500000);
  EXPECT_EQ(usage.getBaseLayer(), 10);
  EXPECT_EQ(usage.bytes[8], 0xCC);
  EXPECT_EQ(usage.bytes[51], 0xEE);
  // Layer 12 lies two layers of 0.16 mm above the base layer 10.
  EXPECT_EQ(usage.layerHeight(12), 2500000 + 2 * 160000);
  EXPECT_EQ(usage.layerHeight(10), 2500000);
}

TEST(machineRecords, modelRecordIsKeptByteForByte) {
  const std::vector<uint8_t> bytes = qvtest::hexListingFile("machine_model_record.hex");
  // Fatal, because the checks below make sense only for a complete record of 60 bytes.
  ASSERT_EQ(bytes.size(), 60u);
  qvmHostModelInfo_t model;
  model.setRecord(bytes.data(), bytes.size());
  // This form of std::equal takes its length from the first range only, so the stored record must
  // be at least as long as the listing.
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), model.getRecord().begin()));
  EXPECT_EQ(model.getInt(0), 5);
  EXPECT_EQ(model.getInt(7), 7);
  EXPECT_EQ(model.getInt(8), 1234567);
  EXPECT_EQ(model.getShort(0), 0x0102);
  EXPECT_EQ(model.getShort(1), 45);
  EXPECT_EQ(model.getShort(2), 0x0300);
  // The name holds a character outside ASCII, which has to arrive as a single wide character.
  EXPECT_EQ(model.getModelName(), L"Gear\u00B5box");
  EXPECT_TRUE(model.hasModel());

  const std::vector<uint8_t> none = qvtest::hexListingFile("machine_model_record_none.hex");
  ASSERT_EQ(none.size(), 60u);
  // Uses the same object again: the name from the first record must be gone afterwards and not
  // shine through.
  model.setRecord(none.data(), none.size());
  EXPECT_EQ(model.getInt(0), -1);
  EXPECT_EQ(model.getModelName(), L"");
  // hasModel looks at the second integer, which a machine without a model leaves at 0.
  EXPECT_FALSE(model.hasModel());
}

TEST(machineRecords, shortPayloadLeavesTheRestZero) {
  machineStatus_t status;
  // Fills the record with a non-zero pattern first, so that bytes the short assign failed to clear
  // would be seen.
  status.bytes.fill(0x55);
  const uint8_t three[] = {1, 2, 3};
  status.assign(three, 3);
  // Low byte first: 1 + 2 * 256 + 3 * 65536 = 0x030201, with the fourth byte cleared to 0. The
  // mode lies far behind the three bytes given and must read 0 as well, not 0x55.
  EXPECT_EQ(status.getMachineNumber(), 0x030201);
  EXPECT_EQ(status.getMode(), 0);
}

// Valid numbers run from 1 to 88. Outside them the wide lookup gives "Unknown" and the narrow one
// "INVALID STRING", so code that tests for a bad number must know which of the two it called, or
// ask isValidMessageNumber first.
TEST(machineMessageTexts, numbersOutsideTheTableGiveTheirOwnWords) {
  EXPECT_EQ(getMachineMessageText(0), L"Unknown");
  EXPECT_EQ(getMachineMessageText(89), L"Unknown");
  EXPECT_EQ(getMachineMessageText(-1), L"Unknown");
  EXPECT_EQ(getMachineMessageTextNarrow(0), "INVALID STRING");
  EXPECT_EQ(getMachineMessageTextNarrow(89), "INVALID STRING");
  EXPECT_FALSE(isValidMessageNumber(0));
  EXPECT_TRUE(isValidMessageNumber(1));
  EXPECT_TRUE(isValidMessageNumber(88));
  EXPECT_FALSE(isValidMessageNumber(89));
}

TEST(machineMessageTexts, tableHoldsThePanelTexts) {
  // Numbers 37 and 39 share one text, so a text cannot be turned back into its number.
  const std::pair<int, const char*> cases[] = {
      {1, "READY"},
      {2, "ERROR:"},
      {9, "MODEL COMPLETED. OPEN DOOR AND SELECT LIFT MODEL"},
      {12, "PLACE MAGNET & CLOSE DOOR"},
      {37, "NO MEDIA"},
      {39, "NO MEDIA"},
      {40, "HEIGHT CHECK ERR"},
      {50, "TERMOMETER FAILURE"},
      {58, "<-- GO BACK"},
      {87, "(Current Version)"},
      {88, "CHECK KNIFE"},
  };
  for (const auto& [number, text] : cases) {
    EXPECT_EQ(getMachineMessageTextNarrow(number), text) << number;
    // Widening the text one char at a time is enough here because the listed texts are plain
    // ASCII.
    EXPECT_EQ(getMachineMessageText(number), std::wstring(text, text + std::strlen(text)))
        << number;
  }
  for (int n = 1; n <= 88; ++n) EXPECT_FALSE(getMachineMessageTextNarrow(n).empty()) << n;
}

TEST(machineMessageTexts, everyPanelTextByNumber) {
  // Message n is the n-th text of the front panel's list.
  const char* const panelTexts[] = {
      "READY",
      "ERROR:",
      "NO MODEL",
      "LOADING...",
      "BUS ERROR",
      "ILLEGAL INST.",
      "NON-INITIALIZED",
      "PAUSED",
      "MODEL COMPLETED. OPEN DOOR AND SELECT LIFT MODEL",
      "REMOVE MODEL,",
      "REMOVE PREVIOUS MODEL",
      "PLACE MAGNET & CLOSE DOOR",
      "PLEASE OPEN DOOR",
      "LIFTING MODEL",
      "PLEASE WAIT...",
      "BATCH",
      "INITIALIZING...",
      "SLEEP",
      "BUILDING...",
      "CANCELLING...",
      "XY HOME ERROR",
      "Z HOME ERROR",
      "PUMP HOME ERROR",
      "UNFEED ERROR",
      "MOTOR PROTECTION",
      "INIT FAILED",
      "START BUILD ERROR",
      "DOOR OPEN ERROR",
      "ILLEGAL PARAMETER",
      "HEIGHT CHECK ERROR",
      "TRIMMING ERROR",
      "TAKE TOOL ERROR",
      "RETURN TOOL ERROR",
      "FEEDING ERROR",
      "HOOK ERROR",
      "IRON HOME ERROR",
      "NO MEDIA",
      "IRONING ERROR",
      "NO MEDIA",
      "HEIGHT CHECK ERR",
      "LOW MEDIA",
      "REPLACE KIT AND PRESS RESUME",
      "FATAL ERROR",
      "WARMING UP...",
      "WAITING FOR DATA",
      "TRIM LAYER?",
      "NO MAGNET ERROR",
      "REPLACE CUTTING KNIFE",
      "REPLACE TRIMMING KNIFE",
      "TERMOMETER FAILURE",
      "REPLACED KIT?",
      "DOOR TOTAL ERROR",
      "ADJUST MAGNETIC PAD",
      "RESUME MODEL?",
      "CHECK PEN AND",
      "RETURN TO PLACE",
      "MAIN MENU",
      "<-- GO BACK",
      "EXIT MENU",
      "YES",
      "NO",
      "CONSUMABLES",
      "INITIALIZE",
      "UN-FEED MEDIA",
      "CANCEL MODEL",
      "CANCEL NOW",
      "FINISH LAYER?",
      "SETUP",
      "MOTOR MOVES",
      "HOME XY",
      "HOME IRON",
      "UNHOOK IRON",
      "HOME FEEDER",
      "HOME Z",
      "TRIM LAYER",
      "CHECK HEIGHT",
      "RETURN TOOL",
      "FEED LAYER",
      "IRON LAYER",
      "LIFT MODEL",
      "MAINTENANCE",
      "BUILD TEST MODEL",
      "USB SPEED",
      "FAST",
      "SLOW",
      "FIRMWARE VERSION",
      "(Current Version)",
      "CHECK KNIFE",
  };
  // Must hold before the loop runs, since the loop reads 88 elements whatever the size of the
  // array. Message 1 is element 0, hence the n - 1 below.
  ASSERT_EQ(std::size(panelTexts), 88u);
  for (int n = 1; n <= 88; ++n) EXPECT_EQ(getMachineMessageTextNarrow(n), panelTexts[n - 1]) << n;
}

}  // namespace
