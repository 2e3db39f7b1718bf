#pragma once
// A printer at the far end of a socket pair that answers machine messages as the printer
// does, framed as a HID printer (65-byte reports, report number 0 first) or as an FTDI
// printer (64 bytes); the USB device the tests drive it with, and a manager for it.

#include <sys/socket.h>

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "emulatedMachine.h"
#include "qvmUsb.h"
#include "waitUntil.h"

namespace qvtest {

using jobBlock_t = std::array<uint8_t, 60>;
using jobBlocks_t = std::map<uint16_t, jobBlock_t>;

// The device's end of a socket pair as an opened USB device.
class socketLink_t : public usbLink_t {
 public:
  explicit socketLink_t(int fd) : fd(fd) {}
  ~socketLink_t() override;
  bool writeFrame(const std::vector<uint8_t>& frame) override;
  bool startRead(size_t frameSize) override;
  readState_t pollRead(std::vector<uint8_t>& frame, uint32_t milliseconds) override;
  bool cancelRead() override { return true; }
  std::wstring errorText() const override { return problem; }

 private:
  int fd;
  std::wstring problem;
};

class fakeUsbPrinter_t {
 public:
  // Answers status requests with the machine number and takes job blocks (command 113)
  // into its blocks, whether a header came or not.
  fakeUsbPrinter_t(bool hid, int32_t machineNumber);
  // Answers as the printer emulator's machine does.
  fakeUsbPrinter_t(bool hid, const machineSettings_t& machine);
  ~fakeUsbPrinter_t();

  // The printer appears under the path (a HID path or an FTDI serial number).
  void plugIn(const std::wstring& path);
  // The path goes away and the connection that is open breaks.
  void unplug();
  // Opens the printer as a device does; each open is a connection of its own, and the
  // printer answers the newest one.
  usbLinkOpener_t opener();
  // A silent printer takes messages and answers none.
  void setSilent(bool silent);
  // The next message with this command is taken but not answered.
  void dropNextReplyTo(uint8_t command);

  jobBlocks_t blocks() const;
  machineJobState_t machineJob() const;
  std::vector<uint8_t> commands() const;
  int framingErrors() const;

 private:
  void serve();
  void answer(const uint8_t* message);
  std::vector<uint8_t> answerByHand(const uint8_t* message);
  void closeConnection();

  const bool hid;
  const int32_t machineNumber;
  std::unique_ptr<emulatedMachine_t> machine;
  mutable std::mutex lock;
  std::wstring path;
  int connection = -1;
  bool silent = false;
  int droppedCommand = -1;
  bool stopping = false;
  jobBlocks_t received;
  std::vector<uint8_t> commandCodes;
  int badFrames = 0;
  std::thread server;
};

// The manager's part in a re-plugged printer: a device that learns the number of a machine
// whose device waits for it hands its printer over and is not used.
class takeOverManager_t : public masterDeviceManager_t {
 public:
  void add(qvmMasterDev_t& device);
  bool onMachineConnected(qvmMasterDev_t& device) override;
  void writeLog(const std::wstring&) override {}

 private:
  std::mutex lock;
  std::vector<qvmMasterDev_t*> devices;
};

// The USB device with its event codes kept.
class usbTestDevice_t : public qvmUsb_t {
 public:
  usbTestDevice_t(const std::wstring& path, bool hid, usbLinkOpener_t opener,
                  masterDeviceManager_t* manager = nullptr);
  ~usbTestDevice_t() override { stopThread(); }

  std::vector<uint32_t> codes() const;
  bool logged(const std::wstring& line) const;
  bool loggedStartingWith(const std::wstring& start) const;
  bool stopRequested() { return stopEvent.isSet(); }

 private:
  mutable std::mutex codesLock;
  std::vector<uint32_t> eventCodes;
};

// A job of the given number of blocks, each block's bytes different.
jobBlocks_t makeJob(uint16_t blockCount);
// Queues the job's blocks from `first` up to but not including `end`, one command 113 each.
void queueJobBlocks(qvmCommDev_t& device, const jobBlocks_t& job, uint16_t first, uint16_t end);

}  // namespace qvtest
