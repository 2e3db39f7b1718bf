#pragma once
// What the tests of the workbench's dialogs share: the workbench's resource library, a
// hand on the modal dialogs a dialog opens, and event-loop waits.

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QTimer>
#include <functional>

#include "resourceLibrary.h"

namespace qvtest {

inline const resourceLibrary_t& workbenchResources() {
  static const resourceLibrary_t resources(resourceLibrary_t::inProgramFolder(L"libviewRes.so"));
  return resources;
}

// Runs the event loop until the condition holds or the time (ten seconds unless told) passes.
inline bool processShellEventsUntil(const std::function<bool()>& condition, int milliseconds = 10000) {
  QDeadlineTimer deadline(milliseconds);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Acts on the next modal dialog, other than `besides`, that opens while the object lives,
// as a user would; a dialog that stays open after the action is cancelled. When none opens
// within ten seconds, the open modal dialogs are cancelled so that no run blocks forever.
class modalDialogHand_t {
 public:
  modalDialogHand_t(QWidget* besides, std::function<void(QDialog*)> act)
      : besides(besides), act(std::move(act)), deadline(10000) {
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [this] { poll(); });
    timer.start();
  }

  bool acted() const { return done; }

 private:
  void poll() {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!done && dialog != nullptr && dialog != besides && dialog->isVisible()) {
      done = true;
      timer.stop();
      act(dialog);
      if (dialog->isVisible()) dialog->reject();
      return;
    }
    if (deadline.hasExpired()) {
      timer.stop();
      if (dialog != nullptr && dialog != besides) dialog->reject();
    }
  }

  QWidget* besides;
  std::function<void(QDialog*)> act;
  QDeadlineTimer deadline;
  QTimer timer;
  bool done = false;
};

}  // namespace qvtest
