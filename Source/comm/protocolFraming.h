#pragma once
// Where a protocol message ends: the wire has no length field, so a receiver reads the
// bytes it has as the archive reader would and sees whether they hold a whole message.

#include <cstdint>
#include <memory>

#include "basicSocket.h"
#include "protocolKeywords.h"

// How much of one message the bytes hold. fromClient: the bytes are a client's request
// (else a link server's answer, which may begin with notices).
messageCompleteness_t measureProtocolMessage(const uint8_t* bytes, int32_t length, bool fromClient);

// Measures one message while its bytes come in. Each call is given the message's bytes from
// their start, the same bytes and more of them than the call before; the reading goes on from
// the last part that was whole, so a message that comes a byte at a time is read about once.
class protocolMessageMeter_t {
 public:
  explicit protocolMessageMeter_t(bool fromClient);
  ~protocolMessageMeter_t();
  protocolMessageMeter_t(const protocolMessageMeter_t&) = delete;
  protocolMessageMeter_t& operator=(const protocolMessageMeter_t&) = delete;

  messageCompleteness_t measure(const uint8_t* bytes, int32_t length);
  // For the next message.
  void restart(bool fromClient);

 private:
  struct checkpoint_t;
  struct reading_t;
  messageCompleteness_t readOn();
  const protocolForm_t& formOf(const protocolKeywordEntry_t* entry) const;

  bool fromClient;
  std::unique_ptr<reading_t> reading;
  std::unique_ptr<checkpoint_t> saved;
};
