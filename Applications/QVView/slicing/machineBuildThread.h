#pragma once
// The build that feeds a printer while it builds: the ZS file goes into the link server's
// share and into the machine's queue as it is written, and with dynamic slicing the layers
// follow the height the machine measures.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "machineHostIDname.h"
#include "qvMachineComm.h"
#include "zsBuildThread.h"

// The machine's measured layer thickness, kept within 10 % of the configured one (mm).
double clampMachineThickness(double measured, double configured);

// The share of the machine's link server as this computer reaches it: this computer's own
// share folder, or the folder on which another computer's share is mounted here; none when
// the host is no host name or no mount folder is set up for it.
std::optional<std::wstring> machineShareFolder(const machineHostIDname_t& machine);

// How long a build on a machine waits for the link server and the machine.
struct machineBuildTimes_t {
  uint32_t connectMs = 10000;
  uint32_t usageMs = 10000;
  uint32_t fileAddedMs = 16000;
  uint32_t removeMs = 5000;
  // The step in which the build looks at the machine while it waits for it.
  uint32_t machineStepMs = 2000;
  // How long an answer to the job's hand-over is still awaited after the build gave up on it,
  // so that a job accepted late is taken off the queue again.
  uint32_t lateAnswerMs = 30000;
};

class qvBuildModelOnMachineThread_t : public qvBuildZSmodelThread_t {
 public:
  static constexpr uint16_t dynamicSlicingFirmware = 2000;
  // The last layers are sliced without waiting for the machine.
  static constexpr int unwaitedLastLayers = 6;

  qvBuildModelOnMachineThread_t(const buildRequest_t& request, buildEnvironment_t environment);
  ~qvBuildModelOnMachineThread_t() override;

  void startSession() override;
  bool prepare() override;
  bool waitForMachine() override;
  void checkJobRemoved() override;
  void writeLayers(const std::vector<zsToolPaths_t>& layer) override;
  void showStatusProgram() override;
  void endSession() override;
  int threadBody() override;
  bool isStatusProgramShown() const override;
  void reportTimeEstimate(int totalSeconds, int percentOfLayers) override;
  bool isDynamic() const override { return dynamicSlicing; }

  qvMachineComm& machineDevice() { return *device; }

  machineHostIDname_t machine;
  int32_t jobTimeValue = 0;
  double configuredThickness = 0.0;
  // Tests move the link server off its port and address.
  int32_t serverPort = linkServerPort;
  // Empty: the machine's host.
  std::wstring serverHost;
  machineBuildTimes_t times;
  // Starts the status program for the machine and the job; the system's by default.
  std::function<void(const machineHostIDname_t&, const std::wstring&)> statusProgramLauncher;

 protected:
  // A failed build ends its file and takes its job off the queue before the file goes, so
  // that the link server never waits at the end of it.
  void deleteOutput() override;
  // A cancelled build keeps its file with its end line; its job was taken off the queue.
  void dropCancelledOutput() override {}

 private:
  void setThickness(double thickness);
  void setStatus(const std::wstring& text);
  // Takes the job off the machine's queue and waits for the answer.
  void removeJob();
  // Re-seats the slicer at the height the machine reached.
  void followMachine();
  // Passes the estimate's latest figure on while the machine runs the job.
  void passEstimate();

  bool dynamicSlicing = false;
  bool statusProgramShown = false;
  // The link server holds the job.
  bool jobQueued = false;
  // The hand-over was given up before the link server answered it.
  bool answerOutstanding = false;
  std::unique_ptr<qvMachineComm> device;
  // The link server takes figures only for a job the machine runs: the latest one that came
  // before waits here until it does, so that an estimate done early still reaches the clients.
  std::mutex estimateMutex;
  std::optional<std::pair<int, int>> heldEstimate;
};
