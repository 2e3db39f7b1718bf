#pragma once
// Where the parts of the printer's 4096-byte parameter memory lie, and byte access to it.

#include <cstddef>
#include <cstdint>

#include "machineParamTable.h"

// Words 0-127 are the named parameters.
inline constexpr int toolTableWord = 128;
inline constexpr int toolTableByteOffset = toolTableWord * 4;
inline constexpr int glueBlockWord = 160;
inline constexpr int glueBlockByteOffset = glueBlockWord * 4;
// Only machines that keep the short glue form hold a factory copy, at word 384 + index.
inline constexpr int factoryCopyWord = 384;
// 128 bits: bit i set when parameter i has been opened by a user.
inline constexpr int openedMaskWord = 764;
inline constexpr int openedMaskBytes = 16;

// The memory is little-endian bytes on the printer; the array holds its words, so bytes are
// taken apart here rather than by the host's byte order. Ranges outside the memory are cut.
void readParamBytes(const parameterWords_t& block, int byteOffset, uint8_t* out, size_t count);
void writeParamBytes(parameterWords_t& block, int byteOffset, const uint8_t* in, size_t count);

bool isParamOpened(const parameterWords_t& block, int index);
// True when the bit was clear before.
bool setParamOpened(parameterWords_t& block, int index);
void clearOpenedMask(parameterWords_t& block);
