#pragma once
// The machine device's services that need only values: the running model's remaining time,
// motor steps and millimetres, and the argument vectors with which the slicing server and
// the status program are started.

#include <cstdint>
#include <cstddef>
#include <string>
#include <vector>

#include "fileSendParams.h"
#include "machineHostIDname.h"
#include "machineParamTable.h"
#include "machineRecords.h"

// Axes of the step conversions.
enum machineAxis_t { axisX = 0, axisY = 1, axisZ = 2, axisPump = 3, axisFeeder = 4 };

// The seconds the running model still needs. totalEstimate and percentEstimate are what the
// slicing server reported (0 when nothing was reported); once the model is past that percent,
// or past 90 %, or the estimate has run out, the machine's own minutes are used.
int estimateRemainingTime(const machineStatus_t& status, int totalEstimate, int percentEstimate,
                          int* totalSeconds = nullptr, int* percentDone = nullptr);

// Step sizes are the named parameters "X Step Size" ... "Feeder Step Size" of the block, in
// nanometres per step. 0 for an axis outside 0 to 4.
double stepsToMillimetres(const parameterWords_t& block, int axis, int32_t steps);
// Truncated; 0 when the step size is not above 0 or the axis is outside 0 to 4.
int32_t millimetresToSteps(const parameterWords_t& block, int axis, double millimetres);
// The length (nanometres) plus the defaults of "Feed more (with glue)" and "Model Offset Y".
int32_t addModelFeedMargins(int32_t lengthNanometres);

// "-s" model "-m" machine "-l" first layer "-o" owner "-t" start time "-h" height ["-q"].
// Every value is an argument of its own, never quoted into a command line, so a value that
// came from another computer (an owner, a file name) cannot become an option or split.
std::vector<std::wstring> slicerArguments(const fileSendParams_t& job, int machineNumber,
                                          bool quiet, int64_t height);
// The slicing server's status file beside the job: the job path up to the last '.' of its
// file name, then ".log"; the whole path then ".log" when the name has no '.'.
std::wstring slicerStatusFilePath(const std::wstring& jobPath);
// Host name, machine number and, when not empty, the model name; nothing for machine 0.
std::vector<std::wstring> statusProgramArguments(const std::wstring& hostName, int machineNumber,
                                                 const std::wstring& modelName);

// Slicing servers are heavy and other computers ask for them: at most this many run at once,
// at most that many wait their turn; the thread that reaps one starts the next.
inline constexpr int slicersAtOnce = 2;
inline constexpr size_t slicersWaitingAtMost = 32;

// Start the slicing program ("slicerApp") and the status program ("QVstatus") with their
// windows shown. A program that cannot be started is not reported; a slicing server refused
// because too many wait already is (false).
bool launchSlicer(const fileSendParams_t& job, int machineNumber, bool quiet, int64_t height);
void launchStatusProgram(const machineHostIDname_t& machine, const std::wstring& modelName);
