#pragma once
// Pictures of the windows GUI tests build, for people to look at.

#include <QWidget>
#include <filesystem>
#include <string>

namespace qvtest {

// build/screenshots: the folder beside the program folder of the build tree (the one with
// CMakeCache.txt above the test program), or $QV_SCREENSHOT_DIR when set.
std::filesystem::path screenshotFolder();
// Writes the widget as it is drawn now to <folder>/<name>.png; the path, empty on failure.
// The widget paints itself into the picture, so its window need not be exposed yet.
std::filesystem::path saveScreenshot(QWidget* widget, const std::string& name);

}  // namespace qvtest
