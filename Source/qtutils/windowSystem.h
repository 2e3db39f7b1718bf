#pragma once
// Whether a GUI program has a window system to show its windows on, known before Qt starts:
// Qt ends the process itself when its platform finds no display.

// A display named in the environment (DISPLAY, WAYLAND_DISPLAY) or a Qt platform chosen
// (QT_QPA_PLATFORM).
bool windowSystemNamed();
// Says so in one line through the message box's console form: "<program>: ..." on standard
// error and in the system log.
void reportNoWindowSystem();
