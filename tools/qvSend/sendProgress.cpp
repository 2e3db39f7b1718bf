/*
 * Formats upload and build progress as single lines of text, forcing out-of-range numbers back
 * into bounds first.
 */
#include "sendProgress.h"

#include <algorithm>

#include "dateTimeTexts.h"
#include "textEncoding.h"

std::string uploadProgressLine(int percent) {
  return "Upload " + std::to_string(std::clamp(percent, 0, 100)) + "%";
}

std::string buildProgressLine(const buildProgress_t& progress) {
  // Both ends count: layers 5 to 14 make 10. The floor of 0 also keeps the next clamp's upper
  // bound from falling below its lower one, which would be undefined.
  const int layers = std::max(0, progress.lastLayer - progress.firstLayer + 1);
  const int layer = std::clamp(progress.currentLayer - progress.firstLayer + 1, 0, layers);
  // A negative time must become 0 before the cast, or it would wrap to a huge unsigned value.
  const auto left = static_cast<uint64_t>(std::max(0, progress.secondsLeft));
  // The machine counts in minutes: the last one is not a count of zero seconds.
  const std::string leftText =
      left < 60 ? std::string("< 1 min") : qvplatform::utf8FromWide(formatSecondsHMS(left));
  return "Layer " + std::to_string(layer) + " of " + std::to_string(layers) + ", " +
         std::to_string(std::clamp(progress.percentDone, 0, 100)) + "%, " + leftText + " left";
}
