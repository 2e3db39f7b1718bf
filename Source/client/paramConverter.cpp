/*
 * Translates parameter values between the machine's whole numbers and the texts a user reads and
 * types, choosing the rule by the parameter's unit. The unit is cut out of the parameter's own
 * text, whose fields are separated by semicolons. Static methods need no device; the others read
 * the owner's pointer at each call and have a fallback for null. Display and parsing must stay
 * inverse to each other, so a change to one unit's rule belongs in formatWithUnit(),
 * parseUserValue() and toUserText() alike.
 */
#include "paramConverter.h"

#include <sstream>

#include "machineUnits.h"
#include "parameterUnits.h"
#include "qvmClientDev.h"
#include "winadds.h"

namespace {

std::wstring lowerHex(int64_t value) {
  std::wostringstream stream;
  // The unsigned cast shows a negative value as its 32 bits: -1 becomes 0xffffffff.
  stream << std::hex << static_cast<uint32_t>(value);
  return L"0x" + stream.str();
}

int32_t truncated(double value) { return truncateToInt32(value); }

}  // namespace

std::wstring paramConverter_t::firstField(const std::wstring& text) {
  const size_t at = text.find(L';');
  return at == std::wstring::npos ? text : text.substr(0, at);
}

std::wstring paramConverter_t::afterFirstField(const std::wstring& text) {
  const size_t at = text.find(L';');
  return at == std::wstring::npos ? std::wstring() : text.substr(at + 1);
}

std::wstring paramConverter_t::getUnit(const machineParam_t& param) {
  // The unit is the third field: "a;b;c" is cut to "b;c", then to "c". A text with fewer fields
  // yields an empty string and so counts as a plain number.
  const std::wstring unit = firstField(afterFirstField(afterFirstField(param.getText())));
  return unit.empty() ? std::wstring(paramUnits::number) : unit;
}

std::wstring paramConverter_t::getDescription(const machineParam_t& param) {
  const std::wstring description = firstField(afterFirstField(param.getText()));
  // Without a second field the first one serves as the description.
  return description.empty() ? firstField(param.getText()) : description;
}

bool paramConverter_t::isNanoUnit(const machineParam_t& param) {
  // Looks for the word anywhere in the unit, so a unit that also carries an axis matches; compare
  // with == where plain nano is meant.
  return getUnit(param).find(paramUnits::nano) != std::wstring::npos;
}

int paramConverter_t::getAxis(const std::wstring& unit) { return paramUnitAxis(unit); }

std::wstring paramConverter_t::getUnitLabel(const machineParam_t& param) {
  const std::wstring unit = getUnit(param);
  const std::wstring label = paramUnitLabel(unit);
  return label.empty() ? unit : L"[" + label + L"]";
}

double paramConverter_t::parseNumber(const std::wstring& text) {
  std::wistringstream stream(text);
  // The classic locale keeps the point as the decimal sign whatever the user's settings are.
  stream.imbue(std::locale::classic());
  // With no number base set, the stream goes by the prefix, so "0x1F" reads as 31. Decimal texts
  // take the floating-point path below, where a leading zero does not mean octal: "010" is 10. A
  // text without a number gives 0.
  stream.unsetf(std::ios::dec | std::ios::oct | std::ios::hex | std::ios::fixed |
                std::ios::scientific);
  if (text.find(L'x') != std::wstring::npos) {
    long long whole = 0;
    stream >> whole;
    return static_cast<double>(whole);
  }
  double value = 0;
  stream >> value;
  return value;
}

std::wstring paramConverter_t::nanoToMmText(int32_t value) {
  return toWstring(value / static_cast<double>(nanometresPerMillimetre));
}

double paramConverter_t::toMm3(int32_t value) { return machineToVolume(value); }

int32_t paramConverter_t::fromMm3(double cubicMillimetres) {
  return volumeToMachine(cubicMillimetres);
}

std::wstring paramConverter_t::formatWithUnit(const std::wstring& unit, int32_t value) {
  // The exact units are tested before the axis test, which catches the remaining lengths. For
  // example, 1500 in milliseconds shows as 1.5 sec and 2500000 in nano as 2.5 mm; an unknown unit
  // shows the bare number.
  if (unit == paramUnits::hex) return lowerHex(value);
  if (unit == paramUnits::nano) return nanoToMmText(value) + L"mm";
  if (unit == paramUnits::glueVolume) return toWstring(toMm3(value)) + L" mm^3";
  if (unit == paramUnits::milliseconds) return toWstring(value / 1000.0) + L" sec";
  if (unit == paramUnits::percent) return toWstring(value) + L" %";
  if (unit == paramUnits::degree) return toWstring(value) + L"\u00b0C";
  if (unit == paramUnits::millimetres) return toWstring(value) + L"mm";
  if (getAxis(unit) != -1) return nanoToMmText(value) + L"mm";
  return toWstring(value);
}

int32_t paramConverter_t::currentValue(const machineParam_t& param) const {
  const qvmClientDev_t* current = getDevice();
  return current ? current->getParamValue(param) : 0;
}

std::wstring paramConverter_t::formatValue(const machineParam_t& param, int32_t value) const {
  // currentParamValue is -16777215 as a signed number, so that value is reserved and cannot be
  // shown as itself.
  if (value == currentParamValue) value = currentValue(param);
  return formatWithUnit(getUnit(param), value);
}

int paramConverter_t::nanoAxis(const machineParam_t& param) {
  return isNanoUnit(param) ? getAxis(getUnit(param)) : -1;
}

// Returns a double that callers still have to bring into 32 bits with truncateToInt32(). A typed
// "2.5" for a length becomes 2500000. In hexadecimal "0xffffffff" reads as 4294967295 and is
// turned into -1 here, as truncation would otherwise give INT32_MIN.
double paramConverter_t::parseUserValue(const machineParam_t& param, const std::wstring& text) {
  const std::wstring unit = getUnit(param);
  const double number = parseNumber(text);
  // Every length is shown in millimetres, plain "nano" too, so it is typed in millimetres.
  if (nanoAxis(param) != -1 || unit == paramUnits::nano)
    return number * static_cast<double>(nanometresPerMillimetre);
  if (unit == paramUnits::glueVolume) return fromMm3(number);
  if (unit == paramUnits::milliseconds) return number * 1000;
  // A word shown in hexadecimal is typed back as the same 32 bits, its top bit included.
  if (unit == paramUnits::hex && number >= 2147483648.0 && number < 4294967296.0)
    return static_cast<int32_t>(static_cast<uint32_t>(number));
  return number;
}

void paramConverter_t::setValue(const machineParam_t& param, int32_t value) const {
  qvmClientDev_t* current = getDevice();
  if (!current) return;
  // Compared before the write, while the device still holds the old value. An unchanged value is
  // passed on as well, with the flag false.
  const bool changed = current->getParamValue(param) != value;
  current->setParamAndLog(param, value, changed);
}

// The reverse of parseUserValue(). Lengths and times are divided as doubles to keep their
// fractions, so "1500" milliseconds gives 1.5; units without a conversion return the text as it
// came.
std::wstring paramConverter_t::toUserText(const machineParam_t& param,
                                          const std::wstring& machineText) const {
  const std::wstring text =
      machineText.empty() ? toWstring(currentValue(param)) : machineText;
  const std::wstring unit = getUnit(param);
  const double number = parseNumber(text);
  if (nanoAxis(param) != -1 || unit == paramUnits::nano)
    return toWstring(number / static_cast<double>(nanometresPerMillimetre));
  if (unit == paramUnits::hex) return lowerHex(truncated(number));
  if (unit == paramUnits::glueVolume) return toWstring(toMm3(truncated(number)));
  if (unit == paramUnits::milliseconds) return toWstring(number / 1000);
  return text;
}

std::wstring paramConverter_t::toStepsText(const machineParam_t& param,
                                           const std::wstring& machineText) const {
  const std::wstring text =
      machineText.empty() ? toWstring(currentValue(param)) : machineText;
  const int axis = nanoAxis(param);
  const qvmClientDev_t* current = getDevice();
  // Steps need both an axis and a device that knows its step size. Otherwise the text stays in
  // user units, and stepsTextToValue() falls back on the same condition, so a text shown here is
  // read back in the unit it was shown in.
  if (axis == -1 || !current) return toUserText(param, text);
  return toWstring(current->nanoToSteps(axis, truncated(parseNumber(text))));
}

std::wstring paramConverter_t::stepsTextToMmText(const machineParam_t& param,
                                                 const std::wstring& text) const {
  const int axis = nanoAxis(param);
  const qvmClientDev_t* current = getDevice();
  if (axis == -1 || !current) return text;
  // The parsed number is passed on as a double, without the truncation that toStepsText() applies.
  return toWstring(current->stepsToMm(axis, parseNumber(text)));
}

std::wstring paramConverter_t::mmTextToStepsText(const machineParam_t& param,
                                                 const std::wstring& text) const {
  const int axis = nanoAxis(param);
  const qvmClientDev_t* current = getDevice();
  if (axis == -1 || !current) return text;
  return toWstring(current->mmToSteps(axis, parseNumber(text)));
}

int32_t paramConverter_t::stepsTextToValue(const machineParam_t& param,
                                           const std::wstring& text) const {
  const int axis = nanoAxis(param);
  const qvmClientDev_t* current = getDevice();
  if (axis == -1 || !current) return truncated(parseUserValue(param, text));
  // Steps are whole here, so a typed "12.7" counts as 12.
  return current->stepsToNano(axis, truncated(parseNumber(text)));
}
