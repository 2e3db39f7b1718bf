/*
 * Checks toWstring and the builder that chains pieces of text and numbers into one wide string.
 * Narrow text is widened byte by byte here, unlike toWide, which reads it as Windows-1252.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "winadds.h"

TEST(WstringBuilder, NumberAndTextForms) {
  struct Case {
    std::wstring got;
    std::wstring expected;
  };
  // Doubles come out with six significant digits and no trailing zeros, so 1234567.0 turns into
  // 1.23457e+06. The byte 0x80 becomes U+0080 and not the euro sign. A null pointer gives an empty
  // text, and a wide literal ends at its first NUL.
  const Case cases[] = {
      {toWstring(0), L"0"},
      {toWstring(-1), L"-1"},
      {toWstring(UINT32_MAX), L"4294967295"},
      {toWstring(1.0), L"1"},
      {toWstring(0.5), L"0.5"},
      {toWstring(12.21), L"12.21"},
      {toWstring(1234567.0), L"1.23457e+06"},
      {toWstring("abc"), L"abc"},
      {toWstring("\xb5m \x80"), L"\u00b5m \u0080"},
      {toWstring('\xe9'), L"\u00e9"},
      {toWstring(static_cast<const char*>(nullptr)), L""},
      {toWstring(L"up to\0the NUL"), L"up to"},
      {toWstring(L"wide"), L"wide"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(WstringBuilder, NarrowBuffersThatAreNotConstWidenByteByByte) {
  // Arrays and pointers that are not const could select another overload than const text does.
  // They must give the same characters and not, for instance, an address.
  char buffer[] = "5\xb5m";
  char* pointer = buffer;
  wchar_t wideBuffer[] = L"w\u00e9";
  wchar_t* nullWide = nullptr;
  EXPECT_EQ(toWstring(buffer), L"5\u00b5m");
  EXPECT_EQ(toWstring(pointer), L"5\u00b5m");
  EXPECT_EQ(toWstring(wideBuffer), L"w\u00e9");
  EXPECT_EQ(toWstring(nullWide), L"");
  wstringBuilder_t b;
  b << pointer << L" " << buffer;
  EXPECT_EQ(b, L"5\u00b5m 5\u00b5m");
}

TEST(WstringBuilder, AppendsChainLeftToRight) {
  wstringBuilder_t b;
  b << "MASTER-DEVICE: Starting to wait upto " << 5 << " secs for device.\r\n";
  EXPECT_EQ(b, L"MASTER-DEVICE: Starting to wait upto 5 secs for device.\r\n");
  const std::wstring before = b;
  // An empty piece must leave the text as it was.
  b << std::wstring();
  EXPECT_EQ(b, before);
  std::wstring asPlain = b;  // usable wherever a wide string is expected
  EXPECT_EQ(asPlain, before);
}
