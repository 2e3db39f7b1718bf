#pragma once
// One tool of the machine's tool table as the control program shows and edits it: nine
// numbered columns, and a line in the machine's change log for every change.

#include <cstdint>
#include <string>

#include "machineToolTable.h"

class qvmCommDev_t;

class toolTableEntry_t {
 public:
  static constexpr int columnCount = 9;
  enum column_t : int {
    columnLocation = 0,
    columnDzPenUpDown = 1,
    columnDzTableUp = 2,
    columnActive = 3,
    columnSensorUsed = 4,
    columnSpeed = 5,
    columnDiameter = 6,
    columnRefillLength = 7,
    columnRefillTime = 8,
  };

  toolTableEntry_t() = default;
  explicit toolTableEntry_t(const machineToolRecord_t& record) : record(record) {}

  // The column's value; 0 for a column outside 0 to 8.
  int getField(int column) const;
  // Stores a changed value and logs the change in the machine's "Updates.txt".
  void setField(const qvmCommDev_t& device, int toolNumber, int column, int value);
  // Empty for a column outside 0 to 8.
  static std::wstring getColumnName(int column);

  const machineToolRecord_t& getRecord() const { return record; }

 private:
  void store(int column, int value);

  machineToolRecord_t record;
};
