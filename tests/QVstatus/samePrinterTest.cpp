#include "samePrinter.h"

#include <gtest/gtest.h>

#include <cwctype>

#include "systemInfo.h"
#include "textEncoding.h"

namespace {

std::wstring lowerCase(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

struct samePrinterCase_t {
  std::wstring hostA;
  int32_t numberA;
  std::wstring hostB;
  int32_t numberB;
  bool same;
};

TEST(SamePrinter, OneHostWhateverItsCaseAndThisComputerByAnyOfItsNames) {
  const std::wstring computer = getComputerName();
  ASSERT_FALSE(computer.empty());
  const samePrinterCase_t cases[] = {
      {L"localhost", 4242, L"localhost", 4242, true},
      {L"localhost", 4242, L"LocalHost", 4242, true},
      {L"localhost", 4242, computer, 4242, true},
      {L"localhost", 4242, lowerCase(computer), 4242, true},
      {L"", 4242, L"localhost", 4242, true},
      {L"", 4242, computer, 4242, true},
      {L"PRINTSRV", 17, L"printsrv", 17, true},
      // Another machine of the same link server, or the same number at another one.
      {L"localhost", 4242, L"localhost", 4243, false},
      {L"PRINTSRV", 17, L"localhost", 17, false},
      {L"PRINTSRV", 17, computer, 17, false},
      {L"PRINTSRV", 17, L"", 17, false},
      {L"PRINTSRV", 17, L"PRINTSRV2", 17, false},
      // A longer name that begins with this computer's is another computer's.
      {L"localhost", 4242, computer + L"X", 4242, false},
      {L"localhost.example", 4242, L"localhost", 4242, false},
  };
  for (const samePrinterCase_t& c : cases) {
    const machineHostIDname_t a(c.hostA, c.numberA, L"A", 0, 0);
    const machineHostIDname_t b(c.hostB, c.numberB, L"B", 0, 0);
    SCOPED_TRACE(qvplatform::utf8FromWide(c.hostA + L" #" + std::to_wstring(c.numberA) + L", " + c.hostB + L" #" +
                                          std::to_wstring(c.numberB)));
    EXPECT_EQ(isSamePrinter(a, b), c.same);
    EXPECT_EQ(isSamePrinter(b, a), c.same);
  }
}

}  // namespace
