/*
 * Turns seconds and byte counts into short texts, rounding durations to quarter hours and giving
 * sizes in whole kilobytes or two-digit megabytes.
 */
#include "statusFormats.h"

#include <cstdio>
#include <cstdlib>
#include <string>

std::wstring formatDuration(int seconds, const durationUnits_t& units) {
  if (seconds == 0) return L"0";
  if (seconds < 900) return units.under15Minutes;
  int remainder = seconds % 900;
  // Exactly half a quarter rounds down: 1350 s has a remainder of 450 and becomes 900, 15 minutes,
  // while 1351 s becomes 1800, 30 minutes.
  int rounded = seconds - remainder + (remainder > 450 ? 900 : 0);
  int hours = rounded / 3600;
  int minutes = rounded / 60 % 60;
  std::wstring text;
  if (hours > 0) {
    text += std::to_wstring(hours) + units.hour;
    if (hours > 1) text += units.plural;
    text += L" ";
  }
  if (minutes > 0) text += std::to_wstring(minutes) + units.minutes;
  return text;
}

namespace {

// "%g" gives at least two exponent digits; the page's texts always carry three.
std::string withThreeDigitExponent(const std::string& number) {
  const size_t e = number.find('e');
  if (e == std::string::npos) return number;
  const int exponent = std::atoi(number.c_str() + e + 1);
  char tail[16];
  std::snprintf(tail, sizeof tail, "e%c%03d", exponent < 0 ? '-' : '+', exponent < 0 ? -exponent : exponent);
  return number.substr(0, e) + tail;
}

}  // namespace

std::wstring formatSize(int64_t bytes) {
  if (bytes < 1000000) return std::to_wstring(bytes / 1024) + L"KB";
  char number[64];
  // At 100 MB %.2g uses an exponent: 104857600 bytes give "1e+02", which becomes "1e+002MB".
  std::snprintf(number, sizeof number, "%.2g", static_cast<double>(bytes) / 1048576.0);
  std::string text = withThreeDigitExponent(number) + "MB";
  return std::wstring(text.begin(), text.end());
}
