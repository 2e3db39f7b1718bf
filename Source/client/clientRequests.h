#pragma once
// The requests about jobs, queues and logs that a client device sends its link server; each
// is queued on the device and goes out when its turn comes.

#include <cstdint>
#include <string>

#include "machineHostIDname.h"

class qvmClientDev_t;

class clientRequests_t {
 public:
  explicit clientRequests_t(qvmClientDev_t& device) : device(device) {}

  void sendSlicerTimeEstimate(int32_t totalSeconds, int32_t percentOfLayers);
  // The job and the machine it goes to.
  void requestMoveFile(int32_t jobId, const machineHostIDname_t& target, bool move);
  void requestPauseQueue(int32_t jobId);
  void requestResumeQueue(int32_t jobId);
  void requestBuildPartialModel(int32_t jobId);
  void requestRemoveFromQueue(int32_t jobId);
  void requestMoveInQueue(int32_t jobId, int32_t position);
  void requestClearQueue();
  // The machine pauses and the server records who paused it.
  void requestPauseMachine();
  // 0 at the end of the current layer, -1 at once, n at layer n.
  void requestCancelBuild(int32_t when);
  void requestMachineLogData(int32_t characters);
  void requestDumpFile(const std::wstring& jobFile, const std::wstring& dumpFile);
  void requestQueueInfo();
  void requestFileSenderInfo();
  // The state of the slicing server of this client's uploaded job, from its status file.
  void requestSlicerServerStatus();
  void requestCloseServer();

 private:
  qvmClientDev_t& device;
};
