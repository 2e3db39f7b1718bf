/*
 * Gives two kinds of values one interface: ordinary parameters, which are words in parameter
 * memory, and the table-up height of a tool, which is a field inside the tool table. Both can work
 * on a caller's parameter array or on the current device, and both exchange lengths in nanometres.
 * A tool height is changed by reading the whole table, altering one entry and writing the table
 * back, which keeps the other tools' entries.
 */
#include "paramHandles.h"

#include <cstring>
#include <vector>

#include "machineUnits.h"
#include "qvmClientDev.h"
#include "textUtilities.h"

namespace {

constexpr int32_t nanometresPerMicrometre = 1000;

int32_t tableUpOf(const toolTable_t& table, int tool) {
  // The machine keeps the value as a signed 16-bit number.
  return static_cast<int16_t>(table[static_cast<size_t>(tool)].getDzTableUp()) *
         nanometresPerMicrometre;
}

}  // namespace

bool baseParamHandle_t::differs(int32_t a, int32_t b) const {
  // Compares to the nearest micrometre, so 1400 and 1499 are equal while 1499 and 1500 differ. The
  // sum is made in 64 bits so that adding 500 cannot overflow.
  const int64_t roundedA = (static_cast<int64_t>(a) + 500) / 1000;
  const int64_t roundedB = (static_cast<int64_t>(b) + 500) / 1000;
  return roundedA != roundedB;
}

std::wstring normalParamHandle_t::getName() const { return param.getName(); }

std::wstring normalParamHandle_t::getDescription() const {
  return paramConverter_t::getDescription(param);
}

std::wstring normalParamHandle_t::formatValue(int32_t value) const {
  return converter.formatValue(param, value);
}

int32_t normalParamHandle_t::getFactoryValue() const {
  const qvmClientDev_t* device = converter.getDevice();
  // Without a device the parameter's built-in default stands in.
  return device ? device->getFactoryValue(param) : param.getDefault();
}

std::wstring normalParamHandle_t::formatFactoryValue() const {
  return formatValue(getFactoryValue());
}

void normalParamHandle_t::setFromText(const std::wstring& text) {
  converter.setValue(param, truncateToInt32(paramConverter_t::parseUserValue(param, text)));
}

void normalParamHandle_t::storeValue(parameterWords_t* array, int32_t value) {
  const int index = param.getIndex();
  // Without an array nothing is stored, whereas the tool height's storeValue() then writes to the
  // device.
  if (!array || index < 0 || index >= parameterMemoryWords) return;
  (*array)[static_cast<size_t>(index)] = value;
}

int32_t normalParamHandle_t::loadValue(const parameterWords_t* array,
                                       const std::wstring& text) const {
  const int index = param.getIndex();
  // An array takes precedence over the text, and an index outside the memory reads as 0. The text
  // counts only without an array, and an empty one means the device's value.
  if (array) return index >= 0 && index < parameterMemoryWords ? (*array)[static_cast<size_t>(index)] : 0;
  if (text.empty()) return converter.currentValue(param);
  return truncateToInt32(paramConverter_t::parseUserValue(param, text));
}

bool normalParamHandle_t::differs(int32_t a, int32_t b) const {
  // Lengths that differ by less than the rounding count as equal; other units are compared
  // exactly.
  return paramConverter_t::isNanoUnit(param) ? baseParamHandle_t::differs(a, b) : a != b;
}

std::wstring dzTableUpParamHandle_t::getName() const { return getToolName(tool) + L" DZ Table Up"; }

std::wstring dzTableUpParamHandle_t::getDescription() const {
  return L"Z delta between height sensor to work height of " + getToolName(tool);
}

std::wstring dzTableUpParamHandle_t::formatValue(int32_t value) const {
  if (value == currentParamValue) value = loadValue(nullptr, L"");
  return paramConverter_t::nanoToMmText(value) + L"mm";
}

int32_t dzTableUpParamHandle_t::getFactoryValue() const {
  toolTable_t table{};
  const qvmClientDev_t* device = converter.getDevice();
  // From this firmware number on, the factory tool table is read from the machine's own memory;
  // older machines, or no device, use the built-in defaults.
  if (device && device->getUsageRecord().getFirmwareNumber() >= factoryToolTableFirmware) {
    std::vector<uint8_t> memory(parameterMemoryBytes);
    device->copyNVM(memory.data());
    parameterWords_t factory{};
    // The block starts at a word offset, hence the factor 4. The copy runs to the end of the
    // memory, so its length shrinks by the same offset, and words it does not reach stay zero.
    std::memcpy(factory.data(), memory.data() + factoryBlockWord * 4,
                static_cast<size_t>(parameterMemoryBytes - factoryBlockWord * 4));
    ::getToolTable(table, factory);
  } else {
    ::getToolTable(table, getDefaultsTable());
  }
  return tableUpOf(table, tool);
}

std::wstring dzTableUpParamHandle_t::formatFactoryValue() const {
  return paramConverter_t::nanoToMmText(getFactoryValue()) + L"mm";
}

void dzTableUpParamHandle_t::setFromText(const std::wstring& text) {
  qvmClientDev_t* device = converter.getDevice();
  if (!device) return;
  toolTable_t table{};
  device->getToolTable(table);
  // The text is in millimetres and the table in micrometres: "12.5" loads as 12500000 and is
  // stored as 12500. An empty text writes the current height back.
  table[static_cast<size_t>(tool)].setDzTableUp(loadValue(nullptr, text) /
                                                nanometresPerMicrometre);
  device->setToolTable(table);
}

void dzTableUpParamHandle_t::storeValue(parameterWords_t* array, int32_t value) {
  qvmClientDev_t* device = converter.getDevice();
  toolTable_t table{};
  // The array takes precedence over the device. With neither, the method returns here, so the
  // device is known to be present when the table is written back below.
  if (array) {
    ::getToolTable(table, *array);
  } else if (device) {
    device->getToolTable(table);
  } else {
    return;
  }
  table[static_cast<size_t>(tool)].setDzTableUp(value / nanometresPerMicrometre);
  if (array) {
    ::setToolTable(table, *array);
  } else {
    device->putToolTable(table);
  }
}

int32_t dzTableUpParamHandle_t::loadValue(const parameterWords_t* array,
                                          const std::wstring& text) const {
  // The text decides first here, unlike in normalParamHandle_t: a non-empty one is used even when
  // an array is given.
  if (text.empty()) {
    toolTable_t table{};
    if (array) {
      ::getToolTable(table, *array);
    } else if (const qvmClientDev_t* device = converter.getDevice()) {
      device->getToolTable(table);
    }
    return tableUpOf(table, tool);
  }
  // Millimetres to nanometres; a number beyond the 32-bit range comes back as INT32_MIN.
  return truncateToInt32(wideToDouble(text) * 1000000.0);
}
