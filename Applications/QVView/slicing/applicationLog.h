#pragma once
// The process-wide application log that the slicer and the build threads write lines to.

#include <string>

// Abstract log writer; the program that opens a log installs one with setApplicationLogger.
class AAlogger_t {
 public:
  virtual ~AAlogger_t() = default;
  virtual void writeLine(const std::wstring& line) = 0;
  virtual void flush() {}
};

// The installed logger, or null when no log is open. The caller keeps ownership and clears it
// before the logger goes away.
AAlogger_t* applicationLogger();
void setApplicationLogger(AAlogger_t* logger);

// Writes one line when a log is open. Lines from several build threads never interleave: every
// write goes through one lock, whatever the logger does itself.
void writeApplicationLogLine(const std::wstring& line);
