/*
 * Cuts a command's icon out of a strip of equal square images, taking the command's position in a
 * fixed table as the image's position in the strip.
 */
#include "toolBarImages.h"

#include <algorithm>
#include <iterator>

namespace {

// The tool bar's commands, one 16-pixel image each, left to right.
constexpr int toolBarCommands[] = {32771, 32772, 32773, 32780, 32781, 32783,
                                   32784, 32788, 32785, 32786, 32787, 48};
constexpr int imageSize = 16;

}  // namespace

QIcon toolBarImage(const QPixmap& strip, int command) {
  const auto found = std::find(std::begin(toolBarCommands), std::end(toolBarCommands), command);
  if (strip.isNull() || found == std::end(toolBarCommands)) return QIcon();
  const int index = static_cast<int>(found - std::begin(toolBarCommands));
  // A strip too short for the whole image gives no icon: the last command, index 11, needs a width
  // of 192.
  if ((index + 1) * imageSize > strip.width()) return QIcon();
  return QIcon(strip.copy(index * imageSize, 0, imageSize, imageSize));
}
