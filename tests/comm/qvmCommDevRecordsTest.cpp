/*
 * Feeds status, usage and model records to a device built by a fixture, then checks what the
 * device stores, which notification codes it posts and which folders and parameter files it uses.
 * A status record supplies the machine number, and the first usage record after it loads that
 * machine's stored parameters, so the order of records inside a test matters. The posted codes
 * pile up in one vector, which is why later expectations repeat the earlier codes. Tests share no
 * device, as each builds its own fixture.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "hexListing.h"
#include "machineDeviceFixture.h"
#include "machineParamTable.h"
#include "parameterMemory.h"
#include "testEnvironment.h"
#include "textEncoding.h"

namespace fs = std::filesystem;

namespace {

using qvtest::recordFixture_t;

TEST(machineDeviceRecords, firstMachineNumberMakesFoldersAndALaterOnePostsCode1) {
  recordFixture_t f;
  f.status(7, modeReady);
  EXPECT_TRUE(f.device.codes.empty());
  EXPECT_EQ(f.device.getMachineNumber(), 7);
  for (const char* name : {"Daily_Logs", "Models_Logs", "History", "Settings"})
    EXPECT_TRUE(fs::is_directory(f.base() / "7" / name)) << name;
  f.status(7, modeReady);
  EXPECT_TRUE(f.device.codes.empty());
  // Only the change from one known number to another posts a code; neither the first 7 nor its
  // repeat did.
  f.status(9, modeReady);
  EXPECT_EQ(f.device.codes, (std::vector<uint32_t>{notifyConnectionChanged}));
  EXPECT_TRUE(fs::is_directory(f.base() / "9" / "Settings"));
}

TEST(machineDeviceRecords, refusedMachineStopsTheDeviceQuietly) {
  recordFixture_t f;
  f.device.accept = false;
  // The log flag is set so that a refused machine can be seen to stop before any log request and
  // before its folder is made.
  f.status(5, modeReady, statusFlagLogDataWaiting);
  EXPECT_TRUE(f.device.stopRequested());
  EXPECT_TRUE(f.device.codes.empty());
  EXPECT_EQ(f.device.logRequests, 0);
  EXPECT_FALSE(fs::exists(f.base() / "5"));
}

TEST(machineDeviceRecords, statusPostsOnlyAfterTheFirstUsageRecordOfAKnownMachine) {
  recordFixture_t f;
  // Stored files of "machine 0" must not be loaded while the number is unknown.
  fs::create_directories(f.base() / "0" / "Settings");
  std::ofstream(f.base() / "0" / "Settings" / "MachineParameters.txt", std::ios::binary)
      << "Z Move Speed;Speed for Z motor in normal moves (not height check);speed\r\n321\r\n";
  f.usage();  // machine number still 0: nothing
  EXPECT_TRUE(f.device.codes.empty());
  // If the usage record had read the folder of machine 0, this would give 321 instead of the
  // default.
  EXPECT_EQ(f.device.getParamValue(*getParamEntry(16)), getParamDefault(16));
  f.status(7, modeReady);
  f.status(7, modeReady);
  EXPECT_TRUE(f.device.codes.empty());
  f.usage();
  EXPECT_EQ(f.device.codes,
            (std::vector<uint32_t>{notifyUsageRecord, notifyStoredParametersLoaded}));
  // A second usage record posts its own code but does not load the files again. From now on a
  // status record posts as well.
  f.usage();
  f.status(7, modeReady);
  EXPECT_EQ(f.device.codes, (std::vector<uint32_t>{notifyUsageRecord, notifyStoredParametersLoaded,
                                                   notifyUsageRecord, notifyStatusReceived}));
}

TEST(machineDeviceRecords, checkPenIsPostedOnceOnEnteringAndOnceOnLeaving) {
  recordFixture_t f;
  // Codes follow changes of mode, so three records in check-pen mode give a single code. No usage
  // record is sent, which keeps notifyStatusReceived out of the list.
  f.status(7, modeCheckPen);
  f.status(7, modeCheckPen);
  f.status(7, modeCheckPen);
  f.status(7, modeReady);
  f.status(7, modeReady);
  EXPECT_EQ(f.device.codes, (std::vector<uint32_t>{notifyCheckPenEntered, notifyCheckPenLeft}));
}

TEST(machineDeviceRecords, logAndLayerHooksFollowTheirFlags) {
  recordFixture_t f;
  // The two flags work in opposite senses: a set log flag asks for log data, while a clear layer
  // flag asks for layer records.
  f.status(7, modeReady, statusFlagLogDataWaiting | statusFlagLayerRecordsComplete);
  EXPECT_EQ(f.device.logRequests, 1);
  EXPECT_EQ(f.device.layerRequests, 0);
  f.status(7, modeReady, 0);
  EXPECT_EQ(f.device.logRequests, 1);
  EXPECT_EQ(f.device.layerRequests, 1);
}

TEST(machineDeviceRecords, modelRecordIsKeptAndPosted) {
  recordFixture_t f;
  const std::vector<uint8_t> bytes = qvtest::hexListingFile("machine_model_record.hex");
  f.receive(8, bytes);
  EXPECT_EQ(f.device.codes, (std::vector<uint32_t>{notifyModelRecord}));
  const qvmHostModelInfo_t model = f.device.getHostModelInfo();
  // The comparison runs over the length of the listing, so getRecord() must hold at least that
  // many bytes.
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), model.getRecord().begin()));
  EXPECT_EQ(model.getModelName(), L"Gear\u00B5box");
}

TEST(machineDeviceRecords, accessorsReadTheStatus) {
  recordFixture_t f;
  const std::vector<uint8_t> bytes = qvtest::hexListingFile("machine_status_building.hex");
  f.receive(1, bytes);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), f.device.getMachineStatus().bytes.begin()));
  EXPECT_EQ(f.device.getMachineNumber(), 7);
  EXPECT_TRUE(f.device.isReadyForModel());
  EXPECT_TRUE(f.device.isModelActive());
  EXPECT_FALSE(f.device.hasModelEnded());
  EXPECT_EQ(f.device.getLayerCount(), 240);
  EXPECT_EQ(f.device.getMachineMode(), modeBuilding);
  EXPECT_FALSE(f.device.isWaitingForFile());
  EXPECT_EQ(f.device.getMediaLeftAfterQueue(), 63);
  // The result is the figure given last, 12, and not a running subtraction, which would give 63 -
  // 40 - 12 = 11.
  f.device.queueJobWithMediaLeft(40);
  f.device.queueJobWithMediaLeft(12);
  EXPECT_EQ(f.device.getMediaLeftAfterQueue(), 12);
  // Flags 0x2221 hold no axis flag.
  for (int axis = -1; axis <= 5; ++axis) EXPECT_FALSE(f.device.getAxisFlag(axis)) << axis;
  EXPECT_EQ(f.device.getBuildStateText(), L"Ironing");
  EXPECT_EQ(f.device.getMachineMessageText(19), L"BUILDING...");
  EXPECT_EQ(f.device.getMachineMessageTextNarrow(89), "INVALID STRING");
}

TEST(machineDeviceRecords, axisFlagsAndModeTwoCode) {
  recordFixture_t f;
  // Bits 1 and 3 come back as axes 0 and 3, so an axis number is not simply its bit number less
  // one.
  f.status(7, modePaused, 0x2 | 0x8 | statusFlagModelActive);
  EXPECT_TRUE(f.device.getAxisFlag(0));
  EXPECT_FALSE(f.device.getAxisFlag(1));
  EXPECT_FALSE(f.device.getAxisFlag(2));
  EXPECT_TRUE(f.device.getAxisFlag(3));
  EXPECT_FALSE(f.device.getAxisFlag(4));

  // Offsets count from the byte after the reply type. Bytes 12 to 15 are the flag word, low byte
  // first, so 0x02 in byte 13 means flag 0x200.
  std::vector<uint8_t> payload(60, 0);
  payload[0] = 7;
  payload[13] = 0x02;  // model active
  payload[34] = 12;
  payload[50] = modePaused;
  f.receive(1, payload);
  // The boundary lies between 1031 and 1032: only the latter lets the 12 from byte 34 through.
  f.usage(1031);
  EXPECT_EQ(f.device.getModeTwoCode(), 0);
  f.usage(1032);
  EXPECT_EQ(f.device.getModeTwoCode(), 12);
  // Each of the next two records takes away one condition, first the paused mode and then the
  // active model, and either loss brings the code back to 0.
  payload[50] = modeBuilding;
  f.receive(1, payload);
  EXPECT_EQ(f.device.getModeTwoCode(), 0);
  payload[50] = modePaused;
  payload[13] = 0;
  f.receive(1, payload);
  EXPECT_EQ(f.device.getModeTwoCode(), 0);
}

TEST(machineDeviceRecords, doorBitsDependOnTheMachineType) {
  // Type 1000 looks at bit 0x80000 and ignores 0x800 and 0x1000; types 900 and 0 go by the two
  // lower bits.
  const struct {
    uint16_t machineType;
    uint32_t doorWord;
    bool open;
  } cases[] = {
      {1000, 0x80000, true},  {1000, 0x800, false},  {1000, 0x1000, false},
      {1000, 0, false},       {900, 0x800, true},    {900, 0x1000, true},
      {900, 0x80000, false},  {0, 0x1800, true},     {1001, 0x7FF, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.machineType << " " << std::hex << c.doorWord);
    recordFixture_t f;
    std::vector<uint8_t> status(60, 0);
    status[0] = 7;
    // The door word lies low byte first in status bytes 8 to 11, so 0x80000 puts 0x08 in byte 10.
    for (int i = 0; i < 4; ++i) status[8 + i] = static_cast<uint8_t>(c.doorWord >> (8 * i));
    f.receive(1, status);
    std::vector<uint8_t> usage(52, 0);
    usage[4] = static_cast<uint8_t>(c.machineType);
    usage[5] = static_cast<uint8_t>(c.machineType >> 8);
    f.receive(11, usage);
    EXPECT_EQ(f.device.isDoorOpen(), c.open);
  }
}

TEST(machineDeviceRecords, machineStateTextNeedsAConnection) {
  recordFixture_t f;
  f.status(7, modeReady, statusFlagReadyForModel);
  EXPECT_EQ(f.device.getMachineStateText(), L"Not Connected");
  f.device.setConnectionState(1);
  EXPECT_EQ(f.device.getMachineStateText(), L"Ready");
  f.device.setFileBeingSent(true);
  EXPECT_EQ(f.device.getMachineStateText(), L"Loading...");
}

TEST(machineDeviceRecords, firstUsageRecordLoadsTheStoredParameterFiles) {
  recordFixture_t f;
  // The status record has to come first because it makes the Settings folder that the two streams
  // below write into.
  f.status(7, modeReady);
  const fs::path settings = f.base() / "7" / "Settings";
  std::ofstream(settings / "MachineParameters.txt", std::ios::binary)
      << "Z Move Speed;Speed for Z motor in normal moves (not height check);speed\r\n321\r\n";
  std::ofstream(settings / "OpenedParams.txt", std::ios::binary) << "16 Z Move Speed\r\n";
  f.usage(1000);  // long glue form: no factory file is read
  EXPECT_EQ(f.device.getParamValue(*getParamEntry(16)), 321);
  EXPECT_EQ(f.device.getParamValue(*getParamEntry(17)), getParamDefault(17));
  uint8_t memory[parameterMemoryBytes];
  f.device.copyNVM(memory);
  EXPECT_EQ(memory[openedMaskWord * 4 + 2], 0x01);  // bit 16
  // Parameters are 32-bit words, low byte first: 321 is 0x141, so byte 64 holds 0x41 and byte 65
  // holds 0x01.
  EXPECT_EQ(memory[16 * 4], 321 & 0xFF);
  EXPECT_EQ(memory[16 * 4 + 1], 321 >> 8);
}

}  // namespace
