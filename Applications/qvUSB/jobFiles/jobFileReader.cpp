/*
 * Serves bytes, blank-separated words, decimal numbers and line rests from one 64 KiB buffer laid
 * over a stream whose file may still grow. All readers share bufferStart, cursor and filled: the
 * cursor walks through the filled bytes, and refill loads the next block once it reaches their
 * end. The end of the data is no lasting state, since the next refill seeks and reads again. A
 * field cut by the end leaves the position behind the bytes consumed, so a caller that wants to
 * retry it must note position() first and seek back.
 */
#include "jobFileReader.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr size_t readChunk = 64 * 1024;

// Line ends are blanks too (9 to 13 run from tab to carriage return), so words and numbers are
// found across lines.
bool isBlank(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

jobFileReader_t::jobFileReader_t(longname_ifstream& stream) : stream(stream), buffer(readChunk) {}

// Within the buffered range, its end included, only the cursor moves; another target empties the
// buffer and leaves the reading to the next refill. A negative target becomes 0.
void jobFileReader_t::seek(int64_t target) {
  if (target >= bufferStart && target <= bufferStart + static_cast<int64_t>(filled)) {
    cursor = static_cast<size_t>(target - bufferStart);
    return;
  }
  bufferStart = std::max<int64_t>(target, 0);
  cursor = filled = 0;
}

// This moves the stream's own position, but refill seeks to bufferStart before it reads, so the
// reader's position holds.
int64_t jobFileReader_t::measureSize() {
  stream.clear();
  const auto end = stream.rdbuf()->pubseekoff(0, std::ios_base::end, std::ios_base::in);
  return end == std::streampos(std::streamoff(-1)) ? -1 : static_cast<int64_t>(end);
}

// Reads from the stream past the buffer, so the cursor and the buffered bytes stay as they are.
std::string jobFileReader_t::readTail(size_t count) {
  const int64_t size = measureSize();
  if (size <= 0) return std::string();
  const int64_t start = std::max<int64_t>(0, size - static_cast<int64_t>(count));
  std::string tail(static_cast<size_t>(size - start), '\0');
  if (stream.rdbuf()->pubseekpos(start, std::ios_base::in) != std::streampos(start)) return {};
  tail.resize(static_cast<size_t>(std::max<std::streamsize>(
      0, stream.rdbuf()->sgetn(tail.data(), static_cast<std::streamsize>(tail.size())))));
  return tail;
}

bool jobFileReader_t::refill() {
  if (cursor < filled) return true;
  // When nothing more can be read, filled stays 0 and bufferStart stays at the end reached, so a
  // later call tries again at the same place.
  bufferStart += static_cast<int64_t>(filled);
  cursor = filled = 0;
  // Seeking also clears the end-of-file mark, so bytes written since are seen.
  stream.clear();
  if (stream.rdbuf()->pubseekpos(bufferStart, std::ios_base::in) != std::streampos(bufferStart))
    return false;
  const std::streamsize got =
      stream.rdbuf()->sgetn(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  filled = got > 0 ? static_cast<size_t>(got) : 0;
  return filled > 0;
}

int jobFileReader_t::peekAfterRefill() {
  if (!refill()) return -1;
  return static_cast<unsigned char>(buffer[cursor]);
}

size_t jobFileReader_t::readBytes(uint8_t* out, size_t count) {
  size_t done = 0;
  while (done < count) {
    if (cursor >= filled && !refill()) break;
    const size_t n = std::min(count - done, filled - cursor);
    std::memcpy(out + done, buffer.data() + cursor, n);
    cursor += n;
    done += n;
  }
  return done;
}

// On false the bytes that were there have still been passed over.
bool jobFileReader_t::skipBytes(int64_t count) {
  while (count > 0) {
    if (cursor >= filled && !refill()) return false;
    const size_t n = static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(filled - cursor)));
    cursor += n;
    count -= static_cast<int64_t>(n);
  }
  return true;
}

void jobFileReader_t::skipBlanks() {
  for (;;) {
    while (cursor < filled && isBlank(static_cast<unsigned char>(buffer[cursor]))) ++cursor;
    if (cursor < filled || !refill()) return;
  }
}

jobFileReader_t::field_t jobFileReader_t::readWord(std::string& word, size_t keep) {
  word.clear();
  skipBlanks();
  int c = peek();
  if (c < 0) return field_t::endOfData;
  while (c >= 0 && !isBlank(c)) {
    if (word.size() < keep) word.push_back(static_cast<char>(c));
    ++cursor;
    c = peek();
  }
  return c < 0 ? field_t::cutByEnd : field_t::whole;
}

jobFileReader_t::field_t jobFileReader_t::readNumber(int64_t& value) {
  skipBlanks();
  // Most numbers lie whole inside the buffer, with a blank after them.
  if (filled - cursor > 20) {
    // A sign, 18 digits and a blank take 20 bytes, so this scan needs no bounds check, and 18
    // digits fit int64_t. The cursor moves only on success; otherwise the number is read afresh
    // below.
    const char* p = buffer.data() + cursor;
    const bool negative = *p == '-';
    if (negative || *p == '+') ++p;
    int64_t magnitude = 0;
    const char* digitsStart = p;
    while (*p >= '0' && *p <= '9' && p - digitsStart < 18) magnitude = magnitude * 10 + (*p++ - '0');
    if (p > digitsStart && isBlank(static_cast<unsigned char>(*p))) {
      value = negative ? -magnitude : magnitude;
      cursor = static_cast<size_t>(p - buffer.data());
      return field_t::whole;
    }
  }
  int c = peek();
  if (c < 0) return field_t::endOfData;
  const int64_t start = position();
  bool negative = false;
  if (c == '-' || c == '+') {
    negative = c == '-';
    ++cursor;
    c = peek();
  }
  uint64_t magnitude = 0;
  int digits = 0;
  constexpr uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  while (c >= '0' && c <= '9') {
    magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
    if (magnitude > limit) {
      seek(start);
      return field_t::malformed;
    }
    ++digits;
    ++cursor;
    c = peek();
  }
  // More digits may follow later: "12" can be the start of "123". The value so far is given, 0 for
  // a lone sign.
  if (c < 0) {
    value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return field_t::cutByEnd;
  }
  if (digits == 0 || !isBlank(c)) {
    seek(start);
    return field_t::malformed;
  }
  value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return field_t::whole;
}

// The text may come back one byte longer than keep: with keep 3, "abcd" returns all four bytes,
// which shows the caller that the line was too long.
jobFileReader_t::field_t jobFileReader_t::readRestOfLine(std::string& text, size_t keep) {
  text.clear();
  int c = peek();
  // One more than kept, so that a carriage return at the cut is told from one at the end.
  while (c >= 0 && c != '\n') {
    if (text.size() <= keep) text.push_back(static_cast<char>(c));
    ++cursor;
    c = peek();
  }
  if (c < 0) return field_t::cutByEnd;
  ++cursor;
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return field_t::whole;
}
