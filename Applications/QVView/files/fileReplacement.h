#pragma once
// A file written beside the one it replaces and put in its place in one step, so that the
// file under the name is always whole: the old one or the new one, whatever stops the write.

#include "hiddenFileRecord.h"
#include "longNameFileStream.h"

#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

// How a replacement makes its new file. The defaults are the program's; the tests take the
// road of a file system that cannot make unnamed files, and records of their own.
struct replacementSettings_t {
  // An unnamed file (O_TMPFILE), named only once it is whole, where the file system makes one;
  // else, and when false, a hidden name from the start.
  bool unnamedFileFirst = true;
  // Where the hidden files of saves in progress are recorded; empty: nowhere.
  std::filesystem::path recordsFolder = hiddenFileRecordsFolder();
};

class fileReplacement_t {
 public:
  // The new file, in the folder of the file the path reaches (through symbolic links, which
  // stay); what saves of the same file that ended before their end left there goes first.
  // Throws std::runtime_error "Unable to write to file" when it cannot be made or the path
  // names something other than a file.
  explicit fileReplacement_t(const std::wstring& path, const replacementSettings_t& settings = {});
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
  int createHidden(mode_t mode);
  bool nameTheUnnamedFile();
  void abandon();

  std::string target_;
  // Empty while the new file has no name.
  std::string hidden_;
  hiddenFileRecord_t record_;
  std::FILE* file_ = nullptr;
  std::unique_ptr<basic_longname_filebuf<char>> buffer_;
  std::ostream stream_{nullptr};
  bool committed_ = false;
};
