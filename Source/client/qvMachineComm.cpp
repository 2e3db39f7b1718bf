/*
 * Turns the device's notification codes into events and flags that other threads can wait on or
 * query. A job is followed in steps: an added file raises sendPending, the next queue info clears
 * it and may mark the job active, and a later status sets statusSinceActive. isJobGone() reads
 * these flags under the device lock.
 */
#include "qvMachineComm.h"

using qvplatform::scopedLock_t;

// The result is stored before the event is set, so a woken waiter reads the new value.
void resultEvent_t::set(bool value) {
  {
    scopedLock_t guard(lock);
    result = value ? 1 : 0;
  }
  event.set();
}

void resultEvent_t::reset() {
  scopedLock_t guard(lock);
  result = 0;
  event.reset();
}

// False means either a timeout or a false result; hasResult() helps to tell them apart.
bool resultEvent_t::waitForResult(uint32_t milliseconds) {
  if (!event.wait(milliseconds)) return false;
  scopedLock_t guard(lock);
  return result != 0;
}

qvMachineComm::qvMachineComm(qvplatform::messageTarget_t* ownerWindow,
                             const qvplatform::sharedCriticalSection_t& sharedLock,
                             const std::wstring& baseFolder, tickSource_t clock)
    : qvmClientDev_t(ownerWindow, sharedLock, baseFolder, workbenchClientVersion,
                     std::move(clock)) {
  setNotifyCallback([this](uint32_t code, basicComm_t*) { return onNotify(code); });
}

bool qvMachineComm::isSendPending() const {
  scopedLock_t guard(lock);
  return sendPending != 0;
}

bool qvMachineComm::isJobGone() {
  scopedLock_t guard(lock);
  if (sendPending != 0) return false;
  if (jobActiveEvent.isSet() && statusSinceActive && hasModelEnded()) return true;
  const int32_t added = getAddedFileIndex();
  for (const fileSendParams_t& job : getQueue())
    if (job.jobId == added) return false;
  return true;
}

bool qvMachineComm::onNotify(uint32_t code) {
  switch (code) {
    case notifyReopened:
      // Code 1 also comes from a reopened machine and a changed machine number: what counts
      // is whether replies arrive.
      connected.set(isConnected());
      break;
    case notifyConnectFailed:
      connected.set(false);
      break;
    case notifyFileAdded: {
      {
        scopedLock_t guard(lock);
        // Raised before fileAdded is set: a thread woken by that event may call isJobGone() at
        // once, and must not judge by a queue listing from before the add.
        sendPending = 1;
      }
      fileAdded.set(true);
      break;
    }
    case notifyAddFileError:
      fileAdded.set(false);
      break;
    case notifyQueueInfo: {
      scopedLock_t guard(lock);
      const int32_t added = getAddedFileIndex();
      for (const fileSendParams_t& job : getQueue()) {
        if (job.jobId == added && job.waiting == 0) {
          // Cleared on the first activation alone; a repeated queue info must not discard a status
          // already seen for this job.
          if (!jobActiveEvent.isSet()) statusSinceActive = false;
          jobActiveEvent.set();
          break;
        }
      }
      sendPending = 0;
      break;
    }
    case notifyWrongPassword:
      removed.set(false);
      break;
    case notifyRemovedFromQueue:
      removed.set(true);
      break;
    case notifyStatusReceived: {
      scopedLock_t guard(lock);
      if (jobActiveEvent.isSet()) statusSinceActive = true;
      break;
    }
    case notifyUsageRecord:
      usageReceived.set(true);
      break;
    default:
      break;
  }
  return false;
}
