/*
 * Checks calculations and argument lists built around a machine's status and parameter block. The
 * remaining time is taken either from a slicer estimate or from the minutes the machine reports,
 * depending on layer progress and elapsed time. Step conversions read the step size of an axis
 * from the block they are given, and the argument lists for two programs are compared element by
 * element. A helper writes status bytes by hand, so the time cases go through the real record
 * getters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "machineServices.h"

namespace {

// Building layer `current` of 1 to 240 after 3723 s, the machine expecting 95 more minutes.
machineStatus_t buildingStatus(int16_t current, uint32_t flags = statusFlagReadyForModel,
                               int16_t first = 1, int16_t last = 240) {
  machineStatus_t status;
  auto put16 = [&](int at, int16_t v) {
    // Low byte first. The value becomes unsigned before the shift, so a negative number keeps its
    // bit pattern.
    status.bytes[at] = static_cast<uint8_t>(v);
    status.bytes[at + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
  };
  const uint32_t elapsed = 3723000;
  for (int i = 0; i < 4; ++i) {
    // Flags fill bytes 12 to 15 and the elapsed time, in milliseconds, bytes 24 to 27, both lowest
    // byte first.
    status.bytes[12 + i] = static_cast<uint8_t>(flags >> (8 * i));
    status.bytes[24 + i] = static_cast<uint8_t>(elapsed >> (8 * i));
  }
  put16(36, current);
  put16(38, first);
  put16(40, last);
  put16(46, 95);
  return status;
}

// The estimate counts only while progress is below the given percent, not above 90, and time is
// left on it; otherwise the machine's minutes are used. Progress is cut to whole percent: layer
// 219 of 240 is 91.25, so 91, and layer 216 is exactly 90. An ended model, a layer past the last
// or an empty layer range counts as 100 percent.
TEST(estimateRemainingTime, choosesBetweenTheSlicerEstimateAndTheMachineMinutes) {
  struct timeCase_t {
    const char* what;
    machineStatus_t status;
    // Slicer estimate of the whole build in seconds; 0 means there is none.
    int total;
    int percent;
    int remaining;
    int totalOut;
    int percentOut;
  };
  const int machineRemaining = 95 * 60;
  // Without the estimate the total is elapsed plus remaining time: 3723 + 5700 = 9423 seconds.
  const int machineTotal = 3723 + machineRemaining;
  const timeCase_t cases[] = {
      {"no estimate: machine minutes at once", buildingStatus(120), 0, 0, machineRemaining,
       machineTotal, 50},
      {"half way under the estimate", buildingStatus(120), 10000, 95, 10000 - 3723, 10000, 50},
      {"at the estimate's percent", buildingStatus(120), 10000, 50, machineRemaining, machineTotal,
       50},
      {"91 percent whatever the estimate says", buildingStatus(219), 100000, 99, machineRemaining,
       machineTotal, 91},
      {"90 percent still under the estimate", buildingStatus(216), 100000, 99, 100000 - 3723,
       100000, 90},
      {"estimate run out", buildingStatus(10), 3723, 99, machineRemaining, machineTotal, 4},
      {"model ended", buildingStatus(10, statusFlagModelEnded), 100000, 99, machineRemaining,
       machineTotal, 100},
      {"current layer past the last", buildingStatus(241), 100000, 99, machineRemaining,
       machineTotal, 100},
      {"no layers", buildingStatus(3, statusFlagReadyForModel, 5, 4), 100000, 99, machineRemaining,
       machineTotal, 100},
  };
  for (const timeCase_t& c : cases) {
    // Starts at -1, which no case expects, so an output that was never written is noticed.
    int total = -1, percent = -1;
    EXPECT_EQ(estimateRemainingTime(c.status, c.total, c.percent, &total, &percent), c.remaining)
        << c.what;
    EXPECT_EQ(total, c.totalOut) << c.what;
    EXPECT_EQ(percent, c.percentOut) << c.what;
  }
  // Both output pointers may be left out; the result is the same.
  EXPECT_EQ(estimateRemainingTime(buildingStatus(120), 10000, 95), 10000 - 3723);
}

TEST(stepConversions, useTheBlocksStepSizes) {
  // A copy, so changing a step size further down leaves the shared defaults alone.
  parameterWords_t block = getDefaultsTable();
  // Step sizes are in nanometres: 800 steps of 1250 nm are 1000000 nm, or 1 mm.
  EXPECT_DOUBLE_EQ(stepsToMillimetres(block, axisZ, 800), 1.0);
  EXPECT_DOUBLE_EQ(stepsToMillimetres(block, axisX, 1000), 21.892);
  EXPECT_DOUBLE_EQ(stepsToMillimetres(block, axisFeeder, -100), -0.786);
  EXPECT_EQ(millimetresToSteps(block, axisZ, 1.0), 800);
  // Fractions are cut towards zero: 4900 nm / 2500 nm is 1.96 and gives 1, and the negative
  // distance gives -1, not -2.
  EXPECT_EQ(millimetresToSteps(block, axisPump, 0.0049), 1);
  EXPECT_EQ(millimetresToSteps(block, axisPump, -0.0049), -1);
  // An axis number outside the known ones gives 0 in both directions.
  EXPECT_EQ(stepsToMillimetres(block, 5, 1000), 0.0);
  EXPECT_EQ(stepsToMillimetres(block, -1, 1000), 0.0);
  EXPECT_EQ(millimetresToSteps(block, 5, 1.0), 0);
  // 2684354.6 mm * 800 steps is 2147483680, just above the largest int32_t. Values that do not
  // fit, and NaN, give INT32_MIN, while 2684354.0 mm still fits.
  EXPECT_EQ(millimetresToSteps(block, axisZ, 2684354.6), INT32_MIN);
  EXPECT_EQ(millimetresToSteps(block, axisZ, -1e300), INT32_MIN);
  EXPECT_EQ(millimetresToSteps(block, axisZ, std::nan("")), INT32_MIN);
  EXPECT_EQ(millimetresToSteps(block, axisZ, 2684354.0), 2147483200);
  // A step size of 0 or below cannot be divided by in a useful way, so the result is 0 steps.
  block[65] = 0;  // "Y Step Size"
  EXPECT_EQ(millimetresToSteps(block, axisY, 10.0), 0);
  block[65] = -5;
  EXPECT_EQ(millimetresToSteps(block, axisY, 10.0), 0);
}

TEST(stepConversions, feedMarginsAreTheDefaults) {
  // The two margins equal the defaults of "Feed more (with glue)" and "Model Offset Y".
  EXPECT_EQ(addModelFeedMargins(1000), 1000 + 20000000 + 40000000);
}

TEST(launchArguments, slicerValuesStayWholeArgumentsEvenWithQuotesAndBlanks) {
  fileSendParams_t job;
  job.sourceModelFile = L"/srv/QVM_SHARE/gear \"box\".stl";
  job.firstLayer = 12;
  job.owner = L"Ann \"Q\" Lee -q";
  job.startTime = 1765000000;
  // Each value is an element of its own without added quoting, so the blanks, quotes and "-q"
  // inside the owner's name cannot split it or pass for an option.
  const std::vector<std::wstring> expected = {L"-s", L"/srv/QVM_SHARE/gear \"box\".stl",
                                              L"-m", L"7",
                                              L"-l", L"12",
                                              L"-o", L"Ann \"Q\" Lee -q",
                                              L"-t", L"1765000000",
                                              L"-h", L"2500000"};
  EXPECT_EQ(slicerArguments(job, 7, false, 2500000), expected);
  std::vector<std::wstring> quiet = expected;
  // Replaces the height after "-h" while it is still the last element; this has to come before
  // "-q" is appended.
  quiet.back() = L"0";
  quiet.push_back(L"-q");
  EXPECT_EQ(slicerArguments(job, 7, true, 0), quiet);
}

TEST(launchArguments, statusProgramGetsHostNumberAndModel) {
  EXPECT_EQ(statusProgramArguments(L"hostA", 7, L"Bracket \"v2\" -c"),
            (std::vector<std::wstring>{L"hostA", L"7", L"Bracket \"v2\" -c"}));
  // An empty model name is left out instead of being passed as an empty argument, and machine
  // number 0 gives no arguments at all.
  EXPECT_EQ(statusProgramArguments(L"hostA", 7, L""), (std::vector<std::wstring>{L"hostA", L"7"}));
  EXPECT_TRUE(statusProgramArguments(L"hostA", 0, L"Bracket").empty());
}

}  // namespace
