/*
 * Runs the emulator as a program of its own and talks to it over loopback TCP, so its command
 * line, control file and message log are tried together. One test sends a usage message, has the
 * link dropped through the control file, stops the program and reads its log; the other passes a
 * malformed fault and expects the start to fail with a reason.
 */
#include <gtest/gtest.h>

#include "emulatorProcess.h"
#include "messageLog.h"
#include "tcpDevice.h"
#include "testEnvironment.h"
#include "waitUntil.h"

using qvtest::waitUntil;

namespace {

TEST(EmulatorProgram, RunsOnAFreePortTakesFaultsFromItsControlFileAndStopsOnTerm) {
  const std::filesystem::path folder = qvtest::makeScratchDir("emulatorProgram");
  const std::string logPath = (folder / "messages.log").string();
  const std::string controlPath = (folder / "control.txt").string();
  emulatorProcess_t program;
  std::string problem;
  ASSERT_TRUE(program.start(emulatorProcess_t::programBesideThisOne(),
                            {"--machine", "77", "--firmware", "1125", "--log", logPath, "--control",
                             controlPath, "--fault", "delay 20"},
                            &problem))
      << problem;
  ASSERT_GT(program.port(), 0);

  tcpTransport_t link;
  ASSERT_TRUE(link.open(L"127.0.0.1", program.port()));
  ASSERT_TRUE(link.waitConnected(5000));
  machineMessageBlock_t usage{};
  usage[0] = 1;
  usage[1] = 12;
  ASSERT_TRUE(link.writeMessage(usage));
  std::vector<uint8_t> reply;
  ASSERT_TRUE(link.readReply(reply, 5000));
  EXPECT_EQ(reply[0], 11);
  // The payload begins at byte 1, so its offset 6 is bytes 7 and 8. The --firmware value 1125 is
  // 0x0465 and arrives as 0x65, 0x04.
  EXPECT_EQ(qvtest::at16(reply.data(), 1 + 6), 1125);

  ASSERT_TRUE(appendControlLine(controlPath, "drop"));
  EXPECT_TRUE(waitUntil([&] {
    link.readReply(reply, 5);
    return link.hasEnded();
  }));
  EXPECT_TRUE(program.stop());

  // Read only after the stop, when the program adds no more entries.
  const std::vector<messageLogEntry_t> entries = readMessageLog(logPath);
  ASSERT_GE(entries.size(), 4u);
  bool sawUsageRequest = false;
  bool sawDrop = false;
  for (const messageLogEntry_t& entry : entries) {
    // The size is tested first because this form of std::equal does not check the length of the
    // second range.
    if (entry.direction == logDirection_t::fromHost && entry.bytes.size() == 64 &&
        std::equal(usage.begin(), usage.end(), entry.bytes.begin())) {
      sawUsageRequest = true;
    }
    if (entry.text == "connection dropped by fault") sawDrop = true;
  }
  EXPECT_TRUE(sawUsageRequest);
  EXPECT_TRUE(sawDrop);
}

TEST(EmulatorProgram, ABadCommandLineIsNamedAndTheProgramDoesNotStart) {
  emulatorProcess_t program;
  std::string problem;
  EXPECT_FALSE(program.start(emulatorProcess_t::programBesideThisOne(), {"--fault", "jump 3"},
                             &problem, 5000));
  EXPECT_NE(problem.find("did not start"), std::string::npos);
}

}  // namespace
