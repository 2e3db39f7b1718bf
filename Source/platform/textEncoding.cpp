/*
 * Converts text between wide strings, one code point per wchar_t, and UTF-8, UTF-16 and
 * Windows-1252. The UTF-16LE functions only split or join bytes and leave surrogate pairs to the
 * UTF-16 functions, while both Windows-1252 directions read one table. Bad input does not stop a
 * conversion: it becomes U+FFFD, or '?' where a character has no Windows-1252 byte.
 */
#include "textEncoding.h"

#include <array>
#include <cstdint>

namespace qvplatform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// 0x80..0x9F of Windows-1252; 0 marks the undefined bytes, which map to themselves.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Expects a code point already checked by the caller. U+20AC takes the three-byte branch and gives
// E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

}  // namespace

std::wstring wideFromUtf8(std::string_view bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    int extra = 0;
    char32_t c = 0;
    // The smallest code point that needs this sequence length; anything lower is an overlong form.
    // C0 80 decodes to 0, below 0x80, and is rejected.
    char32_t minimum = 0;
    if (b0 < 0x80) {
      out.push_back(static_cast<wchar_t>(b0));
      ++i;
      continue;
    } else if ((b0 & 0xE0) == 0xC0) {
      extra = 1, c = b0 & 0x1F, minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      extra = 2, c = b0 & 0x0F, minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
      extra = 3, c = b0 & 0x07, minimum = 0x10000;
    } else {
      out.push_back(static_cast<wchar_t>(kReplacement));
      ++i;
      continue;
    }
    // Counts the bytes that belong to the sequence, lead byte included. It ends at extra + 1 when
    // the sequence is complete and lower when the text ends or a byte is not a continuation.
    size_t j = 1;
    for (; j <= static_cast<size_t>(extra); ++j) {
      if (i + j >= bytes.size()) break;
      const auto b = static_cast<unsigned char>(bytes[i + j]);
      if ((b & 0xC0) != 0x80) break;
      c = (c << 6) | (b & 0x3F);
    }
    if (j <= static_cast<size_t>(extra) || c < minimum || c > 0x10FFFF || isSurrogate(c)) {
      out.push_back(static_cast<wchar_t>(kReplacement));
      // Skips only the bytes accepted so far, so the byte that broke the sequence is decoded
      // afresh: E2 82 41 gives one U+FFFD and then "A".
      i += j;
      continue;
    }
    out.push_back(static_cast<wchar_t>(c));
    i += j;
  }
  return out;
}

std::string utf8FromWide(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t w : text) {
    auto c = static_cast<char32_t>(w);
    // A negative wchar_t turns into a huge unsigned value and is caught by the range check too.
    if (c > 0x10FFFF || isSurrogate(c)) c = kReplacement;
    appendUtf8(out, c);
  }
  return out;
}

std::u16string utf16FromWide(std::wstring_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (wchar_t w : text) {
    auto c = static_cast<char32_t>(w);
    if (c > 0x10FFFF) c = kReplacement;
    // The 20 bits left after subtracting 0x10000 are split in two halves. U+1F600 leaves 0xF600,
    // which gives D83D and DE00. Surrogates already present in the text pass through the other
    // branch unchanged.
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::wstring wideFromUtf16(std::u16string_view units) {
  std::wstring out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // The reverse of the split: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra
      // step of i consumes the low surrogate.
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (isSurrogate(c)) {
      c = kReplacement;
    }
    out.push_back(static_cast<wchar_t>(c));
  }
  return out;
}

std::string utf16leFromWide(std::wstring_view text) {
  const std::u16string units = utf16FromWide(text);
  std::string out;
  out.resize(units.size() * 2);
  for (size_t i = 0; i < units.size(); ++i) {
    out[2 * i] = static_cast<char>(units[i] & 0xFF);
    out[2 * i + 1] = static_cast<char>(units[i] >> 8);
  }
  return out;
}

std::wstring wideFromUtf16le(std::string_view bytes) {
  std::u16string units;
  units.resize(bytes.size() / 2);
  for (size_t i = 0; i < units.size(); ++i) {
    // The casts to unsigned char keep a byte of 0x80 or more from being sign-extended over the
    // other half of the unit.
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return wideFromUtf16(units);
}

std::wstring wideFromCp1252(std::string_view bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b >= 0x80 && b < 0xA0 && kCp1252High[b - 0x80] != 0) {
      out.push_back(static_cast<wchar_t>(kCp1252High[b - 0x80]));
    } else {
      out.push_back(static_cast<wchar_t>(b));
    }
  }
  return out;
}

int cp1252ByteOf(wchar_t c) {
  const auto u = static_cast<uint32_t>(c);
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<int>(u);
  for (size_t i = 0; i < kCp1252High.size(); ++i) {
    // An undefined slot matches only the control of its own value, so U+0081 gives 0x81. A defined
    // slot matches only its table character: U+20AC gives 0x80, while U+0080 finds nothing and
    // gives -1.
    if (kCp1252High[i] == 0 ? u == 0x80 + i : kCp1252High[i] == u) return static_cast<int>(0x80 + i);
  }
  return -1;
}

std::string cp1252FromWide(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t c : text) {
    const int b = cp1252ByteOf(c);
    out.push_back(b < 0 ? '?' : static_cast<char>(b));
  }
  return out;
}

}  // namespace qvplatform
