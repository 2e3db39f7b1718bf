/*
 * Checks two client functions that need no connected device: the search for machines on listed
 * computers, and the sending of a text message. Both are pointed at the test's own server port,
 * and their effect is read from the search results or the server's captured output.
 */
#include <gtest/gtest.h>

#include <cwctype>
#include <fstream>

#include "clientSystem.h"
#include "machineSearch.h"
#include "systemInfo.h"
#include "textEncoding.h"
#include "textUtilities.h"

using cliente2e::clientSystem_t;
using cliente2e::machineNumber;
using qvtest::waitUntil;

namespace {

TEST(ClientSearch, FindsThePrinterOfTheLinkServerOnThisComputerOnce) {
  clientSystem_t system("127.0.0.41");
  ASSERT_TRUE(system.startWithPrinter());
  const auto list = qvtest::makeScratchDir("search") / "searchedServersList.txt";
  // This computer named in the list, in either case: searched once, over loopback.
  const std::wstring upper = toUpper(getComputerName());
  std::wstring lower = upper;
  for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(c));
  // The empty line and the missing final line end are part of the input the search has to cope
  // with.
  std::ofstream(list) << qvplatform::utf8FromWide(lower) << "\r\n\r\n"
                      << qvplatform::utf8FromWide(upper);
  machineSearch_t search(list.wstring(), system.port());
  search.start();
  ASSERT_TRUE(waitUntil([&] { return search.isFinished(); }, 20000));
  // Results are collected only after the search reports that it has finished.
  search.collectResults(true);
  const std::vector<machineHostIDname_t> found = search.getResults();
  // Two spellings of one computer must give one entry, not two.
  ASSERT_EQ(found.size(), 1u) << system.serverLog();
  EXPECT_EQ(found[0].machineNumber, machineNumber);
}

TEST(ClientSearch, ATextMessageReachesTheLinkServerWithItsSender) {
  clientSystem_t system("127.0.0.42");
  ASSERT_TRUE(system.startWithPrinter());
  ASSERT_TRUE(sendTextMessage(L"127.0.0.1", L"Roll is out on printer 5", system.port()));
  // Reads the file anew on each call, so the wait sees output as it grows.
  const auto shown = [&] { return qvtest::readTextFile(system.output / "qvUSB.out"); };
  ASSERT_TRUE(waitUntil([&] { return shown().find("Roll is out on printer 5") != std::string::npos; },
                      20000))
      << shown();
  // There is no further wait, so the sender must be in the output by the time the text is.
  EXPECT_NE(shown().find(qvplatform::utf8FromWide(getUserName())), std::string::npos) << shown();
}

}  // namespace
