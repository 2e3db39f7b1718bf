/*
 * Picks the folder for test pictures and saves a widget's current look there as a PNG.
 */
#include "screenshots.h"

#include <QApplication>
#include <QPixmap>
#include <cstdlib>
#include <system_error>

#include "userFolders.h"

namespace qvtest {

std::filesystem::path screenshotFolder() {
  // An empty variable counts as unset.
  if (const char* chosen = std::getenv("QV_SCREENSHOT_DIR"); chosen != nullptr && *chosen != 0)
    return chosen;
  const std::filesystem::path programFolder = qvplatform::programFolder();
  // Climbs from the program folder: with /w/build/CMakeCache.txt, a program in /w/build/bin gives
  // /w/build/screenshots.
  for (std::filesystem::path folder = programFolder; !folder.empty();
       folder = folder.parent_path()) {
    if (std::filesystem::exists(folder / "CMakeCache.txt")) return folder / "screenshots";
    // The root is its own parent, so without this the climb would never end.
    if (folder == folder.root_path()) break;
  }
  return programFolder.parent_path() / "screenshots";
}

std::filesystem::path saveScreenshot(QWidget* widget, const std::string& name) {
  if (widget == nullptr) return {};
  QApplication::processEvents();
  const std::filesystem::path folder = screenshotFolder();
  // A folder that could not be made shows up below as a failed save.
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  const std::filesystem::path path = folder / (name + ".png");
  if (!widget->grab().save(QString::fromStdString(path.string()), "PNG")) return {};
  return path;
}

}  // namespace qvtest
