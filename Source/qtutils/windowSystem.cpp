/*
 * Checks whether a display is named, and stands in for Qt's message handler while the application
 * object is made. A message handler is a plain function, so it shares one static state with
 * windowSystemStart_t, and only one start can be under way at a time. The constructor installs the
 * handler, which holds messages in order; started() puts the previous one back and replays them. A
 * fatal message cuts this short: the platform's becomes one line and an exit, another goes on
 * after the held ones.
 */
#include "windowSystem.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "messageBox.h"
#include "textEncoding.h"

namespace {

std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

const wchar_t kNoDisplayNamed[] = L"could not connect to display: neither DISPLAY nor WAYLAND_DISPLAY is set";

// The display the platform tried last: X's when one is named (Qt falls back on it from Wayland).
std::wstring unreachableDisplayText() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const std::string display = environmentValue(name);
    if (!display.empty()) return L"could not connect to display " + qvplatform::wideFromUtf8(display);
  }
  return kNoDisplayNamed;
}

// The log context holds bare pointers that may not outlive the handler's call, so the strings are
// copied.
struct heldMessage_t {
  QtMsgType type;
  std::string file;
  int line;
  std::string function;
  std::string category;
  QString text;
};

struct windowSystemStartState_t {
  std::mutex lock;
  QtMessageHandler previous = nullptr;
  std::vector<heldMessage_t> held;
  std::function<void()> unreachable;
};

windowSystemStartState_t& startState() {
  static windowSystemStartState_t state;
  return state;
}

// The handler before the start's, with the messages held back so far; none is held afterwards.
QtMessageHandler takeHeldMessages(std::vector<heldMessage_t>& held) {
  // The messages are taken under the lock and replayed by the caller outside it, so the previous
  // handler runs without the lock held.
  windowSystemStartState_t& state = startState();
  const std::lock_guard<std::mutex> guard(state.lock);
  held.swap(state.held);
  return state.previous;
}

void passOn(QtMessageHandler handler, const std::vector<heldMessage_t>& held) {
  for (const heldMessage_t& message : held) {
    const QMessageLogContext context(message.file.c_str(), message.line, message.function.c_str(),
                                     message.category.c_str());
    handler(message.type, context, message.text);
  }
}

void startMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  windowSystemStartState_t& state = startState();
  // Qt's one fatal message when none of its platforms could start on the display named.
  if (type == QtFatalMsg && text.contains(QStringLiteral("platform plugin"))) {
    if (state.unreachable) state.unreachable();
    showMessage(unreachableDisplayText(), MB_ICONERROR);
    // std::_Exit need not flush the streams.
    std::fflush(stderr);
    // Nothing has started yet, and Qt is halfway through its start: no destructors.
    std::_Exit(1);
  }
  if (type == QtFatalMsg) {
    // Qt ends the process after a fatal message, so the held ones go out first or would be lost.
    std::vector<heldMessage_t> held;
    const QtMessageHandler previous = takeHeldMessages(held);
    passOn(previous, held);
    previous(type, context, text);
    return;
  }
  const std::lock_guard<std::mutex> guard(state.lock);
  state.held.push_back({type, context.file != nullptr ? context.file : "", context.line,
                        context.function != nullptr ? context.function : "",
                        context.category != nullptr ? context.category : "", text});
}

}  // namespace

bool windowSystemNamed() {
  return !environmentValue("DISPLAY").empty() || !environmentValue("WAYLAND_DISPLAY").empty() ||
         !environmentValue("QT_QPA_PLATFORM").empty();
}

void reportNoWindowSystem() { showMessage(kNoDisplayNamed, MB_ICONERROR); }

windowSystemStart_t::windowSystemStart_t(std::function<void()> unreachable) {
  windowSystemStartState_t& state = startState();
  {
    const std::lock_guard<std::mutex> guard(state.lock);
    state.unreachable = std::move(unreachable);
    state.held.clear();
  }
  state.previous = qInstallMessageHandler(startMessageHandler);
}

windowSystemStart_t::~windowSystemStart_t() { started(); }

void windowSystemStart_t::started() {
  windowSystemStartState_t& state = startState();
  // Null means no start is under way, so the destructor does nothing after an explicit call.
  if (state.previous == nullptr) return;
  // Restored before the replay: a message arriving from now on goes to the previous handler
  // instead of into a list nobody empties.
  qInstallMessageHandler(state.previous);
  std::vector<heldMessage_t> held;
  const QtMessageHandler previous = takeHeldMessages(held);
  passOn(previous, held);
  const std::lock_guard<std::mutex> guard(state.lock);
  state.previous = nullptr;
  state.unreachable = nullptr;
}
