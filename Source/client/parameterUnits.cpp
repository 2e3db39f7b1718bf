/*
 * Finds the unit, label and motor axis that a parameter text stands for, and builds the fixed set
 * of parameters that the client library reads by name. A unit key comes from the third semicolon
 * field of a text; the label and axis queries search one table with it and fall back to an empty
 * label or -1. The parameter set is made on the first call of all(), which a constant in this file
 * forces during static initialisation. The named accessors and stepSize() pick entries of that
 * array by position, so the order of its rows must not change.
 */
#include "parameterUnits.h"

namespace paramUnits {
const std::array<const wchar_t*, keyCount> allKeys = {
    number,     hex,      glueVolume, nano,         nanoX,   nanoY,       nanoZ,       nanoPump,
    nanoFeeder, nanoIron, speed,      milliseconds, percent, millilitres, millimetres, degree,
};
}  // namespace paramUnits

namespace {

struct unitRow_t {
  const wchar_t* key;
  const wchar_t* label;
  int axis;
};

// Has a row for each of the 16 keys in allKeys; a key added there without a row here would not
// count as a unit key. An empty label does not mean that there is no axis: mm^3 has none to show
// but converts with the pump, axis 3.
constexpr unitRow_t unitRows[] = {
    {paramUnits::number, L"", -1},
    {paramUnits::hex, L"", -1},
    {paramUnits::glueVolume, L"", 3},
    {paramUnits::nano, L"", -1},
    {paramUnits::nanoX, paramUnitLabels::motorX, 0},
    {paramUnits::nanoY, paramUnitLabels::motorY, 1},
    {paramUnits::nanoZ, paramUnitLabels::motorZ, 2},
    {paramUnits::nanoPump, paramUnitLabels::motorPump, 3},
    {paramUnits::nanoFeeder, paramUnitLabels::motorFeeder, 4},
    {paramUnits::nanoIron, paramUnitLabels::iron, 1},
    {paramUnits::speed, paramUnitLabels::speed, -1},
    {paramUnits::milliseconds, paramUnitLabels::milliseconds, -1},
    {paramUnits::percent, paramUnitLabels::percent, -1},
    {paramUnits::millilitres, paramUnitLabels::millilitres, -1},
    {paramUnits::millimetres, paramUnitLabels::millimetres, -1},
    {paramUnits::degree, paramUnitLabels::degree, -1},
};

// Compares the text of the keys, not their addresses. The pointer refers to the constant table and
// stays valid.
const unitRow_t* findUnit(const std::wstring& key) {
  for (const unitRow_t& row : unitRows) {
    if (key == row.key) return &row;
  }
  return nullptr;
}

struct descriptorRow_t {
  int byteOffset;
  const wchar_t* text;
};

// The accessors below use the row position, so a new row goes at the end, with count raised to
// match. Rows 9 to 13 must stay X, Y, Z, pump and feeder, because stepSize() adds the axis to 9.
constexpr descriptorRow_t descriptorRows[clientParams::count] = {
    {0, L"Machine ID"},
    {68,
     L"Z Safe Pos;Safe Position for Z table (pen-up with no tool or after check height or "
     L"out-of-brick);nano,z"},
    {92, L"Z Abs Zero;The height of the table when there is a magnet without model;nano,z"},
    {156, L"DZ Trim Of 1st Layer;Table-Up DZ of trim knife for first ironed layer;nano,z"},
    {160, L"First Tool X;;nano,x"},
    {164, L"First Tool Y;;nano,y"},
    {172, L"Z Base Delta;Delta value added to the all Z heights except ironing;nano,z"},
    {204, L"Trim Y initial;;nano,y"},
    {220,
     L"Feed Before Trim;Amount to feed between check-height and trim (except for the two first "
     L"layers);nano,feeder"},
    {256, L"X Step Size;;nano"},
    {260, L"Y Step Size;;nano"},
    {264, L"Z Step Size;;nano"},
    {268, L"Pump Step Size;;nano"},
    {272, L"Feeder Step Size;;nano"},
    {316,
     L"Min Y position & Hook Y;Min Y Position & Final location of Y motor when hooking to the "
     L"iron;nano,y"},
    {340,
     L"Hook X Enter Pos;Position to be with X motor when Y is moving to "
     L"Hook-Y-Pos(Min-Y-Pos);nano,x"},
    {384,
     L"Y pos when Nozzle=0;The position of Y when nozzle is at trim pos - offset for glue drops "
     L"positions;nano,iron"},
    {460, L"DZ Sensor-To-Iron;DZ (in ironing) up from height sensor;nano,z"},
};

// Set up before main runs, as the common table's own entries are.
const bool descriptorsRegistered = (clientParams::all(), true);

}  // namespace

// "First Tool X;;nano,x" has its semicolons at 12 and 13, so the field is "nano,x". "Machine ID"
// has none and gives "number". The field runs to the end of the text, so a further semicolon would
// be part of it.
std::wstring paramUnitField(const std::wstring& paramText) {
  const size_t first = paramText.find(L';');
  if (first == std::wstring::npos) return paramUnits::number;
  const size_t second = paramText.find(L';', first + 1);
  if (second == std::wstring::npos) return paramUnits::number;
  std::wstring field = paramText.substr(second + 1);
  return field.empty() ? std::wstring(paramUnits::number) : field;
}

bool isParamUnitKey(const std::wstring& field) { return findUnit(field) != nullptr; }

std::wstring paramUnitLabel(const std::wstring& unitKey) {
  const unitRow_t* row = findUnit(unitKey);
  return row ? row->label : L"";
}

// Gives -1 for a known unit without a motor as well as for an unknown key; isParamUnitKey() tells
// the two apart.
int paramUnitAxis(const std::wstring& unitKey) {
  const unitRow_t* row = findUnit(unitKey);
  return row ? row->axis : -1;
}

namespace clientParams {

const std::array<machineParam_t, count>& all() {
  // Built on first use, so a caller that runs earlier in static initialisation also gets a
  // finished array. It is never rebuilt, so references to its entries stay good.
  static const std::array<machineParam_t, count> descriptors = [] {
    std::array<machineParam_t, count> made;
    for (int i = 0; i < count; ++i)
      made[i].init(descriptorRows[i].byteOffset, descriptorRows[i].text);
    return made;
  }();
  return descriptors;
}

const machineParam_t& machineId() { return all()[0]; }
const machineParam_t& zSafePos() { return all()[1]; }
const machineParam_t& zAbsZero() { return all()[2]; }
const machineParam_t& dzTrimOfFirstLayer() { return all()[3]; }
const machineParam_t& firstToolX() { return all()[4]; }
const machineParam_t& firstToolY() { return all()[5]; }
const machineParam_t& zBaseDelta() { return all()[6]; }
const machineParam_t& trimYInitial() { return all()[7]; }
const machineParam_t& feedBeforeTrim() { return all()[8]; }
const machineParam_t& xStepSize() { return all()[9]; }
const machineParam_t& yStepSize() { return all()[10]; }
const machineParam_t& zStepSize() { return all()[11]; }
const machineParam_t& pumpStepSize() { return all()[12]; }
const machineParam_t& feederStepSize() { return all()[13]; }
const machineParam_t& minYPositionAndHookY() { return all()[14]; }
const machineParam_t& hookXEnterPos() { return all()[15]; }
const machineParam_t& yPosWhenNozzleZero() { return all()[16]; }
const machineParam_t& dzSensorToIron() { return all()[17]; }

// Axis 2 gives entry 11, "Z Step Size". The -1 of paramUnitAxis() may be passed straight in and
// gives null.
const machineParam_t* stepSize(int axis) {
  if (axis < 0 || axis > 4) return nullptr;
  return &all()[9 + axis];
}

}  // namespace clientParams
