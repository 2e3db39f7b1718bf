#pragma once
// Reads a job file that may still be growing: bytes, words and decimal numbers from a buffer
// of its own, with a position that can be set back, and tells a field cut by the end of the
// data written so far from one that is whole.

#include <cstdint>
#include <string>
#include <vector>

#include "longNameFileStream.h"

// A little-endian 32-bit value of a binary job file.
inline int32_t jobFileLe32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

class jobFileReader_t {
 public:
  enum class field_t {
    whole,       // the field ends before the end of the data
    cutByEnd,    // the data ends inside the field or right after it
    endOfData,   // nothing but blanks before the end of the data
    malformed,   // bytes that are not such a field
  };

  explicit jobFileReader_t(longname_ifstream& stream);

  int64_t position() const { return bufferStart + static_cast<int64_t>(cursor); }
  void seek(int64_t position);
  // The file's length now, without moving the read position; -1 when it cannot be told.
  int64_t measureSize();
  // The last bytes of the file, at most count of them.
  std::string readTail(size_t count);

  // The next byte, or -1 at the end of the data.
  int peek() { return cursor < filled ? static_cast<unsigned char>(buffer[cursor]) : peekAfterRefill(); }
  int get() {
    const int c = peek();
    if (c >= 0) ++cursor;
    return c;
  }
  // How many of the count bytes were read; fewer only at the end of the data.
  size_t readBytes(uint8_t* out, size_t count);
  bool skipBytes(int64_t count);

  void skipBlanks();
  // A run of bytes up to the next blank; bytes beyond the first keep are passed over unkept,
  // so that a file of one endless word takes no endless memory.
  field_t readWord(std::string& word, size_t keep = SIZE_MAX);
  // A decimal integer followed by a blank.
  field_t readNumber(int64_t& value);
  // The bytes up to the line end, without it; the line end is passed over. Bytes beyond the
  // first keep are passed over unkept.
  field_t readRestOfLine(std::string& text, size_t keep = SIZE_MAX);

 private:
  bool refill();
  int peekAfterRefill();

  longname_ifstream& stream;
  std::vector<char> buffer;
  size_t cursor = 0;
  size_t filled = 0;
  int64_t bufferStart = 0;
};
