#pragma once
// An opened USB printer as the USB device drives it: a whole frame written at once, and one
// read of a frame outstanding at a time that the device thread looks in on.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "usbDeviceEntry.h"

class usbLink_t {
 public:
  enum class readState_t { pending, done, failed };

  virtual ~usbLink_t() = default;
  // False when not all of the frame went out.
  virtual bool writeFrame(const std::vector<uint8_t>& frame) = 0;
  // Starts reading one frame of the size; false when no read could be started.
  virtual bool startRead(size_t frameSize) = 0;
  // Waits up to the time for the read started; once done, the frame holds what came.
  virtual readState_t pollRead(std::vector<uint8_t>& frame, uint32_t milliseconds) = 0;
  // Gives up the read started; false when the system refused.
  virtual bool cancelRead() = 0;
  // A device control code without buffers; a link that has no such control ignores it.
  virtual void ioControl(uint32_t) {}
  // The system's words for the last failure.
  virtual std::wstring errorText() const = 0;
};

// Opens the printer of the entry as a HID or an FTDI device; null when it cannot be opened.
// Lines for the device's log go to the log text.
using usbLinkOpener_t = std::function<std::unique_ptr<usbLink_t>(
    const usbDeviceEntry_t& entry, bool hid, std::wstring& logText)>;

// The printer through hidapi (HID) or the bound D2XX library (FTDI).
std::unique_ptr<usbLink_t> openUsbLink(const usbDeviceEntry_t& entry, bool hid,
                                       std::wstring& logText);

std::unique_ptr<usbLink_t> openHidLink(const usbDeviceEntry_t& entry, std::wstring& logText);
std::unique_ptr<usbLink_t> openD2xxLink(const usbDeviceEntry_t& entry);
