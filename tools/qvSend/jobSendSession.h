#pragma once
// One run of qvSend: connects a client device to a link server, hands over the job file,
// reports the upload and the build as lines and tells how it ended.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "sendOptions.h"
#include "sendProgress.h"

class qvmClientDev_t;

enum class sendOutcome_t {
  modelEnded,
  badJobFile,
  unreachable,
  noPrinter,
  versionRefused,
  refused,
  connectionLost,
  slicingFailed,
};

// 0 for a model that ended; a distinct non-zero code for each failure.
int exitCodeOf(sendOutcome_t outcome);

// Where a ZS job file must lie for the link server to open it.
struct sharedJobFile_t {
  std::wstring pathOnThisComputer;
  // What the request names: the full path for this computer's server, else the bare name,
  // which the server looks up in its share folder.
  std::wstring nameForServer;
};

// The job file as the link server can open it: left where it is when it lies in the share
// folder, else copied there under a name no other file holds. None, with the reason in
// error, when that cannot be done.
std::optional<sharedJobFile_t> placeInShareFolder(const std::wstring& jobFile,
                                                  const std::wstring& shareFolder,
                                                  bool serverOnThisComputer, std::string& error);

class jobSendSession_t {
 public:
  static constexpr int slicerPollMs = 600;

  // failure: the line says why the run ends without the model built.
  using lineSink_t = std::function<void(const std::string& line, bool failure)>;

  // baseFolder: the client device's data folder (machine folders, parameter files).
  jobSendSession_t(sendOptions_t options, std::wstring baseFolder, lineSink_t sink);
  ~jobSendSession_t();

  sendOutcome_t run();
  // Ends a run from another thread as a lost connection.
  void cancel() { cancelled = true; }

 private:
  enum class jobKind_t { zs, qvm };

  bool prepareJob();
  void startSending();
  std::optional<sendOutcome_t> handleCode(uint32_t code);
  void lookForJobInQueue();
  void reportProgress();
  // After the upload: asks for the slicing server's state every slicerPollMs.
  void pollSlicerServer();
  std::optional<sendOutcome_t> reportSlicerServer(uint32_t code);
  bool nextCode(uint32_t& code, int milliseconds);
  sendOutcome_t fail(sendOutcome_t outcome, const std::string& message);

  sendOptions_t options;
  std::wstring baseFolder;
  lineSink_t sink;
  jobKind_t kind = jobKind_t::zs;
  sharedJobFile_t sharedFile;
  int32_t jobFileSize = 0;

  std::mutex codesMutex;
  std::condition_variable codesArrived;
  std::deque<uint32_t> codes;

  std::atomic<bool> cancelled{false};
  bool greeted = false;
  bool established = false;
  bool sent = false;
  bool uploading = false;
  // The job's id once the server queued it.
  int32_t jobId = 0;
  bool jobKnown = false;
  bool jobActive = false;
  // The jobs queued while the upload ran: the sliced job is none of them.
  std::set<int32_t> idsBeforeUpload;
  int lastUploadPercent = -1;
  buildProgress_t lastBuild;
  bool buildShown = false;
  bool followingSlicer = false;
  std::chrono::steady_clock::time_point nextSlicerPoll;
  std::wstring lastSlicerText;
  bool slicerTextShown = false;
  // Last: the device thread, which posts the codes, ends before the members it reaches go.
  std::unique_ptr<qvmClientDev_t> device;
};
