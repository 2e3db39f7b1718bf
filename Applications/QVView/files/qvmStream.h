#pragma once
// The record level of job files: keywords, numbers, strings and solids, written and read as
// text lines or as ESC-marked binary records.

#include "matrix4d.h"
#include "triangle3d.h"
#include "vec3d.h"

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

namespace qvm {
constexpr char esc = '\x1b';
// Every line of a job file ends so on every platform.
constexpr const char* lineEnd = "\r\n";

// "At position <p> <item> expected", as a std::runtime_error.
// The fixed name field of a binary solid.
constexpr size_t solidNameBytes = 80;

// Room for any finite double in the fixed-point text the writer writes: up to 309 digits
// before the point, 8 after it, a sign, the point, a blank and the terminator.
constexpr size_t numberTextRoom = 330;

std::string upperCased(std::string s);

[[noreturn]] void throwPositionError(std::streamoff position, const std::string& item);

// The job file's coordinate: rounded to the nearest 1/1024 mm (halves away from zero).
double roundCoordinate(double value);
// " %9.6f" of the rounded or unrounded value.
std::string formatCoordinate(double value, bool round);
}  // namespace qvm

class qvmStreamWriter_t {
 public:
  // text: the text form, else the binary one. round: text coordinates to 1/1024 mm.
  qvmStreamWriter_t(std::ostream& out, bool text, bool round);
  // Closes a solid still open.
  ~qvmStreamWriter_t();
  qvmStreamWriter_t(const qvmStreamWriter_t&) = delete;
  qvmStreamWriter_t& operator=(const qvmStreamWriter_t&) = delete;

  bool isText() const { return text_; }

  // The keyword text, or ESC and the three-letter marker.
  void writeKeyword(const char* keyword, const char* marker);
  // The text and a line end, or a string record padded with 0x00 to a multiple of 4.
  void writeString(const std::string& s);
  // A blank and the decimal count, or the 32-bit count.
  void writeCount(uint32_t count);
  // A blank and two hexadecimal digits (a leading blank for one), or the byte.
  void writeByte(uint8_t byte);
  void endLine();
  void writePoint(const vec3d_t& p);
  // Bytes as they are, in either form.
  void writeRaw(const std::string& bytes);

  // The header record; the other records need it first.
  void writeHeader(const std::string& headerText);
  // Throws "fisrt do header" while no header has been written.
  void requireHeader() const;

  // The preview record: type text ("JPG", "BMP") and bytes.
  void writePreview(const std::string& type, const uint8_t* bytes, uint32_t size);
  // Opens a solid record; the triangles follow.
  void beginSolid(bool mirrored, const std::string& name);
  // Opens a solid when none is open.
  void writeTriangle(const triangle3d_t& t);
  void endSolid(const std::string& name);
  // Closes an open solid, then the placement record.
  void writeMatrix(const matrix4d_t& m);
  // Closes an open solid, then the cut record of the three points.
  void writeCut(const vec3d_t& p0, const vec3d_t& p1, const vec3d_t& p2);

 private:
  void writeUint32(uint32_t value);
  void writeNumberField(double value);
  void closeSolid();

  std::ostream& out_;
  bool text_;
  bool round_;
  bool headerWritten_ = false;
  bool inSolid_ = false;
  uint32_t declaredCount_ = 0;
  std::streampos countPosition_ = 0;
  uint32_t writtenCount_ = 0;
  std::string solidName_;
};

class qvmStreamReader_t {
 public:
  // end: the size of the file; counts read from it are checked against what is left.
  qvmStreamReader_t(std::istream& in, uint64_t end) : in_(in), end_(end) {}

  // Looks at the first byte without taking it: anything but ESC is the text form.
  void detectForm();
  bool isText() const { return text_; }
  std::istream& stream() { return in_; }

  // True when the keyword (compared upper-cased) or ESC and the marker follows; otherwise the
  // stream goes back to where it was, unless there was nothing left to read.
  bool testKeyword(const char* keyword, const char* marker);
  // Binary only: a 32-bit little-endian integer; a short read is the position error for the
  // field's name.
  uint32_t readInt32(const std::string& fieldName);
  // Binary only: a string record, its padding kept.
  std::string readString();
  // A number in the stream's base (text) or a raw byte, its low 8 bits; false on failure.
  bool readByte(uint8_t& byte);
  // A decimal number or a binary number field; false on failure. One that no float holds (a
  // binary field that is infinite or not a number included) throws the position error.
  bool readNumber(double& value);
  bool readPoint(vec3d_t& p);
  // Text: the rest of the line without its line end.
  std::string readRestOfLine();
  // Bytes of the file not yet read (0 when the position is unknown).
  uint64_t bytesLeft();
  // Throws the position error for the item when count items of itemBytes bytes each do not fit
  // in what is left of the file.
  void requireRoom(uint64_t count, uint64_t itemBytes, const std::string& item);

 private:
  std::istream& in_;
  uint64_t end_;
  bool text_ = false;
};
