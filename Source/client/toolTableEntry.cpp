/*
 * Gives numbered access to the fields of one tool record and writes a line to the machine's log
 * when a value changes. An edit goes through setField, which compares with the current value,
 * logs, and then calls store to change the record. Column numbers outside the table are harmless:
 * reads give 0 or an empty name, and edits are dropped.
 */
#include "toolTableEntry.h"

#include <ctime>

#include "dateTimeTexts.h"
#include "longNameFileStream.h"
#include "qvmCommDev.h"
#include "textEncoding.h"
#include "winadds.h"

namespace {

const wchar_t* const columnNames[toolTableEntry_t::columnCount] = {
    L"location",
    L"dzPenUpDown (microns)",
    L"dzTableUp (microns)",
    L"active",
    L"sensor used",
    L"speed",
    L"diameter (detziMM)",
    L"refill length (detziMeter)",
    L"refill time (secs)",
};

bool isColumn(int column) { return column >= 0 && column < toolTableEntry_t::columnCount; }

}  // namespace

std::wstring toolTableEntry_t::getColumnName(int column) {
  return isColumn(column) ? columnNames[column] : L"";
}

int toolTableEntry_t::getField(int column) const {
  switch (column) {
    case columnLocation:
      return record.getLocation();
    case columnDzPenUpDown:
      // Read as signed 16 bits, so a stored 0xFFF6 comes out as -10. setField compares with this
      // signed value too.
      return static_cast<int16_t>(record.getDzPen());
    case columnDzTableUp:
      return static_cast<int16_t>(record.getDzTableUp());
    case columnActive:
      return record.isActive() ? 1 : 0;
    case columnSensorUsed:
      return record.hasSensor() ? 1 : 0;
    case columnSpeed:
      return record.getSpeed();
    case columnDiameter:
      return record.getDiameter();
    case columnRefillLength:
      return record.getRefillLength();
    case columnRefillTime:
      return record.getRefillTime();
    default:
      return 0;
  }
}

void toolTableEntry_t::setField(const qvmCommDev_t& device, int toolNumber, int column, int value) {
  if (!isColumn(column)) return;
  const int old = getField(column);
  // An edit that changes nothing leaves no line in the log.
  if (value == old) return;
  // Built while the old value is still at hand; it ends like "Tool #3, speed has changed from 40
  // to 50".
  const std::wstring line = wstringBuilder_t(formatDate(std::time(nullptr)))
                            << L" " << currentTimeText() << L" -> Tool #" << toolNumber << L", "
                            << getColumnName(column) << L" has changed from " << old << L" to "
                            << value << L"\r\n";
  // A log that cannot be opened loses its line; the value is stored all the same.
  longname_ofstream log(device.getMachineFolders().getUpdatesPath(),
                        std::ios::out | std::ios::app | std::ios::binary);
  // The stream is binary, so the line's own "\r\n" reaches the file unaltered.
  if (log.is_open()) log << qvplatform::cp1252FromWide(line);
  store(column, value);
}

void toolTableEntry_t::store(int column, int value) {
  switch (column) {
    case columnLocation:
      // The active and sensor bits of the same byte stay as they were.
      record.setLocation(value & 0x3F);
      break;
    case columnActive:
      record.setActive(value != 0);
      break;
    case columnSensorUsed:
      record.setSensor(value != 0);
      break;
    case columnDzPenUpDown:
      record.setDzPen(value);
      break;
    case columnDzTableUp:
      record.setDzTableUp(value);
      break;
    case columnSpeed:
      record.setSpeed(value);
      break;
    case columnDiameter:
      record.setDiameter(value);
      break;
    case columnRefillLength:
      record.setRefillLength(value);
      break;
    case columnRefillTime:
      record.setRefillTime(value);
      break;
    default:
      break;
  }
}
