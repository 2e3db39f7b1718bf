/*
 * Turns times and second counts into short texts. A time_t is first broken down by toLocalTime,
 * and when that fails the result is an empty text, or false from isSameDay. The fixed forms use
 * twoDigits and English month names whatever the locale, while formatDate and formatTime follow
 * the user's locale through userTimeLocale, which leaves the program's global locale alone.
 */
#include "dateTimeTexts.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

namespace {

// The system's limit for the locale's date and time forms.
constexpr size_t kLocaleTextLength = 260;

// localtime_r fills the caller's struct, so threads share no result; it gives null when the year
// does not fit in tm_year.
bool toLocalTime(std::time_t time, std::tm& local) { return localtime_r(&time, &local) != nullptr; }

// Pads to at least two digits but never cuts: 5 gives "05" and 123 gives "123".
std::wstring twoDigits(long long value) {
  wchar_t text[32];
  std::swprintf(text, 32, L"%02lld", value);
  return text;
}

std::wstring hoursMinutesSeconds(const std::tm& t) {
  return twoDigits(t.tm_hour) + L":" + twoDigits(t.tm_min) + L":" + twoDigits(t.tm_sec);
}

// The user's time locale, as the environment names it; "C" when it names none that exists.
class userTimeLocale {
 public:
  userTimeLocale() {
    // LC_CTYPE goes along with LC_TIME because info() decodes the locale's bytes by its character
    // set.
    locale_ = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (locale_ == static_cast<locale_t>(nullptr))
      locale_ = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
  }
  ~userTimeLocale() {
    if (locale_ != static_cast<locale_t>(nullptr)) freelocale(locale_);
  }
  // A copy would free the same locale twice.
  userTimeLocale(const userTimeLocale&) = delete;
  userTimeLocale& operator=(const userTimeLocale&) = delete;

  std::wstring format(const std::wstring& pattern, const std::tm& t) const {
    wchar_t text[kLocaleTextLength + 1];
    const size_t length = wcsftime_l(text, kLocaleTextLength + 1, pattern.c_str(), &t, locale_);
    return std::wstring(text, length);
  }
  std::wstring info(nl_item item) const {
    // The text comes as bytes in this locale's character set, but mbsrtowcs decodes by the calling
    // thread's locale, hence the switch and the restore around it. A wide character takes at least
    // one byte, so strlen + 1 places are enough. Bytes that cannot be decoded give an empty text.
    const char* text = nl_langinfo_l(item, locale_);
    std::wstring wide;
    std::mbstate_t state{};
    const locale_t previous = uselocale(locale_);
    std::vector<wchar_t> buffer(std::strlen(text) + 1);
    const size_t n = std::mbsrtowcs(buffer.data(), &text, buffer.size(), &state);
    uselocale(previous);
    if (n != static_cast<size_t>(-1)) wide.assign(buffer.data(), n);
    return wide;
  }

 private:
  locale_t locale_;
};

// The locale's time form with the seconds and the separator that leads them (or the unit
// that follows them) taken out.
std::wstring withoutSeconds(const userTimeLocale& locale) {
  std::wstring pattern = locale.info(T_FMT);
  // "%T" and "%r" contain the seconds without showing "%S", so they are spelled out before the
  // search for it.
  for (size_t at; (at = pattern.find(L"%T")) != std::wstring::npos;)
    pattern.replace(at, 2, L"%H:%M:%S");
  for (size_t at; (at = pattern.find(L"%r")) != std::wstring::npos;)
    pattern.replace(at, 2, locale.info(T_FMT_AMPM));
  const size_t at = pattern.find(L"%S");
  if (at == std::wstring::npos) return pattern;
  size_t begin = at;
  size_t end = at + 2;
  // "%H:%M:%S" loses the colon too and becomes "%H:%M"; "%Hh%Mm%Ss" has no separator before the
  // seconds, so the unit after them goes and "%Hh%Mm" is left.
  if (begin > 0 && std::wcschr(L":.,", pattern[begin - 1]) != nullptr)
    --begin;
  else if (end < pattern.size() && pattern[end] != L' ' && pattern[end] != L'%')
    ++end;
  pattern.erase(begin, end - begin);
  return pattern;
}

}  // namespace

std::wstring currentTimeText() {
  std::tm t{};
  if (!toLocalTime(std::time(nullptr), t)) return {};
  return hoursMinutesSeconds(t);
}

// Hours do not wrap into days: 90061 seconds give "25:01:01".
std::wstring formatSecondsHMS(uint64_t seconds) {
  return twoDigits(static_cast<long long>(seconds / 3600)) + L":" +
         twoDigits(static_cast<long long>(seconds / 60 % 60)) + L":" +
         twoDigits(static_cast<long long>(seconds % 60));
}

// Minutes run past 59: 3725 seconds give "62:05".
std::wstring formatSecondsMS(uint64_t seconds) {
  return twoDigits(static_cast<long long>(seconds / 60)) + L":" +
         twoDigits(static_cast<long long>(seconds % 60));
}

// The form of ctime, line end included, with the day of the month padded by a blank. The range
// checks guard the two name tables.
std::string timeToText(std::time_t time) {
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm t{};
  if (!toLocalTime(time, t) || t.tm_wday < 0 || t.tm_wday > 6 || t.tm_mon < 0 || t.tm_mon > 11)
    return {};
  char text[64];
  std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %lld\n", days[t.tm_wday],
                months[t.tm_mon], t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                static_cast<long long>(t.tm_year) + 1900);
  return text;
}

// Counts from 1, so callers add 1 to tm_mon; outside 1 to 12 the text is empty.
std::wstring monthName(int month) {
  static const wchar_t* const names[] = {L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun",
                                         L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"};
  return (month >= 1 && month <= 12) ? names[month - 1] : L"";
}

// 5 March 2024 gives "05Mar24".
std::wstring formatDateStamp(const std::tm& localTime) {
  return twoDigits(localTime.tm_mday) + monthName(localTime.tm_mon + 1) +
         twoDigits((static_cast<long long>(localTime.tm_year) + 1900) % 100);
}

std::wstring formatTimeStamp(std::time_t time, bool alwaysWithDate) {
  return formatTimeStamp(time, alwaysWithDate, std::time(nullptr));
}

std::wstring formatTimeStamp(std::time_t time, bool alwaysWithDate, std::time_t now) {
  std::tm t{};
  if (!toLocalTime(time, t)) return {};
  std::wstring text;
  // On the same day as now the text is "14:30", otherwise "Mar 05, 14:30".
  if (alwaysWithDate || !isSameDay(time, now))
    text = monthName(t.tm_mon + 1) + L" " + twoDigits(t.tm_mday) + L", ";
  return text + twoDigits(t.tm_hour) + L":" + twoDigits(t.tm_min);
}

std::wstring formatDate(std::time_t time) {
  std::tm t{};
  if (!toLocalTime(time, t)) return {};
  return userTimeLocale().format(L"%x", t);
}

std::wstring formatTime(std::time_t time) {
  std::tm t{};
  if (!toLocalTime(time, t)) return {};
  const userTimeLocale locale;
  return locale.format(withoutSeconds(locale), t);
}

std::wstring formatCurrentTime(const std::wstring& format) {
  std::tm t{};
  const std::time_t now = std::time(nullptr);
  if (format.empty() || !toLocalTime(now, t)) return {};
  // wcsftime cannot tell a text that does not fit from an empty one: grow a few times.
  for (size_t size = 256; size <= 65536; size *= 4) {
    // The sizes tried are 256, 1024, 4096, 16384 and 65536; a format whose text really is empty
    // passes through all five and ends empty as well.
    std::vector<wchar_t> text(size);
    const size_t length = std::wcsftime(text.data(), size, format.c_str(), &t);
    if (length > 0) return std::wstring(text.data(), length);
  }
  return {};
}

// Compares local calendar days, not spans of 24 hours: 23:59 and 00:01 two minutes later differ.
bool isSameDay(std::time_t a, std::time_t b) {
  std::tm ta{};
  std::tm tb{};
  if (!toLocalTime(a, ta) || !toLocalTime(b, tb)) return false;
  return ta.tm_year == tb.tm_year && ta.tm_mon == tb.tm_mon && ta.tm_mday == tb.tm_mday;
}
