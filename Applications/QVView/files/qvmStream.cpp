/*
 * Writes and reads the records of job files in two forms: text lines, or binary records led by ESC
 * and a three-letter marker. The writer needs its header record first; a triangle, placement, cut
 * or preview before it throws. Triangles go into an open solid, which the next solid, preview,
 * placement or cut closes, as does the destructor. The binary triangle count is known only then
 * and is patched in afterwards, so the output stream must be seekable. The reader takes its form
 * from the first byte and tests for keywords by trying and going back.
 */
#include "qvmStream.h"

#include "floatRange.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace qvm {

void throwPositionError(std::streamoff position, const std::string& item) {
  std::ostringstream text;
  text << "At position " << position << " " << item << " expected";
  throw std::runtime_error(text.str());
}

std::string upperCased(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

double roundCoordinate(double value) {
  // From 2^43 on every double is a multiple of 1/1024 already, and the product below could
  // overflow to infinity.
  if (std::fabs(value) >= 0x1p43) return value;
  // Adding a half before truncating rounds the magnitude, so halves go away from zero: 0.3 gives
  // 307.2, then 307.7, then 307, and comes back as 0.2998046875.
  const double rounded = std::trunc(std::fabs(value) * 1024.0 + 0.5) / 1024.0;
  // A value that rounds to zero is written without its sign.
  if (rounded == 0.0) return 0.0;
  return value < 0 ? -rounded : rounded;
}

std::string formatCoordinate(double value, bool round) {
  char buffer[numberTextRoom];
  std::snprintf(buffer, sizeof buffer, " %9.6f", round ? roundCoordinate(value) : value);
  return buffer;
}

}  // namespace qvm

namespace {

constexpr uint32_t kLongestString = 65535;

// Assembles the value by shifts, so it does not depend on the byte order of the machine: the bytes
// 01 02 00 00 give 513.
uint32_t littleEndian32(const unsigned char* b) {
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

}  // namespace

// ---- writer ----

qvmStreamWriter_t::qvmStreamWriter_t(std::ostream& out, bool text, bool round)
    : out_(out), text_(text), round_(round) {}

// An exception that left a destructor would end the program, so a failure while closing the last
// solid is swallowed here.
qvmStreamWriter_t::~qvmStreamWriter_t() {
  try {
    closeSolid();
  } catch (...) {
    // The stream's own state tells the caller that the end did not reach the file.
  }
}

void qvmStreamWriter_t::writeRaw(const std::string& bytes) {
  out_.write(bytes.data(), std::streamsize(bytes.size()));
}

void qvmStreamWriter_t::writeKeyword(const char* keyword, const char* marker) {
  if (text_) {
    out_ << keyword;
  } else {
    out_.put(qvm::esc);
    out_.write(marker, 3);
  }
}

void qvmStreamWriter_t::writeUint32(uint32_t value) {
  const char bytes[4] = {char(value & 0xFF), char(value >> 8 & 0xFF), char(value >> 16 & 0xFF),
                         char(value >> 24 & 0xFF)};
  out_.write(bytes, 4);
}

void qvmStreamWriter_t::writeNumberField(double value) {
  // Binary fields are 32-bit floats, so a double can lose precision here. The caller must pass a
  // value within the range of a float, since converting a larger finite one is undefined.
  const float f = float(value);
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  writeUint32(bits);
}

void qvmStreamWriter_t::writeString(const std::string& s) {
  if (text_) {
    out_ << s << qvm::lineEnd;
    return;
  }
  // Rounds up to the multiple of 4 that readString insists on: 5 characters are stored as length 8
  // and followed by three zero bytes. The padded length is the one recorded, so the padding comes
  // back as part of the string.
  const size_t length = (s.size() + 3) / 4 * 4;
  writeUint32(uint32_t(length));
  writeRaw(s);
  writeRaw(std::string(length - s.size(), '\0'));
}

void qvmStreamWriter_t::writeCount(uint32_t count) {
  if (text_)
    out_ << ' ' << count;
  else
    writeUint32(count);
}

void qvmStreamWriter_t::writeByte(uint8_t byte) {
  if (text_) {
    static const char digits[] = "0123456789abcdef";
    const char hex[3] = {' ', byte >> 4 ? digits[byte >> 4] : ' ', digits[byte & 0xF]};
    out_.put(' ');
    out_.write(hex + 1, 2);
  } else {
    out_.put(char(byte));
  }
}

void qvmStreamWriter_t::endLine() {
  if (text_) out_ << qvm::lineEnd;
}

void qvmStreamWriter_t::writePoint(const vec3d_t& p) {
  for (const double v : {p.x, p.y, p.z}) {
    if (text_)
      out_ << qvm::formatCoordinate(v, round_);
    else
      writeNumberField(v);
  }
}

void qvmStreamWriter_t::writeHeader(const std::string& headerText) {
  if (text_) {
    out_ << "HEADER " << headerText << qvm::lineEnd << "ENDHEADER" << qvm::lineEnd;
  } else {
    writeKeyword("HEADER ", "hdr");
    writeString(headerText);
  }
  headerWritten_ = true;
}

void qvmStreamWriter_t::requireHeader() const {
  if (!headerWritten_) throw std::runtime_error("fisrt do header");
}

void qvmStreamWriter_t::writePreview(const std::string& type, const uint8_t* bytes, uint32_t size) {
  requireHeader();
  closeSolid();
  writeKeyword("PREVIEW ", "pvw");
  if (text_) {
    out_ << qvm::upperCased(type) << ' ';
  } else {
    // Lower-cased: the reader knows the markers "jpg" and "bmp" only.
    std::string marker = type.substr(0, 3);
    marker.resize(3, ' ');
    for (char& c : marker)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    writeKeyword("", marker.c_str());
  }
  writeCount(size);
  endLine();
  endLine();
  if (text_) {
    std::string line;
    line.reserve(size_t(size) * 3);
    static const char digits[] = "0123456789abcdef";
    for (uint32_t i = 0; i < size; ++i) {
      line += ' ';
      line += bytes[i] >> 4 ? digits[bytes[i] >> 4] : ' ';
      line += digits[bytes[i] & 0xF];
    }
    writeRaw(line);
  } else {
    out_.write(reinterpret_cast<const char*>(bytes), std::streamsize(size));
  }
  endLine();
}

void qvmStreamWriter_t::beginSolid(bool mirrored, const std::string& name) {
  requireHeader();
  closeSolid();
  if (mirrored)
    writeKeyword("MIRRORSOLID ", "msl");
  else
    writeKeyword("SOLID ", "sol");
  if (text_) {
    writeString(name);
  } else {
    std::string field = name.substr(0, qvm::solidNameBytes);
    field.resize(qvm::solidNameBytes, ' ');
    writeRaw(field);
    declaredCount_ = 0;
    // Remembers where the count stands and holds its four bytes with a zero; closeSolid comes back
    // to overwrite them.
    countPosition_ = out_.tellp();
    writeUint32(0);
  }
  solidName_ = name;
  writtenCount_ = 0;
  inSolid_ = true;
}

void qvmStreamWriter_t::writeTriangle(const triangle3d_t& t) {
  requireHeader();
  if (!inSolid_) beginSolid(false, std::string());
  writePoint(t.p0);
  writePoint(t.p1);
  writePoint(t.p2);
  endLine();
  ++writtenCount_;
}

// The new name replaces the one from beginSolid before closing, so it shows in the text form's
// ENDSOLID line; the binary name field has already been written and keeps the first name.
void qvmStreamWriter_t::endSolid(const std::string& name) {
  solidName_ = name;
  closeSolid();
}

void qvmStreamWriter_t::closeSolid() {
  if (!inSolid_) return;
  // Cleared before writing, so that a stream that throws here does not make the destructor write
  // the end a second time.
  inSolid_ = false;
  if (text_) {
    out_ << qvm::lineEnd << std::flush;
    out_ << "ENDSOLID " << solidName_ << qvm::lineEnd << std::flush;
    out_ << qvm::lineEnd << std::flush;
    return;
  }
  declaredCount_ = writtenCount_;
  // Goes back to the placeholder, writes the real count and returns to the end; without the second
  // seek the next record would overwrite the solid's triangles.
  const std::streampos here = out_.tellp();
  out_.seekp(countPosition_);
  writeUint32(declaredCount_);
  out_.seekp(here);
}

void qvmStreamWriter_t::writeMatrix(const matrix4d_t& m) {
  requireHeader();
  closeSolid();
  writeKeyword("MATRIX-SOLID-TO-TABLE ", "stm");
  endLine();
  for (int k = 0; k < 4; ++k) {
    for (int j = 0; j < 4; ++j) {
      if (text_) {
        char buffer[qvm::numberTextRoom];
        std::snprintf(buffer, sizeof buffer, " %18.8f", m.m[4 * k + j]);
        out_ << buffer;
      } else {
        writeNumberField(m.m[4 * k + j]);
      }
    }
    endLine();
  }
}

void qvmStreamWriter_t::writeCut(const vec3d_t& p0, const vec3d_t& p1, const vec3d_t& p2) {
  requireHeader();
  closeSolid();
  writeKeyword("ACP ", "acp");
  writePoint(p0);
  writePoint(p1);
  writePoint(p2);
  endLine();
}

// ---- reader ----

void qvmStreamReader_t::detectForm() {
  text_ = in_.peek() != qvm::esc;
  // An empty file fails at its first keyword, at position 0.
  if (in_.eof()) in_.clear();
}

// The text keyword must be passed in upper case and without blanks, as it is compared with one
// blank-delimited word; the binary marker must match in case as well. On success the stream stands
// just behind the keyword.
bool qvmStreamReader_t::testKeyword(const char* keyword, const char* marker) {
  const std::streampos start = in_.tellg();
  bool found = false;
  if (text_) {
    std::string word;
    if (!(in_ >> word)) return false;
    found = qvm::upperCased(word) == keyword;
  } else {
    char bytes[4];
    if (!in_.read(bytes, 4)) return false;
    found = bytes[0] == qvm::esc && std::memcmp(bytes + 1, marker, 3) == 0;
  }
  if (!found) {
    in_.clear();
    in_.seekg(start);
  }
  return found;
}

uint32_t qvmStreamReader_t::readInt32(const std::string& fieldName) {
  // Taken before the read, because a failed stream no longer reports its position.
  const std::streamoff start = in_.tellg();
  unsigned char bytes[4];
  if (!in_.read(reinterpret_cast<char*>(bytes), 4)) qvm::throwPositionError(start, fieldName);
  return littleEndian32(bytes);
}

std::string qvmStreamReader_t::readString() {
  const std::streamoff start = in_.tellg();
  unsigned char lengthBytes[4];
  if (!in_.read(reinterpret_cast<char*>(lengthBytes), 4))
    qvm::throwPositionError(start, "length of record");
  const uint32_t length = littleEndian32(lengthBytes);
  if (length > kLongestString || length % 4 != 0)
    qvm::throwPositionError(start,
                            "illegal length=" + std::to_string(length) + " too big or is NOT 4xN");
  const std::streamoff afterLength = in_.tellg();
  // The length comes from the file, so it is compared with what remains before the string is
  // allocated.
  if (length > bytesLeft()) qvm::throwPositionError(afterLength, std::to_string(length) + " bytes");
  std::string s(length, '\0');
  if (!in_.read(s.data(), std::streamsize(length)))
    qvm::throwPositionError(afterLength, std::to_string(length) + " bytes");
  return s;
}

bool qvmStreamReader_t::readByte(uint8_t& byte) {
  if (text_) {
    // The stream's base decides how digits are read: the pairs from writeByte need it set to
    // hexadecimal, where ff gives 255.
    long value = 0;
    if (!(in_ >> value)) return false;
    byte = uint8_t(value & 0xFF);
    return true;
  }
  char c;
  if (!in_.get(c)) return false;
  byte = uint8_t(c);
  return true;
}

namespace {

bool isDigit(int c) { return c >= '0' && c <= '9'; }

// As `in >> value` in the classic locale, without the locale's cost per character: a million
// triangles are nine million numbers. taken: the characters of the number.
bool readDecimal(std::istream& in, double& value, size_t& taken) {
  const std::istream::sentry skipsBlanks(in);
  if (!skipsBlanks) return false;
  std::streambuf& buffer = *in.rdbuf();
  char text[qvm::numberTextRoom];
  size_t length = 0;
  int c = buffer.sgetc();
  const auto take = [&] {
    // Characters beyond the buffer are counted but not stored, so an overlong number is consumed
    // whole and then refused by its length.
    if (length < sizeof text) text[length] = char(c);
    ++length;
    c = buffer.snextc();
  };
  bool digits = false;
  if (c == '+' || c == '-') take();
  while (isDigit(c)) take(), digits = true;
  if (c == '.') {
    take();
    while (isDigit(c)) take(), digits = true;
  }
  if (digits && (c == 'e' || c == 'E')) {
    take();
    if (c == '+' || c == '-') take();
    while (isDigit(c)) take();
  }
  if (c == std::char_traits<char>::eof()) in.setstate(std::ios_base::eofbit);
  const char* start = text[0] == '+' ? text + 1 : text;
  const std::from_chars_result read =
      digits && length <= sizeof text ? std::from_chars(start, text + length, value)
                                      : std::from_chars_result{start, std::errc::invalid_argument};
  // The whole text must have been converted: for 1e the conversion stops after the 1, so the
  // number is refused. Text without digits, such as nan, and values beyond a double, such as
  // 1e400, fail here too.
  if (read.ec != std::errc() || read.ptr != text + length) {
    in.setstate(std::ios_base::failbit);
    return false;
  }
  taken = length;
  return true;
}

}  // namespace

bool qvmStreamReader_t::readNumber(double& value) {
  size_t taken = 4;
  if (text_) {
    if (!readDecimal(in_, value, taken)) return false;
  } else {
    unsigned char bytes[4];
    if (!in_.read(reinterpret_cast<char*>(bytes), 4)) return false;
    const uint32_t bits = littleEndian32(bytes);
    float f;
    std::memcpy(&f, &bits, 4);
    value = f;
  }
  // Models are drawn and sliced in floats, where a number beyond them is an endless model:
  // the job is refused, as one that holds the text nan or inf is.
  if (!fitsFloat(value)) {
    // A number at the very end of the file leaves the end-of-file state, under which tellg would
    // fail. Subtracting the characters taken points the error at the number's start: 1e39 ending
    // at position 104 is reported at 100.
    in_.clear();
    qvm::throwPositionError(in_.tellg() - std::streamoff(taken),
                            "number within the range of a float");
  }
  return true;
}

bool qvmStreamReader_t::readPoint(vec3d_t& p) {
  return readNumber(p.x) && readNumber(p.y) && readNumber(p.z);
}

std::string qvmStreamReader_t::readRestOfLine() {
  std::string line;
  std::getline(in_, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

uint64_t qvmStreamReader_t::bytesLeft() {
  const std::streamoff position = in_.tellg();
  if (position < 0 || uint64_t(position) >= end_) return 0;
  return end_ - uint64_t(position);
}

void qvmStreamReader_t::requireRoom(uint64_t count, uint64_t itemBytes, const std::string& item) {
  const std::streamoff position = in_.tellg();
  const uint64_t left = bytesLeft();
  // Divides instead of multiplying, so a huge count cannot overflow: with 100 bytes left and 36
  // bytes an item, 100 / 36 is 2 and a count of 3 is refused. An item size of zero skips the
  // check.
  if (itemBytes != 0 && count > left / itemBytes) qvm::throwPositionError(position, item);
}
