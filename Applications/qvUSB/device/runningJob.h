#pragma once
// A printer's running job: the sender of the job at the head of the queue, the models the
// host or the machine is to resume, and the note of the model last sent (kept in a file, so
// that a resume after a restart knows it). Reached under the device's lock.

#include <cstdint>
#include <memory>
#include <string>

#include "baseFileSender.h"
#include "fileInfo.h"

// A model the host or the machine is to resume: its layer (0 for none) and height.
struct resumeRecord_t {
  bool pending = false;
  bool startWhenBuilding = false;
  int32_t layer = 0;
  int32_t height = 0;  // nanometres
};

class runningJob_t {
 public:
  // The sender, or nullptr while no job is sent.
  baseFileSender_t* sender() const { return running.get(); }
  void start(std::unique_ptr<baseFileSender_t> sender) { running = std::move(sender); }
  // Ends the send; true when there was one.
  bool end();
  // The job ends at its last complete layer.
  void buildPartly();
  // What the clients read of the send (an invalid record while none is open).
  fileInfo_t fileInfo() const;

  // A block is in the outgoing queue, written or not, and not yet acknowledged.
  bool isBlockInQueue() const { return blockInQueue; }
  void setBlockInQueue(bool queued) { blockInQueue = queued; }

  resumeRecord_t& machineResume() { return machine; }
  resumeRecord_t& hostResume() { return host; }
  const resumeRecord_t& machineResume() const { return machine; }
  const resumeRecord_t& hostResume() const { return host; }

  // The source model of the job last sent, in the machine's settings folder.
  static void writeBuiltModel(const std::wstring& settingsFolder, const std::wstring& sourceModelFile);
  static std::wstring readBuiltModel(const std::wstring& settingsFolder);

 private:
  std::unique_ptr<baseFileSender_t> running;
  bool blockInQueue = false;
  resumeRecord_t machine;
  resumeRecord_t host;
};
