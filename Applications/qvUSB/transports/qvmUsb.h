#pragma once
// A printer on USB: writes one machine message at a time to its HID or FTDI device and
// reads the reply without holding up the device thread.

#include <memory>
#include <vector>

#include "qvmMasterDev.h"
#include "usbLink.h"

// Window notification codes of the USB transport.
inline constexpr uint32_t notifyReadFailed = 112;
inline constexpr uint32_t notifyWriteFailed = 114;

class qvmUsb_t : public qvmMasterDev_t {
 public:
  // What the transport is doing: the machine message in flight goes 0 -> 2 -> 0 -> 1 -> 0.
  enum transferState_t : uint32_t { transferIdle = 0, transferReading = 1, transferWriting = 2,
                                    transferClosed = 3 };
  static constexpr uint32_t usbPeriodicInterval = 100;
  static constexpr size_t hidFrameSize = 65;
  static constexpr uint32_t hidIoControlCode = 0x8800000;

  // The device opens its printer on its first pass; `start` starts that pass. The manager
  // gives it its owner window.
  qvmUsb_t(masterDeviceManager_t* manager, const usbDeviceEntry_t& entry, bool hid,
           const qvplatform::sharedCriticalSection_t& sharedLock, const std::wstring& baseFolder,
           usbLinkOpener_t opener = openUsbLink,
           std::unique_ptr<masterClientGroup_t> clients = nullptr,
           tickSource_t clock = tickSource_t());
  ~qvmUsb_t() override;

  static std::vector<usbDeviceEntry_t> enumerateHidDevices() { return ::enumerateHidDevices(); }
  static std::vector<usbDeviceEntry_t> enumerateD2xxDevices() {
    return ::enumerateD2xxDevices();
  }

  // Starts the device thread; a second call does nothing.
  bool start() override;
  void sendFirstMsg2device() override;
  void resendMessage() override;
  bool pollReceived() override;
  void onStop() override;
  std::wstring getConnectionText() override { return L"USB"; }
  bool openDevice() override;
  void waitForDevice() override;
  // Takes over the other USB device's printer: its path and its kind.
  void takeOverDevice(qvmMasterDev_t& other) override;
  void ioControl() override;

  void readFromUsbDevice();
  void closeHandles();

  usbDeviceEntry_t getDeviceEntry() const;
  bool isHid() const;
  transferState_t getTransferState() const;

 private:
  size_t frameSize() const;
  // Into the device's log, and into its ring of recent events, which exists before the
  // machine has given its number and with it the log.
  void usbLog(const std::wstring& text);
  // Waits unless the device is being stopped.
  void pause(uint32_t milliseconds);
  void onLinkFailed(uint32_t code);

  usbLinkOpener_t opener;
  std::unique_ptr<usbLink_t> link;
  // The kind of the open link; only the device thread uses it.
  bool linkHid = false;
  // The kind of the entry; another device may hand over its own.
  bool hid;
  qvplatform::event_t readPendingEvent{true, false};
  usbDeviceEntry_t entry;
  transferState_t transferState = transferClosed;
  bool started = false;
};
