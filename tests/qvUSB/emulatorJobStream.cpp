/*
 * Reduces recorded traffic to the part of a job that can be compared with an expected stream. Both
 * functions walk messages whose first byte counts the bytes after it and whose second is the code.
 */
#include "emulatorJobStream.h"

#include <algorithm>

namespace qvtest {

maskedBytes_t withoutModelRequests(const maskedBytes_t& stream) {
  maskedBytes_t kept;
  for (size_t at = 0; at + 1 < stream.bytes.size();) {
    // A length of 3 at offset 0 puts the next message at 4. The minimum keeps a cut-off last
    // message inside the stream.
    const size_t end = std::min(stream.bytes.size(), at + 1 + stream.bytes[at]);
    if (stream.bytes[at + 1] != 9) {
      kept.bytes.insert(kept.bytes.end(), stream.bytes.begin() + static_cast<long>(at),
                        stream.bytes.begin() + static_cast<long>(end));
      kept.any.insert(kept.any.end(), stream.any.begin() + static_cast<long>(at),
                      stream.any.begin() + static_cast<long>(end));
    }
    at = end;
  }
  return kept;
}

bytes_t jobStreamInLog(const std::vector<messageLogEntry_t>& entries) {
  bytes_t stream;
  bool jobStarted = false;
  for (const messageLogEntry_t& entry : entries) {
    if (entry.direction != logDirection_t::fromHost || entry.bytes.size() != 64) continue;
    const uint8_t code = entry.bytes[1];
    jobStarted = jobStarted || code == 112;
    if (!jobStarted || (code != 112 && code != 115 && code != 113)) continue;
    // A block sent again is logged again, so only the entry marked as taken counts.
    if (code == 113 && !isBlockTakenText(entry.text)) continue;
    stream.insert(stream.end(), entry.bytes.begin(), entry.bytes.begin() + 1 + entry.bytes[0]);
  }
  return stream;
}

}  // namespace qvtest
