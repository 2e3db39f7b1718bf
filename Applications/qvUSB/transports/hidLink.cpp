#include <hidapi.h>

#include <algorithm>

#include "textEncoding.h"
#include "usbLink.h"

namespace {

struct hidDeviceCloser_t {
  void operator()(hid_device* device) const { hid_close(device); }
};
using hidHandle_t = std::unique_ptr<hid_device, hidDeviceCloser_t>;

// A HID printer through hidraw. Frames are reports as the system's HID file gives them:
// the report number first, 0 for this printer's unnumbered reports, which hidraw leaves
// out of what it reads.
class hidLink_t : public usbLink_t {
 public:
  hidLink_t(hidHandle_t writeHandle, hidHandle_t readHandle)
      : writeHandle(std::move(writeHandle)), readHandle(std::move(readHandle)) {}

  bool writeFrame(const std::vector<uint8_t>& frame) override {
    const int written = hid_write(writeHandle.get(), frame.data(), frame.size());
    if (written < 0) problemOf(writeHandle.get());
    return written == static_cast<int>(frame.size());
  }

  bool startRead(size_t size) override {
    if (!readHandle || size < 2) {
      problem = L"The read handle is not open";
      return false;
    }
    frameSize = size;
    return true;
  }

  readState_t pollRead(std::vector<uint8_t>& frame, uint32_t milliseconds) override {
    std::vector<uint8_t> report(frameSize, 0);
    const int got = hid_read_timeout(readHandle.get(), report.data() + 1, report.size() - 1,
                                     static_cast<int>(std::min<uint32_t>(milliseconds, 60000)));
    if (got < 0) {
      problemOf(readHandle.get());
      return readState_t::failed;
    }
    if (got == 0) return readState_t::pending;
    frame = std::move(report);
    return readState_t::done;
  }

  // Nothing waits in the system between two looks, so there is nothing to give up.
  bool cancelRead() override { return true; }

  std::wstring errorText() const override { return problem; }

 private:
  void problemOf(hid_device* device) {
    const wchar_t* text = hid_error(device);
    problem = text ? text : L"Unknown HID error";
  }

  hidHandle_t writeHandle;
  hidHandle_t readHandle;
  size_t frameSize = 0;
  std::wstring problem;
};

}  // namespace

std::unique_ptr<usbLink_t> openHidLink(const usbDeviceEntry_t& entry, std::wstring& logText) {
  const std::string path = qvplatform::utf8FromWide(entry.path);
  hidHandle_t writeHandle(hid_open_path(path.c_str()));
  if (!writeHandle) return nullptr;
  hidHandle_t readHandle(hid_open_path(path.c_str()));
  if (!readHandle) logText += L"QVM-USB: Failed to open read handle\r\n";
  return std::make_unique<hidLink_t>(std::move(writeHandle), std::move(readHandle));
}
