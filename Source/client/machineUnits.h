#pragma once
// The names of the machine's motors and tools, and the conversions between lengths, motor
// steps and glue volumes that need no machine.

#include <cstdint>
#include <string>

inline constexpr int64_t nanometresPerMillimetre = 1000000;

// The nearest whole step, halves away from zero; 0 for a step size of 0 or less.
int32_t nanometresToSteps(int32_t stepSize, int32_t nanometres);
// Steps times the step size, held to the 32-bit range.
int32_t stepsToNanometres(int32_t stepSize, int32_t steps);
// A double truncated toward zero; INT32_MIN outside the 32-bit range or for NaN, as the
// machine's other conversions give.
int32_t truncateToInt32(double value);

// Glue volume in mm^3 and pump travel in nanometres.
int32_t volumeToMachine(double cubicMillimetres);
double machineToVolume(int32_t pumpTravel);

// "X", "Y", "Z", "Pump", "Feeder"; "Unknown motor" for any other axis.
const char* getMotorName(int axis);
std::wstring getMotorNameWide(int axis);
// By tool type; "---Error---" for a type the machine does not have.
std::wstring getToolName(int toolType);

// Makes the folder the base folder of the machines' data for every program of this user.
bool setBaseFolder(const std::wstring& path);
