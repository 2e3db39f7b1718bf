#pragma once
// Whether the user's locale measures in US units, behind a seam that tests set.

// The C library's measurement systems (LC_MEASUREMENT).
inline constexpr int measurementMetric = 1;
inline constexpr int measurementUS = 2;

using measurementSource_t = int (*)();

// The locale's measurement system from the environment (LC_ALL, LC_MEASUREMENT, LANG):
// measurementUS or measurementMetric (also when the locale cannot be made).
int localeMeasurementSystem();
// Null restores the locale's own answer.
void setMeasurementSource(measurementSource_t source);
// "Table Units" for a new configuration: 1 (inches) in a US-measuring locale, else 0.
int defaultTableUnits();
