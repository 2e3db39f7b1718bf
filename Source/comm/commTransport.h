#pragma once
// The link that carries one printer's machine messages: a USB or HID device, a TCP
// connection to an emulator, or a test's fake printer.

#include <array>
#include <cstdint>
#include <vector>

inline constexpr int machineMessageSize = 64;

using machineMessageBlock_t = std::array<uint8_t, machineMessageSize>;

class commTransport_t {
 public:
  virtual ~commTransport_t() = default;
  // Writes one whole message block; false when the write failed.
  virtual bool writeMessage(const machineMessageBlock_t& block) = 0;
  // Waits up to the time for a reply and hands over its bytes; false when none came.
  virtual bool readReply(std::vector<uint8_t>& reply, uint32_t milliseconds) = 0;
};
