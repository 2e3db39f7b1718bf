#pragma once
// Composing wide texts from values of mixed types: log lines, paths, names, messages.

#include <locale>
#include <sstream>
#include <string>
#include <type_traits>

inline std::wstring toWstring(const std::wstring& value) { return value; }
inline std::wstring toWstring(const wchar_t* value) {
  return value ? std::wstring(value) : std::wstring();
}

// Narrow text widens byte by byte to the character of the same value, as the system's stream
// does in its default locale; the C library's "C" locale here would give no character for
// bytes above 0x7F.
inline std::wstring toWstring(const char* value) {
  std::wstring text;
  if (value == nullptr) return text;
  for (; *value != '\0'; ++value) text.push_back(static_cast<unsigned char>(*value));
  return text;
}
inline std::wstring toWstring(char value) {
  return std::wstring(1, static_cast<wchar_t>(static_cast<unsigned char>(value)));
}

// The text of a value as a fresh wide string stream writes it with default formatting
// (decimal integers, doubles with 6 significant digits), always in the classic locale.
template <typename T>
std::wstring toWstring(const T& value) {
  // A char buffer or char pointer that is not const would reach the stream's own narrow
  // text insertion, which drops every byte above 0x7F.
  if constexpr (std::is_convertible_v<const T&, const char*>) {
    return toWstring(static_cast<const char*>(value));
  } else if constexpr (std::is_convertible_v<const T&, const wchar_t*>) {
    return toWstring(static_cast<const wchar_t*>(value));
  } else {
    std::wostringstream stream(std::ios_base::out);
    stream.imbue(std::locale::classic());
    stream << value;
    return stream.str();
  }
}

// A wide string that values are appended to with <<.
class wstringBuilder_t : public std::wstring {
 public:
  wstringBuilder_t() = default;
  explicit wstringBuilder_t(const std::wstring& start) : std::wstring(start) {}

  template <typename T>
  wstringBuilder_t& operator<<(const T& value) {
    append(toWstring(value));
    return *this;
  }
};
