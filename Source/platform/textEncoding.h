#pragma once
// Conversions between the wide strings held in memory and the byte forms used at the
// edges: UTF-8 (file names on disk), UTF-16LE (archives, wire) and Windows-1252
// (narrow "ANSI" text files).

#include <string>
#include <string_view>

namespace qvplatform {

// Invalid UTF-8 sequences become U+FFFD.
std::wstring wideFromUtf8(std::string_view bytes);
// Lone surrogates and values beyond U+10FFFF become U+FFFD.
std::string utf8FromWide(std::wstring_view text);

// Characters beyond the BMP become surrogate pairs.
std::string utf16leFromWide(std::wstring_view text);
// An odd trailing byte is ignored; unpaired surrogates become U+FFFD.
std::wstring wideFromUtf16le(std::string_view bytes);
// One UTF-16 code unit sequence from a wide string (pairs for characters beyond the BMP).
std::u16string utf16FromWide(std::wstring_view text);
std::wstring wideFromUtf16(std::u16string_view units);

// The five undefined bytes of Windows-1252 map to the C1 controls of the same value,
// as the system's code page conversion does.
std::wstring wideFromCp1252(std::string_view bytes);
// Characters without a Windows-1252 byte become '?'.
std::string cp1252FromWide(std::wstring_view text);
// The byte of one character, or -1 when Windows-1252 has none.
int cp1252ByteOf(wchar_t c);

}  // namespace qvplatform
