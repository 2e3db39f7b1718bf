/*
 * Runs a job file through a sender in dump mode, against a device that drops commands and events.
 * The sender still gets its folders, model information and motion model from the real device, and
 * its log lines go there too.
 */
#include "dumpFileConversion.h"

#include "baseFileSender.h"
#include "textUtilities.h"

namespace {

// The device as a conversion sees it: no command reaches the machine, no event its owner.
class dumpSenderDevice_t : public fileSenderDevice_t {
 public:
  explicit dumpSenderDevice_t(fileSenderDevice_t& device) : device(device) {}

  // A sender holds its device's lock during each operation. With a lock of its own, a long
  // conversion doesn't hold up work under the real device's lock.
  qvplatform::sharedCriticalSection_t getSenderLock() const override { return ownLock; }
  void queueFileCommand(uint8_t, const messageBuffer_t*) override {}
  bool trySendCommand133() override { return false; }
  void notifyOwner(uint32_t) override {}
  void logText(const std::wstring& text) override { device.logText(text); }
  void logJobHeader(const std::wstring&) override {}
  machineFolders_t getSenderFolders() const override { return device.getSenderFolders(); }
  qvmHostModelInfo_t getModelOnMachine() const override { return device.getModelOnMachine(); }
  bool isHostResumePending() const override { return false; }
  void requestLabelOnModelEnd() override {}
  motionTimeModel_t makeMotionModel() const override { return device.makeMotionModel(); }

 private:
  fileSenderDevice_t& device;
  qvplatform::sharedCriticalSection_t ownLock;
};

}  // namespace

dumpResult_t convertJobToDumpFile(const std::wstring& jobFilePath, const std::wstring& dumpPath,
                                  fileSenderDevice_t& device) {
  dumpSenderDevice_t dumpDevice(device);
  fileSendParams_t job;
  job.jobFilePath = jobFilePath;
  dumpResult_t result;
  // The sender keeps a reference to dumpDevice, which is declared first and so outlives it.
  std::unique_ptr<baseFileSender_t> sender = createFileSender(job, dumpDevice, true);
  // No sender means that the extension is neither BZS nor ZS.
  if (!sender) {
    result.text = L"File converting has failed.";
  } else {
    std::wstring problem;
    result.converted = sender->writeDump(dumpPath, problem);
    result.text = result.converted ? L"File has been successfully converted." : problem;
  }
  // The text may name the path a client gave.
  device.logText(L"MASTER-DEVICE: " + escapeControlCharacters(result.text) + L"\r\n");
  return result;
}
