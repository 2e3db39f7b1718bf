/*
 * Runs the USB device class against a fake printer that is plugged in at a path and reached
 * through the opener the printer supplies. start() lets the device work on while the test goes on,
 * so a test waits with waitUntil for the state it needs before it acts or compares. Checks look at
 * both ends: what the printer received, and what the device logged, counted and notified. Two
 * tests run for both framings; the others cover cases such as lost replies, a changed path and a
 * link that cannot read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <ostream>

#include "fakeUsbPrinter.h"
#include "testEnvironment.h"

namespace {

using qvtest::fakeUsbPrinter_t;
using qvtest::usbTestDevice_t;
using qvtest::waitUntil;

struct framing_t {
  bool hid;
  const wchar_t* path;
};

void PrintTo(const framing_t& framing, std::ostream* out) {
  *out << (framing.hid ? "HID, 65-byte reports" : "FTDI, 64-byte blocks");
}

class UsbFraming : public ::testing::TestWithParam<framing_t> {};

bool hasCode(const usbTestDevice_t& device, uint32_t code) {
  const std::vector<uint32_t> codes = device.codes();
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

TEST_P(UsbFraming, JobGoesWholeThroughTheDevice) {
  const framing_t framing = GetParam();
  fakeUsbPrinter_t printer(framing.hid, 41);
  printer.plugIn(framing.path);
  usbTestDevice_t device(framing.path, framing.hid, printer.opener());
  device.start();
  // The machine number comes from the reply's payload, which on HID follows the report
  // number: a reply taken from the wrong byte would name another machine.
  ASSERT_TRUE(waitUntil([&] { return device.isConnected() && device.getMachineNumber() == 41; }));

  const qvtest::jobBlocks_t job = qvtest::makeJob(48);
  // The two numbers are a range without its end: 0 to 48 is the whole job here, and the take-over
  // test queues 0 to 20 and then 20 to 40.
  qvtest::queueJobBlocks(device, job, 0, 48);
  // Only the count is waited for, so that a wrong block shows up as a difference in the next line
  // and not as a mere time-out.
  ASSERT_TRUE(waitUntil([&] { return printer.blocks().size() == job.size(); }));
  EXPECT_EQ(printer.blocks(), job);
  EXPECT_EQ(printer.framingErrors(), 0);
  EXPECT_EQ(device.getConnectionText(), L"USB");
}

TEST_P(UsbFraming, JobFileGoesWholeToTheMachine) {
  const framing_t framing = GetParam();
  machineSettings_t machine;
  machine.machineNumber = 7001;
  machine.secondsPerLayer = 0.05;
  fakeUsbPrinter_t printer(framing.hid, machine);
  printer.plugIn(framing.path);
  usbTestDevice_t device(framing.path, framing.hid, printer.opener());
  device.start();
  // All three must hold before a job is sent; the log text tells when the machine's log file is
  // open, which the connection alone does not show.
  ASSERT_TRUE(waitUntil([&] {
    return device.isConnected() && device.getMachineNumber() == 7001 &&
           device.getMachineLogData(100) != L"Machine log file is not open";
  }));

  const std::filesystem::path job = qvtest::makeScratchDir("usbJob") / "a.zs";
  std::filesystem::copy_file(qvtest::dataFile("zs_every_record.zs"), job);
  ASSERT_TRUE(device.sendFile(job.wstring(), 2, 0, L"/models/a.qvm", 1, 1999, 0, 0, L"ann"));
  ASSERT_TRUE(waitUntil([&] { return hasCode(device, notifyJobFileDone); }));
  EXPECT_EQ(printer.machineJob().layersReceived, 2);
  EXPECT_TRUE(printer.machineJob().fileComplete);
  EXPECT_EQ(printer.framingErrors(), 0);
}

// Test names may hold only letters, digits and underscores, so the suffix is made from the kind
// and not from the path with its slashes.
INSTANTIATE_TEST_SUITE_P(HidAndFtdi, UsbFraming,
                         ::testing::Values(framing_t{true, L"/dev/hidraw7"},
                                           framing_t{false, L"QV900A"}),
                         [](const auto& info) { return info.param.hid ? "Hid" : "Ftdi"; });

TEST(QvmUsb, LostBlockAnswerEndsInAResendAndTheJobStillEnds) {
  machineSettings_t machine;
  machine.machineNumber = 7002;
  machine.secondsPerLayer = 0.05;
  fakeUsbPrinter_t printer(true, machine);
  printer.plugIn(L"/dev/hidraw6");
  usbTestDevice_t device(L"/dev/hidraw6", true, printer.opener());
  device.start();
  ASSERT_TRUE(waitUntil([&] {
    return device.isConnected() && device.getMachineNumber() == 7002 &&
           device.getMachineLogData(100) != L"Machine log file is not open";
  }));

  // Armed only now, so that the lost reply belongs to the job and not to the exchange that set up
  // the connection.
  printer.dropNextReplyTo(113);
  const std::filesystem::path job = qvtest::makeScratchDir("usbJob") / "a.zs";
  std::filesystem::copy_file(qvtest::dataFile("zs_every_record.zs"), job);
  ASSERT_TRUE(device.sendFile(job.wstring(), 2, 0, L"/models/a.qvm", 1, 1999, 0, 0, L"ann"));
  ASSERT_TRUE(waitUntil([&] { return hasCode(device, notifyJobFileDone); }));
  EXPECT_TRUE(device.logged(
      L"QVM-USB: Got to resend message while still trying to read. Cancelling IO\r\n"));
  EXPECT_EQ(printer.machineJob().layersReceived, 2);
  EXPECT_GE(device.getCounters().replyTimeouts, 1);
}

TEST(QvmUsb, SilentPrinterHoldsUpNeitherAnotherPrinterNorItsOwnResend) {
  fakeUsbPrinter_t silentPrinter(true, 1);
  fakeUsbPrinter_t busyPrinter(false, 2);
  silentPrinter.plugIn(L"/dev/hidraw1");
  busyPrinter.plugIn(L"BUSY");
  // Must come before start(), or the first message could still be answered and the device connect.
  silentPrinter.setSilent(true);
  usbTestDevice_t silentDevice(L"/dev/hidraw1", true, silentPrinter.opener());
  usbTestDevice_t busyDevice(L"BUSY", false, busyPrinter.opener());
  silentDevice.start();
  busyDevice.start();

  const qvtest::jobBlocks_t job = qvtest::makeJob(30);
  qvtest::queueJobBlocks(busyDevice, job, 0, 30);
  ASSERT_TRUE(waitUntil([&] { return busyPrinter.blocks() == job; }));

  // With no reply the first message is written again after the time-out of a device not
  // yet connected, once the read that waits for its reply was given up.
  ASSERT_TRUE(waitUntil([&] { return silentPrinter.commands().size() >= 2; }));
  const std::vector<uint8_t> commands = silentPrinter.commands();
  EXPECT_EQ(commands[1], commands[0]);
  EXPECT_TRUE(silentDevice.logged(
      L"QVM-USB: Got to resend message while still trying to read. Cancelling IO\r\n"));
  EXPECT_FALSE(silentDevice.isConnected());
  EXPECT_TRUE(busyDevice.isConnected());
}

TEST(QvmUsb, ReplacedPrinterIsTakenOverByTheDeviceThatWaitsForItAndTheJobGoesOn) {
  fakeUsbPrinter_t printer(true, 77);
  printer.plugIn(L"/dev/hidraw3");
  qvtest::takeOverManager_t manager;
  usbTestDevice_t waiting(L"/dev/hidraw3", true, printer.opener(), &manager);
  // Each device is added before it starts, so the manager knows it by the time it learns its
  // machine number.
  manager.add(waiting);
  waiting.start();
  ASSERT_TRUE(waitUntil([&] { return waiting.getMachineNumber() == 77; }));

  const qvtest::jobBlocks_t job = qvtest::makeJob(40);
  qvtest::queueJobBlocks(waiting, job, 0, 20);
  // The printer holds the whole first half before it is unplugged, so a block missing or repeated
  // in the final comparison comes from the take-over.
  ASSERT_TRUE(waitUntil([&] { return printer.blocks().size() == 20; }));

  printer.unplug();
  ASSERT_TRUE(waitUntil([&] { return waiting.isWaitingForDevice(); }));
  EXPECT_FALSE(waiting.isConnected());
  // Whether a read or a write meets the missing printer first is a matter of timing, so either
  // notice will do.
  EXPECT_TRUE(hasCode(waiting, notifyReadFailed) || hasCode(waiting, notifyWriteFailed));
  EXPECT_EQ(waiting.getTransferState(), qvmUsb_t::transferClosed);
  // The second half is queued while no printer is there; it has to wait in the device until one is
  // taken over.
  qvtest::queueJobBlocks(waiting, job, 20, 40);

  // Plugged in again the printer has a new path, which the manager gives a device of its
  // own; that device learns the machine number and hands its printer to the waiting one.
  printer.plugIn(L"/dev/hidraw4");
  usbTestDevice_t found(L"/dev/hidraw4", true, printer.opener(), &manager);
  manager.add(found);
  found.start();

  ASSERT_TRUE(waitUntil([&] { return printer.blocks() == job; }));
  EXPECT_EQ(waiting.getDeviceEntry().path, L"/dev/hidraw4");
  EXPECT_TRUE(waiting.isConnected());
  EXPECT_TRUE(waitUntil([&] { return !found.isRunning(); }));
  EXPECT_EQ(printer.framingErrors(), 0);
}

// A printer link whose read side did not open: writes go out, no read can start.
class writeOnlyLink_t : public usbLink_t {
 public:
  explicit writeOnlyLink_t(std::unique_ptr<usbLink_t> link) : link(std::move(link)) {}
  bool writeFrame(const std::vector<uint8_t>& frame) override { return link->writeFrame(frame); }
  // This refusal is the case under test. pollRead and cancelRead answer at once, so a caller that
  // still uses them is not left waiting.
  bool startRead(size_t) override { return false; }
  readState_t pollRead(std::vector<uint8_t>&, uint32_t) override { return readState_t::failed; }
  bool cancelRead() override { return true; }
  std::wstring errorText() const override { return L"No read handle"; }

 private:
  std::unique_ptr<usbLink_t> link;
};

TEST(QvmUsb, ReadSideThatDidNotOpenLosesTheDeviceAfterTheFirstWrite) {
  fakeUsbPrinter_t printer(true, 8);
  printer.plugIn(L"/dev/hidraw5");
  // The lambda below holds this by reference, so it must be declared before the device and thereby
  // outlive it.
  usbLinkOpener_t printerOpener = printer.opener();
  usbTestDevice_t device(
      L"/dev/hidraw5", true,
      [&](const usbDeviceEntry_t& entry, bool hid, std::wstring& logText)
          -> std::unique_ptr<usbLink_t> {
        logText += L"QVM-USB: Failed to open read handle\r\n";
        return std::make_unique<writeOnlyLink_t>(printerOpener(entry, hid, logText));
      });
  device.start();
  ASSERT_TRUE(waitUntil([&] { return device.isWaitingForDevice(); }));
  EXPECT_TRUE(device.logged(L"QVM-USB: Failed to open read handle\r\n"));
  EXPECT_TRUE(device.logged(
      L"QVM-COMM: Failed to read from device on readFromUsbDevice function.\r\n"));
  EXPECT_TRUE(hasCode(device, notifyReadFailed));
  // The read is started after the write, so one message gets out before the device is given up,
  // and no resend may follow.
  EXPECT_EQ(device.getCounters().messagesSent, 1);
  EXPECT_TRUE(waitUntil([&] { return printer.commands().size() == 1; }));
}

TEST(QvmUsb, DeviceThatCannotOpenBeforeItKnowsItsMachineEnds) {
  fakeUsbPrinter_t printer(true, 5);
  // The printer is never plugged in. With no machine number learnt there is nothing by which a
  // replacement could be recognised, so this device ends where the unplugged one above waits.
  usbTestDevice_t device(L"/dev/hidraw9", true, printer.opener());
  device.start();
  ASSERT_TRUE(waitUntil([&] { return !device.isRunning(); }));
  EXPECT_EQ(device.getTransferState(), qvmUsb_t::transferClosed);
  EXPECT_TRUE(printer.commands().empty());
}

TEST(QvmUsb, TakeOverCopiesThePathAndTheKind) {
  fakeUsbPrinter_t printer(true, 5);
  usbTestDevice_t hidDevice(L"/dev/hidraw2", true, printer.opener());
  usbTestDevice_t ftdiDevice(L"FT1234", false, printer.opener());
  // Neither device is started. The kind has to change along with the path, because it decides the
  // framing.
  hidDevice.takeOverDevice(ftdiDevice);
  EXPECT_EQ(hidDevice.getDeviceEntry().path, L"FT1234");
  EXPECT_FALSE(hidDevice.isHid());
}

}  // namespace
