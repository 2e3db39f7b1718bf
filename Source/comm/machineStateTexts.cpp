/*
 * Turns machine numbers and status records into the words shown to the user. Numbered messages
 * come from one shared table, which is filled on first use and only read afterwards. The build
 * state and the machine state have no numbers: a chain of tests on the status picks their words,
 * and the order of the tests decides which word wins when several conditions hold at once.
 */
#include "machineStateTexts.h"

#include <algorithm>
#include <cstring>

#include "winadds.h"

namespace {

// The front panel's texts, message 1 first.
const char* const messageTexts[machineMessageTexts_t::messageCount] = {
    "READY",
    "ERROR:",
    "NO MODEL",
    "LOADING...",
    "BUS ERROR",
    "ILLEGAL INST.",
    "NON-INITIALIZED",
    "PAUSED",
    "MODEL COMPLETED. OPEN DOOR AND SELECT LIFT MODEL",
    "REMOVE MODEL,",
    "REMOVE PREVIOUS MODEL",
    "PLACE MAGNET & CLOSE DOOR",
    "PLEASE OPEN DOOR",
    "LIFTING MODEL",
    "PLEASE WAIT...",
    "BATCH",
    "INITIALIZING...",
    "SLEEP",
    "BUILDING...",
    "CANCELLING...",
    "XY HOME ERROR",
    "Z HOME ERROR",
    "PUMP HOME ERROR",
    "UNFEED ERROR",
    "MOTOR PROTECTION",
    "INIT FAILED",
    "START BUILD ERROR",
    "DOOR OPEN ERROR",
    "ILLEGAL PARAMETER",
    "HEIGHT CHECK ERROR",
    "TRIMMING ERROR",
    "TAKE TOOL ERROR",
    "RETURN TOOL ERROR",
    "FEEDING ERROR",
    "HOOK ERROR",
    "IRON HOME ERROR",
    "NO MEDIA",
    "IRONING ERROR",
    "NO MEDIA",
    "HEIGHT CHECK ERR",
    "LOW MEDIA",
    "REPLACE KIT AND PRESS RESUME",
    "FATAL ERROR",
    "WARMING UP...",
    "WAITING FOR DATA",
    "TRIM LAYER?",
    "NO MAGNET ERROR",
    "REPLACE CUTTING KNIFE",
    "REPLACE TRIMMING KNIFE",
    "TERMOMETER FAILURE",
    "REPLACED KIT?",
    "DOOR TOTAL ERROR",
    "ADJUST MAGNETIC PAD",
    "RESUME MODEL?",
    "CHECK PEN AND",
    "RETURN TO PLACE",
    "MAIN MENU",
    "<-- GO BACK",
    "EXIT MENU",
    "YES",
    "NO",
    "CONSUMABLES",
    "INITIALIZE",
    "UN-FEED MEDIA",
    "CANCEL MODEL",
    "CANCEL NOW",
    "FINISH LAYER?",
    "SETUP",
    "MOTOR MOVES",
    "HOME XY",
    "HOME IRON",
    "UNHOOK IRON",
    "HOME FEEDER",
    "HOME Z",
    "TRIM LAYER",
    "CHECK HEIGHT",
    "RETURN TOOL",
    "FEED LAYER",
    "IRON LAYER",
    "LIFT MODEL",
    "MAINTENANCE",
    "BUILD TEST MODEL",
    "USB SPEED",
    "FAST",
    "SLOW",
    "FIRMWARE VERSION",
    "(Current Version)",
    "CHECK KNIFE",
};

// The table is built when a text is first asked for; C++ runs this initialisation once even when
// several threads arrive together.
const machineMessageTexts_t& sharedTexts() {
  static const machineMessageTexts_t texts;
  return texts;
}

}  // namespace

// The table starts as 50 * 256 = 12800 zero bytes, so slots that get no message read as empty
// text.
machineMessageTexts_t::machineMessageTexts_t()
    : table(static_cast<size_t>(slotSize) * slotsPerLanguage, '\0') {
  // Message n comes from entry n - 1 but goes to slot n: message 1 starts at byte 50, message 88
  // at byte 4400.
  for (int n = 1; n <= messageCount; ++n) {
    const char* text = messageTexts[n - 1];
    // At most 49 characters are copied, so the last byte of a slot stays zero and ends the text.
    // Message 9, with 48 characters, still fits whole.
    std::memcpy(&table[static_cast<size_t>(n) * slotSize], text,
                std::min(std::strlen(text), static_cast<size_t>(slotSize - 1)));
  }
}

std::string machineMessageTexts_t::getNarrow(int number, int language) const {
  // This test must come before the indexing below. The table has room for language 0 alone, so
  // another language is refused like a bad number.
  if (!isValidMessageNumber(number) || language != 0) return "INVALID STRING";
  return std::string(&table[static_cast<size_t>(number) * slotSize]);
}

std::wstring machineMessageTexts_t::getWide(int number, int language) const {
  // Tested here as well, because the wide form has its own fallback word; otherwise "INVALID
  // STRING" would come through.
  if (!isValidMessageNumber(number) || language != 0) return L"Unknown";
  return toWstring(getNarrow(number, language).c_str());
}

bool isValidMessageNumber(int number) {
  return number >= 1 && number <= machineMessageTexts_t::messageCount;
}

std::string getMachineMessageTextNarrow(int number) { return sharedTexts().getNarrow(number); }

std::wstring getMachineMessageText(int number) { return sharedTexts().getWide(number); }

// The build step is asked before the tool, so a machine that irons with a tool selected shows
// "Ironing".
std::wstring getBuildStateText(const machineStatus_t& status, const machineUsageRecord_t& usage) {
  if (status.getMode() != modeBuilding) return L"Not Building";
  switch (status.getBuildStep()) {
    case buildStepFeeding:
      return L"Feeding";
    case buildStepDelaying:
      return L"Delaying";
    case buildStepIroning:
      return L"Ironing";
    case buildStepTrimming:
      return L"Trimming";
    // The other steps have no word of their own; the current tool describes them.
    default:
      break;
  }
  const int tool = usage.getCurrentTool();
  if (isToolNumber(tool)) return wstringBuilder_t(L"Using tool ") << tool;
  return L"Building";
}

// The first matching test wins: connection, then pen check, then the ready-for-model flag, then
// the mode.
std::wstring getMachineStateText(bool connected, const machineStatus_t& status,
                                 bool fileBeingSent) {
  if (!connected) return L"Not Connected";
  if (status.getMode() == modeCheckPen) return L"Check Pen";
  if (!status.hasFlag(statusFlagReadyForModel)) return L"Not Initialized";
  // Holds a word from the flags that can replace the plain word of the building, sleep and ready
  // modes; the other modes ignore it.
  std::wstring preliminary;
  if (status.hasFlag(statusFlagWarmingUp)) preliminary = L"Warming Up...";
  // Set after the warming-up word, so the model end wins when both flags are set.
  if (status.hasFlag(statusFlagModelEnded)) preliminary = L"Model End";
  switch (status.getMode()) {
    case modeBuilding:
      return preliminary.empty() ? L"Building..." : preliminary;
    case modePaused:
      return L"Paused";
    case modeInitialising:
      return L"Initializing...";
    case modeModelEnd:
      return L"Model End";
    case modeTechnician:
      return L"Technician Mode";
    case modeSleep:
      return preliminary.empty() ? L"Sleep Mode" : preliminary;
    case modeReady:
      // A flag word also hides "Loading...", which appears only in ready mode with neither flag
      // set.
      if (!preliminary.empty()) return preliminary;
      return fileBeingSent ? L"Loading..." : L"Ready";
    case modeKitReplacedQuestion:
      return L"Kit Replaced?";
    case modeTrimLayerQuestion:
      return L"Trim Layer?";
    case modeResumeModelQuestion:
      return L"Resume Model";
    default:
      return L"Unknown";
  }
}
