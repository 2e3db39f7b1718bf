/*
 * Checks how parseFault turns a line of text into a fault or refuses it. An accepted line gives a
 * result that tests as true, whose fields hold the numbers and the text of the line. A malformed
 * line gives an empty result and leaves a description in the problem string. No emulator is
 * started here, so these tests cover the wording of faults and not their effect.
 */
#include "emulatorFaults.h"

#include <gtest/gtest.h>

namespace {

TEST(EmulatorFaults, LinesBecomeFaults) {
  std::string problem;
  // ASSERT_TRUE leaves the test here if nothing was parsed, because the checks below dereference
  // the result.
  auto ack = parseFault("ack 6 block 12", &problem);
  ASSERT_TRUE(ack) << problem;
  EXPECT_EQ(ack->kind, emulatorFault_t::kind_t::answer);
  EXPECT_EQ(ack->answer.status, 6);
  EXPECT_EQ(ack->answer.blockNumber, 12);
  EXPECT_FALSE(ack->answer.toHeader);

  auto header = parseFault("ack 5 header", &problem);
  ASSERT_TRUE(header);
  EXPECT_TRUE(header->answer.toHeader);

  auto silent = parseFault("silent 2.5", &problem);
  ASSERT_TRUE(silent);
  EXPECT_DOUBLE_EQ(silent->seconds, 2.5);
  // A block number of -1 stands for a line that names no block.
  EXPECT_EQ(silent->blockNumber, -1);

  auto drop = parseFault("drop after block 10", &problem);
  ASSERT_TRUE(drop);
  EXPECT_TRUE(drop->afterBlock);
  EXPECT_EQ(drop->blockNumber, 10);

  // The doubled space and the trailing one are there on purpose: the text must come out trimmed at
  // both ends.
  auto error = parseFault("error 30  height check failed ", &problem);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, 30);
  EXPECT_EQ(error->text, "height check failed");

  // Everything after the two numbers is one text, so a model name may hold spaces.
  auto lost = parseFault("lostmodel 17 1600000 my model", &problem);
  ASSERT_TRUE(lost);
  EXPECT_EQ(lost->layer, 17);
  EXPECT_EQ(lost->heightNm, 1600000);
  EXPECT_EQ(lost->text, "my model");

  auto outOfStep = parseFault("outofstep", &problem);
  ASSERT_TRUE(outOfStep);
  EXPECT_EQ(outOfStep->kind, emulatorFault_t::kind_t::outOfStep);
  auto modelEnd = parseFault("modelend", &problem);
  ASSERT_TRUE(modelEnd);
  EXPECT_EQ(modelEnd->kind, emulatorFault_t::kind_t::modelEnd);
  auto noUsage = parseFault("nousage on", &problem);
  ASSERT_TRUE(noUsage);
  EXPECT_EQ(noUsage->kind, emulatorFault_t::kind_t::noUsage);
  EXPECT_TRUE(noUsage->usageWithheld);
  auto parameter = parseFault("param 120 43649", &problem);
  ASSERT_TRUE(parameter) << problem;
  EXPECT_EQ(parameter->kind, emulatorFault_t::kind_t::parameter);
  EXPECT_EQ(parameter->word, 120);
  // The same number in hexadecimal: 0xAA81 is 43520 + 129 = 43649.
  EXPECT_EQ(parameter->value, 0xAA81);
  auto negative = parseFault("param 17 -5", &problem);
  ASSERT_TRUE(negative) << problem;
  EXPECT_EQ(negative->value, -5);
}

TEST(EmulatorFaults, AStepErrorNamesItsCommandCodeAndText) {
  std::string problem;
  auto fault = parseFault("steperror 129 7 pump blocked", &problem);
  ASSERT_TRUE(fault) << problem;
  EXPECT_EQ(fault->kind, emulatorFault_t::kind_t::errorOnCommand);
  EXPECT_EQ(fault->command, 129);
  EXPECT_EQ(fault->code, 7);
  EXPECT_EQ(fault->text, "pump blocked");
}

TEST(EmulatorFaults, ARefusalNamesItsCommand) {
  std::string problem;
  auto fault = parseFault("refuse 129", &problem);
  ASSERT_TRUE(fault) << problem;
  EXPECT_EQ(fault->kind, emulatorFault_t::kind_t::refuseCommand);
  EXPECT_EQ(fault->command, 129);
}

TEST(EmulatorFaults, MalformedLinesAreNamedAndRefused) {
  // Besides missing words and wrong words, the list holds numbers just out of range, such as
  // 4294967296, which is 2 to the power 32, and extra words after a complete fault, such as
  // "modelend now".
  for (const char* line :
       {"", "ack", "ack 9", "ack 6 block", "ack 6 block 70000", "silent -1", "silent x",
        "drop block 3", "drop before", "delay", "delay -5", "error", "error 300", "door ajar",
        "mode 0", "mode 12", "lostmodel 5 100", "jump 3", "outofstep 1", "modelend now", "nousage", "nousage maybe",
        "steperror", "steperror 129", "steperror 0 5", "steperror 129 0", "steperror 129 x",
        "refuse", "refuse 0", "refuse 256", "refuse 129 7",
        "param", "param 0 1", "param 1024 1", "param 5", "param 5 x", "param 5 4294967296"}) {
    // A fresh string for each line, so that text left by an earlier line cannot satisfy the check
    // below.
    std::string problem;
    EXPECT_FALSE(parseFault(line, &problem)) << line;
    EXPECT_NE(problem.find("bad fault"), std::string::npos) << line;
  }
}

}  // namespace
