/*
 * Appends log lines to one file, with a single mutex guarding the stream in each method; a line
 * written while no file is open is dropped.
 */
#include "qvViewLogger.h"

#include "textUtilities.h"

bool qvViewLogger_t::open(const std::wstring& path) {
  std::lock_guard<std::mutex> guard(lock);
  if (stream.is_open()) stream.close();
  // Drops error bits left from the earlier file.
  stream.clear();
  stream.open(path, std::ios_base::out | std::ios_base::app | std::ios_base::binary);
  return stream.is_open();
}

bool qvViewLogger_t::isOpen() const {
  std::lock_guard<std::mutex> guard(lock);
  return stream.is_open();
}

void qvViewLogger_t::writeLine(const std::wstring& line) {
  // Converted before locking, so other threads wait only for the write.
  const std::string narrow = toNarrow(line) + "\r\n";
  std::lock_guard<std::mutex> guard(lock);
  if (!stream.is_open()) return;
  stream.write(narrow.data(), static_cast<std::streamsize>(narrow.size()));
  stream.flush();
}

void qvViewLogger_t::flush() {
  std::lock_guard<std::mutex> guard(lock);
  if (stream.is_open()) stream.flush();
}
