#pragma once
// A client device whose event codes and queued messages a test reads, and server messages
// written with the archive as a link server writes them.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "mfcStream.h"
#include "protocolKeywords.h"
#include "qvmClientDev.h"
#include "testEnvironment.h"
#include "waitUntil.h"

namespace clienttest {

using bytes_t = std::vector<uint8_t>;

// The bytes of one archive message written by the function.
inline bytes_t archiveBytes(const std::function<void(outputStream_t&)>& write) {
  outputStream_t stream;
  write(stream);
  return bytes_t(stream.getData(), stream.getData() + stream.getLength());
}

inline const wchar_t* kw(protocolKeyword_t keyword) { return keywordText(keyword); }

using qvtest::waitUntil;

// A base folder of its own for a device of a test.
inline std::wstring freshBaseFolder() { return qvtest::makeScratchDir("base").wstring(); }

class recordingDevice_t : public qvmClientDev_t {
 public:
  explicit recordingDevice_t(double version = workbenchClientVersion,
                             tickSource_t clock = tickSource_t())
      : qvmClientDev_t(nullptr, qvplatform::sharedCriticalSection_t(), freshBaseFolder(), version,
                       std::move(clock)) {
    setNotifyCallback([this](uint32_t code, basicComm_t*) {
      std::lock_guard guard(codesMutex);
      codes.push_back(code);
      return true;
    });
  }

  std::vector<uint32_t> takeCodes() {
    std::lock_guard guard(codesMutex);
    std::vector<uint32_t> taken;
    taken.swap(codes);
    return taken;
  }
  bool sawCode(uint32_t code) {
    std::lock_guard guard(codesMutex);
    for (uint32_t seen : codes)
      if (seen == code) return true;
    return false;
  }
  int countCode(uint32_t code) {
    std::lock_guard guard(codesMutex);
    int count = 0;
    for (uint32_t seen : codes) count += seen == code;
    return count;
  }
  // The first keyword of every queued request, in order; the queue is left as it is.
  std::vector<std::wstring> queuedRequestKeywords() {
    std::vector<std::wstring> keywords;
    std::vector<messageBuffer_t> kept;
    while (!queue.isEmpty()) {
      messageBuffer_t message(requestCapacity);
      queue.front(message);
      kept.push_back(message);
      queue.popFront();
    }
    for (const messageBuffer_t& message : kept) {
      if (message.getKind1() == messageKindRequest) {
        inputStream_t in(message.getData(), message.getLength());
        std::wstring keyword;
        in >> keyword;
        keywords.push_back(keyword);
      }
      queue.add(message);
    }
    return keywords;
  }
  // The queued machine commands, each as [length][code][arguments]; the queue is emptied.
  std::vector<bytes_t> takeQueuedCommands() {
    std::vector<bytes_t> commands;
    while (!queue.isEmpty()) {
      messageBuffer_t message(requestCapacity);
      queue.front(message);
      queue.popFront();
      if (message.getKind1() == messageKindMachine)
        commands.emplace_back(message.getData(), message.getData() + message.getLength());
    }
    return commands;
  }
  // The queued requests as their wire bytes; the queue is emptied.
  std::vector<bytes_t> takeQueuedRequests() {
    std::vector<bytes_t> requests;
    while (!queue.isEmpty()) {
      messageBuffer_t message(requestCapacity);
      queue.front(message);
      queue.popFront();
      if (message.getKind1() == messageKindRequest)
        requests.emplace_back(message.getData(), message.getData() + message.getLength());
    }
    return requests;
  }
  void onPeriodic() override {
    qvmClientDev_t::onPeriodic();
    ++periodicPasses;
  }
  bool queueIdle() { return queue.isEmpty(); }
  std::atomic<int> periodicPasses{0};

  bool commandEventIsSet() { return commandEvent.isSet(); }
  // Stores records 0 to last, every byte its number.
  void storeLayerRecordsUpTo(int last) {
    layerRecords.forgetStored();
    for (int n = 0; n <= last; ++n) {
      layerRecordTable_t::record_t record;
      record.fill(static_cast<uint8_t>(n));
      layerRecords.store(n, record.data());
    }
  }
  // Puts a machine command in flight, as if it had been sent.
  void putInFlight(uint8_t code, const messageBuffer_t* arguments = nullptr) {
    queue.clear();
    sendCommand(code, arguments);
    queue.setWaiting();
  }
  void handleReply(const bytes_t& reply) {
    messageBuffer_t buffer(64);
    buffer.append(reply.data(), static_cast<int32_t>(reply.size()));
    handleMessage(buffer);
  }

 private:
  std::mutex codesMutex;
  std::vector<uint32_t> codes;
  // Last: the device thread, which records the codes, ends before they go.
  qvplatform::threadStopper_t threadStopper{[this] { stopThread(); }};
};

}  // namespace clienttest
