#pragma once
// A file written beside the one it replaces and put in its place in one step, so that the
// file under the name is always whole: the old one or the new one, whatever stops the write.

#include "longNameFileStream.h"

#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>

class fileReplacement_t {
 public:
  // The new file, hidden, in the folder of the file the path reaches (through symbolic
  // links, which stay). Throws std::runtime_error "Unable to write to file" when it cannot be
  // made or the path names something other than a file.
  explicit fileReplacement_t(const std::wstring& path);
  // Removes the new file unless it was put in place.
  ~fileReplacement_t();
  fileReplacement_t(const fileReplacement_t&) = delete;
  fileReplacement_t& operator=(const fileReplacement_t&) = delete;

  std::ostream& stream() { return stream_; }
  // Flushes the new file to the disk and renames it over the old one. Throws
  // std::runtime_error "Unable to write to file" when any write failed or a step fails: the
  // old file stays then.
  void commit();

 private:
  void abandon();

  std::string target_;
  std::string temporary_;
  std::FILE* file_ = nullptr;
  std::unique_ptr<basic_longname_filebuf<char>> buffer_;
  std::ostream stream_{nullptr};
  bool committed_ = false;
};
