#pragma once
// Where a protocol message ends: the wire has no length field, so a receiver reads the
// bytes it has as the archive reader would and sees whether they hold a whole message.

#include <cstdint>

#include "basicSocket.h"

// How much of one message the bytes hold. fromClient: the bytes are a client's request
// (else a link server's answer, which may begin with notices).
messageCompleteness_t measureProtocolMessage(const uint8_t* bytes, int32_t length, bool fromClient);
