/*
 * Holds the progress and preview that a worker publishes and others poll, each copied whole under
 * the owner's lock; an abort request travels by event and surfaces in the worker as an exception.
 */
#include "fileProgress.h"

void fileProgress_t::checkAbort() {
  if (abortEvent.isSet()) throw fileIOaborted_ex();
}

void fileProgress_t::setProgress(int32_t percent) {
  {
    qvplatform::scopedLock_t guard(lock);
    progress.percent = percent;
  }
  // Outside the guard's block, so this method's hold on the lock has ended before anything is
  // thrown.
  checkAbort();
}

void fileProgress_t::setProgressTotal(uint32_t total) {
  qvplatform::scopedLock_t guard(lock);
  progress.total = total;
}

fileProgressPair_t fileProgress_t::getProgress() const {
  qvplatform::scopedLock_t guard(lock);
  return progress;
}

void fileProgress_t::setPreview(std::unique_ptr<uint8_t[]> bytes, int32_t size,
                                const std::wstring& type) {
  qvplatform::scopedLock_t guard(lock);
  preview.take(std::move(bytes), size, type);
}

imageBuffer_t fileProgress_t::getPreview() const {
  qvplatform::scopedLock_t guard(lock);
  return preview;
}
