#pragma once
// What a model or job file object shares with the worker that runs it: the progress pair
// under the owner's lock, the abort event the user's Cancel sets, and the job's preview;
// and the exceptions of file operations.

#include "handles.h"
#include "imageBuffer.h"
#include "sharedLock.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

// The abort event was seen. Not a standard exception, so that handlers of those let it pass.
struct fileIOaborted_ex {};

class unknownFileFormat_ex : public std::exception {
 public:
  const char* what() const noexcept override { return "Unknown File Format"; }
};

struct fileProgressPair_t {
  uint32_t total = 0;   // reading: the file's size in bytes; writing: 0
  int32_t percent = 0;  // 0 to 100
};

class fileProgress_t {
 public:
  explicit fileProgress_t(const qvplatform::sharedCriticalSection_t& ownerLock) : lock(ownerLock) {}
  virtual ~fileProgress_t() = default;
  fileProgress_t(const fileProgress_t&) = delete;
  fileProgress_t& operator=(const fileProgress_t&) = delete;

  // Throws fileIOaborted_ex once the abort event is set; it is never reset.
  void checkAbort();
  // Stores the percent under the lock, then checks for abort.
  void setProgress(int32_t percent);
  void setProgressTotal(uint32_t total);
  fileProgressPair_t getProgress() const;

  void setPreview(std::unique_ptr<uint8_t[]> bytes, int32_t size, const std::wstring& type);
  imageBuffer_t getPreview() const;

  void abort() { abortEvent.set(); }
  qvplatform::event_t& getAbortEvent() { return abortEvent; }
  const qvplatform::sharedCriticalSection_t& getLock() const { return lock; }

 private:
  fileProgressPair_t progress;
  qvplatform::sharedCriticalSection_t lock;
  qvplatform::event_t abortEvent{true, false};
  imageBuffer_t preview;
};
