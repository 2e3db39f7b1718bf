#pragma once
// The control program's application: its display name, taken from the program's own file
// name, and the port of the link server it reaches.

#include <cstdint>
#include <string>

class qvmAccess_t {
 public:
  // commandLine: the program's command line; only its program part matters.
  explicit qvmAccess_t(const std::wstring& commandLine);

  std::wstring getDisplayName() const { return displayName; }

  // "KXmove" when the program file's title, upper-cased, holds "KXMOVE"; else "QVmove".
  static std::wstring displayNameFor(const std::wstring& commandLine);

 private:
  std::wstring displayName;
};
