/*
 * Finds USB printers through hidapi and through D2XX and returns both kinds as the same entry
 * type. The HID search filters by identifiers and then tries to open each match, while the D2XX
 * search takes each listed device by serial number. A search that fails gives an empty list.
 */
#include "usbDeviceEntry.h"

#include <hidapi.h>

#include <algorithm>
#include <cstring>

#include "ftdiBinding.h"
#include "textEncoding.h"

namespace {

// More devices than any computer has printers on it: a larger count from the library is
// not believed.
constexpr ftdi::dword_t d2xxDeviceLimit = 128;

}  // namespace

std::vector<usbDeviceEntry_t> selectHidPrinters(const std::vector<hidDeviceRecord_t>& devices) {
  std::vector<usbDeviceEntry_t> printers;
  for (const hidDeviceRecord_t& device : devices) {
    if (device.vendorId == printerHidVendorId && device.productId == printerHidProductId)
      printers.push_back({qvplatform::wideFromUtf8(device.path)});
  }
  return printers;
}

std::vector<usbDeviceEntry_t> enumerateHidDevices() {
  std::vector<hidDeviceRecord_t> present;
  // Zeros ask for all vendors and products; selectHidPrinters does the choosing.
  hid_device_info* list = hid_enumerate(0, 0);
  for (hid_device_info* device = list; device != nullptr; device = device->next) {
    if (device->path != nullptr)
      present.push_back({device->path, device->vendor_id, device->product_id});
  }
  hid_free_enumeration(list);

  std::vector<usbDeviceEntry_t> openable;
  for (usbDeviceEntry_t& printer : selectHidPrinters(present)) {
    // A trial open leaves out printers that cannot be used now; it is closed at once so that the
    // transport can open the device.
    hid_device* opened = hid_open_path(qvplatform::utf8FromWide(printer.path).c_str());
    if (opened == nullptr) continue;
    hid_close(opened);
    openable.push_back(std::move(printer));
  }
  return openable;
}

std::vector<usbDeviceEntry_t> entriesOfD2xxNodes(const ftdi::deviceInfoNode_t* nodes,
                                                 size_t count) {
  std::vector<usbDeviceEntry_t> entries;
  for (size_t i = 0; i < count; ++i) {
    const char* serial = nodes[i].serialNumber;
    // The length is bounded because a serial number that fills its array has no terminating zero.
    const std::string text(serial, strnlen(serial, sizeof nodes[i].serialNumber));
    entries.push_back({qvplatform::wideFromCp1252(text)});
  }
  return entries;
}

std::vector<usbDeviceEntry_t> enumerateD2xxDevices() {
  ftdi::dword_t count = 0;
  if (ftdi::FT_CreateDeviceInfoList(&count) != ftdi::statusOk || count == 0) return {};
  if (count > d2xxDeviceLimit) return {};
  std::vector<ftdi::deviceInfoNode_t> nodes(count);
  ftdi::dword_t filled = count;
  if (ftdi::FT_GetDeviceInfoList(nodes.data(), &filled) != ftdi::statusOk) return {};
  // The list may have changed since it was counted, so the smaller count is used.
  return entriesOfD2xxNodes(nodes.data(), std::min(filled, count));
}
