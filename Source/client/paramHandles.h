#pragma once
// Handles that show and edit one machine parameter in user units: an entry of the parameter
// table, or the "DZ Table Up" of one tool.

#include <cstdint>
#include <string>

#include "machineParamTable.h"
#include "paramConverter.h"

class baseParamHandle_t {
 public:
  explicit baseParamHandle_t(const paramConverter_t& converter) : converter(converter) {}
  virtual ~baseParamHandle_t() = default;

  virtual std::wstring getName() const = 0;
  virtual std::wstring getDescription() const = 0;
  virtual std::wstring formatValue(int32_t value) const = 0;
  virtual int32_t getFactoryValue() const = 0;
  virtual std::wstring formatFactoryValue() const = 0;
  virtual void setFromText(const std::wstring& text) = 0;
  // array: a parameter array to write into; null for the device's own.
  virtual void storeValue(parameterWords_t* array, int32_t value) = 0;
  // From the array when one is given; else the device's value for an empty text, or the
  // value of the text typed in user units.
  virtual int32_t loadValue(const parameterWords_t* array, const std::wstring& text) const = 0;
  // Values that round to the same micrometre are the same.
  virtual bool differs(int32_t a, int32_t b) const;

  bool isSameParameter(const baseParamHandle_t& other) const {
    return getName() == other.getName();
  }

 protected:
  const paramConverter_t& converter;
};

class normalParamHandle_t : public baseParamHandle_t {
 public:
  normalParamHandle_t(const paramConverter_t& converter, const machineParam_t& param)
      : baseParamHandle_t(converter), param(param) {}

  std::wstring getName() const override;
  std::wstring getDescription() const override;
  std::wstring formatValue(int32_t value) const override;
  int32_t getFactoryValue() const override;
  std::wstring formatFactoryValue() const override;
  void setFromText(const std::wstring& text) override;
  void storeValue(parameterWords_t* array, int32_t value) override;
  int32_t loadValue(const parameterWords_t* array, const std::wstring& text) const override;
  bool differs(int32_t a, int32_t b) const override;

 private:
  const machineParam_t& param;
};

class dzTableUpParamHandle_t : public baseParamHandle_t {
 public:
  // Below this firmware the machine keeps no factory copy of its tool table.
  static constexpr uint16_t factoryToolTableFirmware = 1120;
  // The factory copy of the parameters starts at this word of the memory.
  static constexpr int factoryBlockWord = 384;

  dzTableUpParamHandle_t(const paramConverter_t& converter, int toolNumber)
      : baseParamHandle_t(converter), tool(toolNumber) {}

  std::wstring getName() const override;
  std::wstring getDescription() const override;
  std::wstring formatValue(int32_t value) const override;
  int32_t getFactoryValue() const override;
  std::wstring formatFactoryValue() const override;
  void setFromText(const std::wstring& text) override;
  void storeValue(parameterWords_t* array, int32_t value) override;
  int32_t loadValue(const parameterWords_t* array, const std::wstring& text) const override;

 private:
  int tool;
};
