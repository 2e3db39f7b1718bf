/*
 * Drives a USB printer from the device thread: the message at the front of the queue goes out as
 * one frame, a read is started at once, and later polls look in on that read until the reply can
 * go to the queue. readPendingEvent marks a read as outstanding, and transferState shows the phase
 * to other threads under the lock. A failed write or read leads to onLinkFailed, which closes the
 * link, tells the window and waits for the device. The link itself is opened again by openDevice
 * on a later pass.
 */
#include "qvmUsb.h"

#include <algorithm>
#include <cstring>

#include "winadds.h"

using qvplatform::scopedLock_t;

qvmUsb_t::qvmUsb_t(masterDeviceManager_t* manager, const usbDeviceEntry_t& entry, bool hid,
                   const qvplatform::sharedCriticalSection_t& sharedLock,
                   const std::wstring& baseFolder, usbLinkOpener_t opener,
                   std::unique_ptr<masterClientGroup_t> clients, tickSource_t clock)
    : qvmMasterDev_t(nullptr, usbPeriodicInterval, sharedLock, baseFolder, manager,
                     std::move(clients), std::move(clock)),
      opener(std::move(opener)),
      hid(hid),
      entry(entry) {}

qvmUsb_t::~qvmUsb_t() {
  // The device thread works on the link, so it is stopped before the link is closed from this
  // thread.
  stopThread();
  closeHandles();
}

bool qvmUsb_t::start() {
  {
    // Testing and setting the flag under one hold of the lock keeps two callers from both starting
    // the thread.
    scopedLock_t guard(lock);
    if (started) return true;
    started = true;
  }
  startThread();
  return true;
}

size_t qvmUsb_t::frameSize() const {
  return linkHid ? hidFrameSize : static_cast<size_t>(machineMessageSize);
}

void qvmUsb_t::usbLog(const std::wstring& text) {
  noteEvent(text);
  log(text);
}

void qvmUsb_t::pause(uint32_t milliseconds) { stopEvent.wait(milliseconds); }

bool qvmUsb_t::openDevice() {
  usbDeviceEntry_t target;
  bool targetHid;
  {
    // takeOverDevice can replace the entry and its kind, so both are copied under the lock and the
    // slow open works on the copies. The counters restart here: zero sent messages means none
    // since this open.
    scopedLock_t guard(lock);
    target = entry;
    targetHid = hid;
    if (target.path.empty()) return false;
    counters.repliesReceived = 0;
    counters.messagesSent = 0;
  }
  // The old link goes first, while linkHid still describes it.
  if (link) closeHandles();

  // An FTDI device that was just plugged in needs a moment before it opens.
  if (!targetHid) pause(500);
  std::wstring logText;
  link = opener(target, targetHid, logText);
  if (!logText.empty()) usbLog(logText);

  if (link) {
    linkHid = targetHid;
    scopedLock_t guard(lock);
    transferState = transferIdle;
    return true;
  }
  {
    scopedLock_t guard(lock);
    transferState = transferClosed;
  }
  // A printer that has given its number is waited for; one that has not ends its device. The
  // result is false even when the wait ends well, because the open then comes with the next step.
  if (getMachineNumber() != 0)
    waitForDevice();
  else
    stopEvent.set();
  return false;
}

void qvmUsb_t::sendFirstMsg2device() {
  messageBuffer_t first(machineMessageSize);
  // An empty queue, an oversized message or a closed link ends the call before the transfer state
  // changes.
  if (!queue.front(first) || first.getLength() > machineMessageSize || !link) return;
  transferState_t state;
  {
    scopedLock_t guard(lock);
    sendTick = now();
    receivePollTick = sendTick;
    state = transferState;
    transferState = transferWriting;
  }
  if (state != transferIdle)
    usbLog(wstringBuilder_t(L"BUG!!!! Reached sendFirstMsg2device while bugTracer = ")
        << static_cast<uint32_t>(state) << L"\r\n");

  // HID reports begin with the report number, 0 for this printer.
  const size_t offset = linkHid ? 1 : 0;
  // The frame has its full size and starts as zeros, which pad a short message. On HID a 10-byte
  // message fills bytes 1 to 10 of 65, and byte 0 stays the report number.
  std::vector<uint8_t> frame(frameSize(), 0);
  std::memcpy(frame.data() + offset, first.getData(), static_cast<size_t>(first.getLength()));
  const bool written = link->writeFrame(frame);
  int sentBefore;
  {
    scopedLock_t guard(lock);
    transferState = transferIdle;
    // The count before this frame tells a first write, whose failure is met with a pause and no
    // log line, from a later one, which is logged.
    sentBefore = counters.messagesSent;
    if (written) ++counters.messagesSent;
  }
  if (written) {
    queue.setWaiting();
    readFromUsbDevice();
    return;
  }
  if (sentBefore > 0)
    usbLog(wstringBuilder_t(L"QVM-USB WriteFile Error: ") << link->errorText() << L"\r\n");
  else
    pause(500);
  onLinkFailed(notifyWriteFailed);
}

void qvmUsb_t::readFromUsbDevice() {
  if (!link) return;
  transferState_t state;
  {
    scopedLock_t guard(lock);
    state = transferState;
    transferState = transferReading;
  }
  if (state != transferIdle)
    usbLog(wstringBuilder_t(L"BUG!!!! Reached readFromUsbDevice while bugTracer = ")
        << static_cast<uint32_t>(state) << L"\r\n");
  // Set before the read starts; if the start fails, onLinkFailed clears it again.
  readPendingEvent.set();
  if (link->startRead(frameSize())) return;

  usbLog(L"QVM-COMM: Failed to read from device on readFromUsbDevice function.\r\n");
  if (getCounters().repliesReceived == 0) pause(500);
  onLinkFailed(notifyReadFailed);
}

void qvmUsb_t::onLinkFailed(uint32_t code) {
  // Cleared before waitForDevice closes the link, since closeHandles would otherwise poll the
  // failed read for up to two seconds.
  readPendingEvent.reset();
  {
    scopedLock_t guard(lock);
    transferState = transferClosed;
  }
  setConnectionState(0);
  notify(code);
  // The link is null after this, so callers must return without using it.
  waitForDevice();
}

bool qvmUsb_t::pollReceived() {
  {
    scopedLock_t guard(lock);
    receivePollTick = now();
  }
  if (!link || !readPendingEvent.isSet()) {
    // Nothing can arrive: the pass still takes its millisecond instead of spinning.
    pause(1);
    return false;
  }
  std::vector<uint8_t> frame;
  // A pending read stays outstanding and the next pass looks again.
  switch (link->pollRead(frame, 1)) {
    case usbLink_t::readState_t::pending:
      return false;
    case usbLink_t::readState_t::failed:
      // The device went away under the read: a lost device, not a reply.
      usbLog(wstringBuilder_t(L"QVM-USB: Read from device failed: ") << link->errorText()
                                                                   << L"\r\n");
      onLinkFailed(notifyReadFailed);
      return false;
    case usbLink_t::readState_t::done:
      break;
  }
  {
    scopedLock_t guard(lock);
    transferState = transferIdle;
  }
  readPendingEvent.reset();
  // The reply follows the report number on HID; a short frame leaves the rest zero.
  const size_t offset = linkHid ? 1 : 0;
  messageBuffer_t reply(machineMessageSize);
  // The queue gets a full-sized message whatever came. A HID frame of 21 bytes gives 20 reply
  // bytes and 44 zeros, and bytes beyond the message size are cut off.
  std::vector<uint8_t> bytes(machineMessageSize, 0);
  if (frame.size() > offset)
    std::copy_n(frame.begin() + static_cast<std::ptrdiff_t>(offset),
                std::min(frame.size() - offset, bytes.size()), bytes.begin());
  reply.append(bytes.data(), machineMessageSize);
  queue.setReceived(reply);
  return true;
}

void qvmUsb_t::resendMessage() {
  if (!link) return;
  if (readPendingEvent.isSet()) {
    usbLog(L"QVM-USB: Got to resend message while still trying to read. Cancelling IO\r\n");
    // Two reads must never be outstanding: the one in progress goes before the message
    // is written again.
    if (!link->cancelRead()) {
      if (linkHid)
        usbLog(wstringBuilder_t(L"Cancel I/O failed: ") << link->errorText() << L"\r\n");
      else
        usbLog(wstringBuilder_t(L"mFT_W32_CancelIo on resendMessage failed: ")
            << link->errorText() << L"\r\n");
    }
    readPendingEvent.reset();
    resumeFileSendAfterReconnect();
    scopedLock_t guard(lock);
    // pollReceived will not see the cancelled read end, so the state returns to idle here; the
    // next send would otherwise log it as a bug.
    transferState = transferIdle;
  } else if (getCounters().messagesSent > 0) {
    // Nothing sent since the open means that step is sending a queued message over a new link,
    // which needs no log line.
    usbLog(L"QVM-USB: resendMessage() has been called, not in reading.\r\n");
  }
  qvmMasterDev_t::resendMessage();
}

void qvmUsb_t::closeHandles() {
  if (link) {
    if (readPendingEvent.isSet()) {
      std::vector<uint8_t> ignored;
      // An outstanding read gets up to two seconds to finish, and its data is dropped. It is
      // cancelled only if it is still pending then.
      if (link->pollRead(ignored, 2000) == usbLink_t::readState_t::pending &&
          !link->cancelRead() && !linkHid)
        usbLog(wstringBuilder_t(L"mFT_W32_CancelIo on closeHandles failed: ") << link->errorText()
                                                                           << L"\r\n");
    }
    link.reset();
  }
  readPendingEvent.reset();
  scopedLock_t guard(lock);
  transferState = transferClosed;
}

void qvmUsb_t::onStop() {
  closeHandles();
  qvmMasterDev_t::onStop();
}

void qvmUsb_t::waitForDevice() {
  // A re-plugged printer gets a new path, so the old link is of no use during the wait.
  closeHandles();
  qvmMasterDev_t::waitForDevice();
}

void qvmUsb_t::takeOverDevice(qvmMasterDev_t& other) {
  auto* usb = dynamic_cast<qvmUsb_t*>(&other);
  if (usb == nullptr || usb == this) return;
  // The other device's getters take and release its lock before this one is taken, so the two are
  // not held together. An open link stays as it is; the new entry counts from the next openDevice.
  const usbDeviceEntry_t otherEntry = usb->getDeviceEntry();
  const bool otherHid = usb->isHid();
  scopedLock_t guard(lock);
  entry = otherEntry;
  hid = otherHid;
}

void qvmUsb_t::ioControl() {
  // linkHid keeps its value after the link closes, so the link is tested too.
  if (linkHid && link) link->ioControl(hidIoControlCode);
}

usbDeviceEntry_t qvmUsb_t::getDeviceEntry() const {
  scopedLock_t guard(lock);
  return entry;
}

bool qvmUsb_t::isHid() const {
  scopedLock_t guard(lock);
  return hid;
}

qvmUsb_t::transferState_t qvmUsb_t::getTransferState() const {
  scopedLock_t guard(lock);
  return transferState;
}
