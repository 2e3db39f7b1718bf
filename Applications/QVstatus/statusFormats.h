#pragma once
// The Printer Info page's duration and file-size texts.

#include <cstdint>
#include <string>

// The page's own words for durations, from its string table.
struct durationUnits_t {
  std::wstring hour;          // "Hour"
  std::wstring minutes;       // "Min."
  std::wstring plural;        // "s"
  std::wstring under15Minutes;  // "Less than 15 Min."
};

// Whole quarter hours: "0"; under 900 s (negative too) the "less than" text; else hours and
// minutes with no blank before a unit and one blank after the hours ("1Hour ").
std::wstring formatDuration(int seconds, const durationUnits_t& units);

// "976KB" under 1,000,000 bytes, else mebibytes with two significant digits and, when the
// number needs one, a three-digit exponent ("0.95MB", "12MB", "1.2e+002MB").
std::wstring formatSize(int64_t bytes);
