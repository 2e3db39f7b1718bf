// A D2XX library for the tests: two listed devices, and a printer behind the serial
// numbers "QV0001", "LATE64" and "LATE63" that answers each status request with machine
// number 55. "LATE64" and "LATE63" finish each write later, with 64 or 63 bytes written;
// "SILENT" answers nothing and refuses to cancel a read. Built once whole and once without
// FT_W32_CancelIo.

#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "d2xxTypes.h"

using namespace ftdi;

namespace {

// State of one open handle; the handle is the pointer itself. A write queues a reply in it, and
// FT_W32_GetOverlappedResult later moves that reply into the buffer of the pending read.
struct fakeDevice_t {
  bool silent = false;
  // Zero means that writes finish at once. Any other value leaves them pending and is the byte
  // count reported when they complete.
  dword_t lateWriteBytes = 0;
  dword_t lastError = 0;
  std::deque<std::vector<uint8_t>> replies;
  uint8_t* readBuffer = nullptr;
  dword_t readSize = 0;
  // Set while a read is pending. Its address is what tells the read's result from a write's.
  overlapped_t* readRecord = nullptr;
};

std::mutex lock;

fakeDevice_t* deviceOf(handle_t handle) { return static_cast<fakeDevice_t*>(handle); }

std::vector<uint8_t> replyTo(const uint8_t* message) {
  std::vector<uint8_t> reply(64, 0);
  // Byte 1 of the message is its code, and 1 asks for the status. In the reply byte 0 is the code
  // and the arguments start at byte 1, so argument 13 is the high byte of the little-endian flags
  // at argument 12.
  if (message[1] == 1) {
    reply[0] = 1;
    reply[1] = 55;
    reply[1 + 12 + 1] = 0x20;  // layer records complete (0x2000)
    reply[1 + 50] = 1;
  } else {
    reply[0] = 12;
  }
  return reply;
}

}  // namespace

extern "C" {

status_t FT_GetQueueStatus(handle_t, dword_t* bytes) {
  if (bytes) *bytes = 0;
  return statusOk;
}

handle_t FT_W32_CreateFile(const char* name, dword_t, dword_t, void*, dword_t, dword_t flags,
                           handle_t) {
  // Only opening by serial number is supported.
  if (name == nullptr || (flags & openBySerialNumber) == 0) return invalidHandle();
  const std::string serial = name;
  // Owned by the caller through the handle until FT_W32_CloseHandle deletes it.
  auto* device = new fakeDevice_t;
  if (serial == "LATE64") {
    device->lateWriteBytes = 64;
  } else if (serial == "LATE63") {
    device->lateWriteBytes = 63;
  } else if (serial == "SILENT") {
    device->silent = true;
  } else if (serial != "QV0001") {
    delete device;
    return invalidHandle();
  }
  return device;
}

bool_t FT_W32_CloseHandle(handle_t handle) {
  delete deviceOf(handle);
  return 1;
}

// Never finishes at once, even when a reply is waiting: it notes where the data should go and
// reports a pending read. The buffer and the record must stay valid until the result is fetched or
// the read is cancelled.
bool_t FT_W32_ReadFile(handle_t handle, void* buffer, dword_t size, dword_t*,
                       overlapped_t* overlapped) {
  std::lock_guard<std::mutex> guard(lock);
  fakeDevice_t* device = deviceOf(handle);
  device->readBuffer = static_cast<uint8_t*>(buffer);
  device->readSize = size;
  device->readRecord = overlapped;
  device->lastError = errorIoPending;
  return 0;
}

bool_t FT_W32_WriteFile(handle_t handle, void* buffer, dword_t size, dword_t* written,
                        overlapped_t*) {
  std::lock_guard<std::mutex> guard(lock);
  fakeDevice_t* device = deviceOf(handle);
  // The reply is queued before the write is reported as done, so a late write can have its answer
  // waiting already. The size check covers the code byte that replyTo reads.
  if (size >= 2 && !device->silent) device->replies.push_back(replyTo(static_cast<const uint8_t*>(buffer)));
  if (device->lateWriteBytes != 0) {
    device->lastError = errorIoPending;
    return 0;
  }
  if (written) *written = size;
  return 1;
}

dword_t FT_W32_GetLastError(handle_t handle) {
  std::lock_guard<std::mutex> guard(lock);
  return deviceOf(handle)->lastError;
}

bool_t FT_W32_GetOverlappedResult(handle_t handle, overlapped_t* overlapped, dword_t* bytes,
                                  bool_t) {
  std::lock_guard<std::mutex> guard(lock);
  fakeDevice_t* device = deviceOf(handle);
  // Any record other than the pending read's is taken for a write, which is complete as soon as it
  // is asked about.
  if (overlapped != device->readRecord) {
    *bytes = device->lateWriteBytes;
    return 1;
  }
  // The wait argument is ignored: without a reply the call returns at once as incomplete, and the
  // caller has to ask again.
  if (device->replies.empty()) {
    device->lastError = errorIoIncomplete;
    return 0;
  }
  const std::vector<uint8_t> reply = device->replies.front();
  device->replies.pop_front();
  // Copies no more than the read asked for, while the count reported is always the full size asked
  // for.
  std::memcpy(device->readBuffer, reply.data(), std::min<size_t>(reply.size(), device->readSize));
  *bytes = device->readSize;
  device->readRecord = nullptr;
  return 1;
}

status_t FT_CreateDeviceInfoList(dword_t* count) {
  *count = 2;
  return statusOk;
}

status_t FT_GetDeviceInfoList(deviceInfoNode_t* nodes, dword_t* count) {
  // The array must have room for two nodes. Clearing it first also terminates the shorter strings
  // copied in below.
  std::memset(nodes, 0, 2 * sizeof(deviceInfoNode_t));
  std::memcpy(nodes[0].serialNumber, "QV0001", 6);
  std::memcpy(nodes[0].description, "Not a printer at all", 20);
  nodes[0].id = 0x12345678;
  // A serial number that fills its field leaves no room for a terminator.
  std::memcpy(nodes[1].serialNumber, "ABCDEFGHIJKLMNOP", 16);
  std::memcpy(nodes[1].description, "XYZ", 3);
  *count = 2;
  return statusOk;
}

#ifndef QV_FAKE_D2XX_WITHOUT_CANCEL_IO
bool_t FT_W32_CancelIo(handle_t handle) {
  std::lock_guard<std::mutex> guard(lock);
  fakeDevice_t* device = deviceOf(handle);
  if (device->silent) {
    device->lastError = errorGenFailure;
    return 0;
  }
  // Forgets the read but keeps queued replies, so the next read gets them.
  device->readRecord = nullptr;
  return 1;
}
#endif

}  // extern "C"
