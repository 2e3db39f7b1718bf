#include "qvmAccess.h"

#include <cstdlib>

#include "fileUtilities.h"
#include "processLaunch.h"
#include "qvmClientDev.h"
#include "textUtilities.h"

qvmAccess_t::qvmAccess_t(const std::wstring& commandLine)
    : displayName(displayNameFor(commandLine)) {}

std::wstring qvmAccess_t::displayNameFor(const std::wstring& commandLine) {
  std::wstring program;
  splitCommandLine(commandLine, &program);
  const std::wstring title = toUpper(getFileTitle(program));
  return title.find(L"KXMOVE") != std::wstring::npos ? L"KXmove" : L"QVmove";
}

int32_t qvmAccess_t::linkServerPortSetting() {
  const char* value = std::getenv("QV_LINK_SERVER_PORT");
  if (value == nullptr || *value == 0) return linkServerPort;
  char* end = nullptr;
  const long port = std::strtol(value, &end, 10);
  return (*end == 0 && port > 0 && port < 65536) ? static_cast<int32_t>(port) : linkServerPort;
}
