#pragma once
// The socket of the machine protocol: its keep-alive and buffer size, how its messages are
// measured, and sending a finished archive stream. The state of a connection is its owner's:
// the link server's and the client's connection classes keep their own.

#include <memory>
#include <string>

#include "basicSocket.h"
#include "protocolFraming.h"
#include "mfcStream.h"
#include "serialisable.h"

class qvmSocket_t : public basicSocket_t {
 public:
  qvmSocket_t() = default;
  qvmSocket_t(int acceptedHandle, basicSocket_t* listener);

  uint32_t getKeepAliveMs() override { return 5000; }
  uint32_t getBufferSize() override { return 32768; }
  void startMessage() override;
  messageCompleteness_t measureMessage(const uint8_t* bytes, int32_t length) override;
  // The peer's messages are requests: true for an accepted connection. A socket that
  // connects out and then serves the other side as a client says so here.
  virtual bool readsRequests() { return acceptedConnection; }

  // Finishes the stream (a stream that fails gives the empty message) and sends its bytes.
  void sendStream(outputStream_t& stream);

 private:
  bool acceptedConnection = false;
  protocolMessageMeter_t meter{false};
  // Last: the socket's threads end before the members they reach go.
  qvplatform::threadStopper_t threadStopper{[this] { closeAll(); }};
};
