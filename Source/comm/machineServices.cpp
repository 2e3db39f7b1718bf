/*
 * Computes values for the machine device and starts its two helper programs. The conversions and
 * argument builders keep no state; they work from the records, parameter block or job passed in.
 * Slicer launches share one mutex-guarded counter and queue: launchSlicer takes a slot or queues
 * the launch, and onSlicerEnded hands a freed slot to the oldest one waiting. The mutex is
 * released before a program is started, because a failed start calls onSlicerEnded at once on the
 * same thread.
 */
#include "machineServices.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "processLaunch.h"
#include "processSpawn.h"
#include "textEncoding.h"
#include "sharedNames.h"
#include "winadds.h"

namespace {

const machineParam_t* stepSizeParam(int axis) {
  switch (axis) {
    case axisX:
      return &machineParams::xStepSize();
    case axisY:
      return &machineParams::yStepSize();
    case axisZ:
      return &machineParams::zStepSize();
    case axisPump:
      return &machineParams::pumpStepSize();
    case axisFeeder:
      return &machineParams::feederStepSize();
    default:
      return nullptr;
  }
}

}  // namespace

// With an estimate of 3600 s and 60 percent, 600 s elapsed and layer 24 of 0 to 99, 25 percent is
// done and 3000 s remain. At 60 percent the machine's minutes take over, and the total becomes
// elapsed plus those. Without any estimate, remaining is not above 0, which leads there too.
int estimateRemainingTime(const machineStatus_t& status, int totalEstimate, int percentEstimate,
                          int* totalSeconds, int* percentDone) {
  const int elapsed = static_cast<int>(status.getElapsedBuildTime() / 1000);
  int total = totalEstimate;
  int remaining = total - elapsed;
  const int layers = status.getLastLayer() - status.getFirstLayer() + 1;
  // Stays 1.0, thus 100 percent, when the model has ended, the layer range is empty or the current
  // layer is past the last; the machine's minutes are then used.
  double done = 1.0;
  if (layers > 0 && status.getLastLayer() >= status.getCurrentLayer() &&
      !status.hasFlag(statusFlagModelEnded))
    done = static_cast<double>(status.getCurrentLayer() - status.getFirstLayer() + 1) / layers;
  const int percent = static_cast<int>(done * 100);
  if (percent >= percentEstimate || percent > 90 || remaining <= 0) {
    remaining = status.getRemainingMinutes() * 60;
    total = elapsed + remaining;
  }
  if (totalSeconds != nullptr) *totalSeconds = total;
  if (percentDone != nullptr) *percentDone = percent;
  return remaining;
}

double stepsToMillimetres(const parameterWords_t& block, int axis, int32_t steps) {
  const machineParam_t* param = stepSizeParam(axis);
  if (param == nullptr) return 0;
  // A millimetre is 1000000 nanometres: 2000 steps of 5000 nm give 10 mm. Converting to double
  // first keeps the product from overflowing 32 bits.
  return static_cast<double>(steps) * block[param->getIndex()] / 1000000.0;
}

int32_t millimetresToSteps(const parameterWords_t& block, int axis, double millimetres) {
  const machineParam_t* param = stepSizeParam(axis);
  if (param == nullptr) return 0;
  const int32_t stepSize = block[param->getIndex()];
  if (stepSize <= 0) return 0;
  const double steps = millimetres * 1000000.0 / stepSize;
  // Outside the 32-bit range (or NaN) the x86 truncating conversion gives INT32_MIN; the
  // language leaves it undefined.
  if (!(steps > -2147483649.0 && steps < 2147483648.0)) return INT32_MIN;
  // The bounds above are exclusive because truncation goes towards zero: -2147483648.5 still
  // becomes INT32_MIN, which fits.
  return static_cast<int32_t>(steps);
}

int32_t addModelFeedMargins(int32_t lengthNanometres) {
  return lengthNanometres + machineParams::feedMoreWithGlue().getDefault() +
         machineParams::modelOffsetY().getDefault();
}

std::vector<std::wstring> slicerArguments(const fileSendParams_t& job, int machineNumber,
                                          bool quiet, int64_t height) {
  std::vector<std::wstring> arguments = {
      L"-s", job.sourceModelFile, L"-m", toWstring(machineNumber), L"-l", toWstring(job.firstLayer),
      L"-o", job.owner,           L"-t", toWstring(job.startTime), L"-h", toWstring(height)};
  if (quiet) arguments.push_back(L"-q");
  return arguments;
}

std::wstring slicerStatusFilePath(const std::wstring& jobPath) {
  const size_t nameStart = jobPath.find_last_of(L"/\\");
  const size_t dot = jobPath.rfind(L'.');
  // A dot in a folder name must not count: "jobs.new/part" becomes "jobs.new/part.log", while
  // "jobs/part.x" becomes "jobs/part.log".
  const bool dotInName = dot != std::wstring::npos && (nameStart == std::wstring::npos || dot > nameStart);
  return (dotInName ? jobPath.substr(0, dot) : jobPath) + L".log";
}

std::vector<std::wstring> statusProgramArguments(const std::wstring& hostName, int machineNumber,
                                                 const std::wstring& modelName) {
  if (machineNumber == 0) return {};
  std::vector<std::wstring> arguments = {hostName, toWstring(machineNumber)};
  if (!modelName.empty()) arguments.push_back(modelName);
  return arguments;
}

namespace {


struct slicerLaunch_t {
  std::string program;
  std::vector<std::string> arguments;
};

// running counts slots taken, including one whose program is just about to be started; waiting is
// served oldest first. The mutex guards both.
struct slicerLaunches_t {
  std::mutex mutex;
  int running = 0;
  std::deque<slicerLaunch_t> waiting;
};

// Never destroyed: a reaping thread may end after the program's statics.
slicerLaunches_t& slicerLaunches() {
  static slicerLaunches_t* launches = new slicerLaunches_t;
  return *launches;
}

void startSlicer(const slicerLaunch_t& launch);

// The slot is given up and taken again under one lock, so a new launch cannot slip in ahead of a
// waiting one.
void onSlicerEnded(int) {
  slicerLaunches_t& launches = slicerLaunches();
  slicerLaunch_t next;
  {
    std::lock_guard guard(launches.mutex);
    --launches.running;
    if (launches.waiting.empty()) return;
    next = std::move(launches.waiting.front());
    launches.waiting.pop_front();
    ++launches.running;
  }
  startSlicer(next);
}

// A failed start must free its slot here, or the count would stay too high and later launches
// would wait for nothing. Each further failure nests one call deeper until a program starts or the
// queue is empty.
void startSlicer(const slicerLaunch_t& launch) {
  if (qvplatform::spawnProgram(launch.program, launch.arguments, false, "", onSlicerEnded) <= 0) onSlicerEnded(-1);
}

}  // namespace

// True means started or queued, not that the program runs. With 2 running and 32 waiting, the next
// request gets false.
bool launchSlicer(const fileSendParams_t& job, int machineNumber, bool quiet, int64_t height) {
  slicerLaunch_t launch{qvplatform::utf8FromWide(getSlicerProgramPath()), {}};
  for (const std::wstring& argument : slicerArguments(job, machineNumber, quiet, height))
    launch.arguments.push_back(qvplatform::utf8FromWide(argument));
  slicerLaunches_t& launches = slicerLaunches();
  {
    std::lock_guard guard(launches.mutex);
    if (launches.running >= slicersAtOnce) {
      if (launches.waiting.size() >= slicersWaitingAtMost) return false;
      launches.waiting.push_back(std::move(launch));
      return true;
    }
    ++launches.running;
  }
  startSlicer(launch);
  return true;
}

// For machine number 0 the argument list is empty, but the program is still launched.
void launchStatusProgram(const machineHostIDname_t& machine, const std::wstring& modelName) {
  runProgram(getStatusProgramPath(),
             statusProgramArguments(machine.hostName, machine.machineNumber, modelName), true);
}
