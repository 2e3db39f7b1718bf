#pragma once
// Whether a GUI program has a window system to show its windows on. Qt ends the process itself,
// with its own lines and an abort, when its platform finds no display or cannot reach it; the
// programs say so in one line and end with status 1 instead.

#include <functional>

// A display named in the environment (DISPLAY, WAYLAND_DISPLAY) or a Qt platform chosen
// (QT_QPA_PLATFORM).
bool windowSystemNamed();
// Says so in one line through the message box's console form: "<program>: ..." on standard
// error and in the system log.
void reportNoWindowSystem();

// Stands around the making of the application object: where Qt's platform cannot reach the
// display the environment names, the line "<program>: could not connect to display :1" (the
// display named) takes the place of Qt's messages, and the program ends with status 1, or
// unreachable runs instead (it must not return). Qt's messages of a start that works are held
// back until started(), then passed on as Qt would have printed them.
class windowSystemStart_t {
 public:
  explicit windowSystemStart_t(std::function<void()> unreachable = {});
  ~windowSystemStart_t();
  windowSystemStart_t(const windowSystemStart_t&) = delete;
  windowSystemStart_t& operator=(const windowSystemStart_t&) = delete;

  // The application object is made.
  void started();
};
