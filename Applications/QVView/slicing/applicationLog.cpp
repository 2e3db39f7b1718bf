#include "applicationLog.h"

#include <mutex>

namespace {
std::mutex& logLock() {
  static std::mutex lock;
  return lock;
}
AAlogger_t* installedLogger = nullptr;
}  // namespace

AAlogger_t* applicationLogger() {
  std::lock_guard<std::mutex> guard(logLock());
  return installedLogger;
}

void setApplicationLogger(AAlogger_t* logger) {
  // Waits for a line being written, so the previous logger may be destroyed on return.
  std::lock_guard<std::mutex> guard(logLock());
  installedLogger = logger;
}

void writeApplicationLogLine(const std::wstring& line) {
  std::lock_guard<std::mutex> guard(logLock());
  if (installedLogger != nullptr) installedLogger->writeLine(line);
}
