#pragma once
// The greeting that a link server sends to every new connection.

#include <vector>

#include "machineHostIDname.h"
#include "mfcStream.h"

struct protocolGreeting_t {
  double oldestClientVersion = 0;  // the oldest client version the server serves
  double serverVersion = 0;        // the server's own protocol version
  std::vector<machineHostIDname_t> machines;
};

// "OrvantaMachinesServer", 1.0, the protocol version, then the machine list.
void writeGreeting(outputStream_t& stream, const std::vector<machineHostIDname_t>& machines);
// Reads the two versions and the machine list behind the keyword, which the caller has read.
protocolGreeting_t readGreetingArguments(inputStream_t& stream);
