/*
 * Finds the display name by splitting off the command line's program part and searching its
 * upper-cased file title, so the case of the file name does not matter.
 */
#include "qvmAccess.h"

#include "fileUtilities.h"
#include "processLaunch.h"
#include "textUtilities.h"

qvmAccess_t::qvmAccess_t(const std::wstring& commandLine)
    : displayName(displayNameFor(commandLine)) {}

std::wstring qvmAccess_t::displayNameFor(const std::wstring& commandLine) {
  std::wstring program;
  splitCommandLine(commandLine, &program);
  const std::wstring title = toUpper(getFileTitle(program));
  return title.find(L"KXMOVE") != std::wstring::npos ? L"KXmove" : L"QVmove";
}
