#pragma once
// Small helpers for windows and their numbered controls. A control carries its number as
// its object name, so that dialogs, helpers and tests find it by that number.

#include <QFont>
#include <QString>
#include <QWidget>
#include <string>

// Names the widget by the control number.
void setControlId(QWidget* control, int id);
// The child with that number; null when there is none.
QWidget* findControl(const QWidget* window, int id);

// Puts the window's frame (what the window manager draws around it) at that point of the
// screen. A hidden window is put there again once it is shown and framed: until then Qt knows
// no frame, and may have put the window's inside there.
void placeFrameOnScreen(QWidget* window, const QPoint& frameTopLeft);
// A tool window of its owner (the panels beside a main window): a title and a close button
// only, since a window manager would minimise the owner with it and maximise it over the screen.
inline constexpr Qt::WindowFlags toolWindowFlags =
    Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
// Gives the window, from its first showing on, the X window type of a tool bar torn off its
// main window: window managers then offer neither minimising (which most do for the whole
// family of windows) nor maximising. Nothing on other window systems.
void useToolBarWindowType(QWidget* window);
// Shows the window maximised. Its normal place, where a window manager puts it when a person
// takes it out of that state, is three quarters of the screen's free area, centred, so that its
// frame stays on the screen; where no window manager maximises windows, it takes that whole area.
void showMaximizedOnScreen(QWidget* window);
// Shows the window, raises it and gives it the focus, without moving or sizing it.
void bringWindowToFront(QWidget* window);
// The text of the control with that number (labels, buttons, edits, combo boxes, group
// boxes), or the window's title for 0; empty when there is no such control.
std::wstring getWindowText(const QWidget* window, int id);
// Both given and the same window.
bool isSameWindow(const QWidget* a, const QWidget* b);
// The control with that number has the keyboard focus.
bool isFocused(const QWidget* dialog, int id);
// Sets font to the control's font in bold and gives it to the control.
void makeItemBold(QWidget* dialog, int id, QFont& font);
// The folder chosen in the folder chooser, or empty when cancelled.
std::wstring browseForFolder(QWidget* parent, const std::wstring& title);
