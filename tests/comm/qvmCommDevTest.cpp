#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "fakePrinter.h"
#include "registryValues.h"
#include "sharedNames.h"
#include "testEnvironment.h"

namespace {

using qvtest::fakePrinterLink_t;
using qvtest::replyBytes_t;
using qvtest::replyOf;
using qvtest::statusReplyWithMode;
using qvtest::testDevice_t;

// A printer that answers every message with the reply its command asks for.
std::optional<replyBytes_t> answerEverything(const machineMessageBlock_t& block) {
  // Byte 0 of a block is the message length and byte 1 the command. Commands 1 and 19 need their
  // own status types, because a mismatched status reply makes the device write the command again.
  switch (block[1]) {
    case 1:
      return replyOf(1);
    case 19:
      return replyOf(13);
    default:
      return replyOf(12);
  }
}

struct deviceFixture_t {
  explicit deviceFixture_t(uint32_t interval = 0)
      : link(clock), device(nullptr, interval, clock, link) {}
  // Members are built in the order declared here and destroyed in reverse. The clock and the link
  // must stay ahead of the device, which uses both until its end.
  uint32_t clock = 0;
  fakePrinterLink_t link;
  testDevice_t device;
};

// Reads one block per line, a name followed by hex bytes. Bytes the line leaves out stay zero, a
// line with too many makes at() throw, and a repeated name replaces the earlier block.
std::map<std::string, machineMessageBlock_t> readGoldenBlocks() {
  std::map<std::string, machineMessageBlock_t> blocks;
  std::ifstream file(qvtest::dataFile("machineCommandBlocks.txt"));
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name;
    fields >> name;
    machineMessageBlock_t block{};
    unsigned value = 0;
    size_t i = 0;
    while (fields >> std::hex >> value) block.at(i++) = static_cast<uint8_t>(value);
    blocks[name] = block;
  }
  return blocks;
}

// Wraps raw reply bytes, type byte first, for tests that call handleMessage directly and so bypass
// the link and the receiving pass.
messageBuffer_t messageOfBytes(const replyBytes_t& bytes) {
  messageBuffer_t message(64);
  message.append(bytes.data(), static_cast<int32_t>(bytes.size()));
  return message;
}

TEST(QvmCommDev, CommandsAreFramedAsTheirGoldenBlocks) {
  // sendCommandWithArgs takes two pairs of byte count and value. Going by the case names, counts
  // of 0 and 3 add nothing, while 1, 2 and 4 add that many bytes.
  const std::map<std::string, std::function<void(qvmCommDev_t&)>> builders = {
      {"status-request", [](qvmCommDev_t& d) { d.sendCommand(1); }},
      {"companion-poll", [](qvmCommDev_t& d) { d.sendCommand(12); }},
      {"read-parameter-memory-first", [](qvmCommDev_t& d) { d.startNVMRead(); }},
      {"read-parameter-memory-last", [](qvmCommDev_t& d) { d.requestNvmBlock(4080); }},
      {"reset-usage-counter-cutting-knife", [](qvmCommDev_t& d) { d.sendResetUsageCounter(3); }},
      {"command-152", [](qvmCommDev_t& d) { d.sendCommand152(7); }},
      {"command-133", [](qvmCommDev_t& d) { d.trySendCommand133(); }},
      {"arguments-none", [](qvmCommDev_t& d) { d.sendCommandWithArgs(0x22, 0, 5, 0, 6); }},
      {"arguments-byte-and-short",
       [](qvmCommDev_t& d) { d.sendCommandWithArgs(0x20, 1, 0xAB, 2, 0x1234); }},
      {"arguments-two-longs",
       [](qvmCommDev_t& d) { d.sendCommandWithArgs(0x21, 4, 0x12345678, 4, 0xFFFFFFFF); }},
      {"arguments-short-then-none",
       [](qvmCommDev_t& d) { d.sendCommandWithArgs(0x23, 2, 0xABCD, 3, 0x99); }},
      {"print-text",
       [](qvmCommDev_t& d) {
         // This buffer is gone once the lambda returns, before step() writes the message, so the
         // queue has to hold its own copy of the bytes.
         messageBuffer_t arguments(64);
         qvmCommDev_t::appendPrintTextArgs(arguments, 1, -2, 7, L"ABC");
         d.sendCommand(162, &arguments);
       }},
  };
  const auto golden = readGoldenBlocks();
  // Equal sizes, together with the lookup of each name below, mean that neither the file nor the
  // table can hold a name the other lacks.
  ASSERT_EQ(golden.size(), builders.size());
  for (const auto& [name, build] : builders) {
    SCOPED_TRACE(name);
    deviceFixture_t f;
    build(f.device);
    ASSERT_TRUE(f.device.step());
    ASSERT_EQ(f.link.written.size(), 1u);
    ASSERT_EQ(golden.count(name), 1u);
    EXPECT_EQ(f.link.written[0].block, golden.at(name));
  }
}

// A text that is too long is refused as a whole, not cut. With 52 characters the arguments take 4
// + 4 + 1 + 1 + 52 = 62 bytes; the command byte makes 63 and the length byte fills the 64-byte
// block.
TEST(QvmCommDev, PrintTextOf53CharactersAddsNoArguments) {
  messageBuffer_t arguments(64);
  qvmCommDev_t::appendPrintTextArgs(arguments, 1, 2, 3, std::wstring(53, L'x'));
  EXPECT_EQ(arguments.getLength(), 0);
  qvmCommDev_t::appendPrintTextArgs(arguments, 1, 2, 3, std::wstring(52, L'x'));
  EXPECT_EQ(arguments.getLength(), 4 + 4 + 1 + 1 + 52);
  // The character count follows the first 4 + 4 + 1 bytes, so it sits at index 9.
  EXPECT_EQ(arguments.getData()[9], 52);
}

// A message may hold 1 to 63 bytes, since the length byte takes the first place of the 64-byte
// block. The 64-byte message and the empty one are refused, and each leaves an event.
TEST(QvmCommDev, MessagesThatCannotBeFramedAreRefused) {
  deviceFixture_t f;
  messageBuffer_t longest(64);
  for (int i = 0; i < 63; ++i) longest.appendByte(static_cast<uint8_t>(i + 1));
  f.device.queueMessage(longest);
  // The buffer grows after it was queued, yet the block below still has length 63, so later
  // changes to a buffer do not reach the queue.
  longest.appendByte(64);
  f.device.queueMessage(longest);
  f.device.queueMessage(messageBuffer_t(64));
  EXPECT_EQ(f.device.queued(), 1u);
  f.device.step();
  ASSERT_EQ(f.link.written.size(), 1u);
  EXPECT_EQ(f.link.written[0].block[0], 63);
  EXPECT_EQ(f.link.written[0].block[63], 63);
  EXPECT_EQ(f.device.getRecentEvents().size(), 2u);
}

TEST(QvmCommDev, ADeviceStartsFromTheFactoryDefaultsAndMakesTheBaseFolder) {
  const std::filesystem::path base = qvtest::scratchHome() / "printers";
  // The registry value must be in place before the fixture is built, because the device looks up
  // and makes its base folder while it is constructed.
  ASSERT_TRUE(setRegistryString(kQvmCommKey, kBaseDirectoryValue, base.wstring()));
  deviceFixture_t f;
  EXPECT_EQ(f.device.parameters(), getDefaultsTable());
  EXPECT_EQ(f.device.getBaseFolderPath(), base.wstring());
  EXPECT_TRUE(std::filesystem::is_directory(base));
}

TEST(QvmCommDev, ADeviceMakesTheDefaultBaseFolderWithItsMissingParents) {
  // A fresh account has no data folder yet; the default base folder lies inside it.
  const std::filesystem::path dataHome = qvtest::scratchHome() / "fresh" / ".local" / "share";
  ASSERT_FALSE(std::filesystem::exists(dataHome));
  setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
  // A base folder named in the registry would be used in place of the default, so the value has to
  // go before the device is built.
  deleteRegistryValue(kQvmCommKey, kBaseDirectoryValue, HKEY_CURRENT_USER);
  deviceFixture_t f;
  EXPECT_EQ(f.device.getBaseFolderPath(), (dataHome / "QVM_Printers").wstring());
  EXPECT_TRUE(std::filesystem::is_directory(dataHome / "QVM_Printers"));
}

TEST(QvmCommDev, StatusIsPolledEvery350msWithCommand12OnStartAndEveryThirdPoll) {
  deviceFixture_t f;
  f.link.answer = answerEverything;
  f.device.begin();
  // Polls are queued at 0, 350 and so on up to 2100, seven in all, and written one tick later.
  // Command 12 joins the first, fourth and seventh and follows its status request by one tick,
  // because it waits for that reply. The next poll, at 2450, lies outside the run.
  f.device.runFor(2200);
  std::vector<std::pair<uint32_t, uint8_t>> writes;
  for (const auto& m : f.link.written) writes.emplace_back(m.tick, m.command());
  // Each poll is queued by the periodic work of one pass and written by the next.
  const std::vector<std::pair<uint32_t, uint8_t>> expected = {
      {1, 1},     {2, 12},   {351, 1},  {701, 1},  {1051, 1},
      {1052, 12}, {1401, 1}, {1751, 1}, {2101, 1}, {2102, 12}};
  EXPECT_EQ(writes, expected);
  // Seven status requests and three of command 12 make ten, each with its answer.
  EXPECT_EQ(f.device.getCounters().messagesSent, 10);
  EXPECT_EQ(f.device.getCounters().repliesReceived, 10);
  EXPECT_TRUE(f.device.isConnected());
}

TEST(QvmCommDev, PollsNeverPileUpBehindAMessageThatIsNotAnswered) {
  deviceFixture_t f;
  f.device.begin();
  // Six polls fall due in this time, at 0 to 1750. The run ends before the 2000 ms time-out, so
  // command 1 is not written a second time either.
  f.device.runFor(1800);
  // In flight: command 1; behind it 12 and one further 1, however many polls came.
  EXPECT_EQ(f.device.queued(), 3u);
  EXPECT_EQ(f.link.commands(), std::vector<uint8_t>{1});
}

// One case of the time-out test: the first replies set up connection and mode, then a message
// stays unanswered so that the limit in force shows.
struct timeoutCase_t {
  const char* name;
  std::vector<replyBytes_t> firstReplies;  // answers to the first messages, then silence
  bool disconnectAfterwards;
  uint32_t expectedTimeout;
};

TEST(QvmCommDev, ReplyTimeOutDependsOnConnectionAndModeAndResends) {
  // The limit is 2000 ms without a connection, 5000 ms with one, and 60000 ms when a connected
  // printer reports mode 5 in either kind of status. In the last case mode 5 is still stored, but
  // the lost connection outweighs it.
  const timeoutCase_t cases[] = {
      {"not connected", {}, false, 2000},
      {"connected", {statusReplyWithMode(1, 7)}, false, 5000},
      {"technician mode", {statusReplyWithMode(1, 5)}, false, 60000},
      {"technician mode, extended status", {statusReplyWithMode(13, 5)}, false, 60000},
      {"technician mode but not connected", {statusReplyWithMode(1, 5)}, true, 2000},
  };
  for (const timeoutCase_t& c : cases) {
    SCOPED_TRACE(c.name);
    deviceFixture_t f;
    f.device.setStatusPollPeriod(0);
    size_t answered = 0;
    f.link.answer = [&](const machineMessageBlock_t&) -> std::optional<replyBytes_t> {
      if (answered < c.firstReplies.size()) return c.firstReplies[answered++];
      return std::nullopt;
    };
    // Command 19 asks for an extended status, so that a type 13 answer matches.
    f.device.sendCommand(c.firstReplies.empty() || c.firstReplies[0][0] == 1 ? 1 : 19);
    f.device.sendCommand(4);
    // Pass one writes the first command; pass two handles its answer and writes command 4. Without
    // an answer command 4 stays behind command 1, so in both cases one more message is written
    // than was answered.
    f.device.runFor(2);
    // Command 4 is already in flight here. That the short limit still applies shows it is worked
    // out when checked, not fixed at the send.
    if (c.disconnectAfterwards) f.device.setConnectionState(0);
    ASSERT_EQ(f.link.written.size(), c.firstReplies.size() + 1);
    const uint32_t sent = f.link.written.back().tick;

    // Each round lasts one tick longer than the limit. For the first case, sent at tick 1, the
    // time-outs fall at 2002, 4003 and 6004; the spare 10 ms cover those extra ticks without
    // reaching a fourth round.
    f.device.runFor(3 * c.expectedTimeout + 10);
    // Due once the latest poll lies more than the time-out after the send; each time-out
    // writes the message again and restarts the count.
    const std::vector<uint32_t> expected = {sent + c.expectedTimeout + 1,
                                            sent + 2 * (c.expectedTimeout + 1),
                                            sent + 3 * (c.expectedTimeout + 1)};
    EXPECT_EQ(f.device.timeoutTicks, expected);
    std::vector<uint32_t> resent;
    for (size_t i = c.firstReplies.size() + 1; i < f.link.written.size(); ++i)
      resent.push_back(f.link.written[i].tick);
    EXPECT_EQ(resent, expected);
    EXPECT_EQ(f.device.getCounters().replyTimeouts, 3);
    EXPECT_EQ(f.device.getCounters().messagesResent, 3);
  }
}

TEST(QvmCommDev, TimeOutIsMeasuredToTheLatestPollForAReply) {
  deviceFixture_t f;
  f.device.setStatusPollPeriod(0);
  f.device.sendCommand(1);
  f.device.runFor(1);
  ASSERT_TRUE(f.device.waitingForReply());
  // The device thread did not look for a reply while the clock ran on: no time-out yet.
  f.clock += 10000;
  f.device.onPeriodic();
  EXPECT_TRUE(f.device.timeoutTicks.empty());
  // This pass looks for a reply at tick 10001, which is 10000 ms after the send at tick 1 and past
  // the 2000 ms limit, so the periodic work that follows reports the time-out.
  f.device.step();
  f.device.onPeriodic();
  EXPECT_EQ(f.device.timeoutTicks, std::vector<uint32_t>{10001});
}

TEST(QvmCommDev, RepliesAreDispatchedByTheirType) {
  // One reply type with the handler it should reach, or null for none, and the code it should
  // post, or 0 for none. Types 2, 4 and 5 put the command in flight into the upper 16 bits: type 2
  // answering command 4 gives 102 + 4 * 65536 = 262246.
  struct dispatchCase_t {
    uint8_t type;
    const wchar_t* handler;
    uint32_t code;
  };
  const dispatchCase_t cases[] = {
      {1, L"status", 0},
      {2, nullptr, 102 | 4u << 16},
      {3, L"log", 0},
      {4, nullptr, 105 | 4u << 16},
      {5, nullptr, 107 | 4u << 16},
      {6, L"blockAck", 0},
      {7, L"nvm", 109},  // any aligned block, even one nobody asked for
      {8, L"model", 120},
      {9, L"layer", 0},
      {10, L"answer", 0},
      {11, L"usage", 0},
      {12, L"done", 0},
      {0, nullptr, 0},
      {14, nullptr, 0},
      {255, nullptr, 0},
  };
  for (const dispatchCase_t& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    deviceFixture_t f;
    // For type 7 the zero bytes mean count 0 at offset 0, which is aligned and inside the memory,
    // so the block is accepted.
    f.link.answer = [&](const machineMessageBlock_t&) { return replyOf(c.type, {0, 0, 0, 0}); };
    f.device.sendCommand(4);
    f.device.runFor(2);
    std::vector<std::wstring> handled;
    if (c.handler) handled.push_back(c.handler);
    EXPECT_EQ(f.device.handled, handled);
    // The connection code comes after the reply's own code, hence the insertion at the front. Even
    // an unknown type connects the device and takes command 4 off the queue; it only adds to the
    // bad replies.
    std::vector<uint32_t> codes = {1};  // connected by any reply
    if (c.code) codes.insert(codes.begin(), c.code);
    EXPECT_EQ(f.device.codes, codes);
    EXPECT_EQ(f.device.queued(), 0u);
    EXPECT_TRUE(f.device.isConnected());
    EXPECT_EQ(f.device.getCounters().badReplies, c.type == 0 || c.type > 13 ? 1 : 0);
  }
}

TEST(QvmCommDev, RecordRepliesKeepTheirBytes) {
  deviceFixture_t f;
  replyBytes_t status = statusReplyWithMode(1, 7);
  // Index 0 of a reply is its type, so byte n of a record sits at index n + 1.
  status[1] = 42;
  replyBytes_t usage = replyOf(11);
  for (int i = 0; i < 52; ++i) usage[1 + i] = static_cast<uint8_t>(100 + i);
  replyBytes_t model = replyOf(8);
  for (int i = 0; i < 60; ++i) model[1 + i] = static_cast<uint8_t>(200 - i);
  std::deque<replyBytes_t> replies = {status, usage, model};
  // There is one reply for each of the three commands below. A fourth write would call front() on
  // an empty deque, so further commands need further replies.
  f.link.answer = [&](const machineMessageBlock_t&) {
    replyBytes_t r = replies.front();
    replies.pop_front();
    return r;
  };
  f.device.sendCommand(1);
  f.device.sendCommand(2);
  f.device.sendCommand(4);
  f.device.runFor(4);
  EXPECT_EQ(f.device.getStatusRecordBytes()[0], 42);
  EXPECT_EQ(f.device.getStatusRecordBytes()[50], 7);
  // The last bytes prove the full lengths: 100 + 51 = 151 ends the 52-byte usage record, and 200 -
  // 59 = 141 ends the 60-byte model record.
  EXPECT_EQ(f.device.getUsageRecordBytes()[51], 151);
  EXPECT_EQ(f.device.getModelRecordBytes()[59], 141);
}

TEST(QvmCommDev, ExtendedStatusPairsOnlyWithCommand19) {
  struct pairingCase_t {
    uint8_t command;
    uint8_t replyType;
    bool writtenAgain;
    const wchar_t* handled;
  };
  // A reply fits when command 19 and type 13 come together or when neither is involved. If just
  // one of them is present, the reply is still handled, but the command stays queued and is
  // written again.
  const pairingCase_t cases[] = {
      {1, 1, false, L"status"}, {1, 13, true, L"extended"}, {19, 13, false, L"extended"},
      {19, 1, true, L"status"}, {4, 2, false, nullptr},     {4, 13, true, L"extended"},
  };
  for (const pairingCase_t& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.command) << " answered by " << int(c.replyType));
    deviceFixture_t f;
    bool answered = false;
    f.link.answer = [&](const machineMessageBlock_t&) -> std::optional<replyBytes_t> {
      // Only the first write is answered. The repeated command therefore stays in flight, and the
      // counts below see exactly one resend.
      if (answered) return std::nullopt;
      answered = true;
      return replyOf(c.replyType);
    };
    f.device.sendCommand(c.command);
    f.device.runFor(1);
    f.device.runFor(1);
    // Written again in the same pass that handled the mismatched reply.
    std::vector<uint8_t> commands = {c.command};
    if (c.writtenAgain) commands.push_back(c.command);
    EXPECT_EQ(f.link.commands(), commands);
    if (c.writtenAgain) {
      EXPECT_EQ(f.link.written[1].tick, 2u);
    }
    EXPECT_EQ(f.device.resyncs, c.writtenAgain ? 1 : 0);
    EXPECT_EQ(f.device.queued(), c.writtenAgain ? 1u : 0u);
    std::vector<std::wstring> handled;
    if (c.handled) handled.push_back(c.handled);
    // An extended status passes through two hooks, first its own and then that of the plain
    // status.
    if (c.handled && std::wstring(c.handled) == L"extended") handled.push_back(L"status");
    EXPECT_EQ(f.device.handled, handled);
    EXPECT_TRUE(f.device.isConnected());
  }
}

TEST(QvmCommDev, ReplyArrivedEventFeedsTheDefaultPoll) {
  deviceFixture_t f;
  EXPECT_FALSE(f.device.basePollReceived());
  f.device.deliverThroughQueue(replyOf(12));
  EXPECT_TRUE(f.device.basePollReceived());
  // The first poll uses up the arrival, so a second look finds nothing.
  EXPECT_FALSE(f.device.basePollReceived());
}

TEST(QvmCommDev, EachHandledReplySetsTheReplyProcessedEvent) {
  deviceFixture_t f;
  f.device.setStatusPollPeriod(0);
  f.link.answer = [](const machineMessageBlock_t&) { return replyOf(12); };
  f.device.sendCommand(4);
  // This pass only writes the command; its reply is handled in the next one, so the event must
  // still be clear in between.
  f.device.runFor(1);
  EXPECT_FALSE(f.device.replyProcessedIsSet());
  f.device.runFor(1);
  EXPECT_TRUE(f.device.replyProcessedIsSet());
}

TEST(QvmCommDev, AnAnswerWithNothingInFlightPostsNothing) {
  deviceFixture_t f;
  // These three types build their code from the command at the head of the queue, and with an
  // empty queue there is none to name.
  for (uint8_t type : {2, 4, 5}) f.device.handleMessage(messageOfBytes(replyOf(type)));
  EXPECT_TRUE(f.device.codes.empty());
  f.device.sendCommand(9);
  // Command 9 counts as soon as it is queued, even before it is written. No code 1 appears, as
  // handleMessage by itself does not mark the device connected.
  f.device.handleMessage(messageOfBytes(replyOf(5)));
  EXPECT_EQ(f.device.codes, std::vector<uint32_t>{107 | 9u << 16});
}

TEST(QvmCommDev, OverLongRepliesAreCutTo64Bytes) {
  deviceFixture_t f;
  replyBytes_t longStatus = statusReplyWithMode(1, 5);
  // The filler lies beyond the 64 bytes that are kept. What remains is the type byte and 63 more,
  // enough for the 60-byte status record.
  longStatus.resize(200, 0xEE);
  f.link.answer = [&](const machineMessageBlock_t&) { return longStatus; };
  f.device.sendCommand(1);
  f.device.runFor(2);
  EXPECT_EQ(f.device.handled, std::vector<std::wstring>{L"status"});
  EXPECT_EQ(f.device.getStatusRecordBytes()[50], 5);
}

TEST(QvmCommDev, ShortRecordRepliesAreDroppedAndLogged) {
  deviceFixture_t f;
  f.link.answer = [&](const machineMessageBlock_t&) {
    replyBytes_t cut = statusReplyWithMode(1, 5);
    cut.resize(30);
    return cut;
  };
  f.device.sendCommand(1);
  f.device.runFor(2);
  // The cut reply has 29 data bytes and so never reaches byte 50. The mode stays at its initial 0,
  // and the reply is counted as bad and logged.
  EXPECT_EQ(f.device.getStatusRecordBytes()[50], 0);
  EXPECT_EQ(f.device.getCounters().badReplies, 1);
  EXPECT_EQ(f.device.getRecentEvents().size(), 1u);
}

TEST(QvmCommDev, Command133OnlyWithoutAnActiveModelAndOutsidePause) {
  struct case133_t {
    uint32_t flags;
    uint8_t mode;
    bool sent;
  };
  // Flag 0x200 marks an active model and mode 2 is the pause; either one blocks the command.
  // 0xFDFF sets the other low 16 flags, which shows that none of them does.
  const case133_t cases[] = {{0, 7, true}, {0x200, 7, false}, {0, 2, false}, {0xFDFF, 1, true}};
  for (const case133_t& c : cases) {
    deviceFixture_t f;
    replyBytes_t status = statusReplyWithMode(1, c.mode);
    // The flags follow the type byte and 12 status bytes, low byte first, so 0x200 puts 0x02 at
    // index 14.
    for (int i = 0; i < 4; ++i) status[1 + 12 + i] = static_cast<uint8_t>(c.flags >> (8 * i));
    f.link.answer = [&](const machineMessageBlock_t&) { return status; };
    f.device.sendCommand(1);
    f.device.runFor(2);
    EXPECT_EQ(f.device.trySendCommand133(), c.sent);
    EXPECT_EQ(f.device.queued(), c.sent ? 1u : 0u);
  }
}

// The parameter memory of a printer: 4096 bytes the fake printer serves with command 5.
struct nvmPrinter_t {
  nvmPrinter_t() {
    // i * 7 alone repeats every 256 bytes. Adding i >> 8 makes the pages differ, 0 at byte 0 but 1
    // at byte 256, so a block stored on the wrong page shows up.
    for (int i = 0; i < 4096; ++i) memory[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  }
  // Decodes the start and the exclusive end of the request, both low byte first, notes the pair
  // and returns count, offset and data. offsetShift changes only the offset the reply names, not
  // which bytes it carries. Commands other than 5 get a plain type 12.
  std::optional<replyBytes_t> answer(const machineMessageBlock_t& block) {
    if (block[1] != 5) return replyOf(12);
    const int first = block[2] | block[3] << 8;
    const int end = block[4] | block[5] << 8;
    requests.emplace_back(first, end);
    const int offset = first + offsetShift;
    replyBytes_t reply =
        replyOf(7, {static_cast<uint8_t>(end - first), static_cast<uint8_t>(offset),
                    static_cast<uint8_t>(offset >> 8)});
    // Type, count and the two offset bytes take indices 0 to 3, so a full block of 60 ends at
    // index 63, the last one of a 64-byte reply.
    for (int i = first; i < end; ++i) reply[4 + i - first] = memory[i];
    return reply;
  }
  parameterWords_t words() const {
    parameterWords_t w{};
    // Copies all 4096 bytes in the byte order of the host; parameterWords_t must be at least that
    // large.
    std::memcpy(w.data(), memory, sizeof(memory));
    return w;
  }
  uint8_t memory[4096];
  int offsetShift = 0;
  std::vector<std::pair<int, int>> requests;
};

TEST(QvmCommDev, ParameterMemoryIsReadIn60ByteBlocksFrom0To4096) {
  deviceFixture_t f;
  f.device.setStatusPollPeriod(0);
  nvmPrinter_t printer;
  f.link.answer = [&](const machineMessageBlock_t& b) { return printer.answer(b); };
  f.device.startNVMRead();
  EXPECT_TRUE(f.device.isNvmReadRunning());
  f.device.runUntil([&] { return !f.device.isNvmReadRunning(); }, 1000);

  // 68 blocks of 60 bytes reach 4080, and the 69th request fetches the 16 bytes left.
  ASSERT_EQ(printer.requests.size(), 69u);
  for (size_t i = 0; i < 68; ++i)
    EXPECT_EQ(printer.requests[i], std::make_pair(int(i) * 60, int(i) * 60 + 60));
  EXPECT_EQ(printer.requests.back(), std::make_pair(4080, 4096));
  EXPECT_EQ(f.device.readBuffer(), printer.words());
  // Each block posts one code. The first reply also connects the device, and that code comes right
  // after the first block's; the completion code comes last.
  std::vector<uint32_t> codes(69, notifyParameterMemoryBlock);
  codes.insert(codes.begin() + 1, notifyConnectionChanged);
  codes.push_back(notifyParameterMemoryRead);
  EXPECT_EQ(f.device.codes, codes);
  // The host's own parameter array is not touched by a read.
  EXPECT_EQ(f.device.parameters(), getDefaultsTable());
}

TEST(QvmCommDev, AStartDuringAReadRestartsItFromZeroOnTheNextBlock) {
  deviceFixture_t f;
  f.device.setStatusPollPeriod(0);
  nvmPrinter_t printer;
  f.link.answer = [&](const machineMessageBlock_t& b) { return printer.answer(b); };
  f.device.startNVMRead();
  f.device.runUntil([&] { return printer.requests.size() == 3; }, 100);
  // The third request is in flight at this point. Its block is still taken and posted, and only
  // then does the read go back to 0 instead of on to 180.
  f.device.startNVMRead();
  EXPECT_TRUE(f.device.restartPending());
  f.device.restartNvmReadIfRunning();
  f.device.runUntil([&] { return !f.device.isNvmReadRunning(); }, 1000);
  ASSERT_GE(printer.requests.size(), 4u);
  EXPECT_EQ(printer.requests[3].first, 0);
  // Asking twice for a restart gives one restart: the three early requests are followed by a
  // single full read of 69.
  EXPECT_EQ(printer.requests.size(), 3u + 69u);
  EXPECT_EQ(f.device.readBuffer(), printer.words());
  EXPECT_EQ(std::count(f.device.codes.begin(), f.device.codes.end(), notifyParameterMemoryBlock),
            72);
  EXPECT_EQ(f.device.codes.back(), notifyParameterMemoryRead);
}

TEST(QvmCommDev, ABlockAtAnUnexpectedOffsetEndsTheReadWithoutCompletion) {
  deviceFixture_t f;
  f.device.setStatusPollPeriod(0);
  nvmPrinter_t printer;
  // Offset 4 is aligned and inside the memory, so the block is accepted and its code posted. The
  // read was waiting for offset 0, however, and ends without storing anything or posting
  // completion.
  printer.offsetShift = 4;
  f.link.answer = [&](const machineMessageBlock_t& b) { return printer.answer(b); };
  f.device.startNVMRead();
  f.device.runFor(5);
  EXPECT_FALSE(f.device.isNvmReadRunning());
  EXPECT_EQ(printer.requests.size(), 1u);
  EXPECT_EQ(f.device.codes, (std::vector<uint32_t>{notifyParameterMemoryBlock, 1}));
  EXPECT_EQ(f.device.readBuffer(), parameterWords_t{});
}

TEST(QvmCommDev, ABlockAtAnOddOffsetIsIgnored) {
  deviceFixture_t f;
  f.device.setStatusPollPeriod(0);
  nvmPrinter_t printer;
  // What counts here is that 2 is not a multiple of four. Such a block posts no code and, unlike
  // one at a wrong but aligned offset, leaves the read running.
  printer.offsetShift = 2;
  f.link.answer = [&](const machineMessageBlock_t& b) { return printer.answer(b); };
  f.device.startNVMRead();
  f.device.runFor(5);
  EXPECT_TRUE(f.device.isNvmReadRunning());
  EXPECT_EQ(f.device.codes, std::vector<uint32_t>{1});
  EXPECT_EQ(f.device.readBuffer(), parameterWords_t{});
}

TEST(QvmCommDev, ABlockReachingPastTheMemoryOrTheReplyIsDroppedAndLogged) {
  struct badBlockCase_t {
    const char* name;
    int requestOffset;
    uint8_t count;
    uint16_t offset;
    size_t replyLength;
  };
  // Every offset is a multiple of four, so the alignment rule cannot drop these blocks first. 4080
  // + 60 = 4140 passes the end at 4096, 0xFFFC lies wholly beyond it, a 40-byte reply carries 36
  // data bytes, and a 64-byte reply carries 60, short of 255.
  const badBlockCase_t cases[] = {
      {"past the memory", 4080, 60, 4080, 64},
      {"offset beyond the memory", 4080, 16, 0xFFFC, 64},
      {"count beyond the reply", 0, 60, 0, 40},
      {"count beyond any reply", 0, 255, 0, 64},
  };
  for (const badBlockCase_t& c : cases) {
    SCOPED_TRACE(c.name);
    deviceFixture_t f;
    f.device.setStatusPollPeriod(0);
    f.link.answer = [&](const machineMessageBlock_t&) {
      replyBytes_t reply = replyOf(
          7, {c.count, static_cast<uint8_t>(c.offset), static_cast<uint8_t>(c.offset >> 8)});
      // Nonzero filler makes any byte that is stored by mistake stand out against the zeroed read
      // buffer.
      for (size_t i = 4; i < reply.size(); ++i) reply[i] = 0xAB;
      reply.resize(c.replyLength);
      return reply;
    };
    ASSERT_TRUE(f.device.requestNvmBlock(c.requestOffset));
    f.device.runFor(3);
    EXPECT_FALSE(f.device.isNvmReadRunning());
    EXPECT_EQ(f.device.readBuffer(), parameterWords_t{});
    EXPECT_EQ(f.device.codes, std::vector<uint32_t>{1});
    EXPECT_EQ(f.device.getCounters().badReplies, 1);
    EXPECT_EQ(f.device.getRecentEvents().size(), 1u);
  }
}

TEST(QvmCommDev, RequestsOutsideTheParameterMemoryAreRefused) {
  deviceFixture_t f;
  EXPECT_FALSE(f.device.requestNvmBlock(4096));
  // Both refused offsets are multiples of four, so it is their range that rules them out.
  EXPECT_FALSE(f.device.requestNvmBlock(-4));
  EXPECT_FALSE(f.device.isNvmReadRunning());
  EXPECT_EQ(f.device.queued(), 0u);
  // A full block from 4092 would pass the end, so the end is limited to 4096, which is 0x1000 and
  // goes out low byte first as 0x00, 0x10.
  EXPECT_TRUE(f.device.requestNvmBlock(4092));
  f.device.step();
  EXPECT_EQ(f.link.written.at(0).block[4], 0x00);
  EXPECT_EQ(f.link.written.at(0).block[5], 0x10);
}

TEST(QvmCommDev, AFailedWriteLeavesTheMessageQueuedAndUncounted) {
  deviceFixture_t f;
  f.link.failWrites = true;
  f.device.sendCommand(1);
  f.device.step();
  // No wait may begin after a failed write, as no reply can come for a message that was not sent.
  EXPECT_FALSE(f.device.waitingForReply());
  EXPECT_EQ(f.device.queued(), 1u);
  EXPECT_EQ(f.device.getCounters().messagesSent, 0);
}

TEST(QvmCommDev, ResetForgetsCheckPenAndDisconnects) {
  deviceFixture_t f;
  f.link.answer = answerEverything;
  f.device.begin();
  f.device.runFor(3);
  ASSERT_TRUE(f.device.isConnected());
  f.device.enterCheckPen();
  // This command is queued but not yet written, so the empty queue below shows that reset drops
  // waiting messages too.
  f.device.sendCommand(4);
  f.device.reset();
  EXPECT_FALSE(f.device.inCheckPen());
  EXPECT_FALSE(f.device.isConnected());
  EXPECT_EQ(f.device.queued(), 0u);
}

TEST(QvmCommDev, AServerFindsAMachinesDeviceByItsOwnTest) {
  deviceFixture_t f;
  // No status record has arrived, so the match on 77 comes from the rule of testDevice_t and not
  // from a received machine number.
  EXPECT_TRUE(
      qvmCommDev_t::deviceMatchesMachine(&f.device, machineHostIDname_t(L"", 77, L"", 0, 0)));
  EXPECT_FALSE(
      qvmCommDev_t::deviceMatchesMachine(&f.device, machineHostIDname_t(L"", 78, L"", 0, 0)));
}

TEST(QvmCommDev, StartRunsTheDeviceThreadUntilStopped) {
  // The device thread uses the clock and the link. Both are declared before the device, so they
  // are destroyed after it.
  uint32_t clock = 0;
  fakePrinterLink_t link(clock);
  testDevice_t device(nullptr, 100, clock, link);
  ASSERT_TRUE(device.start());
  EXPECT_TRUE(device.isRunning());
  device.stopThread();
  EXPECT_FALSE(device.isRunning());
}

}  // namespace

namespace {

// A stand-in that supplies only its transport and keeps every hook as the device has it.
class transportOnlyDevice_t : public qvmCommDev_t {
 public:
  // The lambda captures the parameter, as the member is not yet set when the base constructor
  // runs. It refers to the caller's counter, which must outlive the device.
  transportOnlyDevice_t(uint32_t& clock, fakePrinterLink_t& link)
      : qvmCommDev_t(nullptr, 0, qvplatform::sharedCriticalSection_t(), getBaseFolder(),
                     [&clock] { return clock; }),
        clock(clock),
        link(link) {}
  // The thread has to stop here: once the base destructor runs, virtual calls no longer reach the
  // transport overrides of this class.
  ~transportOnlyDevice_t() override { stopThread(); }

  void sendFirstMsg2device() override { writeFirstMessage(link); }
  bool pollReceived() override { return receiveFrom(link, 0); }
  // Runs one pass per millisecond in the caller's thread. The clock moves before the pass, so the
  // first pass of a new device sees tick 1.
  void runFor(uint32_t milliseconds) {
    beginRun();
    for (uint32_t i = 0; i < milliseconds; ++i) {
      ++clock;
      runPass();
    }
  }

  uint32_t& clock;
  fakePrinterLink_t& link;
};

TEST(QvmCommDev, AStandInWithOnlyATransportResendsOnTimeOutAndKnowsItsMachineByNumber) {
  uint32_t clock = 0;
  fakePrinterLink_t link(clock);
  transportOnlyDevice_t device(clock, link);
  // Unanswered: the message in flight goes out again after each time-out.
  device.runFor(2 * (qvmCommDev_t::replyTimeoutNotConnected + 1) + 5);
  EXPECT_EQ(device.getCounters().replyTimeouts, 2);
  EXPECT_EQ(device.getCounters().messagesResent, 2);
  ASSERT_EQ(link.written.size(), 3u);
  EXPECT_EQ(link.written[2].command(), link.written[0].command());

  replyBytes_t status = replyOf(1);
  status[1] = 42;
  messageBuffer_t reply(64);
  reply.append(status.data(), static_cast<int32_t>(status.size()));
  // Handing the reply over directly stores machine number 42 without using the link, and the
  // device's own isSameMachine then goes by that number.
  device.handleMessage(reply);
  EXPECT_TRUE(device.isSameMachine(machineHostIDname_t(L"", 42, L"", 0, 0)));
  EXPECT_FALSE(device.isSameMachine(machineHostIDname_t(L"", 43, L"", 0, 0)));

  device.setMachineName(L"Alpha");
  EXPECT_EQ(device.getMachineName(), L"Alpha");
  // This class does not override sendFile, and the device's own version turns the job down.
  EXPECT_FALSE(device.sendFile(L"job.qvm", 0, 0, L"", 0, 0, 0, 0, L"owner"));
}

}  // namespace
