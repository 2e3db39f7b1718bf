#pragma once
// The images of tool bar 136 beside the menu items whose command it holds.

#include <QIcon>
#include <QPixmap>

// A null icon for a command the tool bar has no image for.
QIcon toolBarImage(const QPixmap& strip, int command);
