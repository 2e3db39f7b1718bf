#pragma once
// The message target of a Qt window: posts from any thread and timers arrive on the
// window's thread through its message map.

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <map>
#include <mutex>

#include "messageMap.h"
#include "messageTarget.h"

class qtMessageTarget_t : public QObject, public qvplatform::messageTarget_t {
 public:
  // Its handlers and timers run on the window's thread. It outlives the window as long as
  // posters hold it: once the window is gone, posts fail and nothing is dispatched.
  explicit qtMessageTarget_t(QWidget* window);
  ~qtMessageTarget_t() override;

  bool post(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  // From the window's thread only, as the window's own timers. WM_TIMER with the id.
  bool setTimer(uintptr_t id, uint32_t milliseconds) override;
  bool killTimer(uintptr_t id) override;
  bool isAlive() const override;

  messageMap_t& messages() { return map; }
  QWidget* window() const { return watched.data(); }

 protected:
  bool event(QEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  void windowGone();

  QPointer<QWidget> watched;
  std::atomic<bool> alive{true};
  messageMap_t map;
  // Qt's timer ids by the window's own ids.
  std::map<uintptr_t, int> timers;
};
