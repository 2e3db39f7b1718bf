/*
 * Brings a USB device back after its link is lost. waitForDevice holds the device thread until the
 * device changes, a stop is asked for or a minute has passed; the next step then opens the device
 * again.
 */
#include "usbDeviceBase.h"

#include "winadds.h"

usbDeviceBase_t::usbDeviceBase_t(qvplatform::messageTarget_t* ownerWindow,
                                 uint32_t periodicInterval,
                                 const qvplatform::sharedCriticalSection_t& sharedLock,
                                 const std::wstring& baseFolder, tickSource_t clock)
    : qvmCommDev_t(ownerWindow, periodicInterval, sharedLock, baseFolder, std::move(clock)) {}

bool usbDeviceBase_t::step() {
  if (deviceChangedEvent.isSet()) {
    // Reset before the open, so that a change reported during it is kept for the next pass.
    deviceChangedEvent.reset();
    if (!stopEvent.isSet() && openDevice() && !queue.isEmpty()) resendMessage();
  }
  return qvmCommDev_t::step();
}

void usbDeviceBase_t::waitForDevice() {
  waitingForDeviceEvent.set();
  log(wstringBuilder_t(L"MASTER-DEVICE: Starting to wait upto ")
      << deviceWaitMilliseconds / 1000 << L" secs for device.\r\n");
  qvplatform::event_t* events[] = {&deviceChangedEvent, &stopEvent};
  if (qvplatform::waitForMultipleEvents(2, events, false, deviceWaitMilliseconds) ==
      qvplatform::WAIT_TIMEOUT)
    stopEvent.set();
  // A timeout has also set stopEvent, so this one test covers both endings.
  if (stopEvent.isSet()) {
    log(L"MASTER-DEVICE: Device timeout, ending communication object.\r\n");
  } else {
    log(L"MASTER-DEVICE: Communication has been restored.\r\n");
    {
      qvplatform::scopedLock_t guard(lock);
      firstUsage = true;
    }
    sendCommand(cmdCompanionPoll);
  }
  waitingForDeviceEvent.reset();
}

void usbDeviceBase_t::log(const std::wstring& text) { noteEvent(text); }
