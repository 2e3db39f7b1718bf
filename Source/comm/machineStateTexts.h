#pragma once
// The words that the programs show for machine numbers: the front panel's 88 message texts,
// the build state and the one-word machine state.

#include <string>
#include <vector>

#include "machineRecords.h"

// 50-byte narrow slots, slot n holding message n, 256 slots per language. Only language 0 is
// filled.
class machineMessageTexts_t {
 public:
  static constexpr int slotSize = 50;
  static constexpr int slotsPerLanguage = 256;
  static constexpr int messageCount = 88;

  machineMessageTexts_t();

  // "INVALID STRING" outside 1 to 88.
  std::string getNarrow(int number, int language = 0) const;
  // "Unknown" outside 1 to 88.
  std::wstring getWide(int number, int language = 0) const;

 private:
  std::vector<char> table;
};

bool isValidMessageNumber(int number);
std::string getMachineMessageTextNarrow(int number);
std::wstring getMachineMessageText(int number);

// "Not Building", "Feeding", "Delaying", "Ironing", "Trimming", "Using tool " n, "Building".
std::wstring getBuildStateText(const machineStatus_t& status, const machineUsageRecord_t& usage);
// fileBeingSent: the file-progress record of the device shows a job file on its way.
std::wstring getMachineStateText(bool connected, const machineStatus_t& status, bool fileBeingSent);
