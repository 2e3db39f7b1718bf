#include "qtMessageTarget.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimerEvent>

namespace {

// A posted window message as a Qt event.
class windowMessageEvent_t : public QEvent {
 public:
  static QEvent::Type type() {
    static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
    return registered;
  }
  explicit windowMessageEvent_t(const qvplatform::windowMessage_t& message)
      : QEvent(type()), message(message) {}
  qvplatform::windowMessage_t message;
};

}  // namespace

qtMessageTarget_t::qtMessageTarget_t(QWidget* window) : watched(window) {
  if (window == nullptr) {
    alive = false;
    return;
  }
  // Messages and timers belong to the window's thread, wherever the target was made.
  moveToThread(window->thread());
  QObject::connect(window, &QObject::destroyed, this, [this] { windowGone(); },
                   Qt::DirectConnection);
}

qtMessageTarget_t::~qtMessageTarget_t() { alive = false; }

void qtMessageTarget_t::windowGone() {
  alive = false;
  for (const auto& [id, qtId] : timers) QObject::killTimer(qtId);
  timers.clear();
}

bool qtMessageTarget_t::post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (!alive.load()) return false;
  // Thread-safe, and events of one receiver keep the order they were posted in.
  QCoreApplication::postEvent(this, new windowMessageEvent_t({message, wParam, lParam}));
  return true;
}

bool qtMessageTarget_t::setTimer(uintptr_t id, uint32_t milliseconds) {
  if (!alive.load()) return false;
  killTimer(id);
  const int qtId = startTimer(static_cast<int>(milliseconds));
  if (qtId == 0) return false;
  timers[id] = qtId;
  return true;
}

bool qtMessageTarget_t::killTimer(uintptr_t id) {
  const auto it = timers.find(id);
  if (it == timers.end()) return false;
  QObject::killTimer(it->second);
  timers.erase(it);
  return true;
}

bool qtMessageTarget_t::isAlive() const { return alive.load(); }

bool qtMessageTarget_t::event(QEvent* event) {
  if (event->type() != windowMessageEvent_t::type()) return QObject::event(event);
  // A message posted before the window went is not handled after it.
  if (alive.load()) map.dispatch(static_cast<windowMessageEvent_t*>(event)->message);
  return true;
}

void qtMessageTarget_t::timerEvent(QTimerEvent* event) {
  for (const auto& [id, qtId] : timers) {
    if (qtId != event->timerId()) continue;
    map.dispatch({qvplatform::WM_TIMER, id, 0});
    return;
  }
}
