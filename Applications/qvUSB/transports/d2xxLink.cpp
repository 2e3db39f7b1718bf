/*
 * Carries printer frames over an FTDI device through overlapped reads and writes on one handle. A
 * write waits until it has finished, while a read is started once and then polled until it is
 * done, failed or cancelled. The read's buffer and record belong to the link and are lent to the
 * library while a read is pending. A failed call's error code is kept for the error text.
 */
#include <algorithm>
#include <chrono>
#include <thread>

#include "ftdiBinding.h"
#include "textEncoding.h"
#include "usbLink.h"
#include "winadds.h"

namespace {

using namespace ftdi;

// An FTDI printer through the bound D2XX library, opened by its serial number.
class d2xxLink_t : public usbLink_t {
 public:
  explicit d2xxLink_t(handle_t handle) : handle(handle) {}
  ~d2xxLink_t() override {
    // The library still holds pointers into this object while a read is pending, so the read is
    // cancelled before the handle and the buffer go away.
    if (reading) FT_W32_CancelIo(handle);
    FT_W32_CloseHandle(handle);
  }

  // A write that the library finishes later counts only once all of it went out.
  bool writeFrame(const std::vector<uint8_t>& frame) override {
    // The write call takes a non-const buffer, hence the copy.
    std::vector<uint8_t> bytes = frame;
    overlapped_t record;
    dword_t written = 0;
    bool_t done = FT_W32_WriteFile(handle, bytes.data(), static_cast<dword_t>(bytes.size()),
                                   &written, &record);
    // Waiting here keeps the local bytes and record alive until the library has finished with
    // them.
    if (!done && noteError() == errorIoPending)
      done = FT_W32_GetOverlappedResult(handle, &record, &written, 1);
    if (!done) noteError();
    return done && written == bytes.size();
  }

  bool startRead(size_t frameSize) override {
    buffer.assign(frameSize, 0);
    readRecord = overlapped_t();
    dword_t got = 0;
    if (FT_W32_ReadFile(handle, buffer.data(), static_cast<dword_t>(frameSize), &got,
                        &readRecord)) {
      reading = false;
      immediateBytes = got;
      completedAtOnce = true;
      return true;
    }
    completedAtOnce = false;
    reading = noteError() == errorIoPending;
    return reading;
  }

  readState_t pollRead(std::vector<uint8_t>& frame, uint32_t milliseconds) override {
    // A read that finished inside startRead is handed over from the saved count, without asking
    // the library for its result.
    if (completedAtOnce) return finish(frame, immediateBytes);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
      dword_t got = 0;
      if (FT_W32_GetOverlappedResult(handle, &readRecord, &got, 0)) {
        reading = false;
        return finish(frame, got);
      }
      if (noteError() != errorIoIncomplete) {
        reading = false;
        return readState_t::failed;
      }
      // The deadline is checked after the look, so a wait of 0 still looks once. The read stays
      // pending and a later poll picks it up.
      if (std::chrono::steady_clock::now() >= deadline) return readState_t::pending;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  bool cancelRead() override {
    if (!FT_W32_CancelIo(handle)) {
      noteError();
      return false;
    }
    reading = false;
    return true;
  }

  std::wstring errorText() const override {
    return wstringBuilder_t(L"D2XX error ") << static_cast<uint32_t>(lastError);
  }

 private:
  dword_t noteError() { return lastError = FT_W32_GetLastError(handle); }

  readState_t finish(std::vector<uint8_t>& frame, dword_t got) {
    completedAtOnce = false;
    // The frame shrinks to what arrived: 20 bytes of a 64-byte read give a frame of 20.
    frame.assign(buffer.begin(), buffer.begin() + std::min<size_t>(got, buffer.size()));
    return readState_t::done;
  }

  handle_t handle;
  dword_t lastError = 0;
  std::vector<uint8_t> buffer;
  overlapped_t readRecord;
  bool reading = false;
  bool completedAtOnce = false;
  dword_t immediateBytes = 0;
};

}  // namespace

std::unique_ptr<usbLink_t> openD2xxLink(const usbDeviceEntry_t& entry) {
  const std::string serial = qvplatform::cp1252FromWide(entry.path);
  handle_t handle = FT_W32_CreateFile(serial.c_str(), genericRead | genericWrite, 0, nullptr,
                                      openExisting,
                                      flagOverlapped | attributeNormal | openBySerialNumber,
                                      nullptr);
  if (!isValidHandle(handle)) return nullptr;
  return std::make_unique<d2xxLink_t>(handle);
}
