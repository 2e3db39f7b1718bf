/*
 * Checks how a machine device keeps, sends and stores its parameters, seen through the messages it
 * queues, the files under its machine's folder and the values it returns. The fixture's status
 * call gives the machine number, which names that folder, and its usage call reports the firmware
 * version. From firmware 1120 on the short glue form applies and the machine has its own factory
 * copy; below that the defaults stand in for it. takeQueued empties the queue, so a test sees what
 * was queued since the last call.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "machineDeviceFixture.h"
#include "machineParamTable.h"
#include "machineServices.h"
#include "parameterFile.h"
#include "parameterMemory.h"
#include "testFiles.h"

namespace fs = std::filesystem;

namespace {

using qvtest::recordFixture_t;

TEST(machineDeviceParameters, glueFormFollowsFirmwareElseTheEmbeddedVersionFile) {
  recordFixture_t f;
  f.status(7, modeReady);
  // The folder 7 is the machine number given to status above.
  const fs::path version = f.base() / "7" / "Settings" / "EmbeddedVersion.txt";
  EXPECT_TRUE(f.device.usesShortGlueProfiles());  // no firmware, no file
  // The leading number of the text counts, so "2001 build 5" is read as 2001. A text without a
  // number is treated like a missing file and gives the short form.
  for (const auto& [text, shortForm] : std::vector<std::pair<std::string, bool>>{
           {"1100\r\n", false}, {"1120", true}, {"2001 build 5", true}, {"none", true}}) {
    // The temporary stream closes at the end of the statement, so the file is whole before the
    // device reads it.
    std::ofstream(version, std::ios::binary) << text;
    EXPECT_EQ(f.device.usesShortGlueProfiles(), shortForm) << text;
  }
  // Puts the file on the long form so that the next check shows the reported firmware overruling
  // it.
  std::ofstream(version, std::ios::binary) << "1100";
  f.usage(1120);
  EXPECT_TRUE(f.device.usesShortGlueProfiles());
  f.usage(1119);
  EXPECT_FALSE(f.device.usesShortGlueProfiles());
}

TEST(machineDeviceParameters, toolTableGoesOutInThreeCommand8Messages) {
  recordFixture_t f;
  toolTable_t tools{};
  // Gives each tool its own value, so that mixed-up tools would show in the comparison at the end.
  for (int t = 0; t < toolCount; ++t) tools[t].setDzPen(100 + t);
  f.device.writeToolTable(&tools);
  const std::vector<std::vector<uint8_t>> sent = f.device.takeQueued();
  ASSERT_EQ(sent.size(), 3u);
  // The table takes 120 bytes, which go out in pieces of at most 56: 56 + 56 + 8.
  const size_t lengths[] = {56, 56, 8};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(sent[i].size(), 7 + lengths[i]) << i;
    // The first byte counts what follows it: 6 more header bytes and the data, so 62 for a full
    // piece.
    EXPECT_EQ(sent[i][0], 6 + lengths[i]) << i;
    EXPECT_EQ(sent[i][1], 8) << i;
    // The high bit marks the last piece: 0x88 is 0x80 | 8.
    EXPECT_EQ(sent[i][2], i == 2 ? 0x88 : 56) << i;
    // Bytes 3 and 4 hold the start of the whole table, low byte first, and are the same in all
    // three. Bytes 5 and 6 hold the place of this piece: 512, 568 and 624.
    EXPECT_EQ(sent[i][3] | sent[i][4] << 8, 512) << i;
    EXPECT_EQ(sent[i][5] | sent[i][6] << 8, 512 + 56 * i) << i;
  }
  EXPECT_EQ(sent[0][7 + 4], 100);  // tool 0's DZ-Pen
  toolTable_t kept;
  f.device.getToolTable(kept);
  EXPECT_EQ(kept, tools);
}

TEST(machineDeviceParameters, writeParamMarksOpenedSendsCommand3AndStoresTheValue) {
  recordFixture_t f;
  f.status(7, modeReady);
  f.device.writeParam(16, 120, 1, true);
  const std::vector<std::vector<uint8_t>> sent = f.device.takeQueued();
  ASSERT_EQ(sent.size(), 1u);
  // Nine bytes follow the first. Command 3 carries the byte offset 0x40, which is index 16 * 4,
  // then 120 (0x78) as four bytes with the low one first, then the save flag and the opened mark.
  EXPECT_EQ(sent[0], (std::vector<uint8_t>{9, 3, 0x40, 0x00, 0x78, 0x00, 0x00, 0x00, 1, 1}));
  EXPECT_EQ(f.device.getParamValue(*getParamEntry(16)), 120);
  EXPECT_EQ(qvtest::fileContents(f.base() / "7" / "Settings" / "OpenedParams.txt"), "16 Z Move Speed\r\n");

  // Without the save flag the mask changes but the file is not written again.
  f.device.writeParam(17, 5, 0, true);
  EXPECT_EQ(qvtest::fileContents(f.base() / "7" / "Settings" / "OpenedParams.txt"), "16 Z Move Speed\r\n");
  f.device.writeParam(1024, 5, 0, false);
  // The queue was last emptied before the write to 17, whose message is the one counted. Index
  // 1024 adds none.
  EXPECT_EQ(f.device.takeQueued().size(), 1u);
}

TEST(machineDeviceParameters, setParamAndLogLogsChangesAndRewritesTheMachineFile) {
  recordFixture_t f;
  f.status(7, modeReady);
  const machineParam_t& zMoveSpeed = *getParamEntry(16);
  f.device.setParamAndLog(zMoveSpeed, 130, false);
  f.device.setParamAndLog(zMoveSpeed, 130, false);  // no change: no log line
  EXPECT_EQ(f.device.takeQueued().size(), 2u);      // each write goes to the machine
  const std::string report = qvtest::fileContents(f.base() / "7" / "MachineReport.log");
  EXPECT_NE(report.find("Value of parameter: Z Move Speed, has changed from 116 to 130\r\n"),
            std::string::npos);
  // The first line end is also the end of the file, so the log holds a single line although the
  // value was written twice.
  EXPECT_EQ(report.find("\r\n"), report.size() - 2);
  EXPECT_NE(qvtest::fileContents(f.base() / "7" / "Settings" / "MachineParameters.txt")
                .find("(not height check);speed\r\n130\r\n"),
            std::string::npos);
}

TEST(machineDeviceParameters, machineMemoryIsSavedAndReadBackWithItsFactoryCopy) {
  recordFixture_t f;
  f.status(7, modeReady);
  f.usage(1120);  // short glue form: the machine keeps a factory copy
  // Drops what the reports above have queued, so that the last check of this test sees what saving
  // adds.
  f.device.takeQueued();
  parameterWords_t block{};
  // The two ranges differ so that a mix-up shows: index 64 has to come back as 1064 from the
  // current values and as 2064 from the factory copy.
  for (int index = 1; index < 128; ++index) {
    block[index] = 1000 + index;
    block[factoryCopyWord + index] = 2000 + index;
  }
  toolTable_t tools{};
  tools[4].setLocation(9);
  tools[4].setActive(true);
  setToolTable(tools, block);
  // The profiles are given with 30000 first and are expected back in rising order.
  encodeGlueProfiles({{30000, {{10000, 1000}}}, {10000, {}}}, block, true);
  setParamOpened(block, 64);
  f.device.saveMachineParameters(&block);

  EXPECT_EQ(f.device.getParamValue(*getParamEntry(64)), 1064);
  EXPECT_EQ(f.device.getFactoryValue(*getParamEntry(64)), 2064);
  toolTable_t kept;
  f.device.getToolTable(kept);
  EXPECT_EQ(kept, tools);
  const glueProfileList_t sorted = {{10000, {}}, {30000, {{10000, 1000}}}};
  EXPECT_EQ(f.device.getGlueProfiles(), sorted);
  const fs::path settings = f.base() / "7" / "Settings";
  EXPECT_EQ(qvtest::fileContents(settings / "OpenedParams.txt"), "64 X Step Size\r\n");
  EXPECT_NE(qvtest::fileContents(settings / "Factory_Parameters.txt").find("X Step Size;;nano\r\n2064\r\n"),
            std::string::npos);
  // The block stands for what was read from the machine, so storing it must not send anything
  // back.
  EXPECT_TRUE(f.device.takeQueued().empty());
}

// A caller that holds the lock leaves its file to the next writer outside it; a read
// meanwhile finds what was saved.
TEST(machineDeviceParameters, aFileSavedUnderTheLockIsWrittenOnceItIsLetGoAndReadAsSavedMeanwhile) {
  recordFixture_t f;
  f.status(7, modeReady);
  f.usage(1120);
  const fs::path file = f.base() / "7" / "Settings" / "MachineParameters.txt";
  const machineParam_t& zMoveSpeed = *getParamEntry(16);
  {
    qvplatform::scopedLock_t guard(f.device.deviceLock());
    f.device.setParamValue(zMoveSpeed.getIndex(), 130);
    f.device.saveParamsToMachineFile();
    // Called with the lock held, it has to leave the file alone and keep it pending.
    f.device.writePendingParameterFiles();
    EXPECT_FALSE(fs::exists(file)) << "written under the lock";
    // Changes the value in memory alone. The load that follows has to bring back 130 from the
    // pending save, as there is no file yet to read it from.
    f.device.setParamValue(zMoveSpeed.getIndex(), 1);
    f.device.loadStoredParameters();
    EXPECT_EQ(f.device.getParamValue(zMoveSpeed), 130);
  }
  // The guard is gone, so the pending file is written now and the call reports success.
  EXPECT_TRUE(f.device.writePendingParameterFiles());
  EXPECT_NE(qvtest::fileContents(file).find("(not height check);speed\r\n130\r\n"), std::string::npos);
}

TEST(machineDeviceParameters, factoryValuesAreDefaultsInTheLongForm) {
  recordFixture_t f;
  f.usage(1100);
  // Puts 5 into the factory copy. Firmware 1100 has to ignore it and give the default 21892, while
  // 1120 has to return it.
  f.device.setParamValue(factoryCopyWord + 64, 5);
  EXPECT_EQ(f.device.getFactoryValue(*getParamEntry(64)), 21892);
  f.usage(1120);
  EXPECT_EQ(f.device.getFactoryValue(*getParamEntry(64)), 5);
}

TEST(machineDeviceParameters, writeAllParamsSendsEveryNamedParameterButTheMachineId) {
  recordFixture_t f;
  f.usage(1120);
  f.device.setGlueProfiles({{20000, {{10000, 1000}}}}, false);
  std::vector<std::vector<uint8_t>> glue = f.device.takeQueued();
  ASSERT_EQ(glue.size(), 1u);
  // The 12 data bytes are two-byte numbers, low byte first. They start with their own total
  // length, 12, followed by one profile, its 20000 as 2, one point, and that point's 10000 and
  // 1000 as 1 and 1. The place 0x0280 is byte 640, behind the tool table.
  EXPECT_EQ(glue[0], (std::vector<uint8_t>{18, 8, 0x80 | 12, 0x80, 0x02, 0x80, 0x02, 12, 0, 1, 0, 2,
                                           0, 1, 0, 1, 0, 1, 0}));
  f.device.writeAllParams();
  const std::vector<std::vector<uint8_t>> sent = f.device.takeQueued();
  int command3 = 0, command8 = 0;
  for (const std::vector<uint8_t>& message : sent) {
    if (message[1] == 3) {
      ++command3;
      // Bytes 2 and 3 are the offset, so parameter 0 must not be written.
      EXPECT_NE(message[2] | message[3] << 8, 0);
      EXPECT_EQ(message[8], 0);  // flag
      EXPECT_EQ(message[9], 0);  // not marked opened
    }
    if (message[1] == 8) ++command8;
  }
  EXPECT_EQ(command3, 126);  // indexes 1 to 127 without 53
  // Three messages for the tool table and one for the glue profiles.
  EXPECT_EQ(command8, 3 + 1);
}

TEST(machineDeviceParameters, servicesReadTheDeviceValues) {
  recordFixture_t f;
  // By default 800 steps make a millimetre, which is 1250 nanometres a step. With the 2000 set
  // below, 1000000 / 2000 gives 500 steps.
  EXPECT_DOUBLE_EQ(f.device.stepsToMillimetres(axisZ, 800), 1.0);
  f.device.setParamValue(66, 2000);  // "Z Step Size"
  EXPECT_EQ(f.device.millimetresToSteps(axisZ, 1.0), 500);
  f.device.setTimeEstimate(5000, 80);
  EXPECT_EQ(f.device.getTimeEstimate1(), 5000);
  EXPECT_EQ(f.device.getTimeEstimate2(), 80);
  int total = 0, percent = 0;
  // No model: percent done is 100, so the machine's minutes (0) are used.
  EXPECT_EQ(f.device.estimateRemainingTime(&total, &percent), 0);
  EXPECT_EQ(percent, 100);
}

// Parts of the memory read before a write may hold old values, so the read has to start over. Each
// kind of write is tried once while idle, where no restart may be noted, and once during a read.
TEST(machineDeviceParameters, writesDuringAMemoryReadRestartItFromZero) {
  const std::vector<std::pair<const char*, std::function<void(qvtest::recordDevice_t&)>>> writes = {
      {"writeParam", [](qvtest::recordDevice_t& d) { d.writeParam(16, 120, 1, false); }},
      {"writeParamBlock",
       [](qvtest::recordDevice_t& d) {
         const uint8_t bytes[4] = {1, 2, 3, 4};
         d.writeParamBlock(200, sizeof bytes, bytes);
       }},
      {"writeToolTable", [](qvtest::recordDevice_t& d) { d.writeToolTable(); }},
  };
  for (const auto& [name, write] : writes) {
    SCOPED_TRACE(name);
    // A new device for each write, so that a restart noted for one cannot pass for the next.
    recordFixture_t f;
    write(f.device);
    EXPECT_FALSE(f.device.restartPending());
    for (const std::vector<uint8_t>& message : f.device.takeQueued()) EXPECT_NE(message[1], 5);

    f.device.startNVMRead();
    // Takes the read's own messages off the queue before the write.
    f.device.takeQueued();
    write(f.device);
    EXPECT_TRUE(f.device.restartPending());
    EXPECT_TRUE(f.device.isNvmReadRunning());
  }
}

TEST(machineDeviceParameters, glueBlockWithALengthFieldAbove2048IsNotSent) {
  recordFixture_t f;
  f.usage(1120);  // short form: a profile of 600 points does not fit, so the field stays
  // At four bytes a point, 600 points need 2400 bytes, more than the 2048 that a block may have.
  const glueProfileList_t tooBig = {{10000, std::vector<gluePoint_t>(600, {10000, 1000})}};
  // 2048 is the last length accepted. It makes 36 full pieces of 56 bytes, which is 2016, and a
  // 37th with the remaining 32.
  for (const auto& [length, messages] :
       std::vector<std::pair<uint16_t, size_t>>{{2049, 0}, {0xFFFF, 0}, {2048, 37}}) {
    SCOPED_TRACE(length);
    // Sets the length field by hand, low byte first.
    f.device.setGlueProfileBlock({static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)});
    f.device.setGlueProfiles(tooBig, false);
    const std::vector<std::vector<uint8_t>> sent = f.device.takeQueued();
    EXPECT_EQ(sent.size(), messages);
    if (!sent.empty()) {
      EXPECT_EQ(sent.back()[2], 0x80 | (2048 - 36 * 56));
    }
  }
}

TEST(machineDeviceParameters, longFormMachineKeepsTheDefaultsAsItsFactoryFile) {
  recordFixture_t f;
  f.status(7, modeReady);
  f.usage(1100);
  parameterWords_t block{};
  // The factory half is filled with values that the long form must pass over; 2064 would show up
  // in the file if they were used.
  for (int index = 1; index < 128; ++index) {
    block[index] = 1000 + index;
    block[factoryCopyWord + index] = 2000 + index;
  }
  f.device.saveMachineParameters(&block);
  const fs::path settings = f.base() / "7" / "Settings";
  const std::string factory = qvtest::fileContents(settings / "Factory_Parameters.txt");
  EXPECT_NE(factory.find("X Step Size;;nano\r\n21892\r\n"), std::string::npos);
  // The line ends on both sides make this match a whole value line and not part of a longer
  // number.
  EXPECT_EQ(factory.find("\r\n2064\r\n"), std::string::npos);
  EXPECT_EQ(f.device.getParamValue(*getParamEntry(64)), 1064);
  // The factory copy is not read back into the array in the long form.
  EXPECT_EQ(f.device.parameters()[factoryCopyWord + 64], getDefaultsTable()[factoryCopyWord + 64]);
}

TEST(machineDeviceParameters, storedFactoryFileIsLoadedIntoTheFactoryCopyInTheShortForm) {
  recordFixture_t f;
  f.status(7, modeReady);
  const fs::path settings = f.base() / "7" / "Settings";
  std::ofstream(settings / "MachineParameters.txt", std::ios::binary)
      << "X Step Size;;nano\r\n20000\r\n";
  std::ofstream(settings / "Factory_Parameters.txt", std::ios::binary)
      << "X Step Size;;nano\r\n19000\r\n";
  // The files are in place before this report, which makes the short form known. In that form the
  // second file belongs in the factory half of the array.
  f.usage(1120);
  EXPECT_EQ(f.device.getParamValue(*getParamEntry(64)), 20000);
  EXPECT_EQ(f.device.parameters()[factoryCopyWord + 64], 19000);
  EXPECT_EQ(f.device.getFactoryValue(*getParamEntry(64)), 19000);
}

TEST(machineDeviceParameters, fileReadIntoAnotherBlockLeavesTheDevicesGlueProfiles) {
  recordFixture_t f;
  f.status(7, modeReady);
  f.usage(1120);
  f.device.setGlueProfiles({{10000, {}}}, false);
  const fs::path path = f.base() / "other.txt";
  // In the file a profile's points come first and its own value stands behind the comma: one point
  // (10000, 1000) for the profile at 50000.
  std::ofstream(path, std::ios::binary) << "Glue Parameters\r\n 10000 1000 , 50000\r\n";
  parameterWords_t other{};
  f.device.readParametersFile(path.wstring(), &other);
  glueProfileList_t inOther;
  // The block does not tell its own form, so the reader has to name it; true matches the firmware
  // reported above.
  parseGlueProfiles(other, true, inOther);
  const glueProfileList_t expected = {{50000, {{10000, 1000}}}};
  EXPECT_EQ(inOther, expected);
  EXPECT_EQ(f.device.getGlueProfiles(), (glueProfileList_t{{10000, {}}}));

  // A null block means the device's own parameters, so this time its profiles are replaced.
  f.device.readParametersFile(path.wstring(), nullptr);
  EXPECT_EQ(f.device.getGlueProfiles(), expected);
}

}  // namespace
