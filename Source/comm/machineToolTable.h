#pragma once
// The printer's tool table: twelve 10-byte tool records at bytes 512-631 of the parameter
// memory.

#include <array>
#include <cstdint>

#include "machineParamTable.h"

inline constexpr int toolCount = 12;
inline constexpr int toolRecordSize = 10;
inline constexpr int toolTableSize = toolCount * toolRecordSize;

// One tool as the printer stores it: byte 0 location (bits 0-5), sensor (bit 6), active
// (bit 7); 1 diameter; 2-3 speed (signed); 4-5 DZ-Pen and 6-7 DZ-Table-Up in micrometres;
// 8 refill time; 9 refill length. Little-endian.
struct machineToolRecord_t {
  std::array<uint8_t, toolRecordSize> bytes{};

  int getLocation() const { return bytes[0] & 0x3F; }
  // Keeps the sensor and active bits.
  void setLocation(int location);
  bool isActive() const { return (bytes[0] & 0x80) != 0; }
  void setActive(bool on);
  bool hasSensor() const { return (bytes[0] & 0x40) != 0; }
  void setSensor(bool on);
  int getDiameter() const { return bytes[1]; }
  void setDiameter(int diameter) { bytes[1] = static_cast<uint8_t>(diameter); }
  int16_t getSpeed() const;
  void setSpeed(int speed);
  uint16_t getDzPen() const { return getShort(4); }
  void setDzPen(int micrometres) { setShort(4, micrometres); }
  uint16_t getDzTableUp() const { return getShort(6); }
  void setDzTableUp(int micrometres) { setShort(6, micrometres); }
  int getRefillTime() const { return bytes[8]; }
  void setRefillTime(int time) { bytes[8] = static_cast<uint8_t>(time); }
  int getRefillLength() const { return bytes[9]; }
  void setRefillLength(int length) { bytes[9] = static_cast<uint8_t>(length); }

  bool operator==(const machineToolRecord_t&) const = default;

 private:
  uint16_t getShort(int at) const {
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
  }
  void setShort(int at, int value) {
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
  }
};

using toolTable_t = std::array<machineToolRecord_t, toolCount>;

inline int getToolLocation(const machineToolRecord_t& tool) { return tool.getLocation(); }
inline bool isToolActive(const machineToolRecord_t& tool) { return tool.isActive(); }
inline bool hasToolSensor(const machineToolRecord_t& tool) { return tool.hasSensor(); }

void getToolTable(toolTable_t& out, const parameterWords_t& block);
void setToolTable(const toolTable_t& table, parameterWords_t& block);
// The 120 bytes as they lie in the memory.
std::array<uint8_t, toolTableSize> toolTableBytes(const toolTable_t& table);
