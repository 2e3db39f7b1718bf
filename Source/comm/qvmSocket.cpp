/*
 * Tells the message meter at each message start whether requests or replies are expected, asking
 * the virtual readsRequests so that a derived class can decide, and sends finished streams.
 */
#include "qvmSocket.h"


qvmSocket_t::qvmSocket_t(int acceptedHandle, basicSocket_t* listener)
    : basicSocket_t(acceptedHandle, listener), acceptedConnection(true) {}

void qvmSocket_t::startMessage() { meter.restart(readsRequests()); }

messageCompleteness_t qvmSocket_t::measureMessage(const uint8_t* bytes, int32_t length) {
  return meter.measure(bytes, length);
}

void qvmSocket_t::sendStream(outputStream_t& stream) {
  const uint8_t* bytes = stream.getData();
  send(bytes, stream.getLength());
}
