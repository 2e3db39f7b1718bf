#include "localeUnits.h"

#include <langinfo.h>
#include <locale.h>

#include <atomic>

namespace {
std::atomic<measurementSource_t> installedSource{nullptr};
}  // namespace

int localeMeasurementSystem() {
  // A locale of its own, so that the answer does not hang on whether the program called
  // setlocale.
  const locale_t userLocale = newlocale(LC_MEASUREMENT_MASK, "", static_cast<locale_t>(nullptr));
  if (userLocale == static_cast<locale_t>(nullptr)) return measurementMetric;
  const char* value = nl_langinfo_l(_NL_MEASUREMENT_MEASUREMENT, userLocale);
  const int system = value != nullptr ? static_cast<unsigned char>(value[0]) : measurementMetric;
  freelocale(userLocale);
  return system == measurementUS ? measurementUS : measurementMetric;
}

void setMeasurementSource(measurementSource_t source) { installedSource = source; }

int defaultTableUnits() {
  const measurementSource_t source = installedSource.load();
  const int system = source != nullptr ? source() : localeMeasurementSystem();
  return system == measurementUS ? 1 : 0;
}
