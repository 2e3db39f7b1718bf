/*
 * Pins the exact texts of formatDuration() and formatSize() at the values where their rounding or
 * unit changes.
 */
#include "statusFormats.h"

#include <gtest/gtest.h>

namespace {

const durationUnits_t kUnits{L"Hour", L"Min.", L"s", L"Less than 15 Min."};

struct durationCase {
  int seconds;
  const wchar_t* text;
};

TEST(FormatDuration, RoundsToQuarterHoursWithTheUnitsWritten) {
  // 1350 seconds are exactly one and a half quarters and round down; 1351 round up to 30 minutes.
  // Zero has its own text.
  const durationCase cases[] = {
      {0, L"0"},
      {899, L"Less than 15 Min."},
      {-5, L"Less than 15 Min."},
      {900, L"15Min."},
      {1349, L"15Min."},
      {1350, L"15Min."},
      {1351, L"30Min."},
      {3600, L"1Hour "},
      {9000, L"2Hours 30Min."},
      {7200 + 449, L"2Hours "},
      {36000 + 2700, L"10Hours 45Min."},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDuration(c.seconds, kUnits), c.text) << c.seconds;
}

struct sizeCase {
  int64_t bytes;
  const wchar_t* text;
};

TEST(FormatSize, KilobytesBelowAMillionElseTwoDigitMegabytes) {
  // The switch to megabytes comes at a decimal million, yet units divide by 1024: 1000000 /
  // 1048576 gives 0.95MB.
  const sizeCase cases[] = {
      {0, L"0KB"},
      {1023, L"0KB"},
      {999999, L"976KB"},
      {1000000, L"0.95MB"},
      {1572864, L"1.5MB"},
      {12 * 1048576LL, L"12MB"},
      {120 * 1048576LL, L"1.2e+002MB"},
      {1500 * 1048576LL, L"1.5e+003MB"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatSize(c.bytes), c.text) << c.bytes;
}

}  // namespace
