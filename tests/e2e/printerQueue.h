#pragma once
// The link server's job queue as a client reads it.

#include <string>
#include <vector>

#include "fileSendParams.h"
#include "linkServerTestSupport.h"
#include "mfcStream.h"
#include "protocolKeywords.h"

namespace qvtest {

inline std::vector<fileSendParams_t> queueOf(protocolClient_t& client) {
  answer_t answer = client.request(protocolKeyword_t::QUEUEINFO);
  inputStream_t stream(answer.bytes.data(), static_cast<int32_t>(answer.bytes.size()));
  std::wstring keyword;
  stream >> keyword;
  std::vector<fileSendParams_t> jobs;
  stream >> jobs;
  return jobs;
}

}  // namespace qvtest
