#pragma once
// The unit keys of the parameter texts, the labels that show them, and the parameters that
// the client library reads by name.

#include <array>
#include <string>

#include "machineParamTable.h"

// Compared whole and case-sensitively with the third field of a parameter's text.
namespace paramUnits {
inline constexpr wchar_t number[] = L"number";
inline constexpr wchar_t hex[] = L"hex";
// Pump travel shown as glue: 1,000,000 nm of pump travel is 126 mm^3.
inline constexpr wchar_t glueVolume[] = L"mm^3";
inline constexpr wchar_t nano[] = L"nano";
inline constexpr wchar_t nanoX[] = L"nano,x";
inline constexpr wchar_t nanoY[] = L"nano,y";
inline constexpr wchar_t nanoZ[] = L"nano,z";
inline constexpr wchar_t nanoPump[] = L"nano,pump";
inline constexpr wchar_t nanoFeeder[] = L"nano,feeder";
// The iron rides on the Y motor.
inline constexpr wchar_t nanoIron[] = L"nano,iron";
inline constexpr wchar_t speed[] = L"speed";
inline constexpr wchar_t milliseconds[] = L"ms";
inline constexpr wchar_t percent[] = L"percent";
inline constexpr wchar_t millilitres[] = L"ml";
inline constexpr wchar_t millimetres[] = L"mm";
inline constexpr wchar_t degree[] = L"degree";

inline constexpr int keyCount = 16;
extern const std::array<const wchar_t*, keyCount> allKeys;

inline constexpr double glueMm3PerMillimetreOfPump = 126.0;
}  // namespace paramUnits

namespace paramUnitLabels {
inline constexpr wchar_t speed[] = L"can be 3-24, or -(X*0.2\u00b5s) for const speed";
inline constexpr wchar_t milliseconds[] = L"ms";
inline constexpr wchar_t percent[] = L"%";
inline constexpr wchar_t millilitres[] = L"ml";
inline constexpr wchar_t millimetres[] = L"mm";
inline constexpr wchar_t degree[] = L"\u00b0";
inline constexpr wchar_t motorX[] = L"X";
inline constexpr wchar_t motorY[] = L"Y";
inline constexpr wchar_t motorZ[] = L"Z";
inline constexpr wchar_t motorPump[] = L"Pump";
inline constexpr wchar_t motorFeeder[] = L"Feeder";
inline constexpr wchar_t iron[] = L"Iron";
}  // namespace paramUnitLabels

// The third field of a parameter text as it stands; "number" when the text has none or it
// is empty.
std::wstring paramUnitField(const std::wstring& paramText);
bool isParamUnitKey(const std::wstring& field);
// The label of a unit key; empty for "number", "hex", "nano" and anything that is no key.
std::wstring paramUnitLabel(const std::wstring& unitKey);
// The motor (0 X, 1 Y, 2 table, 3 pump, 4 feeder) whose step size converts a length of
// this unit to steps; -1 for a unit without one.
int paramUnitAxis(const std::wstring& unitKey);

// The parameters this library reads by name, set up with the common table's offsets and
// texts before main runs.
namespace clientParams {
const machineParam_t& machineId();
const machineParam_t& zSafePos();
const machineParam_t& zAbsZero();
const machineParam_t& dzTrimOfFirstLayer();
const machineParam_t& firstToolX();
const machineParam_t& firstToolY();
const machineParam_t& zBaseDelta();
const machineParam_t& trimYInitial();
const machineParam_t& feedBeforeTrim();
const machineParam_t& xStepSize();
const machineParam_t& yStepSize();
const machineParam_t& zStepSize();
const machineParam_t& pumpStepSize();
const machineParam_t& feederStepSize();
const machineParam_t& minYPositionAndHookY();
const machineParam_t& hookXEnterPos();
const machineParam_t& yPosWhenNozzleZero();
const machineParam_t& dzSensorToIron();
// The step size of a motor 0 to 4; null for any other number.
const machineParam_t* stepSize(int axis);

inline constexpr int count = 18;
const std::array<machineParam_t, count>& all();
}  // namespace clientParams
