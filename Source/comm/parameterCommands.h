#pragma once
// The argument bytes of the two commands that write the printer's parameter memory: 3 (one
// parameter) and 8 (a block, in chunks of at most 56 bytes).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "machineCommands.h"
#include "messageBuffer.h"

inline constexpr size_t parameterChunkBytes = 56;
inline constexpr uint8_t lastChunkMark = 0x80;

// [index x 4, 16 bits][value, 32 bits][flag][1 when markOpened, else 0].
messageBuffer_t writeParamArguments(int index, int32_t value, uint8_t flag, bool markOpened);

// One argument buffer per chunk: [chunk length, + 0x80 on the last][first word x 4, 16 bits]
// [the chunk's byte offset, 16 bits][the chunk's bytes]. Nothing for a block that does not
// lie inside the parameter memory.
std::vector<messageBuffer_t> writeParamBlockArguments(int firstWord, const uint8_t* bytes,
                                                      size_t count);
