/*
 * Keeps a program's settings as registry strings under a key built by sectionKey from the program
 * name and the section. Numbers pass through the same string storage as decimal text. Reads fall
 * back to the caller's default, and writes report success as a bool.
 */
#include "applicationProfile.h"

#include <cwchar>
#include <cerrno>
#include <climits>

#include "registryStore.h"
#include "userFolders.h"

namespace qvplatform {

applicationProfile_t::applicationProfile_t() : programName_(programBaseName()) {}

applicationProfile_t::applicationProfile_t(std::wstring programName)
    : programName_(std::move(programName)) {}

std::wstring applicationProfile_t::sectionKey(const std::wstring& section) const {
  return L"Software\\Orvanta\\" + programName_ + L"\\" + section;
}

std::wstring applicationProfile_t::getProfileString(const std::wstring& section,
                                                    const std::wstring& entry,
                                                    const std::wstring& defaultValue) const {
  std::wstring value;
  // Any non-zero result gives the default, so a missing entry and a failed read look alike to the
  // caller.
  if (registryGetValue(registryHive::currentUser, sectionKey(section), entry, value) != 0)
    return defaultValue;
  return value;
}

bool applicationProfile_t::writeProfileString(const std::wstring& section,
                                              const std::wstring& entry,
                                              const std::wstring& value) const {
  return registrySetValue(registryHive::currentUser, sectionKey(section), entry, value) == 0;
}

int applicationProfile_t::getProfileInt(const std::wstring& section, const std::wstring& entry,
                                        int defaultValue) const {
  std::wstring text;
  if (registryGetValue(registryHive::currentUser, sectionKey(section), entry, text) != 0)
    return defaultValue;
  const wchar_t* begin = text.c_str();
  wchar_t* end = nullptr;
  // wcstol sets errno only on failure, so an ERANGE left by an earlier call would reject a good
  // number.
  errno = 0;
  long value = std::wcstol(begin, &end, 10);
  // "abc" leaves end at begin and gives the default; "12abc" gives 12. 3000000000 fits a 64-bit
  // long but exceeds INT_MAX, so it gives the default too.
  if (end == begin || errno == ERANGE || value < INT_MIN || value > INT_MAX) return defaultValue;
  return static_cast<int>(value);
}

bool applicationProfile_t::writeProfileInt(const std::wstring& section, const std::wstring& entry,
                                           int value) const {
  return writeProfileString(section, entry, std::to_wstring(value));
}

}  // namespace qvplatform
