#pragma once
// The machine's status record (reply types 1 and 13) and usage record (reply type 11), kept
// byte for byte as the machine sends them (little-endian) and read through accessors.

#include <array>
#include <cstddef>
#include <cstdint>

// Status flags (offset 12).
inline constexpr uint32_t statusFlagLogDataWaiting = 0x1;
inline constexpr uint32_t statusFlagAxis0 = 0x2;
inline constexpr uint32_t statusFlagAxis2 = 0x4;
inline constexpr uint32_t statusFlagAxis3 = 0x8;
inline constexpr uint32_t statusFlagAxis4 = 0x10;
inline constexpr uint32_t statusFlagReadyForModel = 0x20;
inline constexpr uint32_t statusFlagModelActive = 0x200;
inline constexpr uint32_t statusFlagFileComplete = 0x400;
inline constexpr uint32_t statusFlagBlockRebuild = 0x800;
inline constexpr uint32_t statusFlagWarmingUp = 0x1000;
inline constexpr uint32_t statusFlagLayerRecordsComplete = 0x2000;
inline constexpr uint32_t statusFlagModelEnded = 0x4000;
inline constexpr uint32_t statusFlagSetClock = 0x8000;

// Door bits of the status int at offset 8: the machine type 1000 has its own.
inline constexpr uint32_t doorOpenBitType1000 = 0x80000;
inline constexpr uint32_t doorOpenBits = 0x800 | 0x1000;
inline constexpr uint16_t machineTypeOwnDoorBit = 1000;

// Machine modes (offset 50).
enum machineMode_t : uint8_t {
  modeBuilding = 1,
  modePaused = 2,
  modeInitialising = 3,
  modeModelEnd = 4,
  modeTechnician = 5,
  modeSleep = 6,
  modeReady = 7,
  modeKitReplacedQuestion = 8,
  modeTrimLayerQuestion = 9,
  modeResumeModelQuestion = 10,
  modeCheckPen = 11,
};

// Build steps (offset 51) while building; other values are the tool step.
enum buildStep_t : uint8_t {
  buildStepFeeding = 1,
  buildStepDelaying = 2,
  buildStepIroning = 3,
  buildStepTrimming = 5,
};

// Firmware numbers from which the host behaves differently.
inline constexpr uint16_t firmwareExtendedStatus = 1011;
inline constexpr uint16_t firmwareModeTwoCode = 1032;
inline constexpr uint16_t firmwareShortGlueProfiles = 1120;
inline constexpr uint16_t firmwareHostResume = 2000;

// Little-endian reads from a fixed-size record.
template <size_t N>
class machineRecordBytes_t {
 public:
  static constexpr size_t size = N;
  std::array<uint8_t, N> bytes{};

  // Copies up to N bytes; the rest stays 0.
  void assign(const uint8_t* data, size_t count) {
    bytes.fill(0);
    for (size_t i = 0; i < N && i < count; ++i) bytes[i] = data[i];
  }
  bool operator==(const machineRecordBytes_t&) const = default;

 protected:
  uint8_t u8(size_t at) const { return bytes[at]; }
  uint16_t u16(size_t at) const { return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8)); }
  int16_t i16(size_t at) const { return static_cast<int16_t>(u16(at)); }
  uint32_t u32(size_t at) const {
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
  }
  int32_t i32(size_t at) const { return static_cast<int32_t>(u32(at)); }
};

// 60 bytes.
class machineStatus_t : public machineRecordBytes_t<60> {
 public:
  // 0 until the machine has reported one.
  int32_t getMachineNumber() const { return i32(0); }
  // The door bits among others.
  uint32_t getDoorWord() const { return u32(8); }
  uint32_t getFlags() const { return u32(12); }
  bool hasFlag(uint32_t flag) const { return (getFlags() & flag) != 0; }
  // Nanometres of media per layer of the running model.
  int32_t getMediaPerLayer() const { return i32(20); }
  // Milliseconds of the running model.
  uint32_t getElapsedBuildTime() const { return u32(24); }
  uint8_t getModeTwoCodeByte() const { return u8(34); }
  int16_t getCurrentLayer() const { return i16(36); }
  int16_t getFirstLayer() const { return i16(38); }
  int16_t getLastLayer() const { return i16(40); }
  int16_t getLayerCount() const { return i16(42); }
  // -1 while the machine does not wait for a job file; else layers after the first layer.
  int16_t getWaitingLayer() const { return i16(44); }
  uint16_t getRemainingMinutes() const { return u16(46); }
  uint8_t getErrorState() const { return u8(48); }
  // Percent.
  uint8_t getMediaLeft() const { return u8(49); }
  uint8_t getMode() const { return u8(50); }
  uint8_t getBuildStep() const { return u8(51); }
  // 1 to 88 (machine message texts).
  uint8_t getMessageNumber() const { return u8(54); }
};

// 52 bytes.
class machineUsageRecord_t : public machineRecordBytes_t<52> {
 public:
  // Seconds since 1 January 1970 UTC.
  uint32_t getLastBuildTime() const { return u32(0); }
  uint16_t getMachineType() const { return u16(4); }
  uint16_t getFirmwareNumber() const { return u16(6); }
  // 0 to 11; any other value: no tool.
  uint8_t getCurrentTool() const { return u8(35); }
  // Units of 100 nanometres.
  uint16_t getLayerThickness() const { return u16(42); }
  // Nanometres, the height of the base layer.
  int32_t getBaseHeight() const { return i32(44); }
  uint16_t getBaseLayer() const { return u16(48); }
  // Nanometres: (layer - base layer) x thickness x 100 + base height.
  int64_t layerHeight(int layer) const {
    return (static_cast<int64_t>(layer) - getBaseLayer()) * getLayerThickness() * 100 +
           getBaseHeight();
  }
};

inline bool isToolNumber(int tool) { return tool >= 0 && tool <= 11; }
