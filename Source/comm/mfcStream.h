#pragma once
// Archive streams: every TCP message and every saved record is one of them. A stream
// never throws; its first failure marks it failed and every later operation does nothing.

#include <concepts>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "archive.h"
#include "archiveFile.h"
#include "serialisable.h"

class MFCstream_t {
 public:
  // Open flag of the file streams: create the file, or empty it when it exists.
  static constexpr unsigned modeCreate = 0x1000;

  virtual ~MFCstream_t();
  MFCstream_t(const MFCstream_t&) = delete;
  MFCstream_t& operator=(const MFCstream_t&) = delete;

  bool isFailed() const { return failed_; }

  MFCstream_t& operator<<(int32_t value);
  MFCstream_t& operator<<(uint32_t value);
  MFCstream_t& operator<<(double value);
  MFCstream_t& operator<<(const std::wstring& text);
  MFCstream_t& operator<<(const wchar_t* text) { return *this << std::wstring(text ? text : L""); }
  // A record with its class record or class number; null writes the null object.
  MFCstream_t& operator<<(const serialisable_t& record);
  MFCstream_t& operator<<(const serialisable_t* record);

  // Failed reads leave numbers unchanged; a text read on a failed stream gives "".
  MFCstream_t& operator>>(int32_t& value);
  MFCstream_t& operator>>(uint32_t& value);
  MFCstream_t& operator>>(double& value);
  MFCstream_t& operator>>(std::wstring& text);

  // One record of class R, owned by the caller; null for a null object.
  template <std::derived_from<serialisable_t> R>
  MFCstream_t& operator>>(std::unique_ptr<R>& record) {
    if (!usable()) return *this;
    std::unique_ptr<serialisable_t> read = readObject(&R::runtimeClass());
    if (!failed_) record.reset(static_cast<R*>(read.release()));
    return *this;
  }

  // The count as a 32-bit integer, then each record.
  template <std::derived_from<serialisable_t> R>
  MFCstream_t& operator<<(const std::vector<R>& records) {
    *this << static_cast<int32_t>(records.size());
    for (const R& record : records) *this << record;
    return *this;
  }

  // Emptied first, also on a failed stream; on a failure the sequence stays empty.
  template <std::derived_from<serialisable_t> R>
  MFCstream_t& operator>>(std::vector<R>& records) {
    records.clear();
    const int32_t count = readSequenceCount();
    for (int32_t i = 0; i < count && !failed_; ++i) {
      std::unique_ptr<serialisable_t> read = readObject(&R::runtimeClass());
      if (!failed_ && !read) markFailed();  // a null element is no job
      if (failed_) break;
      records.push_back(*static_cast<const R*>(read.get()));
    }
    if (failed_) records.clear();
    return *this;
  }

  // Raw bytes without a count.
  void write(const void* bytes, int32_t count);
  // Up to count raw bytes; how many were read (0 on a failed stream).
  int32_t read(void* buffer, int32_t count);

 protected:
  MFCstream_t() = default;

  void markFailed() { failed_ = true; }
  // Not failed and still open (an output stream closes when its block is taken).
  bool usable() const { return !failed_ && archive_; }
  // Runs one archive operation unless the stream has failed; an archive error or
  // exhausted memory fails the stream. True when the stream is still good.
  template <class F>
  bool run(F&& operation) {
    if (!usable()) return false;
    try {
      operation(*archive_);
    } catch (const std::bad_alloc&) {
      archive_->fail(archive_t::error_t::outOfMemory);
    }
    if (archive_->failed()) failed_ = true;
    return !failed_;
  }
  std::unique_ptr<serialisable_t> readObject(const serialisableClass_t* cls);
  // A count that the remaining bytes could hold (each record takes at least 2); else
  // the stream fails and 0 is returned.
  int32_t readSequenceCount();

  std::unique_ptr<archiveFile_t> file_;
  std::unique_ptr<archive_t> archive_;
  bool failed_ = true;
};

// A storing stream over a growing memory block (a socket message) or a disk file.
class outputStream_t : public MFCstream_t {
 public:
  outputStream_t();
  // Opens for writing; with modeCreate the file is created or emptied.
  outputStream_t(const std::wstring& fileName, unsigned openFlags);
  ~outputStream_t() override;

  // The first call ends the archive and takes the memory block; later calls keep it. A
  // failed stream, a disk file or a failed close give the empty message (length 0).
  void takeBlock();
  const uint8_t* getData();
  int32_t getLength();

 private:
  bool taken_ = false;
  std::vector<uint8_t> block_;  // empty for the empty message
  int32_t blockLength_ = 0;
};

// A loading stream over received bytes (read in place, not copied) or a disk file.
class inputStream_t : public MFCstream_t {
 public:
  // The bytes must outlive the stream. A negative length gives a failed stream.
  inputStream_t(const void* bytes, int32_t length);
  inputStream_t(const std::wstring& fileName, unsigned openFlags);
  ~inputStream_t() override;
};
