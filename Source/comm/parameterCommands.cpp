/*
 * Lays out the argument bytes of the two parameter-writing commands and leaves the sending to the
 * caller; both functions turn word indices into byte addresses, four bytes per word.
 */
#include "parameterCommands.h"

#include <algorithm>

#include "machineParamTable.h"

namespace {

// Code and arguments of the longest command still fit one 64-byte message with its length.
constexpr int32_t argumentCapacity = 62;

}  // namespace

messageBuffer_t writeParamArguments(int index, int32_t value, uint8_t flag, bool markOpened) {
  messageBuffer_t arguments(argumentCapacity);
  arguments.appendShort(static_cast<uint16_t>(index * 4));
  const uint32_t v = static_cast<uint32_t>(value);
  // Shifting fixes the order as low byte first on any host: 0x01020304 becomes 04 03 02 01.
  const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                            static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  arguments.append(bytes, 4);
  arguments.appendByte(flag);
  arguments.appendByte(markOpened ? 1 : 0);
  return arguments;
}

std::vector<messageBuffer_t> writeParamBlockArguments(int firstWord, const uint8_t* bytes,
                                                      size_t count) {
  std::vector<messageBuffer_t> chunks;
  // The index is checked before the subtraction, which could otherwise go negative and wrap to a
  // huge size_t.
  if (firstWord < 0 || firstWord >= parameterMemoryWords ||
      count > static_cast<size_t>(parameterMemoryBytes - firstWord * 4))
    return chunks;
  const int blockStart = firstWord * 4;
  for (size_t position = 0; position < count; position += parameterChunkBytes) {
    const size_t length = std::min(parameterChunkBytes, count - position);
    const bool last = position + length == count;
    messageBuffer_t arguments(argumentCapacity);
    // At most 56, the length leaves bit 7 free: 130 bytes give 0x38, 0x38 and 0x92 (18 + 0x80).
    arguments.appendByte(static_cast<uint8_t>(length | (last ? lastChunkMark : 0)));
    arguments.appendShort(static_cast<uint16_t>(blockStart));
    // Counted from the start of the memory: firstWord 10 gives 40, 96, 152.
    arguments.appendShort(static_cast<uint16_t>(blockStart + position));
    arguments.append(bytes + position, static_cast<int32_t>(length));
    chunks.push_back(std::move(arguments));
  }
  return chunks;
}
