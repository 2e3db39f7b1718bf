/*
 * Queues log work from any thread and writes it later in the same order, so callers holding the
 * server lock never wait for a file. Calls push entries to pending; flush takes them as a batch,
 * and apply hands them to commLog under fileMutex. What commLog reports meanwhile is collected in
 * toldDevice and passed to the real device once both mutexes are free. Where both are needed,
 * fileMutex is taken before queueMutex.
 */
#include "deviceLogs.h"

deviceLogs_t::deviceLogs_t(const qvplatform::sharedCriticalSection_t& serverLock) : serverLock(serverLock) {}

deviceLogs_t::~deviceLogs_t() {
  // The printer is going: what is queued is written, nothing more is told to it.
  std::lock_guard files(fileMutex);
  std::vector<entry_t> rest;
  {
    std::lock_guard queue(queueMutex);
    rest.swap(pending);
  }
  for (const entry_t& entry : rest) apply(entry);
  toldDevice.clear();
}

void deviceLogs_t::open(commLogDevice_t& logDevice) {
  entry_t entry;
  entry.kind = kind_t::open;
  entry.folders = logDevice.getLogFolders();
  std::lock_guard queue(queueMutex);
  device = &logDevice;
  // Set under the same lock as the push, so text accepted from now on stands behind the open
  // entry.
  opened = true;
  pending.push_back(std::move(entry));
}

bool deviceLogs_t::isOpen() const {
  std::lock_guard queue(queueMutex);
  return opened;
}

void deviceLogs_t::add(entry_t entry) {
  {
    std::lock_guard queue(queueMutex);
    if (!opened) return;
    pending.push_back(std::move(entry));
  }
  // Called after the queue lock is released, since flush locks queueMutex itself and the mutex is
  // not recursive.
  flush();
}

bool deviceLogs_t::write(const std::wstring& text) {
  if (!isOpen()) return false;
  add({kind_t::text, text, {}, {}, {}, {}});
  return true;
}

void deviceLogs_t::appendMachineLogChunk(const uint8_t* data, size_t length) {
  // The bytes are copied because the entry may be written after the caller's buffer has gone.
  add({kind_t::machineChunk, {}, std::vector<uint8_t>(data, data + length), {}, {}, {}});
}

void deviceLogs_t::writeReport(const std::wstring& text) { add({kind_t::report, text, {}, {}, {}, {}}); }

void deviceLogs_t::setHeaderText(const std::wstring& text) { add({kind_t::header, text, {}, {}, {}, {}}); }

void deviceLogs_t::openModelLog() {
  commLogDevice_t* target = nullptr;
  {
    std::lock_guard queue(queueMutex);
    target = device;
  }
  // The model is read now, outside queueMutex, so the entry keeps the model as it was at this
  // call.
  if (target != nullptr) add({kind_t::modelLog, {}, {}, {}, target->getLoggedModel(), {}});
}

void deviceLogs_t::saveErrorFile(const errorHistory_t& error) {
  entry_t entry;
  entry.kind = kind_t::errorFile;
  entry.error = error;
  {
    std::lock_guard queue(queueMutex);
    // Pushed without add's check of opened, so an error file is saved even when no log is open.
    pending.push_back(std::move(entry));
  }
  flush();
}

void deviceLogs_t::flush() {
  if (serverLock.isHeldByThisThread()) return;
  for (;;) {
    std::vector<std::function<void(commLogDevice_t&)>> told;
    commLogDevice_t* target = nullptr;
    {
      // Held from taking the batch until it is written, so a second thread cannot write later
      // entries first. An empty queue seen here also means that earlier batches are on file.
      std::lock_guard files(fileMutex);
      std::vector<entry_t> batch;
      {
        std::lock_guard queue(queueMutex);
        batch.swap(pending);
        target = device;
      }
      if (batch.empty()) return;
      for (const entry_t& entry : batch) apply(entry);
      told.swap(toldDevice);
    }
    // What the printer does with it may log again: the loop writes that too.
    if (target != nullptr)
      for (const auto& tell : told) tell(*target);
  }
}

void deviceLogs_t::apply(const entry_t& entry) {
  switch (entry.kind) {
    case kind_t::open:
      folders = entry.folders;
      // The old log goes first, so its closing line precedes the new log's opening line when both
      // use the same file. The folders are set before that because the constructor asks for them.
      commLog.reset();
      commLog = std::make_unique<commLog_t>(static_cast<commLogDevice_t&>(*this));
      return;
    case kind_t::text:
      if (commLog) commLog->write(entry.text, true);
      return;
    case kind_t::machineChunk:
      if (commLog) commLog->appendMachineLogChunk(entry.bytes.data(), entry.bytes.size());
      return;
    case kind_t::report:
      if (commLog) commLog->writeReport(entry.text);
      return;
    case kind_t::header:
      if (commLog) commLog->setHeaderText(entry.text);
      return;
    case kind_t::modelLog:
      // Must be set before the call, as commLog reads it back through getLoggedModel.
      currentModel = entry.model;
      if (commLog) commLog->openModelLog();
      return;
    case kind_t::errorFile:
      entry.error.saveToFile();
      return;
  }
}

std::pair<std::wstring, std::wstring> deviceLogs_t::fileNames() {
  flush();
  std::lock_guard files(fileMutex);
  if (!commLog) return {};
  return {commLog->getDailyLogPath(), commLog->getModelLogPath()};
}

std::wstring deviceLogs_t::tail(size_t count) {
  flush();
  std::lock_guard files(fileMutex);
  if (!commLog) return L"Machine log file is not open";
  return commLog->getTail(count);
}

machineFolders_t deviceLogs_t::getLogFolders() const { return folders.value_or(machineFolders_t(L"", 0)); }

void deviceLogs_t::sendModelLogIndex(uint16_t index) {
  toldDevice.push_back([index](commLogDevice_t& to) { to.sendModelLogIndex(index); });
}

void deviceLogs_t::onMachineError(int code, int messageNumber, const std::wstring& text) {
  // Captured by value: the call runs from flush, after the text passed here may be gone.
  toldDevice.push_back([=](commLogDevice_t& to) { to.onMachineError(code, messageNumber, text); });
}

void deviceLogs_t::setFirmwareVersionLine(const std::wstring& line) {
  toldDevice.push_back([line](commLogDevice_t& to) { to.setFirmwareVersionLine(line); });
}
