#pragma once
// The USB printers on this computer: what a search finds of each, and the searches.

#include <cstdint>
#include <string>
#include <vector>

#include "d2xxTypes.h"

inline constexpr uint16_t printerHidVendorId = 0x48F6;
inline constexpr uint16_t printerHidProductId = 0xF4F0;

// One found device: the HID device's path, or the FTDI device's serial number. The path
// names the device for as long as it stays plugged in; a re-plugged printer gets a new one.
struct usbDeviceEntry_t {
  std::wstring path;
};

// What the HID library reports of one HID device.
struct hidDeviceRecord_t {
  std::string path;
  uint16_t vendorId = 0;
  uint16_t productId = 0;
};

// The printers among the HID devices, in the order given: those with the printer's vendor
// and product identifiers.
std::vector<usbDeviceEntry_t> selectHidPrinters(const std::vector<hidDeviceRecord_t>& devices);
// The HID printers present that can be opened for writing.
std::vector<usbDeviceEntry_t> enumerateHidDevices();

// One entry per device record, named by its serial number; every device is taken, whatever
// it says it is.
std::vector<usbDeviceEntry_t> entriesOfD2xxNodes(const ftdi::deviceInfoNode_t* nodes,
                                                 size_t count);
// The devices that the bound D2XX library lists; none when no library is bound.
std::vector<usbDeviceEntry_t> enumerateD2xxDevices();
