/*
 * Opens a target by starting xdg-open and reports the result through a callback, without blocking
 * the caller. The exit code passes from the reaping thread to the GUI thread in a shared atomic,
 * which a repeating timer reads until a code arrives or patienceMs has passed. shellOpen uses an
 * installed opener instead when there is one.
 */
#include "shellOpen.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <memory>

#include "processSpawn.h"
#include "textEncoding.h"

namespace {

// Shared by the thread that reaps xdg-open and the GUI thread's timer that looks for it.
struct openState_t {
  std::atomic<int> exitCode{-1};
};

constexpr int lookEveryMs = 20;

xdgShellOpener_t xdgOpener;
std::atomic<shellOpener_t*> installedOpener{nullptr};

}  // namespace

int xdgShellOpener_t::resultOfExit(int exitCode) {
  if (exitCode == 0) return shellOpenDone;
  if (exitCode == 3 || exitCode == 4) return shellOpenNoProgram;
  return shellOpenFailed;
}

void xdgShellOpener_t::open(const std::wstring& target, const std::wstring& folder, bool,
                            shellOpenResult_t done) {
  // Both callbacks hold the state, so an exit after the timer has given up still writes to live
  // memory.
  auto state = std::make_shared<openState_t>();
  const pid_t pid = qvplatform::spawnProgram(
      "xdg-open", {qvplatform::utf8FromWide(target)}, false, qvplatform::utf8FromWide(folder),
      [state](int code) { state->exitCode = code; });
  QObject* context = QCoreApplication::instance();
  if (pid < 0) {
    // The failure is reported from the event loop, so done does not run inside open here either.
    QTimer::singleShot(0, context, [done] {
      if (done) done(shellOpenFailed);
    });
    return;
  }
  // The GUI thread never waits: a timer looks for the exit until the patience is spent.
  auto* timer = new QTimer(context);
  auto started = std::make_shared<QElapsedTimer>();
  started->start();
  QObject::connect(timer, &QTimer::timeout, context, [timer, state, started, done] {
    const int code = state->exitCode.load();
    if (code < 0 && started->elapsed() < patienceMs) return;
    timer->stop();
    timer->deleteLater();
    // A code still negative means that patience ran out with no exit seen, which counts as opened.
    if (done) done(code < 0 ? shellOpenDone : resultOfExit(code));
  });
  timer->start(lookEveryMs);
}

void shellOpen(const std::wstring& target, const std::wstring& folder, bool maximised,
               shellOpenResult_t done) {
  shellOpener_t* installed = installedOpener.load();
  (installed != nullptr ? *installed : static_cast<shellOpener_t&>(xdgOpener))
      .open(target, folder, maximised, std::move(done));
}

// Null brings back xdgOpener. Only the pointer is kept, so the opener must outlive its use.
void setShellOpener(shellOpener_t* opener) { installedOpener = opener; }
