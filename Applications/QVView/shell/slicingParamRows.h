#pragma once
// The rows of the slicing configuration dialog's parameter list: each row shows and parses
// one value inside a slicing configuration.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "slicingConfig.h"
#include "textUtilities.h"

// The workbench's string table by number ("" for a number it lacks).
using stringLoader_t = std::function<std::wstring(int number)>;

// String numbers the rows and the dialog's lists show.
inline constexpr int yesTextNumber = 60459;        // "Yes"
inline constexpr int noTextNumber = 60460;         // "No"
inline constexpr int millimetreTextNumber = 60523;  // "mm"
inline constexpr int squareMillimetreTextNumber = 60524;
inline constexpr int layersTextNumber = 60525;
inline constexpr int micronTextNumber = 60528;

// A number read as a wide input stream reads it: leading blanks skipped, reading stops at
// the first character that is not part of it, 0 when the text does not begin with one
// (wstringToInt of textUtilities.h reads the same way).
double wstringToDouble(const std::wstring& text);
// The stream's default notation (six significant digits).
std::wstring doubleToWstring(double value);

class baseSlicingParam_t {
 public:
  baseSlicingParam_t(int nameNumber, int unitNumber) : nameNumber(nameNumber), unitNumber(unitNumber) {}
  virtual ~baseSlicingParam_t() = default;

  virtual std::wstring getValueText(const stringLoader_t& strings) const = 0;
  virtual void setValueText(const std::wstring& text) = 0;

  std::wstring getName(const stringLoader_t& strings) const { return strings(nameNumber); }
  // Empty for a row without unit.
  std::wstring getUnit(const stringLoader_t& strings) const {
    return unitNumber == 0 ? std::wstring() : strings(unitNumber);
  }
  // The list's value column: the value, one blank and the unit (the blank also without one).
  std::wstring valueColumnText(const stringLoader_t& strings) const {
    return getValueText(strings) + L" " + getUnit(strings);
  }

  int nameNumber;
  int unitNumber;
};

// Yes/no rows are toggled, never typed.
class boolSlicingParam_t : public baseSlicingParam_t {
 public:
  boolSlicingParam_t(int nameNumber, bool* value) : baseSlicingParam_t(nameNumber, 0), value(value) {}
  std::wstring getValueText(const stringLoader_t& strings) const override {
    return strings(*value ? yesTextNumber : noTextNumber);
  }
  void setValueText(const std::wstring&) override {}
  void toggle() { *value = !*value; }

  bool* value;
};

template <class T>
class valSlicingParam_t : public baseSlicingParam_t {
 public:
  valSlicingParam_t(int nameNumber, int unitNumber, T* value)
      : baseSlicingParam_t(nameNumber, unitNumber), value(value) {}
  std::wstring getValueText(const stringLoader_t&) const override;
  void setValueText(const std::wstring& text) override;

  T* value;
};

// The 31 rows of the dialog in list order, editing the given configuration, which must
// outlive them.
std::vector<std::unique_ptr<baseSlicingParam_t>> makeSlicingParamRows(qvSlicingConfig_t& config);
