#pragma once
// What a USB printer's device needs of a link-server printer: reopening its device when it
// changed, waiting for a lost device, and the hooks the USB transport fills in.

#include <string>

#include "qvmCommDev.h"

class usbDeviceBase_t : public qvmCommDev_t {
 public:
  static constexpr uint32_t deviceWaitMilliseconds = 60000;

  usbDeviceBase_t(qvplatform::messageTarget_t* ownerWindow, uint32_t periodicInterval,
                  const qvplatform::sharedCriticalSection_t& sharedLock,
                  const std::wstring& baseFolder, tickSource_t clock = tickSource_t());

  // Reopens the device when it changed, then one pass of the machine device.
  bool step() override;

  // Opens the transport; false when it fails.
  virtual bool openDevice() = 0;
  // Called by the transport when it lost its device: waits for it to come back, or ends
  // the device.
  virtual void waitForDevice();
  virtual void takeOverDevice(usbDeviceBase_t& other) { (void)other; }
  virtual void ioControl() {}
  // After a read was given up to send a message again.
  virtual void resumeFileSendAfterReconnect() {}

  // The device's USB device came back, or another device's was handed over to it.
  void setDeviceChanged() { deviceChangedEvent.set(); }
  bool isWaitingForDevice() { return waitingForDeviceEvent.isSet(); }

 protected:
  void log(const std::wstring& text);

  qvplatform::event_t waitingForDeviceEvent{true, false};
  // Set at the start, so that the first pass opens the device.
  qvplatform::event_t deviceChangedEvent{true, true};
};
