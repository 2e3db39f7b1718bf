#pragma once
// The class library's archive format over a byte store: little-endian numbers, length-
// prefixed texts and numbered class records and objects. Format and file errors are not
// thrown: the first is kept and every later operation does nothing (reads give 0 or empty).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archiveFile.h"
#include "serialisable.h"

class archive_t {
 public:
  enum class mode_t { store, load };
  enum class error_t {
    none,
    endOfFile,  // a read beyond the data
    badClass,   // an unknown class name, or a record of another class than asked for
    badIndex,   // a class or object number not met before
    badSchema,  // a record of a schema its reader does not know
    fileError,  // the store refused bytes
    outOfMemory,
    readOnly,   // a write into a loading archive
    writeOnly,  // a read from a storing archive
    badText,    // a text that the writer could not have stored whole
  };

  // The stored form of a text ends at its first NUL, so a text holding one cannot come
  // back as it went in: records whose texts name files refuse such texts.
  static bool keepsTextWhole(std::wstring_view text) { return text.find(L'\0') == std::wstring_view::npos; }

  // Class records hold names of fewer characters than this (the class library's limit).
  static constexpr size_t kMaxClassNameLength = 64;

  // A loading archive reads the file's contents in place; the file must outlive it.
  archive_t(archiveFile_t& file, mode_t mode);
  archive_t(const archive_t&) = delete;
  archive_t& operator=(const archive_t&) = delete;

  bool isStoring() const { return mode_ == mode_t::store; }
  bool isLoading() const { return mode_ == mode_t::load; }
  bool failed() const { return error_ != error_t::none; }
  error_t error() const { return error_; }
  // Records report a bad schema this way; the first error wins.
  void fail(error_t error);

  void writeBytes(const void* bytes, size_t count);
  void writeByte(uint8_t value);
  void writeUInt16(uint16_t value);
  void writeUInt32(uint32_t value);
  void writeInt32(int32_t value) { writeUInt32(static_cast<uint32_t>(value)); }
  void writeDouble(double value);
  // A wide text up to its first NUL, as UTF-16LE behind the wide-text tag and length.
  void writeText(std::wstring_view text);
  // Null, or the record with its class record or class number before its fields.
  void writeObject(const serialisable_t* record);
  // Writes the buffered bytes into the file and closes it.
  bool close();

  // Bytes not yet read.
  size_t remaining() const { return data_.size() - position_; }
  // All or nothing: fails with endOfFile when fewer bytes remain.
  bool readBytes(void* buffer, size_t count);
  // Up to count bytes; no failure at the end of the data.
  size_t readSome(void* buffer, size_t count);
  uint8_t readByte();
  uint16_t readUInt16();
  uint32_t readUInt32();
  int32_t readInt32() { return static_cast<int32_t>(readUInt32()); }
  uint64_t readUInt64();
  double readDouble();
  // A wide text, or a narrow one widened from Windows-1252; empty on failure.
  std::wstring readText();
  // One object of the requested class (any class when null). Null for a null object or
  // on failure; a second reference to an object gives a copy of it.
  std::unique_ptr<serialisable_t> readObject(const serialisableClass_t* requested);
  // The schema stored for the record being read.
  uint32_t getObjectSchema() const { return objectSchema_; }
  // A record's reader calls this first: another stored schema fails with badSchema.
  bool checkSchema(uint16_t expected);

  // Where a loading archive stands between two reads: its position and the classes and
  // objects met so far.
  struct mark_t {
    size_t position = 0;
    size_t loadedCount = 1;
    uint32_t mapCount = 1;
    size_t copiedBytes = 0;
  };
  mark_t mark() const { return {position_, loaded_.size(), mapCount_, copiedBytes_}; }
  // Back to the mark with no error, over data that holds the same bytes up to the mark and
  // may hold more behind them; a reader goes on where it stood when more bytes came.
  void rewind(const mark_t& mark, std::span<const uint8_t> data);
  // Tells this archive from every other of the process, for values worth working out once per
  // archive (one message).
  uint64_t getSerial() const { return serial_; }

  archive_t& operator<<(int32_t value) {
    writeInt32(value);
    return *this;
  }
  archive_t& operator<<(uint32_t value) {
    writeUInt32(value);
    return *this;
  }
  archive_t& operator<<(int16_t value) {
    writeUInt16(static_cast<uint16_t>(value));
    return *this;
  }
  archive_t& operator<<(uint16_t value) {
    writeUInt16(value);
    return *this;
  }
  archive_t& operator<<(double value) {
    writeDouble(value);
    return *this;
  }
  archive_t& operator<<(const std::wstring& text) {
    writeText(text);
    return *this;
  }

  // A failed read leaves the target unchanged.
  archive_t& operator>>(int32_t& value);
  archive_t& operator>>(uint32_t& value);
  archive_t& operator>>(int16_t& value);
  archive_t& operator>>(uint16_t& value);
  archive_t& operator>>(double& value);

 private:
  static constexpr size_t kBufferSize = 4096;

  struct loadedEntry_t {
    const serialisableClass_t* cls = nullptr;
    bool isClass = false;
    uint16_t schema = 0;
    std::unique_ptr<serialisable_t> object;  // a copy kept for later references
    size_t storedBytes = 0;                  // the bytes the object took in the archive
  };

  bool canWrite();
  bool canRead();
  bool takeNumber();
  void flushBuffer();
  void writeLength(uint64_t length);
  const serialisableClass_t* readClass(const serialisableClass_t* requested, uint16_t& schema,
                                       uint32_t& objectTag);

  archiveFile_t& file_;
  mode_t mode_;
  error_t error_ = error_t::none;

  std::vector<uint8_t> buffer_;
  std::unordered_map<const serialisableClass_t*, uint32_t> storedClasses_;

  std::span<const uint8_t> data_;
  size_t position_ = 0;
  std::vector<loadedEntry_t> loaded_;
  uint32_t objectSchema_ = 0;

  // Classes and objects share one numbering from 1; 0 is the null object.
  uint32_t mapCount_ = 1;
  // What the copies made for references to earlier objects took in the archive: capped at
  // the archive's size, so that two bytes of reference cannot each give a whole record.
  size_t copiedBytes_ = 0;
  uint64_t serial_;
};

// One text of an archive; an error gives the text read so far (empty).
std::wstring readWstring(archive_t& archive);
