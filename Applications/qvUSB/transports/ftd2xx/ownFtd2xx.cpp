// Our own D2XX library over libftdi1: the entry points the link server binds, for FTDI
// printers on a computer without the vendor's library.

#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "d2xxTypes.h"

using namespace ftdi;

namespace {

constexpr status_t statusIoError = 4;
// What a read in progress keeps in its overlapped record's `internal` until it ends.
constexpr uintptr_t readPending = 0x103;

// One device as the last enumeration saw it. The texts stay empty when the device could not be
// asked, so such a device cannot be matched by a non-empty name.
struct listedDevice_t {
  dword_t id = 0;
  dword_t locationId = 0;
  std::string serialNumber;
  std::string description;
};

struct ftdiContextDeleter_t {
  void operator()(ftdi_context* context) const { ftdi_free(context); }
};
using ftdiContext_t = std::unique_ptr<ftdi_context, ftdiContextDeleter_t>;

struct deviceListDeleter_t {
  void operator()(ftdi_device_list* list) const { ftdi_list_free2(list); }
};
using deviceList_t = std::unique_ptr<ftdi_device_list, deviceListDeleter_t>;

listedDevice_t describe(ftdi_context* context, libusb_device* device) {
  listedDevice_t listed;
  char description[64] = {};
  // One byte more than the 16 of a node's serial field, which leaves room for a terminator.
  char serial[17] = {};
  // A device that cannot be asked (no permission, busy) is still listed, without its texts.
  if (ftdi_usb_get_strings(context, device, nullptr, 0, description, sizeof description, serial,
                           sizeof serial) == 0) {
    listed.description.assign(description, strnlen(description, sizeof description));
    listed.serialNumber.assign(serial, strnlen(serial, sizeof serial));
  }
  libusb_device_descriptor descriptor{};
  // The vendor number fills the upper 16 bits and the product number the lower: 0x0403 and 0x6001
  // give 0x04036001. A failed descriptor call leaves the id 0.
  if (libusb_get_device_descriptor(device, &descriptor) == 0)
    listed.id = static_cast<dword_t>(descriptor.idVendor) << 16 | descriptor.idProduct;
  // The port goes into the low four bits and the bus above them, so bus 1, port 2 gives 0x12.
  listed.locationId = static_cast<dword_t>(libusb_get_bus_number(device)) << 4 |
                      libusb_get_port_number(device);
  return listed;
}

std::mutex listLock;
// The result of the latest successful enumeration, guarded by listLock. FT_GetDeviceInfoList
// copies from it and does not look at the bus itself.
std::vector<listedDevice_t> lastList;

// One opened device. Reads run on the device's own reader so that a caller may start one
// and come back for it; writes go out at once.
class ownDevice_t {
 public:
  explicit ownDevice_t(ftdiContext_t opened)
      : context(std::move(opened)), reader([this] { readLoop(); }) {}
  // Setting both flags lets the reader end a pending read as aborted and then leave its loop. The
  // join has to come before the close, because the reader may still be inside a USB read on this
  // context.
  ~ownDevice_t() {
    {
      std::unique_lock<std::mutex> guard(lock);
      stopping = true;
      cancelRequested = true;
      changed.notify_all();
    }
    reader.join();
    ftdi_usb_close(context.get());
  }

  // Hands the read to the reader thread and returns 0 with errorIoPending, even when data is
  // already waiting. The buffer and the record belong to the caller and must stay in place until
  // the read has ended. One read at a time: a second one is refused with errorGenFailure and
  // leaves the first untouched.
  bool_t startRead(uint8_t* buffer, dword_t count, overlapped_t* overlapped) {
    std::unique_lock<std::mutex> guard(lock);
    if (reading) return fail(errorGenFailure);
    overlapped->internal = readPending;
    overlapped->internalHigh = 0;
    readBuffer = buffer;
    readWanted = count;
    readGot = 0;
    readRecord = overlapped;
    reading = true;
    cancelRequested = false;
    changed.notify_all();
    return fail(errorIoPending);
  }

  // Reads on the caller's own thread until the count is reached or the context's read timeout has
  // passed. Running out of time is still a success, with the smaller count in bytesRead. A USB
  // error returns 0 and leaves bytesRead unset.
  bool_t readNow(uint8_t* buffer, dword_t count, dword_t* bytesRead) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(context->usb_read_timeout);
    dword_t got = 0;
    while (got < count && std::chrono::steady_clock::now() < deadline) {
      const int result = ftdi_read_data(context.get(), buffer + got, static_cast<int>(count - got));
      if (result < 0) {
        std::unique_lock<std::mutex> guard(lock);
        return fail(errorGenFailure);
      }
      got += static_cast<dword_t>(result);
    }
    if (bytesRead) *bytesRead = got;
    return 1;
  }

  // The transfer runs before the lock is taken, so other calls on the device are not held up by
  // it. It has ended by the time this returns, so the record is filled in as complete and a later
  // result() answers at once. A short write also returns 1, and the caller has to compare the
  // count.
  bool_t write(const uint8_t* buffer, dword_t count, dword_t* written, overlapped_t* overlapped) {
    const int result = ftdi_write_data(context.get(), buffer, static_cast<int>(count));
    std::unique_lock<std::mutex> guard(lock);
    if (result < 0) return fail(errorGenFailure);
    if (written) *written = static_cast<dword_t>(result);
    if (overlapped) {
      overlapped->internal = 0;
      overlapped->internalHigh = static_cast<uintptr_t>(result);
    }
    return 1;
  }

  // The record's internal field carries the state: readPending while the read runs, then 0 for
  // success or an error code. The byte count is handed out even for a failed read. If 20 of 64
  // bytes had arrived before a cancel, transferred becomes 20 and the call returns 0 with error
  // 995.
  bool_t result(overlapped_t* overlapped, dword_t* transferred, bool wait) {
    std::unique_lock<std::mutex> guard(lock);
    if (overlapped->internal == readPending) {
      if (!wait) return fail(errorIoIncomplete);
      changed.wait(guard, [&] { return overlapped->internal != readPending; });
    }
    if (transferred) *transferred = static_cast<dword_t>(overlapped->internalHigh);
    if (overlapped->internal != 0) return fail(static_cast<dword_t>(overlapped->internal));
    return 1;
  }

  // Returns only after the reader has let go of the read, so the caller may then reuse or free its
  // buffer and record. With no read in progress there is nothing to wait for and it succeeds.
  bool_t cancel() {
    std::unique_lock<std::mutex> guard(lock);
    if (!reading) return 1;
    cancelRequested = true;
    // No wake-up is needed before this wait: with a read in progress the reader is not idle and
    // sees the flag on its next pass.
    changed.wait(guard, [&] { return !reading; });
    return 1;
  }

  dword_t getLastError() {
    std::unique_lock<std::mutex> guard(lock);
    return lastError;
  }

  status_t queueStatus(dword_t* bytes) {
    std::unique_lock<std::mutex> guard(lock);
    // During a read the reader uses the context without the lock, so its buffer count is not
    // looked at and 0 is reported.
    if (bytes) *bytes = reading ? 0 : context->readbuffer_remaining;
    return statusOk;
  }

 private:
  // Records the error and gives the FALSE that the W32 calls return. The caller must hold the
  // lock.
  bool_t fail(dword_t error) {
    lastError = error;
    return 0;
  }

  // Ends the current read, with the lock held. The notification reaches both a waiting result()
  // and a waiting cancel().
  void finishRead(uintptr_t outcome) {
    readRecord->internalHigh = readGot;
    readRecord->internal = outcome;
    reading = false;
    changed.notify_all();
  }

  // Holds the lock except during the USB read itself. Each pass handles one chunk of the current
  // read, or sleeps until a read or the stop arrives.
  void readLoop() {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
      changed.wait(guard, [&] { return stopping || reading; });
      // Stopping alone does not end the loop while a read is in progress. The destructor therefore
      // sets cancelRequested too, which ends that read first and leaves its record with a final
      // state.
      if (!reading) return;
      if (cancelRequested) {
        finishRead(errorOperationAborted);
        continue;
      }
      // The target and the count are taken under the lock. They stay valid after the unlock
      // because startRead refuses a new read while this one runs.
      uint8_t* target = readBuffer + readGot;
      const int wanted = static_cast<int>(readWanted - readGot);
      guard.unlock();
      // Comes back after the chip's latency time even when nothing arrived, so a cancel
      // is seen within a few milliseconds.
      const int result = ftdi_read_data(context.get(), target, wanted);
      guard.lock();
      if (result < 0) {
        finishRead(errorGenFailure);
      } else {
        // Chunks add up until the full count is there: for 64 wanted bytes, a first chunk of 20
        // leaves 44 to ask for. An empty chunk only goes round again, so a read without data lasts
        // until it is cancelled or fails.
        readGot += static_cast<dword_t>(result);
        if (readGot == readWanted) finishRead(0);
      }
    }
  }

  ftdiContext_t context;
  std::mutex lock;
  std::condition_variable changed;
  dword_t lastError = 0;
  bool reading = false;
  bool cancelRequested = false;
  bool stopping = false;
  uint8_t* readBuffer = nullptr;
  dword_t readWanted = 0;
  dword_t readGot = 0;
  overlapped_t* readRecord = nullptr;
  // Declared last so that the lock, the flags and the context exist before the thread starts to
  // use them.
  std::thread reader;
};

// Handles are checked against the devices this library opened, so a stale or foreign
// handle fails instead of being followed.
std::mutex devicesLock;
// The handle given to callers is the device's address, and this set owns the devices until
// FT_W32_CloseHandle deletes them.
std::set<ownDevice_t*> openDevices;

// Looks the handle up by its pointer value alone, then runs the action on the device or returns
// the failure value. The failure and the action's result must have the same type, since the return
// type is deduced from both. The lock is dropped before the action, so a long wait on one device
// does not block calls on the others.
template <typename action_t, typename failure_t>
auto withDevice(handle_t handle, failure_t failure, action_t action) {
  ownDevice_t* device = static_cast<ownDevice_t*>(handle);
  {
    std::lock_guard<std::mutex> guard(devicesLock);
    if (openDevices.count(device) == 0) return failure;
  }
  return action(*device);
}

// Opens the first device whose serial number or description equals the name. The serial number is
// compared when both flags are set, and with neither flag nothing matches. A matching device that
// cannot be opened is passed over and the search goes on.
ftdiContext_t openMatching(const std::string& name, dword_t how) {
  ftdiContext_t context(ftdi_new());
  if (!context) return nullptr;
  ftdi_device_list* found = nullptr;
  // Vendor and product 0 make libftdi look for its default FTDI ids.
  if (ftdi_usb_find_all(context.get(), &found, 0, 0) < 0) return nullptr;
  deviceList_t list(found);
  for (ftdi_device_list* item = list.get(); item != nullptr; item = item->next) {
    const listedDevice_t listed = describe(context.get(), item->dev);
    const bool matches = (how & openBySerialNumber) ? listed.serialNumber == name
                         : (how & openByDescription) ? listed.description == name
                                                     : false;
    if (matches && ftdi_usb_open_dev(context.get(), item->dev) == 0) return context;
  }
  return nullptr;
}

}  // namespace

extern "C" {

status_t FT_GetQueueStatus(handle_t device, dword_t* bytesInQueue) {
  return withDevice(device, status_t{1}, [&](ownDevice_t& d) { return d.queueStatus(bytesInQueue); });
}

handle_t FT_W32_CreateFile(const char* name, dword_t, dword_t, void*, dword_t, dword_t flags,
                           handle_t) {
  if (name == nullptr) return invalidHandle();
  // Of the arguments only the name and these two flags count. The device always reads and writes,
  // and each read chooses by its record whether it is overlapped.
  ftdiContext_t context = openMatching(name, flags & (openBySerialNumber | openByDescription));
  if (!context) return invalidHandle();
  auto* device = new ownDevice_t(std::move(context));
  std::lock_guard<std::mutex> guard(devicesLock);
  openDevices.insert(device);
  return device;
}

bool_t FT_W32_CloseHandle(handle_t handle) {
  ownDevice_t* device = static_cast<ownDevice_t*>(handle);
  {
    std::lock_guard<std::mutex> guard(devicesLock);
    // Taking the handle out first makes a second close return 0 and later calls fail their
    // look-up.
    if (openDevices.erase(device) == 0) return 0;
  }
  // Deleted outside devicesLock, because the destructor waits for the reader thread.
  delete device;
  return 1;
}

bool_t FT_W32_ReadFile(handle_t device, void* buffer, dword_t bytesToRead, dword_t* bytesRead,
                       overlapped_t* overlapped) {
  if (buffer == nullptr) return 0;
  return withDevice(device, bool_t{0}, [&](ownDevice_t& d) {
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    // With a record the read runs in the background and bytesRead is not touched; without one the
    // call blocks until the data or the timeout.
    return overlapped ? d.startRead(bytes, bytesToRead, overlapped)
                      : d.readNow(bytes, bytesToRead, bytesRead);
  });
}

bool_t FT_W32_WriteFile(handle_t device, void* buffer, dword_t bytesToWrite,
                        dword_t* bytesWritten, overlapped_t* overlapped) {
  if (buffer == nullptr) return 0;
  return withDevice(device, bool_t{0}, [&](ownDevice_t& d) {
    return d.write(static_cast<const uint8_t*>(buffer), bytesToWrite, bytesWritten, overlapped);
  });
}

dword_t FT_W32_GetLastError(handle_t device) {
  // An unknown handle has no device to keep an error, so the look-up itself answers
  // errorInvalidHandle.
  return withDevice(device, errorInvalidHandle, [](ownDevice_t& d) { return d.getLastError(); });
}

bool_t FT_W32_GetOverlappedResult(handle_t device, overlapped_t* overlapped,
                                  dword_t* bytesTransferred, bool_t wait) {
  if (overlapped == nullptr) return 0;
  return withDevice(device, bool_t{0}, [&](ownDevice_t& d) {
    return d.result(overlapped, bytesTransferred, wait != 0);
  });
}

status_t FT_CreateDeviceInfoList(dword_t* count) {
  ftdiContext_t context(ftdi_new());
  if (!context) return statusIoError;
  ftdi_device_list* found = nullptr;
  if (ftdi_usb_find_all(context.get(), &found, 0, 0) < 0) return statusIoError;
  deviceList_t list(found);
  std::vector<listedDevice_t> devices;
  for (ftdi_device_list* item = list.get(); item != nullptr; item = item->next)
    devices.push_back(describe(context.get(), item->dev));
  // The bus is searched without the lock, and the finished list is swapped in at the end. A failed
  // search leaves the previous list in place.
  std::lock_guard<std::mutex> guard(listLock);
  lastList = std::move(devices);
  if (count) *count = static_cast<dword_t>(lastList.size());
  return statusOk;
}

// Fills as many nodes as the last list holds: the caller made room for the count that
// FT_CreateDeviceInfoList gave. A count handed in is taken as the room there is, so a list
// made again in between never writes past it.
status_t FT_GetDeviceInfoList(deviceInfoNode_t* nodes, dword_t* count) {
  if (nodes == nullptr) return statusIoError;
  std::lock_guard<std::mutex> guard(listLock);
  // With three devices listed, a count of 2 fills two nodes, while a count of 0 or a null pointer
  // fills all three.
  const size_t room = count && *count != 0 ? *count : lastList.size();
  const size_t filled = std::min(room, lastList.size());
  for (size_t i = 0; i < filled; ++i) {
    deviceInfoNode_t& node = nodes[i];
    // Clears the flags, the type and the handle, which are not known here, and pads the texts with
    // zeros.
    std::memset(&node, 0, sizeof node);
    node.id = lastList[i].id;
    node.locationId = lastList[i].locationId;
    // A serial number of 16 characters fills its field completely, while a description is cut at
    // 63 to keep its terminator.
    std::memcpy(node.serialNumber, lastList[i].serialNumber.data(),
                std::min(lastList[i].serialNumber.size(), sizeof node.serialNumber));
    std::memcpy(node.description, lastList[i].description.data(),
                std::min(lastList[i].description.size(), sizeof node.description - 1));
  }
  if (count) *count = static_cast<dword_t>(filled);
  return statusOk;
}

bool_t FT_W32_CancelIo(handle_t device) {
  return withDevice(device, bool_t{0}, [](ownDevice_t& d) { return d.cancel(); });
}

}  // extern "C"

// The binding finds these functions by name and casts the addresses, so a wrong signature would go
// unnoticed there. These checks turn a mismatch with the shared function types into a build error.
static_assert(std::is_same_v<decltype(&FT_GetQueueStatus), getQueueStatusFn>);
static_assert(std::is_same_v<decltype(&FT_W32_CreateFile), createFileFn>);
static_assert(std::is_same_v<decltype(&FT_W32_CloseHandle), closeHandleFn>);
static_assert(std::is_same_v<decltype(&FT_W32_ReadFile), readFileFn>);
static_assert(std::is_same_v<decltype(&FT_W32_WriteFile), writeFileFn>);
static_assert(std::is_same_v<decltype(&FT_W32_GetLastError), getLastErrorFn>);
static_assert(std::is_same_v<decltype(&FT_W32_GetOverlappedResult), getOverlappedResultFn>);
static_assert(std::is_same_v<decltype(&FT_GetDeviceInfoList), getDeviceInfoListFn>);
static_assert(std::is_same_v<decltype(&FT_CreateDeviceInfoList), createDeviceInfoListFn>);
static_assert(std::is_same_v<decltype(&FT_W32_CancelIo), cancelIoFn>);
