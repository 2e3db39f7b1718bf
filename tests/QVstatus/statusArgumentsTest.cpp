/*
 * Feeds command-line words to parseStatusArguments() and follows the result through the profile.
 * Table rows are parsed, compared field by field, then stored with writeChosenMachine() and read
 * back as raw profile values. The other tests use statusProfile_t directly: taking the chosen
 * machine or asking for the close flag also resets it, so the order of calls within a test
 * matters.
 */
#include <gtest/gtest.h>

#include "applicationProfile.h"
#include "statusArguments.h"
#include "statusProfile.h"

namespace {

// The text in what also becomes the test's name, so two rows must still differ once their
// punctuation has turned into underscores.
struct argumentCase_t {
  const char* what;
  std::vector<std::wstring> arguments;
  std::wstring host;
  int machineNumber;
  bool close;
  std::wstring model;
};

// Words are read by position. "7b" and 4294967296 are no numbers, so the number is 0 and the model
// after it is dropped. A switch takes the host's place: "-v 3 gear" still gives 3 and gear, while
// "/x PRINTSRV 3" finds PRINTSRV where the number belongs. An empty host ends the reading at once.
const argumentCase_t argumentCases[] = {
    {"none", {}, L"", 0, false, L""},
    {"host and number", {L"PRINTSRV", L"7"}, L"PRINTSRV", 7, false, L""},
    {"a model with a blank", {L"PRINTSRV", L"7", L"big gear"}, L"PRINTSRV", 7, false, L"big gear"},
    {"quotes kept", {L"PRINTSRV", L"7", L"\"big gear\""}, L"PRINTSRV", 7, false, L"\"big gear\""},
    {"extra words", {L"PRINTSRV", L"7", L"gear", L"and", L"more"}, L"PRINTSRV", 7, false, L"gear"},
    {"no number", {L"PRINTSRV"}, L"PRINTSRV", 0, false, L""},
    {"a non-number", {L"PRINTSRV", L"seven", L"gear"}, L"PRINTSRV", 0, false, L""},
    {"a number with a tail", {L"PRINTSRV", L"7b", L"gear"}, L"PRINTSRV", 0, false, L""},
    {"a number beyond 32 bits", {L"PRINTSRV", L"4294967296", L"gear"}, L"PRINTSRV", 0, false, L""},
    {"a negative number", {L"PRINTSRV", L"-3", L"gear"}, L"PRINTSRV", -3, false, L"gear"},
    {"an empty host reads nothing after it", {L"", L"7", L"gear"}, L"", 0, false, L""},
    {"/c", {L"/c"}, L"", 0, true, L""},
    {"-C with a number", {L"-C", L"5"}, L"", 5, true, L""},
    {"/Close", {L"/Close"}, L"", 0, true, L""},
    {"another switch before a host", {L"/x", L"PRINTSRV", L"3"}, L"", 0, false, L""},
    {"another switch before a number", {L"-v", L"3", L"gear"}, L"", 3, false, L"gear"},
    {"a lone slash is a host", {L"/", L"3"}, L"/", 3, false, L""},
    {"a lone dash is a host", {L"-"}, L"-", 0, false, L""},
};

// GoogleTest finds this by argument-dependent lookup and prints the row's text instead of the
// struct's bytes.
void PrintTo(const argumentCase_t& c, std::ostream* out) { *out << c.what; }

class StatusArguments : public ::testing::TestWithParam<argumentCase_t> {};

TEST_P(StatusArguments, ReadAsTheRunningInstanceReadsThemFromTheProfile) {
  const argumentCase_t& c = GetParam();
  const statusArguments_t parsed = parseStatusArguments(c.arguments);
  EXPECT_EQ(parsed.host, c.host);
  EXPECT_EQ(parsed.machineNumber, c.machineNumber);
  EXPECT_EQ(parsed.closeRequested, c.close);
  EXPECT_EQ(parsed.modelName, c.model);

  const qvplatform::applicationProfile_t registry(L"QVstatus");
  // An old name is planted first, so rows with an empty host prove that the write replaces it.
  registry.writeProfileString(L"Chosen Machine", L"Name", L"stale");
  statusProfile_t(registry).writeChosenMachine(parsed);
  EXPECT_EQ(registry.getProfileString(L"Chosen Machine", L"Name", L"-"), c.host);
  EXPECT_EQ(registry.getProfileInt(L"Chosen Machine", L"ID", -1), c.machineNumber);
  EXPECT_EQ(registry.getProfileString(L"Chosen Machine", L"Model", L"-"), c.model);
}

INSTANTIATE_TEST_SUITE_P(Table, StatusArguments, ::testing::ValuesIn(argumentCases),
                         [](const ::testing::TestParamInfo<argumentCase_t>& info) {
                           std::string name;
                           for (const char* c = info.param.what; *c; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

TEST(StatusProfile, ChosenMachineIsTakenOnce) {
  const qvplatform::applicationProfile_t registry(L"QVstatus");
  const statusProfile_t profile(registry);
  profile.writeChosenMachine({L"PRINTSRV", 12, false, L"gear"});
  const chosenMachine_t chosen = profile.takeChosenMachine();
  EXPECT_EQ(chosen.machine.hostName, L"PRINTSRV");
  EXPECT_EQ(chosen.machine.machineNumber, 12);
  EXPECT_EQ(chosen.modelName, L"gear");
  const chosenMachine_t again = profile.takeChosenMachine();
  EXPECT_EQ(again.machine.hostName, L"");
  EXPECT_EQ(again.machine.machineNumber, 0);
  EXPECT_EQ(again.modelName, L"");
}

TEST(StatusProfile, AnyTextButZeroIsACloseRequestAnsweredOnce) {
  const qvplatform::applicationProfile_t registry(L"QVstatus");
  const statusProfile_t profile(registry);
  EXPECT_FALSE(profile.isCloseRequested());
  profile.writeCloseFlag(true);
  EXPECT_EQ(registry.getProfileString(L"Options", L"To Close?", L""), L"1");
  EXPECT_TRUE(profile.isCloseRequested());
  // The question above has already written 0 back, which is why the next one is answered with
  // false.
  EXPECT_EQ(registry.getProfileString(L"Options", L"To Close?", L""), L"0");
  EXPECT_FALSE(profile.isCloseRequested());
  registry.writeProfileString(L"Options", L"To Close?", L"yes");
  EXPECT_TRUE(profile.isCloseRequested());
}

TEST(StatusProfile, LivesUnderTheProgramsKey) {
  EXPECT_EQ(qvplatform::applicationProfile_t(L"QVstatus").sectionKey(L"Chosen Machine"),
            L"Software\\Orvanta\\QVstatus\\Chosen Machine");
}

}  // namespace
