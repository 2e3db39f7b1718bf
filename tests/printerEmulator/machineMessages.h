#pragma once
// Host messages and block streams for the emulator's tests, composed byte by byte.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "emulatedMachine.h"

namespace qvtest {

using bytes_t = std::vector<uint8_t>;

inline void add16(bytes_t& to, uint32_t value) {
  to.push_back(static_cast<uint8_t>(value));
  to.push_back(static_cast<uint8_t>(value >> 8));
}
inline void add32(bytes_t& to, uint32_t value) {
  add16(to, value);
  add16(to, value >> 16);
}
inline uint16_t at16(const uint8_t* bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}
inline uint32_t at32(const uint8_t* bytes, size_t at) {
  return at16(bytes, at) | static_cast<uint32_t>(at16(bytes, at + 2)) << 16;
}

// [length][code][arguments], padded to 64 bytes as the host writes it.
inline bytes_t hostMessage(uint8_t code, const bytes_t& arguments = {}) {
  bytes_t message{static_cast<uint8_t>(arguments.size() + 1), code};
  message.insert(message.end(), arguments.begin(), arguments.end());
  message.resize(64, 0);
  return message;
}

// A model header: bottom, top, thickness (nm) and model length at 16 to 31, then the name.
inline bytes_t headerArguments(const std::string& name, int32_t thicknessNm = 100000,
                               int32_t modelLength = 5000) {
  bytes_t args(16, 0xA5);
  add32(args, 0);
  add32(args, 300);
  add32(args, static_cast<uint32_t>(thicknessNm));
  add32(args, static_cast<uint32_t>(modelLength));
  args.push_back(static_cast<uint8_t>(name.size()));
  args.insert(args.end(), name.begin(), name.end());
  return args;
}

inline bytes_t blockArguments(uint16_t number, const bytes_t& sixtyBytes) {
  bytes_t args;
  add16(args, number);
  args.insert(args.end(), sixtyBytes.begin(), sixtyBytes.end());
  args.resize(62, 0);
  return args;
}

// One whole layer in one block: its start, the pen down, one point, its end, then filler.
inline bytes_t oneLayerBlock(uint8_t seconds = 4) {
  bytes_t block{fileLayerStart, 0,    filePen, 1,    filePoints,   0,
                0x10,           0x00, 0x20,    0x00, fileLayerEnd, seconds};
  block.resize(jobBlockBytes, 0);
  return block;
}

inline bytes_t endOfModelBlock() {
  bytes_t block{fileEndOfModel, 9};
  block.resize(jobBlockBytes, 0);
  return block;
}

// The machine fed with messages at times the test gives.
struct machineDriver_t {
  explicit machineDriver_t(machineSettings_t settings = machineSettings_t())
      : machine(settings, 0) {}

  handledMessage_t send(uint8_t code, const bytes_t& arguments = {}) {
    const bytes_t message = hostMessage(code, arguments);
    return machine.handle(message.data(), message.size(), now);
  }
  // The reply's type and its payload from byte 1 on; type 0 when there was none.
  bytes_t ask(uint8_t code, const bytes_t& arguments = {}) {
    handledMessage_t handled = send(code, arguments);
    if (!handled.reply) return bytes_t{0};
    return bytes_t(handled.reply->bytes.begin(), handled.reply->bytes.end());
  }
  uint8_t ack(uint8_t code, const bytes_t& arguments) {
    const bytes_t reply = ask(code, arguments);
    return reply[0] == machineReply::blockAck ? reply[1] : 0;
  }
  uint8_t header(const std::string& name = "cube") { return ack(112, headerArguments(name)); }
  uint8_t block(uint16_t number, const bytes_t& sixty) {
    return ack(113, blockArguments(number, sixty));
  }
  void layerRange(int16_t first, int16_t last) {
    bytes_t args;
    add16(args, static_cast<uint16_t>(first));
    add16(args, static_cast<uint16_t>(last));
    add32(args, 1700000000);
    add32(args, 0);
    send(115, args);
  }
  void runFor(uint64_t milliseconds) {
    now += milliseconds;
    machine.advance(now);
  }
  bytes_t status() { return ask(1); }

  emulatedMachine_t machine;
  uint64_t now = 0;
};

inline int16_t statusShort(const bytes_t& reply, size_t offset) {
  return static_cast<int16_t>(at16(reply.data(), 1 + offset));
}
inline uint32_t statusFlags(const bytes_t& reply) { return at32(reply.data(), 1 + 12); }

}  // namespace qvtest
