// The library's entry points, by name and with C linkage for the programs that load it.

#include "messageBox.h"
#include "networkOptionsApplet.h"
#include "qtMessagePresenter.h"

#define QV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The library carries its own copy of the box machinery, which knows nothing of the
// caller's presenter: its boxes get a Qt presenter of their own for the call.
bool showWithBoxes() {
  qtMessagePresenter_t presenter;
  setMessagePresenter(&presenter);
  const bool ran = showNetworkOptions();
  setMessagePresenter(nullptr);
  return ran;
}

}  // namespace

QV_EXPORT bool showNetworkOptionsDialog() { return showWithBoxes(); }

QV_EXPORT long CPlApplet(void* /*owner*/, unsigned message, intptr_t lParam1, intptr_t lParam2) {
  return cplApplet(message, lParam1, lParam2, &showWithBoxes);
}
