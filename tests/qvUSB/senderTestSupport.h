#pragma once
// A printer that records what a job file sender queues, and the hand-written block streams
// with their time bytes masked.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fileSenderDevice.h"

class baseFileSender_t;

namespace qvtest {

using bytes_t = std::vector<uint8_t>;

// The commands a sender queued, each as the machine receives it: [length][code][arguments].
class recordingSenderDevice_t : public fileSenderDevice_t {
 public:
  explicit recordingSenderDevice_t(const std::filesystem::path& baseFolder, int machine = 3);

  qvplatform::sharedCriticalSection_t getSenderLock() const override { return lock; }
  void queueFileCommand(uint8_t code, const messageBuffer_t* arguments) override;
  bool trySendCommand133() override {
    ++command133Tries;
    return allowCommand133;
  }
  void notifyOwner(uint32_t code) override { events.push_back(code); }
  void logText(const std::wstring& text) override { log += text; }
  void logJobHeader(const std::wstring& text) override { headerTexts.push_back(text); }
  machineFolders_t getSenderFolders() const override { return folders; }
  qvmHostModelInfo_t getModelOnMachine() const override { return modelOnMachine; }
  bool isHostResumePending() const override { return hostResumePending; }
  void requestLabelOnModelEnd() override { ++labelRequests; }
  motionTimeModel_t makeMotionModel() const override { return motionTimeModel_t(); }

  // Everything queued so far, one message after the other.
  bytes_t stream() const;
  // The messages with the given code.
  std::vector<bytes_t> messagesWithCode(uint8_t code) const;
  void clear() { messages.clear(); }

  qvplatform::sharedCriticalSection_t lock;
  machineFolders_t folders;
  std::vector<bytes_t> messages;
  std::vector<uint32_t> events;
  std::vector<std::wstring> headerTexts;
  std::wstring log;
  qvmHostModelInfo_t modelOnMachine;
  bool hostResumePending = false;
  bool allowCommand133 = false;
  int command133Tries = 0;
  int labelRequests = 0;
};

// Header, acceptance, then one block per acceptance until the model end, an error or the end
// of the data written so far.
void sendAvailable(baseFileSender_t& sender);

// A hex listing of tests/data in which "??" stands for a byte of any value.
struct maskedBytes_t {
  bytes_t bytes;
  std::vector<bool> any;
};
maskedBytes_t maskedHexListingFile(const std::string& dataFileName);
// Empty when equal; else where and how the bytes differ.
std::string compareMasked(const maskedBytes_t& expected, const bytes_t& actual);

bytes_t readFileBytes(const std::filesystem::path& path);
void writeFileBytes(const std::filesystem::path& path, const bytes_t& bytes);
void appendFileBytes(const std::filesystem::path& path, const bytes_t& bytes);
std::string readFileText(const std::filesystem::path& path);

}  // namespace qvtest
