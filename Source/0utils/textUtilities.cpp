#include "textUtilities.h"

#include <clocale>
#include <cstdlib>
#include <cwctype>
#include <locale.h>

#include <iomanip>
#include <locale>
#include <sstream>

#include "textEncoding.h"

std::string toNarrow(const std::wstring& text) { return qvplatform::cp1252FromWide(text); }

std::wstring toWide(const std::string& text) { return qvplatform::wideFromCp1252(text); }

std::wstring toUpper(const std::wstring& text) {
  std::wstring result(text);
  for (auto& c : result) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
  return result;
}

std::wstring keepPrintable(const std::wstring& text) {
  std::wstring result;
  for (wchar_t c : text)
    if (std::iswprint(static_cast<wint_t>(c))) result += c;
  return result;
}

double wideToDouble(const std::wstring& text) {
  // Built once and never freed: the process may convert numbers until its very end.
  static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const std::string narrow = toNarrow(text);
  return strtod_l(narrow.c_str(), nullptr, classic);
}

std::wstring fixedText(double value, int decimals) {
  std::wostringstream out;
  out.imbue(std::locale::classic());
  out << std::fixed << std::setprecision(decimals) << value;
  std::wstring text = out.str();
  if (text.size() > 1 && text[0] == L'-' && text.find_first_not_of(L"0.", 1) == std::wstring::npos) text.erase(0, 1);
  return text;
}

int wstringToInt(const std::wstring& text) {
  std::wistringstream in(text);
  in.imbue(std::locale::classic());
  int value = 0;
  in >> value;
  return value;
}

std::string readLine(std::istream& stream, bool dropFirst) {
  // The line end left behind may be CR LF: the C library here hands the CR over too.
  if (dropFirst && stream.get() == '\r' && stream.peek() == '\n') stream.get();
  std::string line;
  std::getline(stream, line);
  // Text files end their lines with CR LF; the C library here does not take the CR away.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::wstring escapeControlCharacters(const std::wstring& text, bool keepLines) {
  std::wstring escaped;
  escaped.reserve(text.size());
  for (const wchar_t c : text) {
    const bool control = c < 0x20 || (c >= 0x7f && c <= 0x9f);
    if (keepLines && (c == L'\n' || c == L'\r' || c == L'\t')) {
      escaped += c;
    } else if (control) {
      static constexpr wchar_t digits[] = L"0123456789abcdef";
      const unsigned value = static_cast<unsigned>(c);
      escaped += L"\\x";
      escaped += digits[(value >> 4) & 0xf];
      escaped += digits[value & 0xf];
    } else {
      escaped += c;
    }
  }
  return escaped;
}
