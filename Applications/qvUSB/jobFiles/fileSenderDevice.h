#pragma once
// What a job file sender needs of the printer it sends to: the master device implements it,
// a dump conversion and the tests supply their own.

#include <cstdint>
#include <string>

#include "machineFolders.h"
#include "messageBuffer.h"
#include "motionTimeModel.h"
#include "qvmHostModelInfo.h"
#include "sharedLock.h"

// Event codes a sender posts to the device's owner.
inline constexpr uint32_t notifyFiveBlocksAccepted = 106;
inline constexpr uint32_t notifyJobFileError = 125;
inline constexpr uint32_t notifyJobFileHeaderUnreadable = 126;
inline constexpr uint32_t notifyJobFileDone = 127;

class fileSenderDevice_t {
 public:
  virtual ~fileSenderDevice_t() = default;

  // The device's lock; the sender holds it for each of its operations.
  virtual qvplatform::sharedCriticalSection_t getSenderLock() const = 0;
  virtual void queueFileCommand(uint8_t code, const messageBuffer_t* arguments) = 0;
  // Command 133 goes only while the machine is neither building nor paused.
  virtual bool trySendCommand133() = 0;
  virtual void notifyOwner(uint32_t code) = 0;
  // A line for the daily log, when the device has one.
  virtual void logText(const std::wstring& text) = 0;
  // The "Sending file" lines of a job that the machine accepted.
  virtual void logJobHeader(const std::wstring& text) = 0;
  virtual machineFolders_t getSenderFolders() const = 0;
  virtual qvmHostModelInfo_t getModelOnMachine() const = 0;
  // The machine still holds the header of the job being resumed by the host.
  virtual bool isHostResumePending() const = 0;
  virtual void requestLabelOnModelEnd() = 0;
  // A motion model of the machine, to time the job.
  virtual motionTimeModel_t makeMotionModel() const = 0;
};
