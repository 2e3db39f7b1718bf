#include "deviceLogs.h"

void deviceLogs_t::open(commLogDevice_t& device) { commLog = std::make_unique<commLog_t>(device); }

bool deviceLogs_t::write(const std::wstring& text) {
  if (!commLog) return false;
  commLog->write(text, true);
  return true;
}

void deviceLogs_t::appendMachineLogChunk(const uint8_t* data, size_t length) {
  if (commLog) commLog->appendMachineLogChunk(data, length);
}

void deviceLogs_t::writeReport(const std::wstring& text) {
  if (commLog) commLog->writeReport(text);
}

void deviceLogs_t::setHeaderText(const std::wstring& text) {
  if (commLog) commLog->setHeaderText(text);
}

void deviceLogs_t::openModelLog() {
  if (commLog) commLog->openModelLog();
}

std::pair<std::wstring, std::wstring> deviceLogs_t::fileNames() const {
  if (!commLog) return {};
  return {commLog->getDailyLogPath(), commLog->getModelLogPath()};
}

std::wstring deviceLogs_t::tail(size_t count) const {
  if (!commLog) return L"Machine log file is not open";
  return commLog->getTail(count);
}
