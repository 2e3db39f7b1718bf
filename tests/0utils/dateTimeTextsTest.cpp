/*
 * Checks the texts made from times and second counts against fixed strings: durations, month
 * names, date and time stamps, C library and locale forms. The fixture pins the zone and locale
 * variables before each test and builds times from UTC fields, so a test may change TZ or LC_ALL
 * without spoiling the next one. The current time cannot be fixed, so its text is checked against
 * clock readings taken on both sides of the call.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <string>

#include "dateTimeTexts.h"

namespace {

// Dates in UTC and the "C" locale, so the texts are the same on every machine.
class DateTimeTexts : public testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC0", 1);
    setenv("LC_ALL", "C", 1);
    tzset();
  }
  // Takes plain calendar numbers: tm counts years from 1900 and months from 0, so 2026 and 12 are
  // stored as 126 and 11. timegm reads the fields as UTC whatever TZ says, which keeps these
  // instants fixed when a test switches the zone.
  static std::time_t at(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return timegm(&t);
  }
};

}  // namespace

TEST_F(DateTimeTexts, SecondsAsHoursMinutesSeconds) {
  // 3725 is 1 * 3600 + 2 * 60 + 5. Hours do not roll over into days, nor minutes into hours in the
  // short form: 360000 seconds give 100 hours and 6000 seconds 100 minutes.
  EXPECT_EQ(formatSecondsHMS(3725), L"01:02:05");
  EXPECT_EQ(formatSecondsHMS(360000), L"100:00:00");
  EXPECT_EQ(formatSecondsHMS(0), L"00:00:00");
  EXPECT_EQ(formatSecondsMS(65), L"01:05");
  EXPECT_EQ(formatSecondsMS(6000), L"100:00");
}

TEST_F(DateTimeTexts, MonthNames) {
  const wchar_t* const names[] = {L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun",
                                  L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"};
  for (int m = 1; m <= 12; ++m) EXPECT_EQ(monthName(m), names[m - 1]);
  EXPECT_EQ(monthName(0), L"");
  EXPECT_EQ(monthName(13), L"");
  EXPECT_EQ(monthName(-1), L"");
}

TEST_F(DateTimeTexts, DateStamp) {
  std::tm t{};
  const std::time_t time = at(2026, 12, 5, 14, 5, 9);
  gmtime_r(&time, &t);
  EXPECT_EQ(formatDateStamp(t), L"05Dec26");
  const std::time_t later = at(2031, 1, 30, 0, 0, 0);
  gmtime_r(&later, &t);
  EXPECT_EQ(formatDateStamp(t), L"30Jan31");
  const std::time_t y2000 = at(2000, 7, 1, 0, 0, 0);
  gmtime_r(&y2000, &t);
  EXPECT_EQ(formatDateStamp(t), L"01Jul00");
}

TEST_F(DateTimeTexts, TimeStampShowsTheDateForAnyOtherDate) {
  const std::time_t now = at(2026, 12, 5, 18, 30, 0);
  EXPECT_EQ(formatTimeStamp(at(2026, 12, 5, 14, 5, 9), false, now), L"14:05");
  EXPECT_EQ(formatTimeStamp(at(2026, 12, 5, 14, 5, 9), true, now), L"Dec 05, 14:05");
  // Same day of the month, another month or year: the date is shown.
  EXPECT_EQ(formatTimeStamp(at(2026, 11, 5, 9, 1, 0), false, now), L"Nov 05, 09:01");
  EXPECT_EQ(formatTimeStamp(at(2025, 12, 5, 9, 1, 0), false, now), L"Dec 05, 09:01");
  EXPECT_EQ(formatTimeStamp(at(2026, 12, 4, 23, 59, 59), false, now), L"Dec 04, 23:59");
}

TEST_F(DateTimeTexts, SameDayComparesTheWholeDate) {
  EXPECT_TRUE(isSameDay(at(2026, 12, 5, 0, 0, 0), at(2026, 12, 5, 23, 59, 59)));
  EXPECT_FALSE(isSameDay(at(2026, 12, 5, 12, 0, 0), at(2026, 11, 5, 12, 0, 0)));
  EXPECT_FALSE(isSameDay(at(2026, 12, 5, 12, 0, 0), at(2025, 12, 5, 12, 0, 0)));
  EXPECT_FALSE(isSameDay(at(2026, 12, 5, 23, 59, 59), at(2026, 12, 6, 0, 0, 0)));
}

TEST_F(DateTimeTexts, SameDayFollowsTheLocalZone) {
  setenv("TZ", "EST5", 1);
  // Makes the C library take over the new TZ value; localtime_r is not required to reread it by
  // itself.
  tzset();
  // 03:00 UTC on the 6th is still the 5th five hours west.
  EXPECT_TRUE(isSameDay(at(2026, 12, 6, 3, 0, 0), at(2026, 12, 5, 12, 0, 0)));
  EXPECT_EQ(formatTimeStamp(at(2026, 12, 6, 3, 0, 0), true, 0), L"Dec 05, 22:00");
}

TEST_F(DateTimeTexts, FixedCLibraryText) {
  // A one-digit day is padded with a blank, so the text keeps its 25 characters, line end
  // included.
  EXPECT_EQ(timeToText(at(2026, 12, 5, 14, 5, 9)), "Sat Dec  5 14:05:09 2026\n");
  EXPECT_EQ(timeToText(at(1993, 6, 30, 21, 49, 8)), "Wed Jun 30 21:49:08 1993\n");
  EXPECT_EQ(timeToText(at(2026, 12, 5, 14, 5, 9)).size(), 25u);
}

TEST_F(DateTimeTexts, LocaleFormsInTheCLocale) {
  const std::time_t t = at(2026, 12, 5, 14, 5, 9);
  EXPECT_EQ(formatDate(t), L"12/05/26");
  EXPECT_EQ(formatTime(t), L"14:05");
  setenv("LC_ALL", "no_SUCH.locale", 1);
  EXPECT_EQ(formatTime(t), L"14:05") << "an unknown locale falls back to C";
}

TEST_F(DateTimeTexts, CurrentTimeTexts) {
  const std::time_t before = std::time(nullptr);
  const std::wstring text = currentTimeText();
  const std::wstring formatted = formatCurrentTime(L"%Y-%m-%d %H:%M");
  const std::time_t after = std::time(nullptr);
  ASSERT_EQ(text.size(), 8u);
  EXPECT_EQ(text[2], L':');
  EXPECT_EQ(text[5], L':');
  std::tm b{};
  std::tm a{};
  gmtime_r(&before, &b);
  gmtime_r(&after, &a);
  const int seconds = std::stoi(text.substr(0, 2)) * 3600 + std::stoi(text.substr(3, 2)) * 60 +
                      std::stoi(text.substr(6, 2));
  const int lo = b.tm_hour * 3600 + b.tm_min * 60 + b.tm_sec;
  const int hi = a.tm_hour * 3600 + a.tm_min * 60 + a.tm_sec;
  // Seconds of the day fall back to 0 at midnight: a run from 23:59:59 to 00:00:00 would have lo
  // 86399 and hi 0, and the range check would mean nothing.
  if (lo <= hi) {  // not across midnight
    EXPECT_GE(seconds, lo);
    EXPECT_LE(seconds, hi);
  }
  ASSERT_EQ(formatted.size(), 16u);
  EXPECT_EQ(formatted.substr(0, 2), L"20");
  EXPECT_EQ(formatCurrentTime(L""), L"");
  EXPECT_EQ(formatCurrentTime(L"literal %%"), L"literal %");
}
