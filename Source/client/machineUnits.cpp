/*
 * Converts between lengths, motor steps and glue volumes in plain arithmetic that never wraps
 * around, and supplies the names of motors and tools. Results that do not fit are either held to
 * the 32-bit limits or turned into INT32_MIN, depending on the conversion.
 */
#include "machineUnits.h"

#include <climits>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "parameterUnits.h"
#include "registryValues.h"
#include "sharedNames.h"
#include "textEncoding.h"

int32_t truncateToInt32(double value) {
  // Casting a double that does not fit is undefined, so it is caught first. The limits lie one
  // beyond the range because 2147483647.9 still truncates to a valid number, and the negated test
  // also catches NaN.
  if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(value);
}

namespace {

int32_t clampToInt32(int64_t value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

}  // namespace

int32_t nanometresToSteps(int32_t stepSize, int32_t nanometres) {
  if (stepSize <= 0) return 0;
  const int64_t half = stepSize / 2;
  const int64_t x = nanometres;
  // Half a step is added away from zero before the division truncates: with a step size of 400,
  // 1000 gives 1200 / 400 = 3 and -1000 gives -3. The 64-bit sum cannot overflow near the limits.
  return clampToInt32((x <= 0 ? x - half : x + half) / stepSize);
}

int32_t stepsToNanometres(int32_t stepSize, int32_t steps) {
  return clampToInt32(static_cast<int64_t>(steps) * stepSize);
}

int32_t volumeToMachine(double cubicMillimetres) {
  return truncateToInt32(cubicMillimetres / paramUnits::glueMm3PerMillimetreOfPump *
                         static_cast<double>(nanometresPerMillimetre));
}

double machineToVolume(int32_t pumpTravel) {
  return pumpTravel / static_cast<double>(nanometresPerMillimetre) *
         paramUnits::glueMm3PerMillimetreOfPump;
}

const char* getMotorName(int axis) {
  switch (axis) {
    case 0:
      return "X";
    case 1:
      return "Y";
    case 2:
      return "Z";
    case 3:
      return "Pump";
    case 4:
      return "Feeder";
    default:
      return "Unknown motor";
  }
}

std::wstring getMotorNameWide(int axis) { return qvplatform::wideFromUtf8(getMotorName(axis)); }

std::wstring getToolName(int toolType) {
  switch (toolType) {
    case 0:
      return L"Cutting Knife";
    case 1:
    case 2:
    case 3:
    case 8:
    case 10:
    case 11:
      return L"Unused Tool";
    case 4:
      return L"AG mini (1mm)";
    case 5:
      return L"AG midi (3mm)";
    case 6:
      return L"AG maxi (6mm)";
    case 7:
      return L"AG maxi 2 (6mm)";
    case 9:
      return L"Trim Knife";
    default:
      return L"---Error---";
  }
}

bool setBaseFolder(const std::wstring& path) {
  // The registry value is written first, and it stays if creating the folder then fails. A folder
  // that already exists is no error.
  if (!setRegistryString(kQvmCommKey, kBaseDirectoryValue, path)) return false;
  std::error_code error;
  std::filesystem::create_directories(qvplatform::utf8FromWide(path), error);
  return !error;
}
