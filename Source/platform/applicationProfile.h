#pragma once
// A program's own settings in the registry: sections of named values under
// HKEY_CURRENT_USER "Software\Orvanta\<program>\<section>", as the class library keeps them.

#include <string>

namespace qvplatform {

class applicationProfile_t {
 public:
  // The profile of the running program (its file's base name).
  applicationProfile_t();
  explicit applicationProfile_t(std::wstring programName);

  // The key path of a section, relative to HKEY_CURRENT_USER.
  std::wstring sectionKey(const std::wstring& section) const;

  std::wstring getProfileString(const std::wstring& section, const std::wstring& entry,
                                const std::wstring& defaultValue) const;
  bool writeProfileString(const std::wstring& section, const std::wstring& entry,
                          const std::wstring& value) const;
  // Numbers are stored as their decimal text; a text that is not a number gives the default.
  int getProfileInt(const std::wstring& section, const std::wstring& entry, int defaultValue) const;
  bool writeProfileInt(const std::wstring& section, const std::wstring& entry, int value) const;

 private:
  std::wstring programName_;
};

}  // namespace qvplatform
