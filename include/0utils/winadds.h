#pragma once
// Composing wide texts from values of mixed types: log lines, paths, names, messages.

#include <locale>
#include <sstream>
#include <string>

// The text of a value as a fresh wide string stream writes it with default formatting
// (decimal integers, doubles with 6 significant digits), always in the classic locale.
template <typename T>
std::wstring toWstring(const T& value) {
  std::wostringstream stream(std::ios_base::out);
  stream.imbue(std::locale::classic());
  stream << value;
  return stream.str();
}

inline std::wstring toWstring(const std::wstring& value) { return value; }
inline std::wstring toWstring(const wchar_t* value) { return value ? std::wstring(value) : std::wstring(); }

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
