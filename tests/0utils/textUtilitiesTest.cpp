/*
 * Checks the text helpers: conversion to and from narrow text, number reading and writing, line
 * reading and the escaping of control characters. Most tests run a table of inputs through one
 * function. The number tests switch the process locale for a moment, so they must set it back
 * before they end.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <clocale>
#include <sstream>
#include <string>

#include "textUtilities.h"

TEST(TextUtilities, NarrowTextIsWindows1252) {
  // In Windows-1252 the euro sign is the single byte 0x80 and the micro sign 0xb5. A character
  // without a place there becomes a question mark.
  EXPECT_EQ(toNarrow(L"5\u00b5m \u20ac"), "5\xb5m \x80");
  EXPECT_EQ(toWide("5\xb5m \x80"), L"5\u00b5m \u20ac");
  EXPECT_EQ(toNarrow(L"\u65e5x"), "?x");
  EXPECT_EQ(toNarrow(std::wstring(L"a\0b", 3)), std::string("a\0b", 3)) << "whole length";
}

TEST(TextUtilities, UpperCaseAndPrintable) {
  EXPECT_EQ(toUpper(L"qv900-host_1"), L"QV900-HOST_1");
  // Tab, CR, LF, DEL and 0x01 are dropped without a replacement, while the blank stays.
  EXPECT_EQ(keepPrintable(L"a\tb\r\nc\x7f d\x01"), L"abc d");
}

TEST(TextUtilities, WideToDoubleReadsTheLeadingNumber) {
  struct Case {
    const wchar_t* text;
    double expected;
  };
  // Reading stops at the first character that cannot belong to the number, so "7,5" gives 7 and
  // the comma is not a decimal sign. Without any number the result is 0.
  const Case cases[] = {{L"12.5", 12.5}, {L"  -3e2xyz", -300.0}, {L"abc", 0.0},
                        {L"", 0.0},      {L"7,5", 7.0},          {L".25", 0.25}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(wideToDouble(c.text), c.expected) << c.text;
  // A process locale with a decimal comma does not change the reading.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr) {
    // Runs where the German locale is installed. Elsewhere setlocale returns null and changes
    // nothing.
    EXPECT_DOUBLE_EQ(wideToDouble(L"12.5"), 12.5);
    // The locale belongs to the whole process, and a decimal comma left behind would reach later
    // tests.
    std::setlocale(LC_NUMERIC, "C");
  }
}

TEST(TextUtilities, FixedTextWritesZeroWithoutASign) {
  struct Case {
    double value;
    int decimals;
    const wchar_t* expected;
  };
  // The sign depends on the rounded text and not on the value. With one decimal -0.04 rounds to
  // zero and loses its minus, while -0.05000001 rounds to -0.1 and keeps it.
  const Case cases[] = {
      {264.64, 1, L"264.6"}, {-0.0, 1, L"0.0"},      {-0.04, 1, L"0.0"},       {-0.05000001, 1, L"-0.1"},
      {-0.004, 2, L"0.00"},  {-12.25, 2, L"-12.25"}, {-0.4, 0, L"0"},          {-0.6, 0, L"-1"},
      {1e6, 1, L"1000000.0"}, {-100.0, 1, L"-100.0"}, {-1e-300, 1, L"0.0"},
  };
  for (const Case& c : cases) EXPECT_EQ(fixedText(c.value, c.decimals), c.expected) << c.value;
  EXPECT_EQ(fixedText(std::nan(""), 1), L"nan");
  // A process locale with a decimal comma does not change the text.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr) {
    EXPECT_EQ(fixedText(-2.5, 1), L"-2.5");
    std::setlocale(LC_NUMERIC, "C");
  }
}

TEST(TextUtilities, WstringToIntReadsTheLeadingWholeNumber) {
  struct Case {
    const wchar_t* text;
    int expected;
  };
  // Reading stops at the first character after the digits, so "0x1F" gives 0 and "1,000" gives 1.
  // Numbers out of range go to the nearest int limit. The lowest int is written as a difference
  // because 2147483648 itself does not fit an int.
  const Case cases[] = {{L"42", 42},         {L"  -17 mm", -17},  {L"+8", 8},
                        {L"12.9", 12},       {L"abc", 0},         {L"", 0},
                        {L"0x1F", 0},        {L"1,000", 1},       {L"\t\n 5", 5},
                        {L"99999999999", 2147483647}, {L"-99999999999", -2147483647 - 1}};
  for (const auto& c : cases) EXPECT_EQ(wstringToInt(c.text), c.expected) << c.text;
}

TEST(TextUtilities, ReadLineAfterANumber) {
  std::istringstream in("42\nQV900 line\r\nLF line\n\r\nkeeps \rinside\r\r\nlast");
  int number = 0;
  in >> number;
  // Extracting 42 leaves its line end in the stream. The true argument skips it, and without that
  // the first line read would be empty.
  EXPECT_EQ(readLine(in, true), "QV900 line");
  EXPECT_EQ(readLine(in, false), "LF line");
  EXPECT_EQ(readLine(in, false), "");
  EXPECT_EQ(readLine(in, false), "keeps \rinside\r") << "only the CR of the line end goes";
  EXPECT_EQ(readLine(in, false), "last");
  // At the end of the input the result is empty, just like that of a blank line, so the text alone
  // does not tell the two apart.
  EXPECT_EQ(readLine(in, false), "");

  // After a number on a CR LF line the whole line end is dropped, and only that.
  std::istringstream crlf("7\r\nnext\r\n8\r\n\r\nafter empty\n9 x\n");
  crlf >> number;
  EXPECT_EQ(number, 7);
  EXPECT_EQ(readLine(crlf, true), "next");
  crlf >> number;
  // The CR LF after 8 is skipped and the next one ends an empty line. Skipping all white space
  // would lose that line and return "after empty".
  EXPECT_EQ(readLine(crlf, true), "");
  EXPECT_EQ(readLine(crlf, false), "after empty");
  crlf >> number;
  // Here text follows the number on the same line, and the blank between them is skipped too.
  EXPECT_EQ(readLine(crlf, true), "x");
}

TEST(TextUtilities, ControlCharactersFromOutsideAreEscaped) {
  struct escapeCase_t {
    const wchar_t* text;
    bool keepLines;
    const wchar_t* escaped;
  };
  // An escape is \x and two lower-case hex digits. keepLines spares CR, LF and tab, but bell, DEL
  // and the C1 character 0x9b are escaped all the same. A backslash is not doubled, which keeps
  // paths readable but means the result cannot be turned back without doubt.
  const escapeCase_t cases[] = {
      {L"plain name.zs", false, L"plain name.zs"},
      {L"\x1b[2Jcleared", false, L"\\x1b[2Jcleared"},
      {L"a\r\nforged line", false, L"a\\x0d\\x0aforged line"},
      {L"a\r\nkept\tline", true, L"a\r\nkept\tline"},
      {L"bell\a del\x7f c1\x9b", true, L"bell\\x07 del\\x7f c1\\x9b"},
      {L"C:\\models\\part.qvm", false, L"C:\\models\\part.qvm"},
      {L"5\u00b5m \u20ac", false, L"5\u00b5m \u20ac"},
  };
  for (const escapeCase_t& row : cases) EXPECT_EQ(escapeControlCharacters(row.text, row.keepLines), row.escaped);
}
