// The library's entry points, by name and with C linkage for the programs that load it.

#include "networkOptionsApplet.h"

#define QV_EXPORT extern "C" __attribute__((visibility("default")))

QV_EXPORT bool showNetworkOptionsDialog() { return showNetworkOptions(); }

QV_EXPORT long CPlApplet(void* /*owner*/, unsigned message, intptr_t lParam1, intptr_t lParam2) {
  return cplApplet(message, lParam1, lParam2, &showNetworkOptions);
}
