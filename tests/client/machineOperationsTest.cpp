/*
 * Checks the conversions between lengths, glue volumes and machine units, the commands a client
 * device queues depending on the machine's mode, and the reading and editing of tool records. Most
 * device tests need no connection: a reply built by status() enters through handleReply and sets
 * the mode or layer count the device acts on, then the queued commands are taken and compared with
 * rows built by command(). Taking empties the queue, so taking once right after a status leaves
 * just what the test's own calls queue. Where a call blocks until its answer, a second thread
 * makes it while the test thread plays the machine.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <thread>
#include <atomic>

#include "clientTestSupport.h"
#include "fileUtilities.h"
#include "sharedNames.h"
#include "machineUnits.h"
#include "parameterUnits.h"
#include "socketTestSupport.h"
#include "standInServer.h"
#include "textEncoding.h"
#include "toolTableEntry.h"

using clienttest::bytes_t;
using clienttest::recordingDevice_t;
using clienttest::standInServer_t;
using qvtest::waitUntil;

namespace {

// A status reply: machine number, mode, layer count, and the 32-bit value at byte 16.
bytes_t status(int32_t machine, uint8_t mode, int16_t layers = 0, uint32_t at16 = 0) {
  // Byte 0 holds the reply's kind, 1 for a status, and the fields start behind it. An offset
  // passed to put is therefore one less than its place in the reply: the layer count at 42 fills
  // bytes 43 and 44.
  bytes_t reply(64, 0);
  reply[0] = 1;
  // Writes the lowest byte first, whatever the byte order of the computer running the test: put(0,
  // 3, 4) gives 3, 0, 0, 0 from reply[1] on.
  const auto put = [&](size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) reply[1 + at + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  put(0, static_cast<uint32_t>(machine), 4);
  put(12, statusFlagLayerRecordsComplete | statusFlagModelActive, 4);
  put(16, at16, 4);
  put(42, static_cast<uint16_t>(layers), 2);
  reply[1 + 50] = mode;
  return reply;
}

// Builds a command as the queue holds it. The length byte counts the code and the arguments but
// not itself, so command({10, 0, 0}) is 3, 10, 0, 0.
bytes_t command(std::initializer_list<uint8_t> codeAndArguments) {
  bytes_t bytes(codeAndArguments.size() + 1);
  bytes[0] = static_cast<uint8_t>(codeAndArguments.size());
  std::copy(codeAndArguments.begin(), codeAndArguments.end(), bytes.begin() + 1);
  return bytes;
}

TEST(MachineUnits, NearestStepWithHalvesAwayFromZero) {
  struct row_t {
    int32_t stepSize;
    int32_t nanometres;
    int32_t steps;
  };
  // A step size of zero or below gives 0 steps instead of a division. 1000000 / 21892 is 45.68 and
  // rounds to 46; the INT32 limits at step size 1 show that rounding must not overflow on the way.
  const row_t rows[] = {
      {1000, 1500, 2},
      {1000, 1499, 1},
      {1000, -1500, -2},
      {1000, -1499, -1},
      {1000, 0, 0},
      {1000, 500, 1},
      {1000, -500, -1},
      {1000, 499, 0},
      {1, 7, 7},
      {1, -7, -7},
      {2, 1, 1},
      {2, -1, -1},
      {0, 1500, 0},
      {-1000, 1500, 0},
      {21892, 1000000, 46},
      {1, INT32_MAX, INT32_MAX},
      {1, INT32_MIN, INT32_MIN},
      {3, INT32_MAX, 715827882},
  };
  for (const row_t& row : rows)
    EXPECT_EQ(nanometresToSteps(row.stepSize, row.nanometres), row.steps)
        << row.stepSize << " " << row.nanometres;
}

TEST(MachineUnits, StepsBackToLengthsStayWithinHalfAStep) {
  for (int32_t stepSize : {1, 2, 1250, 2500, 7860, 21892}) {
    for (int32_t nanometres : {0, 1, -1, 999, 1000000, -1000000, 123456789, -98765432}) {
      const int32_t steps = nanometresToSteps(stepSize, nanometres);
      // The difference is taken in 64 bits so that it cannot overflow. At step size 1 the
      // allowance is 1 / 2 = 0, so the length has to come back exactly; at 21892 it may be off by
      // 10946.
      EXPECT_LE(std::abs(int64_t{stepsToNanometres(stepSize, steps)} - nanometres), stepSize / 2)
          << stepSize << " " << nanometres;
      // A length made from whole steps must give those same steps again, or a position converted
      // back and forth would drift.
      EXPECT_EQ(nanometresToSteps(stepSize, stepsToNanometres(stepSize, steps)), steps);
    }
  }
  // The product, 2189200000000, does not fit 32 bits: the result stops at the nearer limit instead
  // of wrapping round.
  EXPECT_EQ(stepsToNanometres(21892, 100000000), INT32_MAX);
  EXPECT_EQ(stepsToNanometres(21892, -100000000), INT32_MIN);
}

TEST(MachineUnits, GlueVolumeAndPumpTravel) {
  EXPECT_EQ(volumeToMachine(126.0), 1000000);
  EXPECT_EQ(volumeToMachine(0.0), 0);
  EXPECT_EQ(volumeToMachine(1.0), 7936);  // 1 / 126 * 1e6 = 7936.5, truncated
  EXPECT_DOUBLE_EQ(machineToVolume(1000000), 126.0);
  EXPECT_DOUBLE_EQ(machineToVolume(1825396), 229.999896);
  // Converting to machine units truncates, which loses less than one unit, and one unit is 126 /
  // 1000000 of a volume unit. That is the whole tolerance.
  for (double volume : {0.5, 10.0, 126.0, 230.0, 1000.0})
    EXPECT_NEAR(machineToVolume(volumeToMachine(volume)), volume, 126.0 / 1e6);
  // Results that do not fit 32 bits become INT32_MIN, even for a large positive volume, and so
  // does a value that is not a number. The lengths above behave differently: they stop at the
  // nearer limit.
  EXPECT_EQ(volumeToMachine(1e12), INT32_MIN);
  EXPECT_EQ(volumeToMachine(std::nan("")), INT32_MIN);
}

TEST(MachineUnits, MotorAndToolNames) {
  // The position in this array is the axis number used by the step conversions and the move
  // command, so the order matters. Numbers on either side of the range get a text, not a null
  // pointer.
  const char* motors[] = {"X", "Y", "Z", "Pump", "Feeder"};
  for (int axis = 0; axis < 5; ++axis) EXPECT_STREQ(getMotorName(axis), motors[axis]);
  EXPECT_STREQ(getMotorName(5), "Unknown motor");
  EXPECT_STREQ(getMotorName(-1), "Unknown motor");
  EXPECT_EQ(getMotorNameWide(3), L"Pump");
  const std::pair<int, const wchar_t*> tools[] = {
      {0, L"Cutting Knife"}, {1, L"Unused Tool"},   {3, L"Unused Tool"},     {4, L"AG mini (1mm)"},
      {5, L"AG midi (3mm)"}, {6, L"AG maxi (6mm)"}, {7, L"AG maxi 2 (6mm)"}, {8, L"Unused Tool"},
      {9, L"Trim Knife"},    {10, L"Unused Tool"},  {11, L"Unused Tool"},    {12, L"---Error---"},
      {-1, L"---Error---"},
  };
  for (const auto& [type, name] : tools) EXPECT_EQ(getToolName(type), name) << type;
}

TEST(MachineUnits, BaseFolderIsWrittenAndMade) {
  // Two levels below the scratch folder are missing, so setBaseFolder has to create the parent as
  // well as the folder itself.
  const std::filesystem::path folder = qvtest::makeScratchDir("bases") / "printers" / "data";
  ASSERT_TRUE(setBaseFolder(folder.wstring()));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(getBaseFolder(), folder.wstring());
}

TEST(ClientOperations, DeviceConvertsWithItsStepSizes) {
  recordingDevice_t device;
  // Axis 0 takes its step size from the x parameter and axis 4 from the feeder parameter.
  // Different sizes, 1000 and 1, show which one a conversion picked: 1499 nm is 1 step on axis 0
  // and 1499 steps on axis 4.
  device.setParamValue(clientParams::xStepSize().getIndex(), 1000);
  device.setParamValue(clientParams::feederStepSize().getIndex(), 1);
  EXPECT_EQ(device.getStepSize(0), 1000);
  EXPECT_EQ(device.getStepSize(5), 0);
  EXPECT_EQ(device.nanoToSteps(0, 1500), 2);
  EXPECT_EQ(device.nanoToSteps(0, 1499), 1);
  EXPECT_EQ(device.nanoToSteps(0, -1500), -2);
  EXPECT_EQ(device.nanoToSteps(4, 1499), 1499);
  // An axis without a motor has step size 0, which makes every length 0 steps.
  EXPECT_EQ(device.nanoToSteps(7, 1500), 0);
  EXPECT_EQ(device.stepsToNano(0, -3), -3000);
  EXPECT_EQ(device.mmToSteps(0, 1.2345), 1235);  // 1234500 nm, 1234.5 steps
  // The fraction of a step is dropped before the conversion: 1235.9 counts as 1235 steps of 1000
  // nm, or 1.235 mm.
  EXPECT_DOUBLE_EQ(device.stepsToMm(0, 1235.9), 1.235);
  const int32_t yStep = device.getStepSize(1);
  EXPECT_EQ(yStep, getParamDefault(clientParams::yStepSize().getIndex()));
  // Half a step is the most that rounding can lose; yStep is in nanometres, so yStep / 2e6 is that
  // half step in millimetres.
  for (double mm : {0.0, 0.5, 12.7, 250.0, -40.0})
    EXPECT_NEAR(device.stepsToMm(1, device.mmToSteps(1, mm)), mm, yStep / 2e6);
}

TEST(ClientOperations, WaitingCommandsGoOutOnlyWhenPausedForService) {
  recordingDevice_t device;
  device.handleReply(status(3, modeBuilding));
  device.takeQueuedCommands();
  // While the machine builds, the call returns at once and queues nothing. The caller has to look
  // at the result to know that the command never left.
  EXPECT_EQ(device.sendCommandAndWait(129, 1, 2, 4, 1000), commandWaitResult_t::notPaused);
  EXPECT_TRUE(device.takeQueuedCommands().empty());
  device.handleReply(status(3, modeTechnician));
  device.takeQueuedCommands();
  // Nobody answers here, so the wait of 20 ms runs out. The command was queued all the same: a
  // timeout does not mean that it was not sent.
  EXPECT_EQ(device.sendCommandAndWait(129, 1, 2, 4, 1000, 20), commandWaitResult_t::timedOut);
  // The arguments follow the code as one byte, 2, and then 1000 in four bytes, lowest first:
  // 0x03E8 becomes E8 03 00 00.
  EXPECT_EQ(device.takeQueuedCommands(),
            std::vector<bytes_t>{command({129, 2, 0xE8, 0x03, 0x00, 0x00})});
}

TEST(ClientOperations, WaitingCommandIsAnsweredThroughTheServer) {
  standInServer_t server(sockettest::freePort());
  // Offset 50 is the mode, the same place status() writes it. It is set before the server starts,
  // so that no status shows another mode first.
  server.setStatusField(50, modeTechnician, 1);
  server.start();
  recordingDevice_t device;
  device.connect(L"", 3, true, server.getPort());
  // The mode has to arrive in a status before the command is sent, or the call would return
  // notPaused.
  ASSERT_TRUE(waitUntil([&] { return device.getMachineMode() == modeTechnician; }));
  EXPECT_EQ(device.sendCommandAndWait(129, 1, 2, 4, 5000), commandWaitResult_t::answered);
  EXPECT_TRUE(waitUntil([&] {
    for (const auto& c : server.machineCommands())
      if (c == command({129, 2, 0x88, 0x13, 0, 0})) return true;
    return false;
  }));
}

// A service command's "done" answers the wait and leaves the mode alone: a batch checks the
// mode right after each step, and the maintenance pause must still show there.
TEST(ClientOperations, CommandDoneAnswersTheWaitAndKeepsTheMaintenancePause) {
  recordingDevice_t device;
  device.handleReply(status(3, modeTechnician));
  device.takeQueuedCommands();
  const uint64_t statuses = device.getStatusCount();
  std::atomic<bool> waiting{true};
  commandWaitResult_t result = commandWaitResult_t::notPaused;
  // The call blocks until the answer, so it needs a thread of its own. The result is a plain
  // variable: the test thread may read it only after join().
  std::thread waiter([&] {
    result = device.sendCommandAndWait(151, 1, 0, 0, 0, 10000);
    waiting = false;
  });
  // The done reply must not come before the command is queued, or there would be no wait for it to
  // end. A command in the queue shows that the waiter has got that far.
  ASSERT_TRUE(waitUntil([&] { return !device.takeQueuedCommands().empty(); }));
  bytes_t done(64, 0);
  // A done reply is kind 12, followed by the code of the finished command. Byte 2 stays 0 here,
  // which means not refused.
  done[0] = 12;
  done[1] = 151;
  device.handleReply(done);
  waiter.join();
  EXPECT_FALSE(waiting);
  EXPECT_EQ(result, commandWaitResult_t::answered);
  EXPECT_EQ(device.getMachineMode(), modeTechnician);
  // Only a status counts as a newer status.
  EXPECT_EQ(device.getStatusCount(), statuses);
  device.handleReply(status(3, modeTechnician));
  EXPECT_EQ(device.getStatusCount(), statuses + 1);
}

TEST(ClientOperations, PauseDependsOnTheMode) {
  // Expected commands in their order. A machine already in technician mode gets none, a paused one
  // is spared command 4, and one that is initialising gets command 1 alone.
  const std::pair<uint8_t, std::vector<bytes_t>> cases[] = {
      {modeTechnician, {}},
      {modePaused, {command({146}), command({1})}},
      {modeBuilding, {command({4}), command({146}), command({1})}},
      {modeReady, {command({4}), command({146}), command({1})}},
      {modeInitialising, {command({1})}},
  };
  for (const auto& [mode, expected] : cases) {
    recordingDevice_t device;
    device.handleReply(status(3, mode));
    device.takeQueuedCommands();
    device.pause();
    EXPECT_EQ(device.takeQueuedCommands(), expected) << int(mode);
  }
}

TEST(ClientOperations, SafeTablePositionAndCommand158) {
  recordingDevice_t device;
  // The target is the sum of both parameters and the status value at offset 16: 1000 + 20 + 300 =
  // 1320, which is 0x0528 and goes out as 28 05 00 00.
  device.setParamValue(clientParams::zSafePos().getIndex(), 1000);
  device.setParamValue(clientParams::zBaseDelta().getIndex(), 20);
  device.handleReply(status(3, modeReady, 0, 300));
  device.takeQueuedCommands();
  device.moveTableToSafePosition();
  device.sendCommand158();
  EXPECT_EQ(device.takeQueuedCommands(), (std::vector<bytes_t>{command({129, 2, 0x28, 0x05, 0, 0}),
                                                               command({4}), command({158})}));
  device.handleReply(status(3, modeTechnician));
  device.takeQueuedCommands();
  device.sendCommand158();
  // In technician mode 158 goes out alone, with no command 4 ahead of it.
  EXPECT_EQ(device.takeQueuedCommands(), std::vector<bytes_t>{command({158})});
}

TEST(ClientOperations, LayerRecordsAreFetchedInBatchesAndRestartedWhenLost) {
  recordingDevice_t device;
  device.fetchLayerRecords(3);
  EXPECT_TRUE(device.takeQueuedCommands().empty());  // no layers yet
  device.handleReply(status(3, modeBuilding, 5));
  device.takeQueuedCommands();
  device.fetchLayerRecords(3);
  // The request for 10 is cut to the layer count, 5. Together the two calls ask for records 0 to 5
  // once each; the second does not repeat what the first requested.
  device.fetchLayerRecords(10);
  EXPECT_EQ(device.getLayerRecords().getRequested(), 5);
  EXPECT_EQ(device.takeQueuedCommands(),
            (std::vector<bytes_t>{command({10, 0, 0}), command({10, 1, 0}), command({10, 2, 0}),
                                  command({10, 3, 0}), command({10, 4, 0}), command({10, 5, 0})}));
  // The requests were lost with the queue: the next fetch starts again at record 0.
  device.fetchLayerRecords(10);
  // Nothing was stored and the queue was emptied above, so the earlier requests can no longer be
  // answered. Just record 0 is asked for at first, although the call names 10.
  EXPECT_EQ(device.takeQueuedCommands(), std::vector<bytes_t>{command({10, 0, 0})});
  EXPECT_EQ(device.getLayerRecords().getRequested(), 0);
  EXPECT_EQ(device.getLayerRecords().getLastStored(), -1);
}

TEST(ClientOperations, OfflineMachineFromItsFiles) {
  recordingDevice_t device;
  const std::wstring name = device.getMachineName();
  // Without folders for machine 7 the call fails and must leave the device as it was, with its
  // name and number unchanged.
  EXPECT_FALSE(device.openOfflineMachine(7));
  EXPECT_EQ(device.getMachineName(), name);
  EXPECT_EQ(device.getMachineNumber(), 0);

  const machineFolders_t folders(device.getBaseFolderPath(), 7);
  folders.createMachineFolders();
  ASSERT_TRUE(device.openOfflineMachine(7));
  EXPECT_EQ(device.getMachineName(), L"#7");
  // There is no version file yet, so the firmware number falls back to 2014. Once the file exists,
  // the number at the start of its text counts.
  EXPECT_EQ(device.getUsageRecord().getFirmwareNumber(), 2014);
  {
    std::ofstream version(qvplatform::utf8FromWide(folders.getEmbeddedVersionPath()));
    version << "1130 built Dec 2026\r\n";
  }
  ASSERT_TRUE(device.openOfflineMachine(7));
  EXPECT_EQ(device.getUsageRecord().getFirmwareNumber(), 1130);
  // A device that is not disconnected must not be turned into an offline machine, even though the
  // folders exist and the same call worked just before.
  device.setConnectionState(1);
  EXPECT_FALSE(device.openOfflineMachine(7));
}

TEST(ToolTableEntry, ColumnsReadAndWriteTheirBytes) {
  machineToolRecord_t record;
  // Byte 0 packs two flags above a six-bit location: 0xC5 is both flags and 5. Bytes 2 to 7 are
  // three signed 16-bit values, lowest byte first: 18 FC is -1000, 9C FF is -100 and 2C 01 is 300.
  // The columns come in another order than the bytes.
  record.bytes = {0xC5, 30, 0x18, 0xFC, 0x9C, 0xFF, 0x2C, 0x01, 12, 40};
  toolTableEntry_t tool(record);
  const int expected[] = {5, -100, 300, 1, 1, -1000, 30, 40, 12};
  for (int column = 0; column < toolTableEntry_t::columnCount; ++column)
    EXPECT_EQ(tool.getField(column), expected[column]) << column;
  EXPECT_EQ(tool.getField(9), 0);
  EXPECT_EQ(tool.getField(-1), 0);
  EXPECT_EQ(toolTableEntry_t::getColumnName(0), L"location");
  EXPECT_EQ(toolTableEntry_t::getColumnName(7), L"refill length (detziMeter)");
  EXPECT_EQ(toolTableEntry_t::getColumnName(9), L"");
}

TEST(ToolTableEntry, ChangesAreStoredAndLogged) {
  recordingDevice_t device;
  device.createMachineFolders(4);
  device.handleReply(status(4, modeReady));
  const std::filesystem::path log =
      qvplatform::utf8FromWide(device.getMachineFolders().getUpdatesPath());
  machineToolRecord_t record;
  record.bytes[0] = 0xC5;  // active, sensor, location 5
  toolTableEntry_t tool(record);
  // The location is already 5. Setting an equal value must not write to the log, so the file does
  // not exist yet.
  tool.setField(device, 3, toolTableEntry_t::columnLocation, 5);
  EXPECT_FALSE(std::filesystem::exists(log));
  // The location keeps the active and sensor bits whatever the value's upper bits say.
  tool.setField(device, 3, toolTableEntry_t::columnLocation, 0x7A);
  // 0x7A keeps its lower six bits, 0x3A, and the record keeps its flags, 0xC0: together 0xFA.
  // Clearing the active flag below then takes away bit 7 alone.
  EXPECT_EQ(tool.getRecord().bytes[0], 0xFA);
  tool.setField(device, 3, toolTableEntry_t::columnActive, 0);
  EXPECT_EQ(tool.getRecord().bytes[0], 0x7A);
  tool.setField(device, 3, toolTableEntry_t::columnDzTableUp, -250);
  EXPECT_EQ(tool.getField(toolTableEntry_t::columnDzTableUp), -250);
  tool.setField(device, 3, toolTableEntry_t::columnRefillTime, 300);
  // 300 is 0x12C, and the one byte of this column keeps 0x2C, which is 44.
  EXPECT_EQ(tool.getField(toolTableEntry_t::columnRefillTime), 44);  // 8 bits
  std::ifstream in(log, std::ios::binary);
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  // One line for each of the four real changes and none for the first call. Lines end in \r\n and
  // getline takes just the \n, so the patterns below expect the \r.
  ASSERT_EQ(lines.size(), 4u);
  const std::regex form(R"(.+ \d\d:\d\d:\d\d -> Tool #3, location has changed from 5 to 122\r)");
  EXPECT_TRUE(std::regex_match(lines[0], form)) << lines[0];
  EXPECT_NE(lines[1].find("-> Tool #3, active has changed from 1 to 0\r"), std::string::npos);
  EXPECT_NE(lines[2].find("dzTableUp (microns) has changed from 0 to -250"), std::string::npos);
}

}  // namespace

// The done answer's byte 2 marks a refusal; only the refusal of the command waited for counts.
TEST(ClientOperations, ADoneAnswerThatRefusesTheCommandWaitedForEndsTheWaitRefused) {
  struct answer_t {
    const char* name;
    uint8_t code;
    uint8_t refusal;
    commandWaitResult_t expected;
  };
  // The third row refuses command 147 while 151 is awaited. That reply still ends the wait, but as
  // answered, since the refusal belongs to another command.
  const answer_t answers[] = {
      {"done", 151, 0, commandWaitResult_t::answered},
      {"refused", 151, 1, commandWaitResult_t::refused},
      {"another command refused", 147, 1, commandWaitResult_t::answered},
  };
  for (const answer_t& answer : answers) {
    SCOPED_TRACE(answer.name);
    recordingDevice_t device;
    device.handleReply(status(3, modeTechnician));
    device.takeQueuedCommands();
    commandWaitResult_t result = commandWaitResult_t::notPaused;
    std::thread waiter([&] { result = device.sendCommandAndWait(151, 1, 1, 0, 0, 10000); });
    // Taking the command here also leaves the queue empty, and the reply below cannot overtake the
    // call that waits for it.
    ASSERT_TRUE(waitUntil([&] { return !device.takeQueuedCommands().empty(); }));
    bytes_t done(64, 0);
    done[0] = 12;
    done[1] = answer.code;
    done[2] = answer.refusal;
    device.handleReply(done);
    waiter.join();
    EXPECT_EQ(result, answer.expected);
  }
}
