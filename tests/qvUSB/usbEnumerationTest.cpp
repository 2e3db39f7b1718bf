/*
 * Checks how printers are found: HID devices are chosen by maker and product number together, D2XX
 * devices are all taken with their serial number as the path. The D2XX library is bound for the
 * whole program, so a test that loads one unloads it again, and the test that needs none unloads
 * first.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ftdiBinding.h"
#include "qvmUsb.h"
#include "userFolders.h"

namespace {

TEST(UsbEnumeration, OnlyThePrintersIdentifiersAreTakenAmongHidDevices) {
  const std::vector<hidDeviceRecord_t> present = {
      {"/dev/hidraw0", 0x046D, 0xC52B},  // a keyboard receiver
      {"/dev/hidraw1", 0x48F6, 0xF4F0},
      {"/dev/hidraw2", 0x48F6, 0xF4F1},  // the printer maker's other product
      {"/dev/hidraw3", 0x48F7, 0xF4F0},  // the printer's product number, another maker
      {"/dev/hidraw4", 0x48F6, 0xF4F0},
  };
  const std::vector<usbDeviceEntry_t> printers = selectHidPrinters(present);
  ASSERT_EQ(printers.size(), 2u);
  EXPECT_EQ(printers[0].path, L"/dev/hidraw1");
  EXPECT_EQ(printers[1].path, L"/dev/hidraw4");
}

TEST(UsbEnumeration, EveryD2xxDeviceIsTakenByItsSerialNumber) {
  ASSERT_EQ(loadFtdiLibrary({qvplatform::programFolder() / "libqvtest_fakeftd2xx.so"}), "");
  const std::vector<usbDeviceEntry_t> devices = qvmUsb_t::enumerateD2xxDevices();
  unloadFtdiLibrary();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].path, L"QV0001");
  EXPECT_EQ(devices[1].path, L"ABCDEFGHIJKLMNOP");
}

TEST(UsbEnumeration, D2xxSerialNumberStopsAtItsTerminatorOrItsField) {
  ftdi::deviceInfoNode_t nodes[2] = {};
  // memcpy takes the zero and the two letters after it, where a string copy would stop; CD must
  // not show up in the path.
  std::memcpy(nodes[0].serialNumber, "AB\0CD", 5);
  // This field is full and has no terminator, and the Ys in the description would show a read past
  // its 16 characters.
  std::memset(nodes[1].serialNumber, 'Z', sizeof nodes[1].serialNumber);
  std::memset(nodes[1].description, 'Y', sizeof nodes[1].description);
  const std::vector<usbDeviceEntry_t> entries = entriesOfD2xxNodes(nodes, 2);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].path, L"AB");
  EXPECT_EQ(entries[1].path, std::wstring(16, L'Z'));
}

TEST(UsbEnumeration, NoD2xxDevicesWithoutABoundLibrary) {
  unloadFtdiLibrary();
  EXPECT_TRUE(qvmUsb_t::enumerateD2xxDevices().empty());
}

// This computer has no printer attached: the searches the manager runs find none, with
// hidapi and our own D2XX library over libftdi1.
TEST(UsbEnumeration, NoPrinterAttachedIsNoneFound) {
  ASSERT_EQ(loadFtdiLibrary(), "");
  EXPECT_TRUE(qvmUsb_t::enumerateHidDevices().empty());
  EXPECT_TRUE(qvmUsb_t::enumerateD2xxDevices().empty());
  unloadFtdiLibrary();
}

}  // namespace
