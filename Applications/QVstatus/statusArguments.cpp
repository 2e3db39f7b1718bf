#include "statusArguments.h"

#include <cwctype>
#include <optional>

namespace {

// A signed decimal number filling the whole text, within 32 bits.
std::optional<int32_t> wholeNumber(const std::wstring& text) {
  size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == L'+' || text[at] == L'-')) negative = text[at++] == L'-';
  if (at == text.size()) return std::nullopt;
  int64_t value = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < L'0' || text[at] > L'9') return std::nullopt;
    value = value * 10 + (text[at] - L'0');
    if (value > int64_t{INT32_MAX} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
  return static_cast<int32_t>(value);
}

}  // namespace

statusArguments_t parseStatusArguments(const std::vector<std::wstring>& arguments) {
  statusArguments_t parsed;
  // An empty first argument is a word that could not be read: nothing after it is read.
  if (arguments.empty() || arguments[0].empty()) return parsed;
  const std::wstring& first = arguments[0];
  if (first.size() >= 2 && (first[0] == L'/' || first[0] == L'-')) {
    parsed.closeRequested = std::towupper(first[1]) == L'C';
  } else {
    parsed.host = first;
  }
  if (arguments.size() < 2) return parsed;
  const std::optional<int32_t> number = wholeNumber(arguments[1]);
  if (!number) return parsed;
  parsed.machineNumber = *number;
  if (arguments.size() >= 3) parsed.modelName = arguments[2];
  return parsed;
}
