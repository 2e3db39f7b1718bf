/*
 * Sends one job file to a link server through a client device and follows it until the model ends
 * or the run fails. A ZS job is handed over by name through a shared folder; a QVM job is
 * uploaded, sliced by the server and then found again in the queue by its title. The device's
 * callback does no more than queue codes under codesMutex; run() takes them out one at a time and
 * handleCode() moves the state flags on. Those flags are touched only on the thread inside run(),
 * so they need no lock, while cancelled is atomic because another thread sets it.
 */
#include "jobSendSession.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "fileUtilities.h"
#include "hostAddress.h"
#include "qvmClientDev.h"
#include "sharedNames.h"
#include "textEncoding.h"

namespace fs = std::filesystem;
using qvplatform::utf8FromWide;
using qvplatform::wideFromUtf8;

namespace {

// Goes through UTF-8 bytes; the way back below is wideFromUtf8(path.string()), so both directions
// must keep to the same encoding.
fs::path pathOf(const std::wstring& text) { return fs::path(utf8FromWide(text)); }

// An empty host and the loopback name are accepted without a lookup. A name that does not resolve
// counts as another computer, which makes prepareJob() insist on a share folder for a ZS file.
bool isThisComputer(const std::wstring& host) {
  if (host.empty() || host == loopbackHostName) return true;
  const std::optional<std::string> address = resolveHostAddress(host);
  return address && isThisComputerAddress(*address);
}

// Lets prepareJob() compare extensions whatever their case, so "JOB.QVM" is taken as a QVM file.
std::wstring lowerCase(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

// Longest wait for one code, and so the pace at which run() looks at cancellation, the connect
// deadline and progress while no codes arrive.
constexpr int waitStepMs = 200;

}  // namespace

// These numbers are repeated in the text of sendUsageText(), so change both together. The 1 after
// the switch is reached only by a value outside the enumerators; main also returns 1 for a bad
// command line.
int exitCodeOf(sendOutcome_t outcome) {
  switch (outcome) {
    case sendOutcome_t::modelEnded:
      return 0;
    case sendOutcome_t::badJobFile:
      return 2;
    case sendOutcome_t::unreachable:
      return 3;
    case sendOutcome_t::noPrinter:
      return 4;
    case sendOutcome_t::versionRefused:
      return 5;
    case sendOutcome_t::refused:
      return 6;
    case sendOutcome_t::connectionLost:
      return 7;
    case sendOutcome_t::slicingFailed:
      return 8;
  }
  return 1;
}

// Both paths are made canonical before they are compared, so a symbolic link or a ".." in either
// one does not hide that the file already lies in the share. canonical() also fails for a path
// that does not exist, which covers a missing file and a missing folder.
std::optional<sharedJobFile_t> placeInShareFolder(const std::wstring& jobFile,
                                                  const std::wstring& shareFolder,
                                                  bool serverOnThisComputer, std::string& error) {
  std::error_code failure;
  const fs::path file = fs::canonical(pathOf(jobFile), failure);
  if (failure || !fs::is_regular_file(file, failure)) {
    error = "cannot read the job file " + utf8FromWide(jobFile);
    return std::nullopt;
  }
  const fs::path share = fs::canonical(pathOf(shareFolder), failure);
  if (failure || !fs::is_directory(share, failure)) {
    error = "the link server's share folder " + utf8FromWide(shareFolder) + " is not there";
    return std::nullopt;
  }
  sharedJobFile_t placed;
  // Only a file directly in the share stays where it is. With the share /jobs, /jobs/a.zs is used
  // as it stands, but /jobs/old/a.zs is copied up, because a bare name carries no subfolder.
  if (file.parent_path() == share) {
    placed.pathOnThisComputer = wideFromUtf8(file.string());
  } else {
    const std::wstring title = wideFromUtf8(file.stem().string());
    const std::wstring extension = getFileExtension(wideFromUtf8(file.string()));
    const std::wstring target =
        makeUniqueFileName(wideFromUtf8(share.string()) + L"/" + title, extension, 200);
    // copy_file without options refuses to overwrite, so a file that takes the chosen name between
    // the choice and the copy makes this fail and is not replaced.
    if (target.empty() || !fs::copy_file(file, pathOf(target), failure) || failure) {
      error = "cannot copy the job file into the share folder " + share.string();
      return std::nullopt;
    }
    placed.pathOnThisComputer = target;
  }
  placed.nameForServer =
      serverOnThisComputer ? placed.pathOnThisComputer : getFileName(placed.pathOnThisComputer);
  return placed;
}

jobSendSession_t::jobSendSession_t(sendOptions_t options_, std::wstring baseFolder_,
                                   lineSink_t sink_)
    : options(std::move(options_)), baseFolder(std::move(baseFolder_)), sink(std::move(sink_)) {}

jobSendSession_t::~jobSendSession_t() = default;

// Reports the reason as a failure line and passes the outcome through, so callers can end the run
// in one return statement.
sendOutcome_t jobSendSession_t::fail(sendOutcome_t outcome, const std::string& message) {
  sink(message, true);
  return outcome;
}

// Runs before any connection is made, so a bad file costs no network traffic. It settles kind and
// fills what startSending() needs: jobFileSize for a QVM file, sharedFile for a ZS file. On false
// the reason has already gone to the sink.
bool jobSendSession_t::prepareJob() {
  const std::wstring extension = lowerCase(getFileExtension(options.jobFile));
  if (extension == L"qvm") {
    kind = jobKind_t::qvm;
    std::error_code failure;
    const auto size = fs::file_size(pathOf(options.jobFile), failure);
    if (failure || !fs::is_regular_file(pathOf(options.jobFile), failure)) {
      sink("cannot read the job file " + utf8FromWide(options.jobFile), true);
      return false;
    }
    // The size is kept and sent as an int32_t, so anything above 2147483647 bytes must be turned
    // away before the cast below.
    if (size > static_cast<uintmax_t>(INT32_MAX)) {
      sink("the job file is too large to upload", true);
      return false;
    }
    jobFileSize = static_cast<int32_t>(size);
    return true;
  }
  if (extension != L"zs") {
    sink("the job file must be a ZS or a QVM file", true);
    return false;
  }
  kind = jobKind_t::zs;
  const bool local = isThisComputer(options.host);
  std::wstring share = options.shareFolder;
  if (share.empty()) {
    if (!local) {
      sink("the share folder of " + utf8FromWide(options.host) +
           " is not known here: name it with --share", true);
      return false;
    }
    share = getShareFolder();
  }
  std::string error;
  // The full path is used only when the server is on this computer and its own share folder was
  // looked up. Once a folder is named with --share, the server gets the bare name even if it runs
  // here.
  const std::optional<sharedJobFile_t> placed =
      placeInShareFolder(options.jobFile, share, local && options.shareFolder.empty(), error);
  if (!placed) {
    sink(error, true);
    return false;
  }
  sharedFile = *placed;
  return true;
}

sendOutcome_t jobSendSession_t::run() {
  if (!prepareJob()) return sendOutcome_t::badJobFile;
  device = std::make_unique<qvmClientDev_t>(nullptr, qvplatform::sharedCriticalSection_t(),
                                            baseFolder);
  // Installed before connect() so that no early code is missed. The callback must stay short and
  // leave the session's other members alone: it stores the code, releases the mutex and only then
  // wakes the waiting loop.
  device->setNotifyCallback([this](uint32_t code, basicComm_t*) {
    {
      std::lock_guard guard(codesMutex);
      codes.push_back(code);
    }
    codesArrived.notify_one();
    return true;
  });
  const std::string server = utf8FromWide(options.host) + ":" + std::to_string(options.port);
  sink("Connecting to " + server, false);
  device->connect(options.host, options.machineNumber, true, options.port);
  const auto connectDeadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(options.connectSeconds);
  // Codes already queued are handled before cancellation or the deadline is looked at, so an
  // acceptance that arrived in time is not reported as a timeout. Each way out resets the device
  // first, which ends its activity before the caller gets the outcome.
  for (;;) {
    uint32_t code = 0;
    while (nextCode(code, waitStepMs)) {
      if (const std::optional<sendOutcome_t> outcome = handleCode(code)) {
        device.reset();
        return *outcome;
      }
      pollSlicerServer();
    }
    pollSlicerServer();
    if (cancelled) {
      device.reset();
      return fail(sendOutcome_t::connectionLost, "stopped before the model ended");
    }
    // The deadline covers only the time up to the first access code; after that a run may last as
    // long as the build does. With a timeout of 0 seconds the run gives up after the first quiet
    // wait.
    if (!established && std::chrono::steady_clock::now() > connectDeadline) {
      device.reset();
      return fail(sendOutcome_t::unreachable, "cannot reach the link server at " + server);
    }
    reportProgress();
  }
}

// Returns false when no code came within the time. The predicate guards against spurious wakeups
// and returns at once if codes are already queued, so none is lost when several arrive before one
// wait. Codes leave in the order they came.
bool jobSendSession_t::nextCode(uint32_t& code, int milliseconds) {
  std::unique_lock guard(codesMutex);
  if (!codesArrived.wait_for(guard, std::chrono::milliseconds(milliseconds),
                             [this] { return !codes.empty(); }))
    return false;
  code = codes.front();
  codes.pop_front();
  return true;
}

// Returns an outcome when the code ends the run, and nothing when the run goes on; unknown codes
// are ignored.
std::optional<sendOutcome_t> jobSendSession_t::handleCode(uint32_t code) {
  switch (code) {
    case notifyGreetingAccepted:
      greeted = true;
      break;
    case notifyClientTooOld:
      return fail(sendOutcome_t::versionRefused, "the link server serves only newer clients");
    case notifyServerTooOld:
      return fail(sendOutcome_t::versionRefused, "the link server is too old");
    case notifyControlAccess:
    case notifyViewOnly:
      // Access codes may come more than once; the job is sent only on the first.
      if (!established) {
        established = true;
        sink(code == notifyControlAccess ? "Connected with control access"
                                         : "Connected view only",
             false);
        // The queue as it stands before the job goes out tells the job apart from older ones
        // of the same name; requests are answered in turn.
        device->requests().requestQueueInfo();
        startSending();
      }
      break;
    case notifyConnectFailed:
      if (established)
        return fail(sendOutcome_t::connectionLost, "the connection to the link server was lost");
      // A server that greeted and then turned the connect request down has no such printer;
      // one that did not answer yet may still be starting, so the device tries again.
      if (greeted) {
        return fail(sendOutcome_t::noPrinter,
                    options.machineNumber == 0
                        ? std::string("the link server has no printer")
                        : "the link server has no printer number " +
                              std::to_string(options.machineNumber));
      }
      break;
    case notifyConnectionLost:
      return fail(sendOutcome_t::connectionLost, "the connection to the link server was lost");
    case notifyAddFileError:
      return fail(sendOutcome_t::refused, "the link server refused the job");
    case notifyNoPermission:
      return fail(sendOutcome_t::refused, "the link server gave this client no right to send jobs");
    case notifyFileAdded:
      // Only the first added file is taken as this job. A QVM job is left out here because its id
      // comes from lookForJobInQueue().
      if (kind == jobKind_t::zs && !jobKnown) {
        jobId = device->getAddedFileIndex();
        jobKnown = true;
        sink("Job queued as number " + std::to_string(jobId), false);
        lookForJobInQueue();
      }
      break;
    case notifyUploadFinished:
      // uploading is cleared before reportProgress() and the queue searches, since
      // lookForJobInQueue() does not look for the sliced job while it is set. Setting the next
      // poll to now makes the first status request go out at once.
      if (uploading) {
        uploading = false;
        reportProgress();
        sink("Upload finished; the link server slices the job", false);
        followingSlicer = true;
        nextSlicerPoll = std::chrono::steady_clock::now();
        pollSlicerServer();
      }
      break;
    case notifySlicerServerStatus:
    case notifySlicerServerOk:
    case notifySlicerServerError:
      return reportSlicerServer(code);
    case notifyQueueInfo:
      // The queue asked for just before sending is handled after startSending() has set uploading,
      // so its ids are recorded here as older jobs.
      if (uploading) {
        for (const fileSendParams_t& job : device->getQueue()) idsBeforeUpload.insert(job.jobId);
      }
      lookForJobInQueue();
      break;
    case notifyModelEnded: {
      if (!jobKnown) break;
      // A model of another job may end first: it counts only once this job has run, or when
      // this job no longer waits in the queue.
      bool stillWaiting = false;
      // For example, job 7 still waiting while job 6 ends keeps the run going; if job 7 is
      // building, or is gone from the queue, the same code ends the run.
      for (const fileSendParams_t& job : device->getQueue())
        stillWaiting = stillWaiting || (job.jobId == jobId && job.waiting != 0);
      if (jobActive || !stillWaiting) {
        sink("Model ended", false);
        return sendOutcome_t::modelEnded;
      }
      break;
    }
    default:
      break;
  }
  return std::nullopt;
}

void jobSendSession_t::startSending() {
  if (sent) return;
  sent = true;
  const std::wstring title = getFileTitle(options.jobFile);
  if (kind == jobKind_t::zs) {
    sink("Sending " + utf8FromWide(getFileName(sharedFile.pathOnThisComputer)), false);
    device->sendFile(sharedFile.nameForServer, fileSendParams_t::kDefaultJobOption, 0, title,
                     static_cast<int32_t>(fileSendParams_t::kDefaultFirstLayer),
                     fileSendParams_t::kDefaultLastLayer, 0, 0, L"");
    return;
  }
  fileSendParams_t job(L"", fileSendParams_t::kDefaultFirstLayer,
                       fileSendParams_t::kDefaultLastLayer, 0, 0, options.jobFile,
                       fileSendParams_t::kDefaultJobOption, 0, L"");
  job.fileSize = jobFileSize;
  sink("Uploading " + utf8FromWide(getFileName(options.jobFile)), false);
  uploading = device->sendRemoteQVMFile(job);
  if (!uploading) sink("the job file could not be read for the upload", true);
}

// Called after each code and each quiet wait, so the time check is what limits the requests to one
// per slicerPollMs. The answers come back as codes to reportSlicerServer().
void jobSendSession_t::pollSlicerServer() {
  if (!followingSlicer || !device) return;
  const auto now = std::chrono::steady_clock::now();
  if (now < nextSlicerPoll) return;
  nextSlicerPoll = now + std::chrono::milliseconds(slicerPollMs);
  device->requests().requestSlicerServerStatus();
}

std::optional<sendOutcome_t> jobSendSession_t::reportSlicerServer(uint32_t code) {
  if (!followingSlicer) return std::nullopt;
  const std::wstring text = device->getServerData().getSlicerServerText();
  // Repeated polls mostly bring the same text, so it is shown only when it changes. The flag lets
  // the first text through even when it equals the initial empty lastSlicerText.
  if (!slicerTextShown || text != lastSlicerText) {
    slicerTextShown = true;
    lastSlicerText = text;
    sink(utf8FromWide(text), false);
  }
  if (code == notifySlicerServerError) {
    followingSlicer = false;
    return fail(sendOutcome_t::slicingFailed, "the slicing server failed: " + utf8FromWide(text));
  }
  // From here on the job is in the queue, or about to be: it is followed there.
  if (code == notifySlicerServerOk) followingSlicer = false;
  return std::nullopt;
}

// Marks the job active once its waiting field is 0, and for a QVM job first finds its id. With ids
// 3 and 4 recorded during the upload, a later entry 5 with the file's title becomes this job; an
// entry 4 with the same title is passed over. An entry just adopted is checked for building in the
// same pass.
void jobSendSession_t::lookForJobInQueue() {
  const std::wstring title = getFileTitle(options.jobFile);
  for (const fileSendParams_t& job : device->getQueue()) {
    if (!jobKnown) {
      // The sliced upload comes back as a new job under the uploaded file's name.
      if (kind != jobKind_t::qvm || uploading || !sent) return;
      if (idsBeforeUpload.count(job.jobId) != 0 || job.getDisplayName() != title) continue;
      jobId = job.jobId;
      jobKnown = true;
      sink("Job queued as number " + std::to_string(jobId), false);
    }
    if (job.jobId == jobId && job.waiting == 0 && !jobActive) {
      jobActive = true;
      sink("Building", false);
    }
  }
}

void jobSendSession_t::reportProgress() {
  if (!device) return;
  // The second half of the condition lets the last percentage be printed after uploading has been
  // cleared. lastUploadPercent starts at -1, so 0 percent is shown too, and a negative progress
  // value is skipped.
  if (kind == jobKind_t::qvm && sent && (uploading || lastUploadPercent < 100)) {
    const int percent = device->getUploadProgress();
    if (percent >= 0 && percent != lastUploadPercent) {
      lastUploadPercent = percent;
      sink(uploadProgressLine(percent), false);
    }
  }
  if (!jobActive) return;
  const machineStatus_t status = device->getMachineStatus();
  buildProgress_t now;
  now.currentLayer = status.getCurrentLayer();
  now.firstLayer = status.getFirstLayer();
  now.lastLayer = status.getLastLayer();
  now.secondsLeft = device->estimateRemainingTime(nullptr, &now.percentDone);
  // Prints a line only when a layer, the time left or the percentage changed; buildShown forces
  // the first one even if it equals a default buildProgress_t.
  if (buildShown && now == lastBuild) return;
  buildShown = true;
  lastBuild = now;
  sink(buildProgressLine(now), false);
}
