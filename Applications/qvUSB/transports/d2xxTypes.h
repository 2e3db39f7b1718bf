#pragma once
// The FTDI D2XX calls the USB printers use, in our own spelling: the types, the constants
// and one function type per entry point, shared by the binding and our own library.

#include <cstdint>

namespace ftdi {

// The widths of the D2XX interface on this platform: a handle is a pointer, the Win32
// DWORD and BOOL are 32 bits.
using handle_t = void*;
using dword_t = uint32_t;
using bool_t = int32_t;
using status_t = uint32_t;

inline constexpr status_t statusOk = 0;

// The Win32 overlapped record as the W32 calls take it. Our own library keeps a read's
// progress in `internal` and its byte count in `internalHigh`; the USB device polls the
// result and never relies on the event.
struct overlapped_t {
  uintptr_t internal = 0;
  uintptr_t internalHigh = 0;
  dword_t offset = 0;
  dword_t offsetHigh = 0;
  void* event = nullptr;
};

// One device of the list; the serial number is a narrow text of at most 16 bytes, without
// a terminator when it fills the field.
struct deviceInfoNode_t {
  dword_t flags;
  dword_t type;
  dword_t id;
  dword_t locationId;
  char serialNumber[16];
  char description[64];
  handle_t handle;
};
static_assert(sizeof(deviceInfoNode_t::serialNumber) == 16);

inline constexpr dword_t genericRead = 0x80000000u;
inline constexpr dword_t genericWrite = 0x40000000u;
inline constexpr dword_t openExisting = 3;
inline constexpr dword_t flagOverlapped = 0x40000000u;
inline constexpr dword_t attributeNormal = 0x80u;
inline constexpr dword_t openBySerialNumber = 1;
inline constexpr dword_t openByDescription = 2;

inline constexpr dword_t errorOperationAborted = 995;
inline constexpr dword_t errorIoIncomplete = 996;
inline constexpr dword_t errorIoPending = 997;
inline constexpr dword_t errorInvalidHandle = 6;
inline constexpr dword_t errorNotFound = 2;
inline constexpr dword_t errorGenFailure = 31;

inline handle_t invalidHandle() { return reinterpret_cast<handle_t>(intptr_t{-1}); }
inline bool isValidHandle(handle_t handle) {
  return handle != nullptr && handle != invalidHandle();
}

using getQueueStatusFn = status_t (*)(handle_t device, dword_t* bytesInQueue);
using createFileFn = handle_t (*)(const char* name, dword_t access, dword_t shareMode,
                                  void* security, dword_t creation, dword_t flags,
                                  handle_t templateFile);
using closeHandleFn = bool_t (*)(handle_t device);
using readFileFn = bool_t (*)(handle_t device, void* buffer, dword_t bytesToRead,
                              dword_t* bytesRead, overlapped_t* overlapped);
using writeFileFn = bool_t (*)(handle_t device, void* buffer, dword_t bytesToWrite,
                               dword_t* bytesWritten, overlapped_t* overlapped);
using getLastErrorFn = dword_t (*)(handle_t device);
using getOverlappedResultFn = bool_t (*)(handle_t device, overlapped_t* overlapped,
                                         dword_t* bytesTransferred, bool_t wait);
using getDeviceInfoListFn = status_t (*)(deviceInfoNode_t* nodes, dword_t* count);
using createDeviceInfoListFn = status_t (*)(dword_t* count);
using cancelIoFn = bool_t (*)(handle_t device);

}  // namespace ftdi
