#pragma once
// The unit rules of machine parameters: values as user texts and back, and lengths between
// millimetres and motor steps, read through the owner's current client device.

#include <cstdint>
#include <string>

#include "machineParamTable.h"

class qvmClientDev_t;

// Passed for a value: the device's current value of the parameter.
inline constexpr int32_t currentParamValue = static_cast<int32_t>(0xFF000001u);

class paramConverter_t {
 public:
  // The owner's device pointer is read at every call; it may change or be null between calls.
  explicit paramConverter_t(qvmClientDev_t* const* device) : device(device) {}

  static std::wstring firstField(const std::wstring& text);
  static std::wstring afterFirstField(const std::wstring& text);
  static std::wstring getUnit(const machineParam_t& param);
  static std::wstring getDescription(const machineParam_t& param);
  static bool isNanoUnit(const machineParam_t& param);
  static int getAxis(const std::wstring& unit);
  static std::wstring getUnitLabel(const machineParam_t& param);
  static double parseNumber(const std::wstring& text);
  static std::wstring formatWithUnit(const std::wstring& unit, int32_t value);
  static std::wstring nanoToMmText(int32_t value);
  static double toMm3(int32_t value);
  static int32_t fromMm3(double cubicMillimetres);

  std::wstring formatValue(const machineParam_t& param, int32_t value) const;
  // The machine value of a text typed in user units.
  static double parseUserValue(const machineParam_t& param, const std::wstring& text);
  void setValue(const machineParam_t& param, int32_t value) const;
  // A machine value given as text, in user units without the unit; an empty text is the
  // device's current value.
  std::wstring toUserText(const machineParam_t& param, const std::wstring& machineText) const;
  std::wstring toStepsText(const machineParam_t& param, const std::wstring& machineText) const;
  std::wstring stepsTextToMmText(const machineParam_t& param, const std::wstring& text) const;
  std::wstring mmTextToStepsText(const machineParam_t& param, const std::wstring& text) const;
  int32_t stepsTextToValue(const machineParam_t& param, const std::wstring& text) const;

  qvmClientDev_t* getDevice() const { return device ? *device : nullptr; }
  int32_t currentValue(const machineParam_t& param) const;

 private:
  // The axis of a nano unit that has one, else -1.
  static int nanoAxis(const machineParam_t& param);

  qvmClientDev_t* const* device;
};
