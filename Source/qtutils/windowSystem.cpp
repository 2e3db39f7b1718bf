#include "windowSystem.h"

#include <cstdlib>

#include "messageBox.h"

namespace {

bool environmentNames(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != 0;
}

}  // namespace

bool windowSystemNamed() {
  return environmentNames("DISPLAY") || environmentNames("WAYLAND_DISPLAY") || environmentNames("QT_QPA_PLATFORM");
}

void reportNoWindowSystem() {
  showMessage(L"could not connect to display: neither DISPLAY nor WAYLAND_DISPLAY is set", MB_ICONERROR);
}
