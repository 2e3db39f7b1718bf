#pragma once
// One request of a client to its link server: an archive message that starts with the keyword.

#include "mfcStream.h"
#include "protocolKeywords.h"

class socketRequestStream_t : public outputStream_t {
 public:
  explicit socketRequestStream_t(protocolKeyword_t keyword) { *this << keywordText(keyword); }
};
