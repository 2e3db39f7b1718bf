#pragma once
// The workbench's log file "QVView.log": lines appended in the ANSI code page with CR LF.

#include <mutex>
#include <string>

#include "applicationLog.h"
#include "longNameFileStream.h"

class qvViewLogger_t : public AAlogger_t {
 public:
  qvViewLogger_t() = default;
  // Opens the file for appending, creating it when missing.
  explicit qvViewLogger_t(const std::wstring& path) { open(path); }

  // False, and the logger silent, when the file cannot be opened.
  bool open(const std::wstring& path);
  bool isOpen() const;

  // Several build threads write at once: the text, its line end and the flush are one step
  // under the logger's lock, so lines never mix. Nothing is added to the text.
  void writeLine(const std::wstring& line) override;
  void flush() override;

 private:
  mutable std::mutex lock;
  longname_ofstream stream;
};
