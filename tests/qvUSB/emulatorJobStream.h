#pragma once
// The job as the printer emulator's message log shows it, to hold against the hand-written
// block streams of tests/data.

#include <vector>

#include "messageLog.h"
#include "senderTestSupport.h"

namespace qvtest {

// The stream without the model requests (9): the device asks for the model record on its
// own, and an equal request already waiting is not queued twice, so where one falls varies.
maskedBytes_t withoutModelRequests(const maskedBytes_t& stream);

// The messages of the job as the machine took them, [length][code][arguments] each: the
// header, its layer range, and each block taken once.
bytes_t jobStreamInLog(const std::vector<messageLogEntry_t>& entries);

}  // namespace qvtest
