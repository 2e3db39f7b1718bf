#pragma once
// The date and time texts of logs, file names and dialogs, in local time. Zero-filled means
// at least two digits, with a leading 0 when needed.

#include <cstdint>
#include <ctime>
#include <string>

// Now as hours ":" minutes ":" seconds, zero-filled (14:05:09); empty when the local time
// cannot be computed.
std::wstring currentTimeText();
// 3725 gives 01:02:05; the hours may have more than two digits.
std::wstring formatSecondsHMS(uint64_t seconds);
// 65 gives 01:05.
std::wstring formatSecondsMS(uint64_t seconds);
// The C library's 24-character local date and time text and its line end
// ("Sat Dec  5 14:05:09 2026\n"); empty when the time cannot be converted.
std::string timeToText(std::time_t time);
// "Jan" to "Dec" for 1 to 12; empty for any other number.
std::wstring monthName(int month);
// Day, month name and two-digit year without separators: 05Dec26.
std::wstring formatDateStamp(const std::tm& localTime);
// Hours ":" minutes, led by month name, blank, day and ", " when alwaysWithDate is set or the
// time lies on another date than now ("Dec 05, 14:05"); empty when the local time cannot be
// computed.
std::wstring formatTimeStamp(std::time_t time, bool alwaysWithDate);
std::wstring formatTimeStamp(std::time_t time, bool alwaysWithDate, std::time_t now);
// The user's locale (LC_ALL, LC_TIME, LANG) short date, and time without seconds.
std::wstring formatDate(std::time_t time);
std::wstring formatTime(std::time_t time);
// Now formatted with the C library's strftime codes in the process locale.
std::wstring formatCurrentTime(const std::wstring& format);
// Year, month and day of the two local times are equal.
bool isSameDay(std::time_t a, std::time_t b);
