/*
 * Checks how the D2XX library is found, bound and refused, using test libraries that lie beside
 * the test program, and then runs the real USB device through a bound one. The binding is shared
 * by the whole process, so a test loads what it needs first and the fixture unloads it afterwards.
 * The device tests wait for a state with waitUntil, because each device works on a thread of its
 * own.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "dynamicLibrary.h"
#include "fakeUsbPrinter.h"
#include "ftdiBinding.h"
#include "registryValues.h"
#include "sharedNames.h"
#include "testEnvironment.h"
#include "textEncoding.h"
#include "userFolders.h"

namespace {

using qvtest::usbTestDevice_t;
using qvtest::waitUntil;

// A path with a folder is opened as it stands; a bare name would make the system search its own
// library folders.
std::filesystem::path besideTheTests(const char* name) {
  return qvplatform::programFolder() / name;
}

class D2xxLibrary : public ::testing::Test {
 protected:
  // The devices are locals of the test bodies, so their threads have stopped by the time this
  // runs. Unloading earlier would take the library away under a running device.
  void TearDown() override { unloadFtdiLibrary(); }
};

TEST_F(D2xxLibrary, LibraryWithoutCancelIoNamesTheMissingEntryPoint) {
  // One missing entry point is enough to refuse a library that does load, and the error names it.
  EXPECT_EQ(loadFtdiLibrary({besideTheTests("libqvtest_ftd2xx_without_cancelio.so")}),
            "Error: Can't Find FT_W32_CancelIo");
  EXPECT_FALSE(isFtdiLibraryLoaded());
  // Nothing of a refused library is called.
  EXPECT_FALSE(ftdi::isValidHandle(ftdi::FT_W32_CreateFile(
      "QV0001", ftdi::genericRead, 0, nullptr, ftdi::openExisting, ftdi::openBySerialNumber,
      nullptr)));
}

TEST_F(D2xxLibrary, NoLibraryThatLoadsIsTheLoadError) {
  // The error gives the vendor library's name and not the path that was tried.
  EXPECT_EQ(loadFtdiLibrary({besideTheTests("libqvtest_no_such_ftd2xx.so")}),
            "Error: Can't Load libftd2xx.so");
  EXPECT_FALSE(isFtdiLibraryLoaded());
}

TEST_F(D2xxLibrary, FirstLibraryThatLoadsIsBound) {
  // The paths are tried in order, and one that can't be loaded is passed over without an error.
  EXPECT_EQ(loadFtdiLibrary({besideTheTests("libqvtest_no_such_ftd2xx.so"),
                             besideTheTests("libqvtest_fakeftd2xx.so")}),
            "");
  EXPECT_TRUE(isFtdiLibraryLoaded());
  EXPECT_EQ(boundFtdiLibrary(), besideTheTests("libqvtest_fakeftd2xx.so"));
}

TEST_F(D2xxLibrary, OwnLibraryOverLibftdiHasEveryEntryPoint) {
  ASSERT_EQ(loadFtdiLibrary({besideTheTests(ownD2xxLibrary)}), "");
  EXPECT_TRUE(isFtdiLibraryLoaded());
  // No such device here: the open fails as the vendor's does.
  EXPECT_FALSE(ftdi::isValidHandle(ftdi::FT_W32_CreateFile(
      "QV-NONE", ftdi::genericRead | ftdi::genericWrite, 0, nullptr, ftdi::openExisting,
      ftdi::flagOverlapped | ftdi::attributeNormal | ftdi::openBySerialNumber, nullptr)));
}

TEST_F(D2xxLibrary, OwnLibraryIsTakenFromTheInstallationFolderTheRegistryNames) {
  if (qvplatform::dynamicLibrary_t(qvplatform::wideFromUtf8(vendorD2xxLibrary)).isLoaded())
    GTEST_SKIP() << "the vendor's library is installed and comes first";
  const std::filesystem::path installed = qvtest::makeScratchDir("installed");
  // The copy takes the name of the own library, so the default search can find it by folder and
  // name.
  std::filesystem::copy_file(besideTheTests("libqvtest_fakeftd2xx.so"), installed / ownD2xxLibrary);
  setRegistryString(kQvViewKey, kInstallDirectoryValue, qvplatform::wideFromUtf8(installed.string()),
                    HKEY_LOCAL_MACHINE);
  // Without arguments the default places are searched, which is why an installed vendor library
  // would win and the test is skipped then.
  EXPECT_EQ(loadFtdiLibrary(), "");
  EXPECT_EQ(boundFtdiLibrary(), installed / ownD2xxLibrary);
}

// A printer behind the test library's D2XX calls: the writes finish later.
TEST_F(D2xxLibrary, LateWriteCountsOnlyWhenAllSixtyFourBytesWentOut) {
  ASSERT_EQ(loadFtdiLibrary({besideTheTests("libqvtest_fakeftd2xx.so")}), "");

  // The device is not a HID one, so its frames are 64 bytes long. Learning machine number 55 shows
  // that a late write counted and was answered.
  usbTestDevice_t whole(L"LATE64", false, openUsbLink);
  whole.start();
  EXPECT_TRUE(waitUntil([&] { return whole.isConnected() && whole.getMachineNumber() == 55; }));

  usbTestDevice_t cut(L"LATE63", false, openUsbLink);
  cut.start();
  EXPECT_TRUE(waitUntil([&] { return cut.isWaitingForDevice(); }));
  const std::vector<uint32_t> codes = cut.codes();
  EXPECT_NE(std::find(codes.begin(), codes.end(), notifyWriteFailed), codes.end());
  // A frame that went out short is a failed write, so it must not count as a sent message.
  EXPECT_EQ(cut.getCounters().messagesSent, 0);
}

TEST_F(D2xxLibrary, CancelThatFailsIsLoggedAndTheMessageStillGoesAgain) {
  ASSERT_EQ(loadFtdiLibrary({besideTheTests("libqvtest_fakeftd2xx.so")}), "");
  usbTestDevice_t device(L"SILENT", false, openUsbLink);
  device.start();
  // The match covers the start of the line alone, since the error text behind it may differ.
  ASSERT_TRUE(waitUntil(
      [&] { return device.loggedStartingWith(L"mFT_W32_CancelIo on resendMessage failed: "); }));
  EXPECT_TRUE(device.logged(
      L"QVM-USB: Got to resend message while still trying to read. Cancelling IO\r\n"));
  // A second sent message shows that the failed cancel didn't hold up the resend.
  EXPECT_TRUE(waitUntil([&] { return device.getCounters().messagesSent >= 2; }));
}

TEST_F(D2xxLibrary, PrinterAnswersThroughTheBoundLibrary) {
  ASSERT_EQ(loadFtdiLibrary({besideTheTests("libqvtest_fakeftd2xx.so")}), "");
  usbTestDevice_t device(L"QV0001", false, openUsbLink);
  device.start();
  // The machine number comes from a reply, so this waits for a full exchange and not just for an
  // open connection.
  EXPECT_TRUE(waitUntil([&] { return device.isConnected() && device.getMachineNumber() == 55; }));
  EXPECT_GT(device.getCounters().repliesReceived, 0);
}

}  // namespace
