/*
 * Couples the slicing of a job to the printer that builds it. The session start connects the
 * device and reads the printer's usage record, and preparation queues the file while it is still
 * growing. waitForMachine then keeps slicing a set number of layers ahead and re-seats the slicer
 * at the measured height. jobQueued and answerOutstanding record what the link server holds or may
 * still accept, so that a failed or cancelled build knows whether a job has to be taken back. The
 * status text and the held estimate are guarded by separate locks.
 */
#include "machineBuildThread.h"

#include <algorithm>

#include "fileUtilities.h"
#include "machineServices.h"
#include "peerShareFolders.h"
#include "sharedNames.h"
#include "systemInfo.h"
#include "winadds.h"

namespace {

const wchar_t cannotConnectText[] = L"Cannot establish connection with the machine";
const wchar_t cannotSendText[] = L"Failed to send file to the machine";
const wchar_t waitingText[] = L"Waiting for printer...";
// What the system says of a share it cannot reach.
const wchar_t noShareText[] = L"Can't create the slicing file - The network path was not found.";

constexpr uint8_t usageRecordCommand = 12;

}  // namespace

// With 0.168 mm configured, the result stays between 0.1512 and 0.1848 mm, so a measured 0.2 comes
// back as 0.1848. followMachine divides by the thickness, and for a positive configured value the
// lower bound keeps that divisor above zero.
double clampMachineThickness(double measured, double configured) {
  if (measured < configured - 0.1 * configured) return configured - configured * 0.1;
  if (measured > configured + 0.1 * configured) return configured + configured * 0.1;
  return measured;
}

std::optional<std::wstring> machineShareFolder(const machineHostIDname_t& machine) {
  if (machine.hostName.empty() || machine.isThisComputer()) return getShareFolder();
  // The name came from the network: it is only ever looked up, never made part of a path.
  if (!isHostNameSyntax(machine.hostName)) return std::nullopt;
  return peerShareFolder(machine.hostName);
}

// The configured thickness is copied here, before startSession can overwrite layerThickness. Every
// later clamp measures against this copy, so repeated corrections cannot add up to more than 10 %.
qvBuildModelOnMachineThread_t::qvBuildModelOnMachineThread_t(const buildRequest_t& req,
                                                             buildEnvironment_t env)
    : qvBuildZSmodelThread_t(req, std::move(env)),
      machine(req.machine),
      jobTimeValue(req.jobTimeValue),
      configuredThickness(layerThickness),
      statusProgramLauncher(launchStatusProgram),
      device(std::make_unique<qvMachineComm>(nullptr, qvplatform::sharedCriticalSection_t(),
                                             getBaseFolder())) {}

// The wait has to happen in this destructor: once the base's destructor runs, the overrides and
// members of this class are gone.
qvBuildModelOnMachineThread_t::~qvBuildModelOnMachineThread_t() {
  // The thread talks to the machine through the device until it ends.
  wait();
  device.reset();
}

void qvBuildModelOnMachineThread_t::setThickness(double thickness) { layerThickness = thickness; }

void qvBuildModelOnMachineThread_t::setStatus(const std::wstring& text) {
  {
    qvplatform::scopedLock_t guard(lock);
    statusText = text;
  }
  // Posted after the lock is released, so that the status text is not held locked while the
  // message goes out.
  post(buildStatusMessage);
}

void qvBuildModelOnMachineThread_t::startSession() {
  dynamicSlicing = config.cachedLayers.value > 0;
  qvBuildZSmodelThread_t::startSession();
  device->connect(serverHost.empty() ? machine.hostName : serverHost, machine.machineNumber, false, serverPort);
  if (!device->connected.waitForResult(times.connectMs)) throwError(cannotConnectText);
  device->sendCommand(usageRecordCommand);
  if (!device->usageReceived.waitForResult(times.usageMs)) throwError(cannotConnectText);
  const machineUsageRecord_t usage = device->getUsageRecord();
  if (usage.getFirmwareNumber() < dynamicSlicingFirmware) {
    // With older firmware waitForMachine returns at once, and the configured thickness stays in
    // force.
    dynamicSlicing = false;
    return;
  }
  // Divided, the machine's units round once: a measured 1680 is the configuration's 0.168 mm
  // itself, and the job comes out as the workbench slices it.
  setThickness(clampMachineThickness(usage.getLayerThickness() / 10000.0, configuredThickness));
}

bool qvBuildModelOnMachineThread_t::prepare() {
  const std::optional<std::wstring> folder = machineShareFolder(machine);
  if (!folder) throwError(noShareText);
  zsPath = makeUniqueFileName(*folder + L"/" + removeTempQVMfileTag(request.jobName), L"zs", 200);
  if (zsPath.empty()) throwError(L"Can't create the slicing file - " + getLastErrorText());
  qvBuildZSmodelThread_t::prepare();
  // The link server reads the header when it takes the job.
  output.flush();
  device->sendFile(getFileTitle(zsPath) + L".zs", 2, 1, request.jobName, currentLayer, 1999, 0,
                   jobTimeValue, request.jobOwner);
  if (!device->fileAdded.waitForResult(times.fileAddedMs)) {
    // A refusal is an answer too and leaves nothing to take back. Only when no answer has come
    // does threadBody wait for a late one.
    answerOutstanding = !device->fileAdded.hasResult();
    throwError(cannotSendText);
  }
  jobQueued = true;
  return true;
}

bool qvBuildModelOnMachineThread_t::waitForMachine() {
  if (!dynamicSlicing) return true;
  const int layer = currentLayer;
  const int ahead = config.cachedLayers.value;
  if (layer == ahead + request.firstLayer) post(cachedLayersMessage);
  // With 5 cached layers, layers up to 5 pass at once, while layer 12 is held until the machine's
  // base layer reaches 7.
  if (ahead >= layer || layerCount - layer <= unwaitedLastLayers) return true;
  showStatusProgram();
  const std::wstring savedStatus = getStatusText();
  for (;;) {
    // A job that has gone from the queue is turned into a cancel, so the loop ends and the caller
    // gets false, just as for a cancelled build.
    if (device->isJobGone()) cancelEvent->set();
    if (cancelEvent->isSet()) break;
    if (device->jobActiveEvent.isSet()) {
      passEstimate();
      if (device->getUsageRecord().getBaseLayer() >= layer - ahead) break;
      const machineStatus_t status = device->getMachineStatus();
      // At least 1, because the percentage below divides by it.
      const int total = std::max<int>(1, status.getLastLayer());
      const int building = status.getCurrentLayer();
      setStatus(wstringBuilder_t(L"Building layer ")
                << building << L" out of " << total << L" (" << building * 100 / total << L"%)");
    } else {
      setStatus(waitingText);
    }
    // Waiting on the cancel event instead of sleeping lets a cancel cut the pause short.
    cancelEvent->wait(times.machineStepMs);
  }
  setStatus(savedStatus);
  if (cancelEvent->isSet()) return false;
  followMachine();
  return true;
}

void qvBuildModelOnMachineThread_t::followMachine() {
  const machineUsageRecord_t usage = device->getUsageRecord();
  // The usage record names the layer the machine is at and the height below it.
  const double height = static_cast<uint32_t>(usage.getBaseHeight()) / 1e6;
  const int machineLayer = usage.getBaseLayer();
  setThickness(clampMachineThickness(usage.getLayerThickness() / 10000.0, configuredThickness));
  const double left = modelsBox.size().z - height;
  // With 8 mm left at 0.168 mm, 47.62 + 0.45 truncates to 48 layers; a remainder below 0.55 of a
  // layer is dropped. If the machine is at layer 72, layerCount becomes 120, which also moves the
  // point where waitForMachine stops waiting.
  const int layersLeft = static_cast<int>(left / layerThickness + 0.45);
  layerCount = machineLayer + layersLeft;
  log(wstringBuilder_t(L"Left to do - height: ")
      << left << L", layers: " << layersLeft << L", nLayers: " << layerCount);
  log(wstringBuilder_t(L"Dynamic slicing update: height=")
      << height << L", layers=" << machineLayer - 1 << L", thick=" << layerThickness);
  slicerGroup->setLayerParams(height, machineLayer - 1, layerThickness);
}

void qvBuildModelOnMachineThread_t::checkJobRemoved() {
  if (device->isJobGone()) cancelEvent->set();
  passEstimate();
}

void qvBuildModelOnMachineThread_t::writeLayers(const std::vector<zsToolPaths_t>& layer) {
  qvBuildZSmodelThread_t::writeLayers(layer);
  // The machine's sender follows the file as it grows.
  output.flush();
}

void qvBuildModelOnMachineThread_t::showStatusProgram() {
  {
    qvplatform::scopedLock_t guard(lock);
    if (statusProgramShown) return;
    // Set before the quiet test, so a quiet build also counts as shown and later calls return
    // early.
    statusProgramShown = true;
  }
  if (request.quiet) return;
  if (statusProgramLauncher) statusProgramLauncher(machine, request.jobName);
  post(statusProgramMessage);
}

bool qvBuildModelOnMachineThread_t::isStatusProgramShown() const {
  qvplatform::scopedLock_t guard(lock);
  return statusProgramShown;
}

void qvBuildModelOnMachineThread_t::reportTimeEstimate(int totalSeconds, int percentOfLayers) {
  {
    std::lock_guard<std::mutex> guard(estimateMutex);
    // A newer figure replaces one still held. The mutex is released before passEstimate, which
    // locks it itself and would otherwise block on it.
    heldEstimate = std::make_pair(totalSeconds, percentOfLayers);
  }
  passEstimate();
}

void qvBuildModelOnMachineThread_t::passEstimate() {
  if (!device->jobActiveEvent.isSet()) return;
  // Taken and queued in one step: a later figure is never queued before an earlier one.
  std::lock_guard<std::mutex> guard(estimateMutex);
  if (!heldEstimate) return;
  device->requests().sendSlicerTimeEstimate(heldEstimate->first, heldEstimate->second);
  heldEstimate.reset();
}

void qvBuildModelOnMachineThread_t::removeJob() {
  // Cleared first, so that whichever of endSession and deleteOutput runs later does not ask for
  // the removal again.
  jobQueued = false;
  device->requests().requestRemoveFromQueue(device->getAddedFileIndex());
  device->removed.waitForResult(times.removeMs);
}

void qvBuildModelOnMachineThread_t::endSession() {
  // Without a cancel the job stays queued, since the machine may still be building from the file.
  if (cancelEvent->isSet() && jobQueued) removeJob();
  qvBuildZSmodelThread_t::endSession();
}

void qvBuildModelOnMachineThread_t::deleteOutput() {
  if (jobQueued) {
    if (writer && output.is_open()) {
      writer->writeHeaderEnd(output);
      output.flush();
    }
    removeJob();
  }
  qvBuildZSmodelThread_t::deleteOutput();
}

int qvBuildModelOnMachineThread_t::threadBody() {
  const int code = qvBuildZSmodelThread_t::threadBody();
  // This runs after the base's thread body, so the build's own result code is kept whatever the
  // late answer brings.
  if (answerOutstanding && device->fileAdded.waitForResult(times.lateAnswerMs)) {
    log(L"Removing the job the machine accepted after the build had given up on it");
    device->requests().requestRemoveFromQueue(device->getAddedFileIndex());
    device->removed.waitForResult(times.removeMs);
  }
  return code;
}
