/*
 * Converts numbers to and from text and builds the parameter rows, each of which edits one
 * configuration value through a pointer. The template specialisations choose the conversion by the
 * value's type. The conversions of real numbers use the classic locale in both directions, so the
 * decimal sign stays a point whatever the global locale is.
 */
#include "slicingParamRows.h"

#include <locale>
#include <sstream>

#include "textUtilities.h"

double wstringToDouble(const std::wstring& text) {
  std::wistringstream in(text);
  in.imbue(std::locale::classic());
  double value = 0;
  in >> value;
  return value;
}

std::wstring doubleToWstring(double value) {
  std::wostringstream out;
  out.imbue(std::locale::classic());
  // Digits beyond the sixth are lost: 0.1234567 is shown as 0.123457, and confirming that text
  // unchanged stores the shorter value.
  out << value;
  return out.str();
}

template <>
std::wstring valSlicingParam_t<int32_t>::getValueText(const stringLoader_t&) const {
  return std::to_wstring(*value);
}
template <>
void valSlicingParam_t<int32_t>::setValueText(const std::wstring& text) {
  *value = wstringToInt(text);
}
template <>
std::wstring valSlicingParam_t<double>::getValueText(const stringLoader_t&) const {
  return doubleToWstring(*value);
}
template <>
void valSlicingParam_t<double>::setValueText(const std::wstring& text) {
  *value = wstringToDouble(text);
}

namespace {

// The labels' numbers in the workbench's string table, in list order from the first row.
constexpr int firstSlicingRowName = 61001;

}  // namespace

std::vector<std::unique_ptr<baseSlicingParam_t>> makeSlicingParamRows(qvSlicingConfig_t& config) {
  std::vector<std::unique_ptr<baseSlicingParam_t>> rows;
  // Each helper takes the next label number, so the order of the calls below fixes both place and
  // label: the first row gets 61001, the last 61031. A row put in between shifts the labels of all
  // rows after it.
  int name = firstSlicingRowName;
  auto real = [&](double* value, int unit) {
    rows.push_back(std::make_unique<valSlicingParam_t<double>>(name++, unit, value));
  };
  auto whole = [&](int32_t* value) {
    rows.push_back(std::make_unique<valSlicingParam_t<int32_t>>(name++, layersTextNumber, value));
  };
  auto yesNo = [&](bool* value) { rows.push_back(std::make_unique<boolSlicingParam_t>(name++, value)); };
  // Must be a reference: the addresses taken from t below have to lie in the caller's
  // configuration, not in a local copy.
  slicingTolerances_t& t = config.tolerances.value;
  const int mm = millimetreTextNumber;
  real(&config.distanceToStrip.value, mm);
  real(&config.stripUpper.value, mm);
  real(&config.stripMiddle.value, mm);
  real(&config.stripLower.value, mm);
  // Unit 0 makes getUnit() return an empty text without asking the string table.
  real(&config.zFoldRatio.value, 0);
  real(&config.zFoldMin.value, squareMillimetreTextNumber);
  real(&config.zFoldMax.value, squareMillimetreTextNumber);
  real(&t.areaTolerance, mm);
  real(&t.ordererTolerance, mm);
  real(&t.spiralAreaTolerance, mm);
  real(&t.spiralOrdererTolerance, mm);
  real(&t.fixData, mm);
  real(&t.zFoldEdgeDistance, mm);
  real(&t.zFoldGlueStripWidth, mm);
  yesNo(&t.useTaalatTaninim);
  real(&t.shortLength, mm);
  real(&t.quadTolerance, mm);
  real(&t.stripInterval, mm);
  real(&t.spiralWidth, mm);
  whole(&t.fullPrimerEvery);
  real(&t.glueStripJump, mm);
  whole(&t.stripPrimerEvery);
  real(&t.peelingCutsExpansion, mm);
  yesNo(&t.useUpDownDivision);
  real(&t.upDownIgnoreDistance, mm);
  yesNo(&t.useDarkAllDivision);
  real(&t.darkAllIgnoreDistance, mm);
  whole(&config.cachedLayers.value);
  yesNo(&config.additionalCutsFirst.value);
  yesNo(&config.pseudoDraft.value);
  yesNo(&config.newAgAlgorithm.value);
  return rows;
}
