#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "fakePrinter.h"
#include "motionTimeModel.h"

namespace {

constexpr uint64_t machineTicksPerMs = 5000;
constexpr uint64_t overhead = 7 * machineTicksPerMs;

uint64_t machineTicksOf(motionTime_t time) { return uint64_t{time.seconds} * 5000000 + time.ticks; }

struct paramValue_t {
  int byteOffset;
  int32_t value;
};

// A machine with round figures: X and Y steps of 20,000 nm, Z 1,000 nm, feeder 10,000 nm.
const paramValue_t machineParams[] = {
    {256, 20000},      // X Step Size
    {260, 20000},      // Y Step Size
    {264, 1000},       // Z Step Size
    {272, 10000},      // Feeder Step Size
    {128, -200},       // XY Move Speed
    {188, -400},       // XY Accessories speed
    {64, -300},        // Z Move Speed (up to 3,000,000 / 1000 = 3000 steps)
    {80, -600},        // Slow Z Move Speed
    {16, -500},        // Feeder Move Speed
    {408, -250},       // Draft Layers Feeder Speed
    {68, 10000000},    // Z Safe Pos
    {24, 50000000},    // Feed upto trim: 5000 feeder steps
    {36, 80000000},    // Feeder Go-Forward: 8000 feeder steps
    {340, 20000000},   // Hook X Enter Pos: 1000 steps
    {344, 4000000},    // Hook X Delta Move: 200 steps
    {316, 6000000},    // Min Y position & Hook Y: 300 steps
    {388, 0},          // Iron Wait Position: waits at 100,000,000 = 5000 steps
    {444, 30000000},   // Iron More Length
    {452, -150},       // V2 (Iron Fast Speed)
    {476, -1000},      // V1 (Iron End Speed)
    {472, 2000},       // Iron Wait Time
    {140, 10000000},   // Y Height check position: 500 steps
    {196, 2000000},    // Trim X Min: 100 steps
    {200, 200000000},  // Trim X Max: 10,000 steps
    {204, 40000000},   // Trim Y initial: 2000 steps
    {284, 1500},       // Layer Delay 1st Layer
    {292, 700},        // Layer Delay
    {428, 3},          // # madregot      - no glue
    {404, 1000000},    // madregot (delta)- no glue
    {160, 50000000},   // First Tool X
    {164, 400000000},  // First Tool Y
    {116, -50000},     // Circle Starting-Speed
    {456, -1000},      // Circles Max Speed (AG)
    {440, -2500},      // Circles Max Speed (cut)
};

machineToolRecord_t tool(int location, bool active, int speed, int dzPen, int dzTableUp,
                         int refillTime, int refillLength) {
  machineToolRecord_t record;
  record.setLocation(location);
  record.setActive(active);
  record.setSpeed(speed);
  record.setDzPen(dzPen);
  record.setDzTableUp(dzTableUp);
  record.setRefillTime(refillTime);
  record.setRefillLength(refillLength);
  return record;
}

struct machineFixture_t {
  machineFixture_t() : link(clock), device(nullptr, 0, clock, link) {
    for (const paramValue_t& p : machineParams) device.setParamValue(p.byteOffset / 4, p.value);
    toolTable_t tools;
    for (int t = 0; t < toolCount; ++t) tools[t] = tool(t, true, -170, 1000, 11000, 2, 10);
    // Pens 5 and 6 share rack place 3: x 50 + 3 x 20 = 110 mm (5500 steps), y 400 mm
    // (20,000 steps), approach at 370 mm (18,500 steps).
    tools[5] = tool(3, true, -180, 2000, 12000, 4, 1);
    tools[6] = tool(3, true, -180, 2000, 12000, 4, 1);
    tools[7] = tool(7, false, -180, 2000, 12000, 4, 1);
    // The trim tool: down at 15 mm (Z 165,000), up at 12 mm (Z 168,000).
    tools[9] = tool(9, true, -160, 3000, 15000, 0, 0);
    device.setToolTable(tools);
    glueProfileList_t profiles;
    for (int32_t key : {100000000, 150000000, 250000000})
      profiles.push_back({key, {{10000, 1000}}});
    device.setGlueProfiles(profiles, false);
  }
  uint32_t clock = 0;
  qvtest::fakePrinterLink_t link;
  qvtest::testDevice_t device;
};

class motionOnMachine : public ::testing::Test {
 protected:
  uint64_t total() const { return machineTicksOf(model.getTotalTime()); }
  machineFixture_t machine;
  motionTimeModel_t model{machine.device.getMotionSettings()};
};

TEST_F(motionOnMachine, readsTheMachinesStepSizesAndGlueKeys) {
  EXPECT_EQ(model.getAxisSteps(motionTimeModel_t::axisZ), 180000);
  EXPECT_EQ(model.getFeedKeys(), (std::vector<int32_t>{100000000, 150000000, 250000000}));
  EXPECT_EQ(model.getTotalTime(), (motionTime_t{0, 9}));
}

// Length in 0.01 mm x 10,000, + 20,000,000 + 40,000,000; the first key at or above it, else
// the largest.
TEST_F(motionOnMachine, modelLengthChoosesTheFeedKey) {
  struct lengthCase_t {
    int32_t length;
    int32_t feed;
  };
  const lengthCase_t cases[] = {{0, 100000000},     {4000, 100000000},  {4001, 150000000},
                                {5000, 150000000},  {19000, 250000000}, {19001, 250000000},
                                {30000, 250000000}, {-90000, 100000000}};
  for (const lengthCase_t& c : cases) {
    model.setModelLength(c.length);
    EXPECT_EQ(model.getFeedLength(), c.feed) << c.length;
  }
}

// Picking pen 5 up from its rack place, from (0, 0) with Z at 180,000:
//   lift to "Z Safe Pos": Z (180,000,000 - 10,000,000) / 1000 = 170,000, 10,000 steps at
//   slow Z -600: 6,000,000 + 35,000;
//   to (110, 370) mm: 18,500 Y steps at -200: 3,700,000 + 35,000;
//   to (110, 400) mm: 1,500 steps at -200: 300,000 + 35,000;
//   back to 370 mm at -400: 600,000 + 35,000.  Sum 10,740,000.
TEST_F(motionOnMachine, penIsPickedUpFromItsRack) {
  const uint64_t start = total();
  model.selectTool(5);
  EXPECT_EQ(total() - start, 10740000u);
  EXPECT_EQ(model.getCurrentTool(), 5);
  EXPECT_FALSE(model.doesToolStayInPlace());
  EXPECT_TRUE(model.wasToolChanged());
  EXPECT_EQ(model.getAxisSteps(motionTimeModel_t::axisX), 5500);
  EXPECT_EQ(model.getAxisSteps(motionTimeModel_t::axisY), 18500);

  // Pen 6 sits in the same place: taken over without a move.
  uint64_t before = total();
  model.selectTool(6);
  EXPECT_EQ(total(), before);
  EXPECT_EQ(model.getCurrentTool(), 6);

  // Tool 1 stays in place; pen 6 goes back to the rack first: (110, 400) and back to 370 mm,
  // 335,000 + 635,000.
  before = total();
  model.selectTool(1);
  EXPECT_EQ(total() - before, 970000u);
  EXPECT_EQ(model.getCurrentTool(), 1);
  EXPECT_TRUE(model.doesToolStayInPlace());

  // Tool 9 is kept in place too: no rack moves, nothing to lift.
  before = total();
  model.selectTool(9);
  EXPECT_EQ(total(), before);
  EXPECT_EQ(model.getCurrentTool(), 9);
  EXPECT_TRUE(model.doesToolStayInPlace());
}

TEST_F(motionOnMachine, inactivePenStaysInPlaceAndIsMarked) {
  model.selectTool(7);
  EXPECT_TRUE(model.isInactiveToolSelected());
  EXPECT_TRUE(model.doesToolStayInPlace());
  EXPECT_FALSE(model.wasToolChanged());
  model.selectTool(4);
  EXPECT_FALSE(model.isInactiveToolSelected());
}

// Pen 5 down: from Z 170,000 to 12,000 um (Z 168,000): 2000 steps at -300: 600,000 + 35,000.
// It draws at its own speed -180. Its refill length 1 is 100,000 um: 5000 steps of 20,000 nm
// draw exactly that; the move back passes it and the pen refills:
//   lift: Z back to 170,000, 635,000; to the rack and back to the approach: 335,000 + 635,000;
//   4 s of refill: 20,000,000; picked up again: 335,000 + 635,000; to where it was: no move;
//   down again: 635,000.  Refill 23,210,000; the move itself 5000 x 180 + 35,000.
TEST_F(motionOnMachine, penRefillsAfterItsLength) {
  model.selectTool(5);
  uint64_t before = total();
  model.toolDown();
  EXPECT_EQ(total() - before, 635000u);
  EXPECT_EQ(model.getAxisSteps(motionTimeModel_t::axisZ), 168000);

  before = total();
  model.moveTo((5500 + 5000) * 20000, 18500 * 20000, 0);
  EXPECT_EQ(total() - before, 5000u * 180u + overhead);
  EXPECT_EQ(model.getPenTravel(), 100000);

  before = total();
  model.moveTo(5500 * 20000, 18500 * 20000, 0);
  EXPECT_EQ(total() - before, 935000u + 23210000u);
  EXPECT_EQ(model.getPenTravel(), 0);
  EXPECT_EQ(model.getCurrentTool(), 5);
  EXPECT_TRUE(model.isToolDown());
  EXPECT_EQ(model.getAxisSteps(motionTimeModel_t::axisX), 5500);
  EXPECT_EQ(model.getAxisSteps(motionTimeModel_t::axisY), 18500);
}

// The first two layers of a 50 mm model (feed length 150 mm), every step worked by hand.
// Layer 0, from (0, 0), Z 180,000, feeder 0:
//   lift to Z 170,000 (10,000 steps at -600)                                  6,035,000
//   feed to 50 + 150 + glue offset 0 mm = 20,000 steps at -250                5,035,000
//   hook the iron: to X 1000 at -200; Y 300, X 1200 at -400   235,000 + 155,000 + 115,000
//   iron: Y to 5000 at -150 (4700 steps), wait 2000 ms; Y to 180 mm = 9000
//         at -1000 (4000 steps)                          740,000 + 10,000,000 + 4,035,000
//   height check: X 1100 (100 steps), Y to 500 at -400 (8500 steps), Y 300, Y 0
//                                                   75,000 + 3,435,000 + 115,000 + 155,000
//   trim: 5000 ms first-layer wait                                            25,000,000
//         to X 10,000, Y 2000 (8900 X steps at -200)                           1,815,000
//         tool 9 down to Z 165,000 (5000 steps at -600)                        3,035,000
//         to X 100 at the tool's -160 (9900 steps)                             1,619,000
//         up to Z 168,000 (3000 steps at -300)                                   935,000
//         home (2000 Y steps at -200)                                            435,000
//   end of layer 3500 ms                                                      17,500,000
//   sum                                                                       80,469,000
// Layer 1: lift tool 9 to Z 170,000 (2000 steps at -300)                         635,000
//   feeder set to 5000 without time, to 8000 at -500                          1,535,000
//   feed to 50 + 150 + 1 mm (glue offset 1 x 1 mm) = 20,100 at -250 (12,100)  3,060,000
//   to the hook X 1000                                                          235,000
//   hook 155,000 + 115,000; iron to 5000 740,000 + 10,000,000; to 181 mm = 9050
//   (4050 steps) 4,085,000; height check 75,000 + 3,455,000 (8550 steps) + 115,000 + 155,000
//   trim: 8000 - 3500 ms 22,500,000; 1,815,000 + 3,035,000 + 1,619,000 + 935,000 + 435,000
//   end 17,500,000                                                  sum 72,199,000
TEST_F(motionOnMachine, firstTwoLayersWorkedByHand) {
  model.setModelLength(5000);
  ASSERT_EQ(model.getFeedLength(), 150000000);
  uint64_t before = total();
  model.nextLayer();
  EXPECT_EQ(total() - before, 80469000u);
  EXPECT_EQ(machineTicksOf(model.getLayerTime()), 80469000u);
  EXPECT_EQ(model.getAxisSteps(motionTimeModel_t::axisFeeder), 20000);
  EXPECT_EQ(model.getCurrentTool(), 9);
  EXPECT_EQ(model.getAccessoryState(), motionTimeModel_t::accessoryNone);

  before = total();
  model.nextLayer();
  EXPECT_EQ(total() - before, 72199000u);
  EXPECT_EQ(model.getLayerTime(), (motionTime_t{2199000, 14}));
  EXPECT_EQ(model.getLayerCounter(), 1);
  EXPECT_EQ(model.getAxisSteps(motionTimeModel_t::axisFeeder), 20100);
}

// A pen picked up during a layer: the next layer feeds nothing and waits the layer delay.
// After two layers, pen 5 from (0, 0): lift 635,000 + rack 3,735,000 + 335,000 + 635,000.
// Layer 2: pen back to the rack 335,000 + 635,000; to the hook X 1000 from (5500, 18500):
//   18,500 Y steps 3,735,000; "Layer Delay" 700 ms 3,500,000; hook 155,000 + 115,000;
//   iron 740,000 + 10,000,000, to 182 mm = 9100: 4,135,000; height check 75,000 + 3,475,000
//   (8600 steps) + 115,000 + 155,000; trim 22,500,000 + 1,815,000 + 3,035,000 + 1,619,000
//   + 935,000 + 435,000; end 17,500,000.  Sum 75,009,000; the feeder stays at 20,100.
TEST_F(motionOnMachine, layerAfterAToolChangeWaitsInsteadOfFeeding) {
  model.setModelLength(5000);
  model.nextLayer();
  model.nextLayer();
  uint64_t before = total();
  model.selectTool(5);
  EXPECT_EQ(total() - before, 5340000u);
  before = total();
  model.nextLayer();
  EXPECT_EQ(total() - before, 75009000u);
  EXPECT_EQ(model.getAxisSteps(motionTimeModel_t::axisFeeder), 20100);
  EXPECT_FALSE(model.wasToolChanged());
}

// A pen picked up before the first layer: layer 0 neither feeds nor waits a layer delay.
// After the pick-up (10,740,000): the pen back to the rack 335,000 + 635,000; to the hook X
// from (5500, 18500): 18,500 Y steps 3,735,000; hook 155,000 + 115,000; iron 740,000 +
// 10,000,000 + 4,035,000; height check 75,000 + 3,435,000 + 115,000 + 155,000; the first
// cut's 5000 ms 25,000,000; trim 1,815,000 + 3,035,000 + 1,619,000 + 935,000 + 435,000;
// end 17,500,000.  Sum 73,869,000.
TEST_F(motionOnMachine, toolChangeBeforeTheFirstLayerAddsNoDelay) {
  model.setModelLength(5000);
  model.selectTool(5);
  const uint64_t before = total();
  model.nextLayer();
  EXPECT_EQ(total() - before, 73869000u);
  EXPECT_EQ(model.getAxisSteps(motionTimeModel_t::axisFeeder), 0);
}

// On layer 1 the delay is "Layer Delay 1st Layer" (1500 ms): against layer 2 above, the
// glue offset is 1 mm less (iron 50 steps and height check 50 steps shorter: 50,000 +
// 20,000 less) and the delay 800 ms more: 75,009,000 - 70,000 + 4,000,000 = 78,939,000.
TEST_F(motionOnMachine, firstLayerDelayAfterAToolChangeOnLayerOne) {
  model.setModelLength(5000);
  model.nextLayer();
  model.selectTool(5);
  const uint64_t before = total();
  model.nextLayer();
  EXPECT_EQ(total() - before, 78939000u);
}

// A 90 degree arc of radius 100 mm (5000 X steps) with no tool:
//   mm per X step 0.02, at least 1 -> 1: a = 100; S = 50,000, f0 = 100; fmax = 5,000,000 /
//   1000 = 5000; v = sqrt(5000 x 100) = 707.1; ramp (v^2 - f0^2) / 2a = 2450 steps, 204 a
//   stage; dv = trunc(607.1 / 12) = 50; stage speeds 150, 200 ... 700 give timers 33,333,
//   25,000, 20,000, 16,666, 14,285, 12,500, 11,111, 10,000, 9,090, 8,333, 7,692, 7,142.
//   Steps trunc(pi/2 x 5000) = 7853: 204 x (50,000 + 33,333 + ... + 7,692 = 218,010)
//   = 44,474,040, then 7853 - 2448 = 5405 x 7,142 = 38,602,510; + 30 ms 150,000.
TEST_F(motionOnMachine, arcAcceleratesInTwelveStages) {
  const uint64_t before = total();
  model.arcMove(100000000, 0.0, 90.0);
  EXPECT_EQ(total() - before, 44474040u + 38602510u + 150000u);
  EXPECT_EQ(model.getAxisSteps(motionTimeModel_t::axisX), -5000);
  EXPECT_EQ(model.getAxisSteps(motionTimeModel_t::axisY), 5000);
}

// Without a start ramp (starting speed 0: f0 5,000,000) and with "Circle Acceleration"
// 10,000, v = sqrt(5000 x 10,000) = 7071 is held to the tool's limit: the cutter (tool 0)
// 5,000,000 / 2500 = 2000, timer 2500; any other tool 5,000,000 / 1000 = 5000, timer 1000.
// 7853 steps: 19,632,500 or 7,853,000, + 150,000.
TEST_F(motionOnMachine, arcSpeedIsHeldToTheToolsLimit) {
  machine.device.setParamValue(116 / 4, 0);
  machine.device.setParamValue(112 / 4, 10000);
  struct toolCase_t {
    int tool;
    uint64_t ticks;
  };
  for (const toolCase_t& c : {toolCase_t{0, 19632500u}, toolCase_t{1, 7853000u}}) {
    motionTimeModel_t arcModel(machine.device.getMotionSettings());
    arcModel.selectTool(c.tool);
    const uint64_t before = machineTicksOf(arcModel.getTotalTime());
    arcModel.arcMove(100000000, 45.0, -90.0);
    EXPECT_EQ(machineTicksOf(arcModel.getTotalTime()) - before, c.ticks + 150000u) << c.tool;
  }
}

// A ramp too short for one step a stage: radius 103 steps (2.06 mm), v = sqrt(103 x 100) =
// 101.5, just above f0 = 100: t = 0.0149 s, D = trunc(0.0149 x 100.7) = 1, 0 steps a stage.
// All trunc(pi/2 x 103) = 161 steps stay at the start timer 50,000: 8,050,000, + 150,000.
TEST_F(motionOnMachine, arcRampShorterThanAStageKeepsTheStartTimer) {
  const uint64_t before = total();
  model.arcMove(103 * 20000, 0.0, 90.0);
  EXPECT_EQ(total() - before, 8050000u + 150000u);
}

// A ramp whose stages gain no speed: "Circle Starting-Speed" -30,000 gives f0 = 5,000,000 /
// 30,000 = 166; "Circle Acceleration" 1; radius 28,900 steps: v = sqrt(28,900) = 170, t = 4,
// D = 4 x (166 + 2) = 672, 56 a stage, but dv = trunc(4 / 12) = 0: every stage's timer is
// 5,000,000 / 166 = 30,120, slower than the start, so no decrement (not -120) and the timer
// stays 30,000. Sweep 7 degrees: trunc(0.122173 x 28,900) = 3530 steps: 105,900,000.
TEST_F(motionOnMachine, arcStageSlowerThanTheStartDoesNotSlowDown) {
  machine.device.setParamValue(116 / 4, -30000);
  machine.device.setParamValue(112 / 4, 1);
  motionTimeModel_t arcModel(machine.device.getMotionSettings());
  const uint64_t before = machineTicksOf(arcModel.getTotalTime());
  arcModel.arcMove(28900 * 20000, 0.0, 7.0);
  EXPECT_EQ(machineTicksOf(arcModel.getTotalTime()) - before, 105900000u + 150000u);
}

// Codes above 100 run on the table of the machine's lines parameters:
// "Lines Acceleration" 312,500, "Lines Starting Speed" -4000, "Lines Final Speed" -3000.
// Three steps take 17,664 ticks on it (the small table of the acceleration table test); code
// 114 is twice that, code 112 three times; code 18 stays on the fixed table's 11,688.
TEST_F(motionOnMachine, speedCodesAbove100UseTheMachinesLinesTable) {
  machine.device.setParamValue(488 / 4, 312500);
  machine.device.setParamValue(4 / 4, -4000);
  machine.device.setParamValue(484 / 4, -3000);
  struct codeCase_t {
    int32_t speed;
    uint64_t ticks;
  };
  for (const codeCase_t& c : {codeCase_t{118, 17664}, codeCase_t{114, 35328},
                              codeCase_t{112, 52992}, codeCase_t{18, 11688}}) {
    motionTimeModel_t linesModel(machine.device.getMotionSettings());
    const uint64_t before = machineTicksOf(linesModel.getTotalTime());
    linesModel.moveTo(3 * 20000, 0, c.speed);
    EXPECT_EQ(machineTicksOf(linesModel.getTotalTime()) - before, c.ticks + overhead) << c.speed;
  }
}

// The model reads the machine's values as they are when it needs them.
TEST_F(motionOnMachine, readsTheCurrentParameterValue) {
  machine.device.setParamValue(128 / 4, -300);
  const uint64_t before = total();
  model.moveTo(100 * 20000, 0, 0);
  EXPECT_EQ(total() - before, 100u * 300u + overhead);
}

// A client's write of parameter memory reaches the model as well: "XY Move Speed" -300 as
// little-endian bytes.
TEST_F(motionOnMachine, readsAParameterWrittenAsMemoryBytes) {
  const uint8_t speed[4] = {0xD4, 0xFE, 0xFF, 0xFF};
  machine.device.setParamBytes(128 / 4, speed, sizeof speed);
  const uint64_t before = total();
  model.moveTo(100 * 20000, 0, 0);
  EXPECT_EQ(total() - before, 100u * 300u + overhead);
}

// The model keeps the values it last took, with the tool table and glue keys, when the
// machine is gone: 100 steps at "XY Move Speed" -200 as on the machine.
TEST(motionAfterTheMachine, keepsTheMachinesValues) {
  auto machine = std::make_unique<machineFixture_t>();
  motionTimeModel_t model(machine->device.getMotionSettings());
  machine.reset();
  const uint64_t before = machineTicksOf(model.getTotalTime());
  model.moveTo(100 * 20000, 0, 0);
  EXPECT_EQ(machineTicksOf(model.getTotalTime()) - before, 100u * 200u + overhead);
  EXPECT_EQ(model.getFeedKeys(), (std::vector<int32_t>{100000000, 150000000, 250000000}));
}

}  // namespace
