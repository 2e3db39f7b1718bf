#pragma once
// Conversions between wide text and the narrow "ANSI" text (Windows-1252) of the system's
// files, and small text helpers.

#include <istream>
#include <string>

// Characters without a Windows-1252 byte become '?'.
std::string toNarrow(const std::wstring& text);
std::wstring toWide(const std::string& text);
// Upper case by the C library's wide rule of the current locale.
std::wstring toUpper(const std::wstring& text);
// Only the characters that the C library counts as printable.
std::wstring keepPrintable(const std::wstring& text);
// Text from another computer made safe for a log or a terminal: control characters (C0, DEL,
// C1) become \xNN (backslashes stay: they are in Windows paths); line ends and tabs stay when
// keepLines.
std::wstring escapeControlCharacters(const std::wstring& text, bool keepLines = false);
// The number at the start of the text, read in the "C" locale; 0 when there is none.
double wideToDouble(const std::wstring& text);
// The number in fixed notation with that many decimals, in the "C" locale. A value that rounds
// to zero is written as zero, without a minus sign ("0.0", never "-0.0").
std::wstring fixedText(double value, int decimals);
// The whole number at the start of the text (leading blanks skipped, an optional sign), read
// in the "C" locale; 0 when there is none, the nearest limit when it is out of range.
int wstringToInt(const std::wstring& text);
// One line up to "\n" (not included, nor the "\r" of a CR LF line end); dropFirst first
// discards one character: the line end that a preceding number read left behind.
std::string readLine(std::istream& stream, bool dropFirst);
