#pragma once
// The two conversations a job move has with a peer link server, each waited for up to a time
// or until the cancel event is set (none: no cancel).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fileSendParams.h"
#include "handles.h"
#include "sharedLock.h"

struct peerPrinter_t {
  std::wstring host;
  int32_t port = 0;
  int32_t machineNumber = 0;
};

// True once the peer answered "ADDEDFILEINDEX" for the job.
bool handJobToPeer(const peerPrinter_t& peer, const fileSendParams_t& job,
                   const qvplatform::sharedCriticalSection_t& lock, uint32_t waitMs,
                   qvplatform::event_t* cancel);
// The printer's queue, or none when the peer gave none in time.
std::optional<std::vector<fileSendParams_t>> readPeerQueue(
    const peerPrinter_t& peer, const std::wstring& clientName,
    const qvplatform::sharedCriticalSection_t& lock, uint32_t waitMs, qvplatform::event_t* cancel);
