#include "qvmSocket.h"

#include "protocolFraming.h"

qvmSocket_t::qvmSocket_t(int acceptedHandle, basicSocket_t* listener)
    : basicSocket_t(acceptedHandle, listener), acceptedConnection(true) {}

messageCompleteness_t qvmSocket_t::measureMessage(const uint8_t* bytes, int32_t length) {
  return measureProtocolMessage(bytes, length, readsRequests());
}

void qvmSocket_t::sendStream(outputStream_t& stream) {
  const uint8_t* bytes = stream.getData();
  send(bytes, stream.getLength());
}
