/*
 * Drives an emulated machine through its message protocol and checks its replies, its job state
 * and its parameter memory. A job goes in as a header, an optional layer range, then numbered
 * blocks up to an end-of-model block; the machine builds layers as the driver's clock is moved on,
 * ends the model and has it lifted. Most tests send a command and then read the status record,
 * where the effect must show. Others inject faults, such as forced answers, errors or an open
 * door, or feed in malformed and random messages.
 */
#include "emulatedMachine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <random>

#include "machineMessages.h"
#include "machineRecords.h"

namespace {

using qvtest::bytes_t;
using qvtest::machineDriver_t;
using qvtest::statusFlags;
using qvtest::statusShort;

// Gives round times, so that tests can stop exactly at a layer's end or 1 ms before the model is
// lifted. The number 4242, firmware 2010 and 63 percent are distinct values that the tests look
// for in the replies.
machineSettings_t quickMachine() {
  machineSettings_t settings;
  settings.machineNumber = 4242;
  settings.firmware = 2010;
  settings.mediaPercent = 63;
  settings.secondsPerLayer = 1.0;
  settings.removalSeconds = 2.0;
  return settings;
}

// Builds the arguments of a parameter read: two 16-bit byte offsets, the second one past the last
// byte wanted.
bytes_t readArgs(uint16_t first, uint16_t end) {
  bytes_t args;
  qvtest::add16(args, first);
  qvtest::add16(args, end);
  return args;
}

// Header, then two one-layer blocks and the model's end: the acknowledgements in order.
std::vector<uint8_t> sendTwoLayerJob(machineDriver_t& m) {
  std::vector<uint8_t> acks{m.header("cube")};
  m.layerRange(1, 1999);
  acks.push_back(m.block(0, qvtest::oneLayerBlock()));
  acks.push_back(m.block(1, qvtest::oneLayerBlock()));
  acks.push_back(m.block(2, qvtest::endOfModelBlock()));
  return acks;
}

TEST(EmulatedMachine, AFreshMachineIsReadyAndWaitsForNoFile) {
  machineDriver_t m(quickMachine());
  const bytes_t status = m.status();
  ASSERT_EQ(status[0], machineReply::status);
  EXPECT_EQ(qvtest::at32(status.data(), 1), 4242u);
  // Byte 0 of a reply is its type, so fields of the record are written as 1 + offset. The
  // statusShort helper is given the offset without the 1.
  EXPECT_EQ(status[1 + 50], modeReady);
  // This field is -1 while no file is expected. It becomes 0 once a header is accepted and then
  // counts the blocks taken.
  EXPECT_EQ(statusShort(status, 44), -1);
  EXPECT_EQ(status[1 + 49], 63);
  EXPECT_EQ(status[1 + 48], 0);
  const uint32_t flags = statusFlags(status);
  EXPECT_TRUE(flags & statusFlagReadyForModel);
  EXPECT_TRUE(flags & statusFlagLayerRecordsComplete);
  EXPECT_TRUE(flags & statusFlagSetClock);
  EXPECT_TRUE(flags & statusFlagLogDataWaiting);  // the firmware version line
  // The mask covers three flags, so the check fails if even one of them is set.
  EXPECT_FALSE(flags & (statusFlagModelActive | statusFlagModelEnded | statusFlagFileComplete));
  EXPECT_EQ(m.ask(19)[0], machineReply::extendedStatus);
  const bytes_t usage = m.ask(12);
  ASSERT_EQ(usage[0], machineReply::usageRecord);
  EXPECT_EQ(qvtest::at16(usage.data(), 1 + 6), 2010);
}

TEST(EmulatedMachine, TheClockCommandClearsTheClockFlag) {
  machineDriver_t m(quickMachine());
  bytes_t args;
  qvtest::add32(args, 1700000000);
  m.send(20, args);
  EXPECT_FALSE(statusFlags(m.status()) & statusFlagSetClock);
}

TEST(EmulatedMachine, ParameterMemoryReadsBackInBlocksWithTheMachineNumberInWordZero) {
  machineDriver_t m(quickMachine());
  std::array<uint8_t, parameterMemoryBytes> memory{};
  // Sixty data bytes behind the four-byte head make a 64-byte reply, hence the step; the last read
  // is cut to what the memory still holds.
  for (int offset = 0; offset < parameterMemoryBytes; offset += 60) {
    const int end = std::min(offset + 60, parameterMemoryBytes);
    const bytes_t reply =
        m.ask(5, readArgs(static_cast<uint16_t>(offset), static_cast<uint16_t>(end)));
    ASSERT_EQ(reply[0], machineReply::parameterMemory);
    ASSERT_EQ(reply[1], end - offset);
    // The reply repeats the offset it was asked for, so a block from the wrong place would be
    // noticed before it is copied.
    ASSERT_EQ(qvtest::at16(reply.data(), 2), offset);
    std::memcpy(memory.data() + offset, reply.data() + 4, static_cast<size_t>(end - offset));
  }
  parameterWords_t expected = getDefaultsTable();
  // Word 0 is the one word that differs from the defaults, as it carries the machine number from
  // the settings.
  expected[0] = 4242;
  EXPECT_EQ(std::memcmp(memory.data(), expected.data(), memory.size()), 0);
}

TEST(EmulatedMachine, ParameterReadsOutsideTheMemoryAreRefused) {
  struct readCase_t {
    uint16_t first, end;
  };
  // In turn: an end beyond the memory, 64 bytes where one reply carries at most 60, a start that
  // is not on a word boundary, an empty range, and offsets close to the 16-bit limit.
  for (const readCase_t c : {readCase_t{4080, 4100}, readCase_t{0, 64}, readCase_t{6, 20},
                             readCase_t{40, 40}, readCase_t{65532, 65535}}) {
    machineDriver_t m;
    const bytes_t reply = m.ask(5, readArgs(c.first, c.end));
    EXPECT_EQ(reply[0], machineReply::commandDone) << c.first << ".." << c.end;
    EXPECT_EQ(reply[2], 1) << c.first << ".." << c.end;
  }
}

TEST(EmulatedMachine, ParameterWritesLandInTheMemoryWithinItsBounds) {
  machineDriver_t m(quickMachine());
  // Command 3: "Z Move Speed" (offset 64) := 321, marked opened.
  bytes_t write;
  qvtest::add16(write, 64);
  qvtest::add32(write, 321);
  write.insert(write.end(), {1, 1});
  EXPECT_EQ(m.ask(3, write)[2], 0);
  // Byte offset 64 is word 16, as a word has four bytes. The opened mark goes to the bit of the
  // same number, bit 16 of word 764.
  EXPECT_EQ(m.machine.parameterMemory()[16], 321);
  EXPECT_EQ(m.machine.parameterMemory()[764] & (1 << 16), 1 << 16);

  // Command 8: 120 bytes of tool table at word 128 in chunks of 56, 56 and 8.
  bytes_t tools(120);
  for (size_t i = 0; i < tools.size(); ++i) tools[i] = static_cast<uint8_t>(i + 1);
  for (size_t at = 0; at < tools.size(); at += 56) {
    const size_t count = std::min<size_t>(56, tools.size() - at);
    // The low bits hold the byte count and 0x80 marks the last chunk, so the three first bytes are
    // 56, 56 and 0x88. The start of the table, 512, stays the same in each chunk, while the target
    // offset goes 512, 568, 624.
    bytes_t chunk{static_cast<uint8_t>(count | (at + count == tools.size() ? 0x80 : 0))};
    qvtest::add16(chunk, 512);
    qvtest::add16(chunk, static_cast<uint32_t>(512 + at));
    chunk.insert(chunk.end(), tools.begin() + static_cast<long>(at),
                 tools.begin() + static_cast<long>(at + count));
    EXPECT_EQ(m.ask(8, chunk)[2], 0);
  }
  EXPECT_EQ(std::memcmp(m.machine.parameterMemory().data() + 128, tools.data(), tools.size()), 0);

  // Beyond the memory: refused, nothing written.
  const parameterWords_t before = m.machine.parameterMemory();
  bytes_t outside;
  qvtest::add16(outside, 4096);
  qvtest::add32(outside, 5);
  outside.insert(outside.end(), {0, 0});
  EXPECT_EQ(m.ask(3, outside)[2], 1);
  bytes_t tail{8};
  qvtest::add16(tail, 4088);
  // Eight bytes from 4092 would end at 4100. The write must be refused as a whole, which the
  // comparison with the earlier memory confirms.
  qvtest::add16(tail, 4092);
  tail.insert(tail.end(), 8, 0xEE);
  EXPECT_EQ(m.ask(8, tail)[2], 1);
  EXPECT_EQ(m.machine.parameterMemory(), before);
}

TEST(EmulatedMachine, MalformedMessagesAreRefusedWithoutAReply) {
  machineDriver_t m(quickMachine());
  const bytes_t before = m.status();
  struct malformed_t {
    bytes_t bytes;
    const char* why;
  };
  bytes_t tooLong(64, 0);
  // Byte 0 is the length of what follows it, so a 64-byte message can hold 63 at most.
  tooLong[0] = 64;
  tooLong[1] = 1;
  bytes_t zero(64, 0);
  zero[1] = 1;
  bytes_t huge(64, 0xFF);
  // Announces 10 bytes but only 4 follow the length.
  const bytes_t cut{10, 112, 1, 2, 3};
  for (const malformed_t& c :
       {malformed_t{zero, "length 0"}, malformed_t{tooLong, "length 64"},
        malformed_t{huge, "length 255"}, malformed_t{cut, "cut short"}, malformed_t{{}, "empty"}}) {
    const handledMessage_t handled = m.machine.handle(c.bytes.data(), c.bytes.size(), m.now);
    EXPECT_FALSE(handled.reply) << c.why;
    EXPECT_NE(handled.what.find("refused"), std::string::npos) << c.why;
  }
  // The whole status record must be unchanged: a refused message leaves no trace in the machine's
  // state.
  EXPECT_EQ(m.status(), before);
}

TEST(EmulatedMachine, AJobIsTakenBlockByBlockBuiltLayerByLayerAndLiftedAfterItsEnd) {
  machineDriver_t m(quickMachine());
  EXPECT_EQ(m.header("cube"), ackHeaderAccepted);
  EXPECT_EQ(statusShort(m.status(), 44), 0);
  m.layerRange(1, 1999);
  EXPECT_EQ(m.block(0, qvtest::oneLayerBlock()), ackNextBlock);
  bytes_t status = m.status();
  EXPECT_EQ(statusShort(status, 44), 1);
  // The first whole layer starts the build.
  EXPECT_EQ(status[1 + 50], modeBuilding);
  EXPECT_TRUE(statusFlags(status) & statusFlagModelActive);
  EXPECT_EQ(m.block(1, qvtest::oneLayerBlock()), ackNextBlock);
  EXPECT_EQ(m.block(2, qvtest::endOfModelBlock()), ackFileDone);
  status = m.status();
  // With the end-of-model block taken the file is complete, so the field falls back to -1 while
  // the build goes on.
  EXPECT_EQ(statusShort(status, 44), -1);
  EXPECT_TRUE(statusFlags(status) & statusFlagFileComplete);
  // The shorts at 38 and 40 are the first and last layer of the job, 36 is the layer in progress
  // and 42 the last one finished.
  EXPECT_EQ(statusShort(status, 38), 1);
  EXPECT_EQ(statusShort(status, 40), 2);
  EXPECT_EQ(statusShort(status, 36), 1);

  m.runFor(1000);
  status = m.status();
  EXPECT_EQ(statusShort(status, 42), 1);
  EXPECT_EQ(statusShort(status, 36), 2);
  EXPECT_FALSE(statusFlags(status) & statusFlagModelEnded);

  m.runFor(1000);
  status = m.status();
  EXPECT_EQ(statusShort(status, 42), 2);
  EXPECT_TRUE(statusFlags(status) & statusFlagModelEnded);
  EXPECT_EQ(status[1 + 50], modeModelEnd);
  EXPECT_EQ(status[1 + 54], 9);  // "MODEL COMPLETED. OPEN DOOR AND SELECT LIFT MODEL"
  EXPECT_NE(qvtest::at32(m.ask(12).data(), 1), 0u);  // the last build time

  // The model stays for the two seconds of removalSeconds: at 1999 ms it is still reported as
  // ended, and 1 ms later it is lifted and the next header can be taken.
  m.runFor(1999);
  EXPECT_TRUE(statusFlags(m.status()) & statusFlagModelEnded);
  m.runFor(1);
  status = m.status();
  EXPECT_FALSE(statusFlags(status) & (statusFlagModelActive | statusFlagModelEnded));
  EXPECT_EQ(status[1 + 50], modeReady);
  EXPECT_EQ(m.header("next"), ackHeaderAccepted);
}

TEST(EmulatedMachine, TheBuildWaitsForLayersStillToCome) {
  machineDriver_t m(quickMachine());
  m.header();
  m.block(0, qvtest::oneLayerBlock());
  // Time for five layers passes, but only the one received can be built. The model must not count
  // as ended, because no end-of-model block has come.
  m.runFor(5000);
  bytes_t status = m.status();
  EXPECT_EQ(statusShort(status, 42), 1);
  EXPECT_EQ(status[1 + 54], 45);  // "WAITING FOR DATA"
  // The header's model is 3 mm high in layers of 0.1 mm: 31 layers, 30 still to build at
  // a second each.
  EXPECT_EQ(qvtest::at16(status.data(), 1 + 46), 1);
  EXPECT_EQ(statusShort(status, 40), 31);
  EXPECT_FALSE(statusFlags(status) & statusFlagModelEnded);
  m.block(1, qvtest::oneLayerBlock());
  // The waiting time is not credited to the new layer. It takes its full second from the arrival
  // of its block, so it is unfinished at 999 ms and done at 1000.
  m.runFor(999);
  EXPECT_EQ(statusShort(m.status(), 42), 1);
  m.runFor(1);
  EXPECT_EQ(statusShort(m.status(), 42), 2);
}

// While the file still comes, the last layer is the header's model's, within the layers the
// host asked for: the host's 1999 stands for "to the end".
TEST(EmulatedMachine, TheLastLayerOfAFileStillComingIsTheHeadersModels) {
  struct range_t {
    int16_t first;
    int16_t last;
    int expected;
  };
  // The header's model: 3 mm high in layers of 0.1 mm, 31 layers.
  for (const range_t& range : {range_t{1, 1999, 31}, range_t{5, 1999, 35}, range_t{1, 10, 10}}) {
    machineDriver_t m(quickMachine());
    m.header();
    m.layerRange(range.first, range.last);
    m.block(0, qvtest::oneLayerBlock());
    // The last layer is the first plus 30, limited by the one asked for: 5 gives 35, while 1 to 10
    // stays at 10.
    EXPECT_EQ(statusShort(m.status(), 40), range.expected) << range.first << " to " << range.last;
  }
}

// Layers that come past the header's model, or a build that reaches its last layer while the
// file still comes, show a model that goes on: the last layer is then the host's, above the
// layer the machine stands at, so that a host that failed resumes the send.
TEST(EmulatedMachine, AFileGoingOnPastTheHeadersModelShowsTheHostsLastLayer) {
  struct case_t {
    const char* what;
    int16_t lastAsked;
    int blocks;
    uint64_t buildMs;
    int expectedCurrent;
    int expectedLast;
  };
  // The header's model: 3 mm high in layers of 0.1 mm, 31 layers; a layer a second.
  for (const case_t& c : {
           // The time fixes the current layer, at 1000 ms each: after 29000 ms 29 layers are built
           // and 30 is in progress, still short of the header's 31. At 30000 ms layer 31 is
           // reached and the host's value takes over. Receiving 32 layers is enough by itself,
           // even with no time passed, and a host that asked for 35 sees 35 rather than 1999.
           case_t{"building layer 30 of 30 received", 1999, 30, 29000, 30, 31},
           case_t{"building layer 6 of 31 received", 1999, 31, 5000, 6, 31},
           case_t{"building layer 31 of 31 received", 1999, 31, 30000, 31, 1999},
           case_t{"waiting at layer 31", 1999, 30, 30000, 31, 1999},
           case_t{"32 layers received", 1999, 32, 0, 1, 1999},
           case_t{"waiting at layer 41", 1999, 40, 40000, 41, 1999},
           case_t{"33 layers received of 35 asked", 35, 33, 0, 1, 35},
       }) {
    machineDriver_t m(quickMachine());
    m.header();
    m.layerRange(1, c.lastAsked);
    for (int n = 0; n < c.blocks; ++n) m.block(static_cast<uint16_t>(n), qvtest::oneLayerBlock());
    m.runFor(c.buildMs);
    const bytes_t status = m.status();
    EXPECT_EQ(statusShort(status, 36), c.expectedCurrent) << c.what;
    EXPECT_EQ(statusShort(status, 40), c.expectedLast) << c.what;
    EXPECT_EQ(statusShort(status, 44), c.blocks) << c.what;
  }
}

TEST(EmulatedMachine, TheUsageRecordFollowsTheBuildAtTheMeasuredThickness) {
  machineSettings_t settings = quickMachine();
  // Thickness is set and reported in units of 0.0001 mm, while the height at offset 44 of the
  // usage record is in nanometres.
  settings.measuredThickness = 1900;  // 0.19 mm
  machineDriver_t m(settings);
  bytes_t usage = m.ask(12);
  EXPECT_EQ(qvtest::at16(usage.data(), 1 + 42), 1900);
  EXPECT_EQ(qvtest::at32(usage.data(), 1 + 44), 0u);
  EXPECT_EQ(qvtest::at16(usage.data(), 1 + 48), 1);

  m.header();  // layers of 0.1 mm
  // A job that starts at layer 3 continues a model, so the two layers below it count towards the
  // height at the header's thickness.
  m.layerRange(3, 1999);
  for (uint16_t n = 0; n < 3; ++n) m.block(n, qvtest::oneLayerBlock());
  m.runFor(2000);
  // Layers 3 and 4 are built, 5 is in progress: two layers of 0.1 mm lie below the first,
  // two measured ones above it.
  usage = m.ask(12);
  EXPECT_EQ(qvtest::at16(usage.data(), 1 + 48), 5);
  // That makes 200000 + 380000 = 580000 nm. The layer in progress is not included.
  EXPECT_EQ(qvtest::at32(usage.data(), 1 + 44), 2u * 100000 + 2u * 190000);
  EXPECT_EQ(qvtest::at16(usage.data(), 1 + 42), 1900);
}

// Without a measured thickness the machine reports the material it is loaded with (0.168 mm,
// the hosts' default) until it holds a job, the job's own while it does, and the loaded
// material's again once the model is lifted.
TEST(EmulatedMachine, WithoutAMeasuredThicknessTheLoadedMaterialsThenTheJobsOwnIsReported) {
  machineDriver_t m(quickMachine());
  EXPECT_EQ(qvtest::at16(m.ask(12).data(), 1 + 42), 1680);
  m.header();  // layers of 0.1 mm
  EXPECT_EQ(qvtest::at16(m.ask(12).data(), 1 + 42), 1000);
  m.layerRange(1, 1999);
  m.block(0, qvtest::oneLayerBlock());
  m.block(1, qvtest::oneLayerBlock());
  m.runFor(1000);
  const bytes_t usage = m.ask(12);
  EXPECT_EQ(qvtest::at16(usage.data(), 1 + 42), 1000);
  EXPECT_EQ(qvtest::at16(usage.data(), 1 + 48), 2);
  // One layer of 0.1 mm is finished and the second is in progress, so the height is 100000 nm.
  EXPECT_EQ(qvtest::at32(usage.data(), 1 + 44), 100000u);
  m.block(2, qvtest::endOfModelBlock());
  m.runFor(1000);  // the model ends
  m.runFor(2000);  // and is lifted
  ASSERT_FALSE(statusFlags(m.status()) & statusFlagModelActive);
  EXPECT_EQ(qvtest::at16(m.ask(12).data(), 1 + 42), 1680);
}

TEST(EmulatedMachine, TheLayerClockStandsStillWhilePaused) {
  machineDriver_t m(quickMachine());
  sendTwoLayerJob(m);
  // Stops halfway through layer 1. If the ten seconds of the pause counted, both layers would be
  // finished at the check below.
  m.runFor(500);
  m.send(4);
  EXPECT_EQ(m.status()[1 + 50], modePaused);
  m.runFor(10000);
  EXPECT_EQ(statusShort(m.status(), 42), 0);
  m.send(132);
  EXPECT_EQ(m.status()[1 + 50], modeBuilding);
  m.runFor(1000);
  EXPECT_EQ(statusShort(m.status(), 42), 1);
}

TEST(EmulatedMachine, HeadersAreRejectedWhileTheMachineCannotTakeAModel) {
  struct rejectCase_t {
    const char* why;
    // A plain function pointer is enough, as the lambdas capture nothing and get the machine
    // passed in. Each case runs on a machine of its own, so one obstacle cannot hide another.
    void (*prepare)(machineDriver_t&);
    bytes_t header;
  };
  const bytes_t good = qvtest::headerArguments("cube");
  const std::vector<rejectCase_t> cases = {
      {"a model is held", [](machineDriver_t& m) { m.header("first"); }, good},
      {"paused", [](machineDriver_t& m) { m.send(4); }, good},
      {"technician mode", [](machineDriver_t& m) { m.send(146); }, good},
      {"error", [](machineDriver_t& m) { m.machine.raiseError(30, "height", m.now); }, good},
      {"door open", [](machineDriver_t& m) { m.machine.setDoor(true, m.now); }, good},
      {"forced",
       [](machineDriver_t& m) {
         m.machine.forceAnswer({ackHeaderRejected, true, -1});
       },
       good},
      {"thickness 0", [](machineDriver_t&) {}, qvtest::headerArguments("cube", 0)},
      {"name of 29 bytes", [](machineDriver_t&) {},
       qvtest::headerArguments("abcdefghijklmnopqrstuvwxyz012")},
  };
  for (const rejectCase_t& c : cases) {
    machineDriver_t m(quickMachine());
    c.prepare(m);
    EXPECT_EQ(m.ack(112, c.header), ackHeaderRejected) << c.why;
  }
}

TEST(EmulatedMachine, BlocksWithoutAHeaderAndBadBlocksAreRefused) {
  machineDriver_t m(quickMachine());
  // The same block is acceptable after a header, so this refusal is due to the missing header
  // alone.
  EXPECT_EQ(m.block(0, qvtest::oneLayerBlock()), ackBlocksWithoutHeader);
  m.header();
  bytes_t bad = qvtest::oneLayerBlock();
  bad[4] = 0x33;
  EXPECT_EQ(m.block(0, bad), ackBadBlock);
  // The machine dropped the job with it.
  EXPECT_EQ(statusShort(m.status(), 44), -1);
  EXPECT_FALSE(m.machine.jobState().headerHeld);
}

TEST(EmulatedMachine, ABlockSentAgainUnderItsNumberIsAnsweredAgainButTakenOnce) {
  machineDriver_t m(quickMachine());
  m.header();
  EXPECT_EQ(m.block(7, qvtest::oneLayerBlock()), ackNextBlock);
  // A number seen just before is taken as a repeat. The host gets the same answer, but the layer
  // is not added again, so both counters stay at 1.
  EXPECT_EQ(m.block(7, qvtest::oneLayerBlock()), ackNextBlock);
  EXPECT_EQ(m.machine.jobState().blocksTaken, 1);
  EXPECT_EQ(m.machine.jobState().layersReceived, 1);
  EXPECT_EQ(m.block(8, qvtest::endOfModelBlock()), ackFileDone);
  // The repeat is recognised even after the file is complete; without that the block would be
  // answered as one without a header.
  EXPECT_EQ(m.block(8, qvtest::endOfModelBlock()), ackFileDone);
}

TEST(EmulatedMachine, AForcedResendLeavesTheBlockUntakenAndShowsFlag800InOneStatus) {
  machineDriver_t m(quickMachine());
  m.header();
  // The second member picks between header and block answers, the third names the block number to
  // hit. Here block 1 is affected and block 0 passes; a third member of -1 hits the next answer.
  m.machine.forceAnswer({ackResend, false, 1});
  EXPECT_EQ(m.block(0, qvtest::oneLayerBlock()), ackNextBlock);
  EXPECT_EQ(m.block(1, qvtest::oneLayerBlock()), ackResend);
  EXPECT_EQ(m.machine.jobState().blocksTaken, 1);
  EXPECT_TRUE(statusFlags(m.status()) & statusFlagBlockRebuild);
  // The flag is cleared by being reported, so the second poll no longer shows it.
  EXPECT_FALSE(statusFlags(m.status()) & statusFlagBlockRebuild);
  // The block built again comes under the next number.
  EXPECT_EQ(m.block(2, qvtest::oneLayerBlock()), ackNextBlock);
  EXPECT_EQ(m.machine.jobState().layersReceived, 2);
}

TEST(EmulatedMachine, ForcedAbortingAnswersDropTheJob) {
  for (uint8_t status : {ackBadBlock, ackHeaderRejected, ackBlocksWithoutHeader}) {
    machineDriver_t m(quickMachine());
    m.header();
    m.machine.forceAnswer({status, false, -1});
    EXPECT_EQ(m.block(0, qvtest::oneLayerBlock()), status);
    EXPECT_FALSE(m.machine.jobState().headerHeld) << int(status);
    // A header is refused while a model is held, so accepting this one proves that the job is
    // really gone.
    EXPECT_EQ(m.header(), ackHeaderAccepted) << int(status);
  }
}

TEST(EmulatedMachine, CancelAndEndCommandsEndTheModelWhereTheyAsk) {
  {  // Command 13 with 2: end in layer 1 while the job was meant to go on.
    machineDriver_t m(quickMachine());
    m.header();
    m.block(0, qvtest::oneLayerBlock());
    // The arguments are the way of ending, then for way 2 the layer to end in as a 16-bit number.
    bytes_t args{2};
    qvtest::add16(args, 1);
    m.send(13, args);
    bytes_t status = m.status();
    // No more blocks are awaited although no end-of-model block was sent.
    EXPECT_EQ(statusShort(status, 44), -1);
    EXPECT_EQ(statusShort(status, 40), 1);
    m.runFor(1000);
    EXPECT_TRUE(statusFlags(m.status()) & statusFlagModelEnded);
    EXPECT_EQ(statusShort(m.status(), 42), 1);
  }
  {  // Command 13 with 3: at once.
    machineDriver_t m(quickMachine());
    sendTwoLayerJob(m);
    m.send(13, {3});
    EXPECT_TRUE(statusFlags(m.status()) & statusFlagModelEnded);
    // The model has ended with no layer finished, since the machine did not wait for the one in
    // progress.
    EXPECT_EQ(statusShort(m.status(), 42), 0);
  }
  {  // Command 13 with 0: after the layer being built.
    machineDriver_t m(quickMachine());
    sendTwoLayerJob(m);
    // The cancel comes 300 ms into layer 1, which is still finished at 1000 ms. Layer 2 is left
    // out although its block was received.
    m.runFor(300);
    m.send(13, {0});
    m.runFor(700);
    EXPECT_TRUE(statusFlags(m.status()) & statusFlagModelEnded);
    EXPECT_EQ(statusShort(m.status(), 42), 1);
  }
  {  // Command 114 before the build: the job is dropped.
    machineDriver_t m(quickMachine());
    m.header();
    m.send(114);
    EXPECT_EQ(statusShort(m.status(), 44), -1);
    EXPECT_FALSE(m.machine.jobState().headerHeld);
  }
}

TEST(EmulatedMachine, TechnicianModeIsEnteredBy146AndLeftByResumeInTwoSteps) {
  machineDriver_t m(quickMachine());
  // Starts from an ordinary pause. The first resume leads from technician mode back to paused and
  // only the second to ready, so one command cannot restart a machine that is being serviced.
  m.send(4);
  m.send(146);
  EXPECT_EQ(m.status()[1 + 50], modeTechnician);
  m.send(132);
  EXPECT_EQ(m.status()[1 + 50], modePaused);
  m.send(132);
  EXPECT_EQ(m.status()[1 + 50], modeReady);
}

TEST(EmulatedMachine, ServiceCommandsRunOnlyInTheMaintenancePause) {
  machineDriver_t m(quickMachine());
  // The arguments are the axis as one byte and the distance as a 32-bit number; both reappear in
  // the description returned by handle.
  bytes_t moveRight{0};
  qvtest::add32(moveRight, 1000000);
  bytes_t reply = m.ask(128, moveRight);
  EXPECT_EQ(reply[0], machineReply::commandDone);
  EXPECT_EQ(reply[2], 1) << "refused outside mode 5";
  m.send(146);
  const handledMessage_t handled = m.send(128, moveRight);
  ASSERT_TRUE(handled.reply);
  // In a command-done reply byte 1 repeats the command and byte 2 is the refusal mark, 0 for done
  // and 1 for refused.
  EXPECT_EQ(handled.reply->bytes[2], 0);
  EXPECT_EQ(handled.what, "move axis by (128): 0, 1000000");
  bytes_t feed;
  qvtest::add32(feed, 12000000);
  EXPECT_EQ(m.send(14, feed).what, "feed length (14): 12000000");
}

TEST(EmulatedMachine, IronHookFlagFollowsCommand151) {
  constexpr uint32_t ironHooked = 0x80;
  machineDriver_t m(quickMachine());
  m.send(146);
  EXPECT_EQ(qvtest::at32(m.status().data(), 1 + 12) & ironHooked, 0u);
  m.send(151, {1});
  EXPECT_EQ(qvtest::at32(m.status().data(), 1 + 12) & ironHooked, ironHooked);
  m.send(151, {0});
  EXPECT_EQ(qvtest::at32(m.status().data(), 1 + 12) & ironHooked, 0u);
}

// The error stands from the arrival of its command: the status after that step shows it.
TEST(EmulatedMachine, AStepErrorIsRaisedWhenItsCommandArrives) {
  machineDriver_t m(quickMachine());
  m.send(146);
  // The error is armed for command 130 only, so the 151 sent next must pass without raising it.
  m.machine.raiseErrorOnCommand(130, 7, "pump blocked");
  m.send(151, {1});
  EXPECT_EQ(m.status()[1 + 48], 0);
  const handledMessage_t handled = m.send(130, {3});
  EXPECT_EQ(handled.what, "end-of-model print 130 (130): 3");
  EXPECT_EQ(m.status()[1 + 48], 7);
  // The error leaves the machine in technician mode, unlike an error during a job, which pauses
  // it.
  EXPECT_EQ(m.status()[1 + 50], modeTechnician);
  // Once only: a resume out of the pause clears the error, and it comes no more.
  m.send(132);
  m.send(132);
  m.send(146);
  m.send(130, {3});
  EXPECT_EQ(m.status()[1 + 48], 0);
}

// A step the machine would do is refused once: answered done with the refusal mark, and
// the iron stays as it was.
TEST(EmulatedMachine, ARefusedStepIsAnsweredRefusedOnceAndNotDone) {
  constexpr uint32_t ironHooked = 0x80;
  machineDriver_t m(quickMachine());
  m.send(146);
  m.machine.refuseCommand(151);
  const handledMessage_t refused = m.send(151, {1});
  ASSERT_TRUE(refused.reply);
  EXPECT_EQ(refused.reply->bytes[0], machineReply::commandDone);
  EXPECT_EQ(refused.reply->bytes[1], 151);
  EXPECT_EQ(refused.reply->bytes[2], 1);
  EXPECT_EQ(refused.what, "iron hook (151): refused by fault");
  EXPECT_EQ(qvtest::at32(m.status().data(), 1 + 12) & ironHooked, 0u);
  // The refusal was used up by the first attempt, so the same command now works.
  const handledMessage_t done = m.send(151, {1});
  ASSERT_TRUE(done.reply);
  EXPECT_EQ(done.reply->bytes[2], 0);
  EXPECT_EQ(qvtest::at32(m.status().data(), 1 + 12) & ironHooked, ironHooked);
}

TEST(EmulatedMachine, TheDoorOpenSignalIsAnsweredDoneInAnyMode) {
  machineDriver_t m(quickMachine());
  // Sent without entering technician mode first, which the service commands would need.
  const handledMessage_t handled = m.send(147);
  ASSERT_TRUE(handled.reply);
  EXPECT_EQ(handled.reply->bytes[0], machineReply::commandDone);
  EXPECT_EQ(handled.reply->bytes[2], 0);
  EXPECT_EQ(handled.what, "door open signal (147)");
}

TEST(EmulatedMachine, OpenDoorShowsInTheStatusDoorWord) {
  machineDriver_t m(quickMachine());
  EXPECT_EQ(qvtest::at32(m.status().data(), 1 + 8), 0u);
  m.machine.setDoor(true, m.now);
  EXPECT_EQ(qvtest::at32(m.status().data(), 1 + 8), 0x800u);
  m.machine.setDoor(false, m.now);
  EXPECT_EQ(qvtest::at32(m.status().data(), 1 + 8), 0u);
}

TEST(EmulatedMachine, ParameterWordsAreSetByTheTest) {
  machineDriver_t m(quickMachine());
  m.machine.setParameterWord(120, 0xAA81);
  EXPECT_EQ(m.machine.parameterMemory()[120], 0xAA81);
  // Word 0 belongs to the machine number, so setting it must not put 5 there.
  m.machine.setParameterWord(0, 5);
  EXPECT_NE(m.machine.parameterMemory()[0], 5);
}

// Reads the log with command 2 until a reply comes without the 0x80 bit, which says that more
// follows; the low seven bits are the count of characters. The limit of 100 rounds ends the loop
// if that bit stays set. Reading uses the log up: a later call returns only what was added since.
std::string fetchMachineLog(machineDriver_t& m, std::vector<int>* chunkSizes = nullptr) {
  std::string log;
  for (int guard = 0; guard < 100; ++guard) {
    const bytes_t reply = m.ask(2);
    EXPECT_EQ(reply[0], machineReply::machineLog);
    const int count = reply[1] & 0x7F;
    EXPECT_LE(count, 62);
    if (chunkSizes) chunkSizes->push_back(count);
    log.append(reinterpret_cast<const char*>(reply.data() + 2), static_cast<size_t>(count));
    if ((reply[1] & 0x80) == 0) break;
  }
  return log;
}

TEST(EmulatedMachine, TheMachineLogCarriesTheVersionLineAndErrorReportsInChunks) {
  machineDriver_t m(quickMachine());
  const std::string version = fetchMachineLog(m);
  ASSERT_FALSE(version.empty());
  // Compared as an unsigned byte, because 171 would be negative where char is signed.
  EXPECT_EQ(static_cast<uint8_t>(version[0]), 171);
  EXPECT_NE(version.find("2010"), std::string::npos);
  EXPECT_EQ(version.back(), '\n');
  EXPECT_FALSE(statusFlags(m.status()) & statusFlagLogDataWaiting);

  sendTwoLayerJob(m);
  // Seventy characters do not fit into one reply of at most 62, so the report has to be split and
  // joined again.
  const std::string text(70, 'x');
  m.machine.raiseError(30, text, m.now);
  const bytes_t status = m.status();
  EXPECT_EQ(status[1 + 48], 30);
  EXPECT_EQ(status[1 + 54], 30);
  EXPECT_EQ(status[1 + 50], modePaused);
  EXPECT_TRUE(statusFlags(status) & statusFlagLogDataWaiting);
  std::vector<int> sizes;
  const std::string log = fetchMachineLog(m, &sizes);
  EXPECT_GE(sizes.size(), 2u);
  const size_t report = log.find(static_cast<char>(191));
  ASSERT_NE(report, std::string::npos);
  EXPECT_EQ(log.substr(report + 1), "30 30 " + text + "\n");
}

TEST(EmulatedMachine, TheModelRecordTellsWhichModelIsHeldAndFromWhereItResumes) {
  machineDriver_t m(quickMachine());
  bytes_t record = m.ask(9);
  ASSERT_EQ(record[0], machineReply::modelRecord);
  // Without a model the first word is -1 and the second is 0. The second tells this case apart
  // from a lost model, which also has -1 in the first.
  EXPECT_EQ(static_cast<int32_t>(qvtest::at32(record.data(), 1)), -1);
  EXPECT_EQ(qvtest::at32(record.data(), 1 + 4), 0u);
  EXPECT_EQ(qvtest::at16(record.data(), 1 + 38), 0);

  m.header("a_model_named_long_enough");
  m.layerRange(5, 1999);
  m.block(0, qvtest::oneLayerBlock());
  m.block(1, qvtest::oneLayerBlock());
  record = m.ask(9);
  EXPECT_NE(static_cast<int32_t>(qvtest::at32(record.data(), 1)), -1);
  EXPECT_NE(qvtest::at32(record.data(), 1 + 4), 0u);
  EXPECT_EQ(qvtest::at16(record.data(), 1 + 36), 5);
  EXPECT_EQ(qvtest::at16(record.data(), 1 + 38), 7);  // first layer plus layers received
  // The header's model stands from 0 to 3 mm: the bottom and top in nanometres.
  EXPECT_EQ(qvtest::at32(record.data(), 1 + 28), 0u);
  EXPECT_EQ(qvtest::at32(record.data(), 1 + 32), 3000000u);
  // The name is cut to 17 characters, and the terminating zero behind them is what lets it be read
  // as a string.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data() + 1 + 42)),
            "a_model_named_lon");

  // Replaces the held model by one the machine knows of but no longer holds. The 1100000 nm match
  // layer 12 as the next one, with 11 layers of 0.1 mm below it.
  m.machine.announceLostModel("lost one", 12, 1100000);
  record = m.ask(9);
  EXPECT_EQ(static_cast<int32_t>(qvtest::at32(record.data(), 1)), -1);
  EXPECT_NE(qvtest::at32(record.data(), 1 + 4), 0u);
  EXPECT_EQ(qvtest::at16(record.data(), 1 + 38), 12);
  EXPECT_EQ(qvtest::at32(record.data(), 1 + 32), 1100000u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data() + 1 + 42)), "lost one");
  EXPECT_EQ(statusShort(m.status(), 44), -1);
}

TEST(EmulatedMachine, TheHeldModelContinuesAfter116WithBlockNumbersFromZero) {
  machineDriver_t m(quickMachine());
  EXPECT_EQ(m.ack(116, {}), ackBlocksWithoutHeader);
  m.header();
  m.block(0, qvtest::oneLayerBlock());
  EXPECT_EQ(m.ask(116)[0], machineReply::commandDone);
  // Number 0 was used before, but after command 116 counting starts afresh. The block is therefore
  // taken as new instead of being treated as a repeat, and the layer count rises to 2.
  EXPECT_EQ(m.block(0, qvtest::oneLayerBlock()), ackNextBlock);
  EXPECT_EQ(m.machine.jobState().layersReceived, 2);

  machineSettings_t older = quickMachine();
  // The older firmware does not know how to continue a model and answers with the refusal mark.
  older.firmware = 1999;
  machineDriver_t old(older);
  old.header();
  const bytes_t refused = old.ask(116);
  EXPECT_EQ(refused[0], machineReply::commandDone);
  EXPECT_EQ(refused[2], 1);
}

TEST(EmulatedMachine, OpeningAndClosingTheDoorLiftsAFinishedModel) {
  machineSettings_t settings = quickMachine();
  // A negative value switches off lifting by time, so the finished model is still there after a
  // minute and only the door can end it.
  settings.removalSeconds = -1;
  machineDriver_t m(settings);
  sendTwoLayerJob(m);
  m.runFor(60000);
  EXPECT_TRUE(statusFlags(m.status()) & statusFlagModelEnded);
  m.machine.setDoor(true, m.now);
  m.machine.setDoor(false, m.now);
  EXPECT_FALSE(statusFlags(m.status()) & statusFlagModelEnded);
  EXPECT_EQ(m.status()[1 + 50], modeReady);
}

TEST(EmulatedMachine, CommandsWithoutAReplyOfTheirOwnAreAnsweredDone) {
  for (uint8_t code : {11, 15, 130, 141, 152, 133, 200}) {
    machineDriver_t m;
    const bytes_t args{0, 0, 0, 0};
    const bytes_t reply = m.ask(code, args);
    EXPECT_EQ(reply[0], machineReply::commandDone) << int(code);
    // The refusal mark is left unchecked: some of these commands, such as 130, belong to
    // technician mode, and this machine is not in it.
    EXPECT_EQ(reply[1], code);
  }
}

}  // namespace

namespace {

// Any sequence of messages, however wrong, leaves a machine that still answers a status
// poll with a whole status record and keeps its parameter memory's size.
TEST(EmulatedMachine, RandomMessagesNeverBreakTheMachine) {
  // The fixed seed repeats the same messages on each run, so a failure can be reproduced from its
  // round number.
  std::mt19937 random(1234);
  const uint8_t codes[] = {1,  2,   3,   4,   5,   8,   9,   11,  12,  13,  18, 19,
                           20, 112, 113, 114, 115, 116, 132, 133, 146, 162, 0,  255};
  machineSettings_t settings = quickMachine();
  // Time moves 7 ms in every 97th round, about 1.4 seconds in all. Layers of 10 ms and a lift
  // after 50 ms leave room for builds to run and end in between.
  settings.secondsPerLayer = 0.01;
  settings.removalSeconds = 0.05;
  machineDriver_t m(settings);
  for (int round = 0; round < 20000; ++round) {
    bytes_t message(64);
    for (uint8_t& b : message) b = static_cast<uint8_t>(random());
    message[1] = codes[random() % std::size(codes)];
    // Three messages in four get a valid length from 1 to 63 so that they reach the command
    // handling; the others keep a random length byte.
    if (random() % 4 != 0) message[0] = static_cast<uint8_t>(1 + random() % 63);
    // One message in eight is cut to between 0 and 63 bytes, whatever its length byte claims.
    const size_t length = random() % 8 == 0 ? random() % 64 : 64;
    const handledMessage_t handled = m.machine.handle(message.data(), length, m.now);
    if (handled.reply) {
      const uint8_t type = handled.reply->bytes[0];
      EXPECT_TRUE(type >= 1 && type <= 13) << round;
    }
    if (round % 97 == 0) m.runFor(7);
    if (round % 1000 == 0) m.machine.forceAnswer({ackResend, false, -1});
  }
  const bytes_t status = m.status();
  ASSERT_EQ(status[0], machineReply::status);
  const int16_t waiting = statusShort(status, 44);
  EXPECT_GE(waiting, -1);
}

}  // namespace

namespace {

TEST(EmulatedMachine, TheLayerRecordsHeightHoldsLayersOfTallModels) {
  struct heightCase_t {
    int16_t layer;
    int32_t thicknessNm;
    uint32_t heightNm;  // (layer - 1) x thickness
  };
  const heightCase_t cases[] = {
      {1, 100000, 0},
      {28929, 100000, 2892800000u},  // past what a 32-bit signed product holds
      {30000, 100000, 2999900000u},
      {30000, 200000, UINT32_MAX},  // 5,999,800,000: more than the field holds
  };
  // No block is sent: the record for command 18 follows from the header's thickness and the first
  // layer asked for.
  for (const heightCase_t& c : cases) {
    machineDriver_t m(quickMachine());
    ASSERT_EQ(m.ack(112, qvtest::headerArguments("tall", c.thicknessNm)), ackHeaderAccepted);
    m.layerRange(c.layer, c.layer + 10);
    const bytes_t reply = m.ask(18);
    ASSERT_EQ(reply[0], machineReply::layerRecord);
    EXPECT_EQ(qvtest::at16(reply.data(), 1), uint16_t(c.layer));
    // The product has to be formed in more than 32 bits and then limited, since a plain cast would
    // wrap 5,999,800,000 to a small, believable height.
    EXPECT_EQ(qvtest::at32(reply.data(), 7), c.heightNm)
        << c.layer << " at " << c.thicknessNm << " nm";
  }
}

TEST(EmulatedMachine, NumberedLayerRecordsDescribeTheHeldModelsLayers) {
  machineDriver_t m(quickMachine());
  bytes_t number;
  qvtest::add16(number, 0);
  // No model held: no record.
  bytes_t reply = m.ask(10, number);
  EXPECT_EQ(reply[0], machineReply::commandDone);
  EXPECT_EQ(reply[2], 1);

  sendTwoLayerJob(m);
  m.runFor(1000);
  reply = m.ask(10, number);
  ASSERT_EQ(reply[0], machineReply::layerRecord);
  EXPECT_EQ(statusShort(reply, 0), 0);
  const uint32_t firstHeight = qvtest::at32(reply.data(), 3);
  const uint32_t thickness = qvtest::at32(reply.data(), 7);
  EXPECT_GT(thickness, 0u);
  // The height is that of the layer's top, so record 0 stands at one thickness and record 1 at
  // two.
  EXPECT_EQ(firstHeight, thickness);
  // One second has passed, which finishes the first of the two layers and leaves the second open.
  EXPECT_EQ(reply[11], 1);  // built

  bytes_t second;
  qvtest::add16(second, 1);
  reply = m.ask(10, second);
  ASSERT_EQ(reply[0], machineReply::layerRecord);
  EXPECT_EQ(qvtest::at32(reply.data(), 3), 2 * thickness);
  EXPECT_EQ(reply[11], 0);  // still to build

  bytes_t beyond;
  // Records count from 0, so with two layers number 2 is the first that does not exist.
  qvtest::add16(beyond, 2);
  EXPECT_EQ(m.ask(10, beyond)[0], machineReply::commandDone);
}

}  // namespace
