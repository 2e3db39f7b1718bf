/*
 * Checks the two short texts that describe what a machine is doing. One depends on mode, build
 * step and current tool, the other on connection, flags, mode and whether a job is being sent.
 * Small helpers write just the bytes these texts depend on, and tables of cases fix which
 * condition wins when several hold.
 */
#include <gtest/gtest.h>

#include "machineRecords.h"
#include "machineStateTexts.h"

namespace {

machineStatus_t statusWith(uint8_t mode, uint32_t flags, uint8_t buildStep = 0) {
  machineStatus_t status;
  // Only the low 16 bits of the flags are written; a flag above them would be lost here.
  status.bytes[12] = static_cast<uint8_t>(flags);
  status.bytes[13] = static_cast<uint8_t>(flags >> 8);
  status.bytes[50] = mode;
  status.bytes[51] = buildStep;
  return status;
}

machineUsageRecord_t usageWithTool(uint8_t tool) {
  machineUsageRecord_t usage;
  usage.bytes[35] = tool;
  return usage;
}

TEST(buildStateText, followsModeStepAndTool) {
  struct buildCase_t {
    uint8_t mode;
    uint8_t step;
    uint8_t tool;
    const wchar_t* text;
  };
  // Only mode 1 counts as building. Steps 1, 2, 3 and 5 have words of their own; steps 0 and 4
  // fall through to the tool, which is named up to number 11, and from 12 on the text is just
  // "Building".
  const buildCase_t cases[] = {
      {0, 1, 0, L"Not Building"}, {2, 1, 0, L"Not Building"}, {1, 1, 0, L"Feeding"},
      {1, 2, 0, L"Delaying"},     {1, 3, 0, L"Ironing"},      {1, 5, 0, L"Trimming"},
      {1, 4, 3, L"Using tool 3"}, {1, 4, 0, L"Using tool 0"}, {1, 0, 11, L"Using tool 11"},
      {1, 4, 12, L"Building"},    {1, 4, 255, L"Building"},
  };
  for (const buildCase_t& c : cases) {
    EXPECT_EQ(getBuildStateText(statusWith(c.mode, 0x20, c.step), usageWithTool(c.tool)), c.text)
        << int(c.mode) << " " << int(c.step) << " " << int(c.tool);
  }
}

TEST(machineStateText, followsConnectionFlagsAndMode) {
  constexpr uint32_t ready = statusFlagReadyForModel;
  struct stateCase_t {
    bool connected;
    uint8_t mode;
    uint32_t flags;
    bool sending;
    const wchar_t* text;
  };
  // The order of the tests shows in the mixed rows. No connection beats everything, mode 11 comes
  // before the missing ready flag, and paused beats an ended model. An ended model beats warming
  // up, which in turn beats building and sleep. Sending changes the text only for an idle ready
  // machine, and not once the model has ended.
  const stateCase_t cases[] = {
      {false, 7, ready, false, L"Not Connected"},
      {true, 11, 0, false, L"Check Pen"},
      {true, 7, 0, false, L"Not Initialized"},
      {true, 2, ready | statusFlagModelEnded, false, L"Paused"},
      {true, 1, ready | statusFlagWarmingUp | statusFlagModelEnded, false, L"Model End"},
      {true, 1, ready | statusFlagWarmingUp, false, L"Warming Up..."},
      {true, 1, ready, false, L"Building..."},
      {true, 3, ready, false, L"Initializing..."},
      {true, 4, ready, false, L"Model End"},
      {true, 5, ready, false, L"Technician Mode"},
      {true, 6, ready, false, L"Sleep Mode"},
      {true, 6, ready | statusFlagWarmingUp, false, L"Warming Up..."},
      {true, 7, ready, false, L"Ready"},
      {true, 7, ready, true, L"Loading..."},
      {true, 7, ready | statusFlagModelEnded, true, L"Model End"},
      {true, 8, ready, false, L"Kit Replaced?"},
      {true, 9, ready, false, L"Trim Layer?"},
      {true, 10, ready, false, L"Resume Model"},
      {true, 0, ready, false, L"Unknown"},
      {true, 12, ready, false, L"Unknown"},
  };
  for (const stateCase_t& c : cases) {
    // The mode is printed as an int in the failure message, because a uint8_t would be streamed as
    // a character.
    EXPECT_EQ(getMachineStateText(c.connected, statusWith(c.mode, c.flags), c.sending), c.text)
        << int(c.mode) << " flags " << c.flags;
  }
}

}  // namespace
