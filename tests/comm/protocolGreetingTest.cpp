/*
 * Checks the greeting from both ends against the same hex listings: the writer must produce these
 * bytes and the reader must understand them. Testing the two only against each other would miss a
 * change made to both.
 */
#include <gtest/gtest.h>

#include <vector>

#include "hexListing.h"
#include "machineHostIDname.h"
#include "mfcStream.h"
#include "protocolGreeting.h"
#include "protocolKeywords.h"

namespace {

std::vector<uint8_t> greetingBytes(const std::vector<machineHostIDname_t>& machines) {
  outputStream_t stream;
  writeGreeting(stream, machines);
  EXPECT_FALSE(stream.isFailed());
  return std::vector<uint8_t>(stream.getData(), stream.getData() + stream.getLength());
}

TEST(ProtocolGreeting, BytesOnTheWire) {
  EXPECT_EQ(greetingBytes({{L"", 3, L"Alpha", 3600, 75}, {L"", 7, L"Beta", 0, 100}}),
            qvtest::hexListingFile("greeting_two_machines.hex"));
  // An empty machine list is still written, so this greeting has its own listing.
  EXPECT_EQ(greetingBytes({}), qvtest::hexListingFile("greeting_no_machines.hex"));
}

TEST(ProtocolGreeting, ClientReadsVersionsAndMachines) {
  const std::vector<uint8_t> bytes = qvtest::hexListingFile("greeting_two_machines.hex");
  inputStream_t stream(bytes.data(), static_cast<int32_t>(bytes.size()));
  std::wstring keyword;
  // The keyword has to be taken off the stream first, since readGreetingArguments starts right
  // behind it.
  stream >> keyword;
  EXPECT_EQ(keyword, L"OrvantaMachinesServer");
  const protocolGreeting_t greeting = readGreetingArguments(stream);
  EXPECT_FALSE(stream.isFailed());
  EXPECT_EQ(greeting.oldestClientVersion, 1.0);
  EXPECT_EQ(greeting.serverVersion, 12.21);
  // ASSERT, because the lines below index both machines.
  ASSERT_EQ(greeting.machines.size(), 2u);
  EXPECT_EQ(greeting.machines[0].machineNumber, 3);
  EXPECT_EQ(greeting.machines[0].machineName, L"Alpha");
  EXPECT_EQ(greeting.machines[0].queueTime, 3600);
  EXPECT_EQ(greeting.machines[0].mediaLeftAfterQueue, 75);
  EXPECT_EQ(greeting.machines[1].machineNumber, 7);
  EXPECT_EQ(greeting.machines[1].machineName, L"Beta");
  // Both client builds take this server.
  EXPECT_EQ(checkGreetingVersions(greeting.oldestClientVersion, greeting.serverVersion, 12.21),
            greetingVerdict_t::accepted);
  EXPECT_EQ(checkGreetingVersions(greeting.oldestClientVersion, greeting.serverVersion, 12.2),
            greetingVerdict_t::accepted);
}

TEST(ProtocolGreeting, TruncatedGreetingFailsTheReader) {
  std::vector<uint8_t> bytes = qvtest::hexListingFile("greeting_two_machines.hex");
  // The last three bytes belong to the last machine's record. The first machine is still whole in
  // the stream, yet the reader hands back an empty list and not a partial one.
  bytes.resize(bytes.size() - 3);
  inputStream_t stream(bytes.data(), static_cast<int32_t>(bytes.size()));
  std::wstring keyword;
  stream >> keyword;
  const protocolGreeting_t greeting = readGreetingArguments(stream);
  EXPECT_TRUE(stream.isFailed());
  EXPECT_TRUE(greeting.machines.empty());
}

}  // namespace
