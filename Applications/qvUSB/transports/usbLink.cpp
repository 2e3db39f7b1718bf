/*
 * Picks the link by the device's kind; only HID receives logText.
 */
#include "usbLink.h"

std::unique_ptr<usbLink_t> openUsbLink(const usbDeviceEntry_t& entry, bool hid,
                                       std::wstring& logText) {
  return hid ? openHidLink(entry, logText) : openD2xxLink(entry);
}
