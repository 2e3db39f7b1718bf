/*
 * Holds the named words of the printer's parameter memory and answers look-ups by index or by
 * name. The rows feed two structures: an array of default words, and a registry with one optional
 * entry for each word. The look-ups reach the registry through a function that registers the rows
 * on first use, while init writes to the storage beneath it. Entries made elsewhere go through the
 * same init and land in the same registry.
 */
#include "machineParamTable.h"

#include <optional>

namespace {

// The offset counts bytes and is a multiple of 4, so offset 236 is word 59. Offsets may be left
// out: there is no row for 212, so word 53 has no entry and its default is 0.
struct paramRow_t {
  int byteOffset;
  const wchar_t* text;
  int32_t defaultValue;
};

// Every default the printer's maker documents is used as given; every other default is 0.
constexpr paramRow_t paramRows[] = {
    {0, L"Machine ID", 9999},
    {4,
     L"Lines Starting Speed;Starting speed [V0] for the lines motor movement (negative "
     L"value);speed",
     -4095},
    {8,
     L"Feeder Encoder Step-Size;Interval between feeder-encoder ticks when feeder is "
     L"moving;nano,feeder",
     4420000},
    {12, L"PVC length tolerance;;percent", 0},
    {16, L"Feeder Move Speed;;speed", 0},
    {20, L"Feeder Upper to safe distance;;nano,feeder", 0},
    {24, L"Feed upto trim;;nano,feeder", 0},
    {28, L"Feeder Media-Insert Speed;;speed", 0},
    {32, L"Wait After Feeding;;ms", 0},
    {36, L"Feeder Go-Forward;;nano,feeder", 0},
    {40, L"FLASH Wait-States;# of wait-states for the FLASH device (can be between 0-13)", 3},
    {44, L"# Pulses For Roll Average", 0},
    {48, L"Cut-Knife Trim Overlap Left;;nano,x", 0},
    {52, L"Max Y-Sensor Off Pos;;nano,y", 0},
    {56, L"Feeder-Encoder Tolerance;;nano,feeder", 0},
    {60, L"Wait Before Feeding;;ms", 0},
    {64, L"Z Move Speed;Speed for Z motor in normal moves (not height check);speed", 116},
    {68, L"Z Safe Pos;;nano,z", 0},
    {72, L"Max Height-Check Lift;;nano,z", 0},
    {76, L"Max Height-Check Mistake;;nano,z", 0},
    {80, L"Slow Z Move Speed;;speed", 0},
    {84, L"Pump Clicks Delay;;ms", 0},
    {88, L"Pump Clicks Move Size;;nano,pump", 0},
    {92, L"Z Abs Zero;;nano,z", 0},
    {96, L"Cut-Knife Trim Overlap Right;;nano,x", 0},
    {100, L"Thickness-Check Tolerance;;percent", 0},
    {104, L"Z Take Tool Pos;;nano,z", 0},
    {108, L"Height sensor antibounce;;nano,z", 0},
    {112, L"Circle Acceleration;The acceleration allowed when drawing cricles (in mm/sec^2)", 100},
    {116, L"Circle Starting-Speed;;speed", 0},
    {120, L"Clicks Layers Interval", 0},
    {124, L"DZ before Iron End;;nano,z", 0},
    {128, L"XY Move Speed;;speed", 0},
    {132, L"Y Limit Offset;;nano,y", 0},
    {136, L"Cut-Knife Trim Height;;nano,y", 0},
    {140, L"Y Height check position;;nano,iron", 0},
    {144, L"End Model Pos X;;nano,x", 0},
    {148, L"End Model Pos Y;;nano,y", 0},
    {152, L"End Model Speed;;speed", 0},
    {156, L"DZ Trim Of 1st Layer;;nano,z", 0},
    {160, L"First Tool X;;nano,x", 0},
    {164, L"First Tool Y;;nano,y", 0},
    {168, L"DIRON before Iron End;;nano,iron", 0},
    {172, L"Z Base Delta;;nano,z", 0},
    {176, L"DFEED before Iron End;;nano,feeder", 0},
    {180, L"Pump Homing Delay;;ms", 0},
    {184,
     L"Media Finished Length;Min. allowed PVC length for machine operation.When reached, machine "
     L"will pause;mm",
     3000},
    {188, L"XY Accessories speed;;speed", 0},
    {192, L"Drop Size on Glue Trap;;nano,pump", 0},
    {196, L"Trim X Min;;nano,x", 0},
    {200, L"Trim X Max;;nano,x", 0},
    {204, L"Trim Y initial;;nano,y", 0},
    {208, L"Pump Start-Pos Delta;;nano,pump", 0},
    {216, L"Lift Model Max Time;;ms", 0},
    {220, L"Feed Before Trim;;nano,feeder", 0},
    {224, L"Tools Offset X;;nano,x", 0},
    {228, L"Tools Offset Y;;nano,y", 0},
    {232, L"Model Offset X;;nano,x", 0},
    {236, L"Model Offset Y;Y offset for model drawings from physical home-based position;nano,x",
     40000000},
    {240, L"Check Height Jump;;nano,z", 0},
    {244, L"Z Lift Speed;;speed", 0},
    {248, L"1st layer Iron Wait Time;;ms", 0},
    {252, L"# of feeding retries", 0},
    {256, L"X Step Size;;nano", 21892},
    {260, L"Y Step Size;;nano", 21892},
    {264, L"Z Step Size;;nano", 1250},
    {268, L"Pump Step Size;;nano", 2500},
    {272, L"Feeder Step Size;;nano", 7860},
    {276, L"Pump Forward Speed;;speed", 0},
    {280, L"Pump Backward Speed;;speed", 0},
    {284, L"Layer Delay 1st Layer;;ms", 0},
    {288, L"Sensors Bitwise-Xor;Sensor bits that are active low;hex", 0x1FA706FF},
    {292, L"Layer Delay;;ms", 0},
    {296, L"Max X position;;nano,x", 0},
    {300, L"Max Y position;;nano,y", 0},
    {304, L"Max Z position;;nano,z", 0},
    {308, L"Max pump position;;nano,pump", 0},
    {312, L"Max feeder position;;nano,feeder", 0},
    {316, L"Min Y position & Hook Y;;nano,y", 0},
    {320, L"Pump Home Interval", 0},
    {324, L"Go more with knife;;nano,x", 0},
    {328, L"Pump Fast Homing Size;;nano,pump", 0},
    {332, L"Delay before init;;ms", 0},
    {336, L"IDLE time before sleep;;ms", 0},
    {340, L"Hook X Enter Pos;;nano,x", 0},
    {344, L"Hook X Delta Move;;nano,x", 0},
    {348, L"Machine Required Temperature;;degree", 35},
    {352, L"Stand-By Temperature;;degree", 0},
    {356, L"DZ Iron Max Change;;nano,z", 0},
    {360, L"1st Glue-pos position;;nano,iron", 0},
    {364,
     L"1st Glue-pos amount;Amount (pump-delta, mm^3) of first glue pos of the first layer;mm^3",
     1825396},
    {368, L"# of More-Height-Checks", 0},
    {372, L"DY Hook Tolerance;;nano,y", 0},
    {376, L"V4 (Iron Slow Speed);;speed", 0},
    {380, L"Iron Slow Position;;nano,y", 0},
    {384, L"Y pos when Nozzle=0;;nano,iron", 0},
    {388, L"Iron Wait Position;;nano,iron", 0},
    {392, L"# Pump-Home Clicks", 0},
    {396, L"# Pump-End Clicks", 0},
    {400, L"Pos of zLift;;nano,iron", 0},
    {404, L"madregot (delta)- no glue;;nano,iron", 0},
    {408, L"Draft Layers Feeder Speed;;speed", 0},
    {412, L"V3 (Iron Back Speed);;speed", 0},
    {416, L"Feed Before Trim 1st Layers;;nano,feeder", 0},
    {420, L"# longest layers", 0},
    {424, L"Longest layers extra-size;;nano,iron", 0},
    {428, L"# madregot      - no glue", 0},
    {432, L"DZ Iron Layer Change;;nano,z", 0},
    {436, L"Glue % In 1st Layer;;percent", 0},
    {440, L"Circles Max Speed (cut);;speed", 0},
    {444, L"Iron More Length;;nano,iron", 0},
    {448,
     L"Feed more (with glue);How much to feed more media beyond the model length (With "
     L"glue);nano,feeder",
     20000000},
    {452, L"V2 (Iron Fast Speed);;speed", 0},
    {456, L"Circles Max Speed (AG);;speed", 0},
    {460, L"DZ Sensor-To-Iron;;nano,z", 0},
    {464, L"Drop-Glue-At-End Pos;;nano,iron", 0},
    {468, L"Max XY home mistake;;nano,x", 0},
    {472, L"Iron Wait Time;;ms", 0},
    {476, L"V1 (Iron End Speed);;speed", 0},
    {480, L"Machine Flags;QVM-Control 2 Machine Logic Flags;hex", 0xAA80},
    {484, L"Lines Final Speed;;speed", 0},
    {488, L"Lines Acceleration", 0},
    {492, L"Cut-Knife DZ For Unfeed;;nano,z", 0},
    {496, L"Cut-Knife Trim Length;;nano,x", 0},
    {500, L"Delay Before Cut;Time to wait between ironing and cutting;ms", 8000},
    {504, L"Cut-Knife Trim First Layer", 0},
    {508, L"Re-Check Height Pause Time;;ms", 0},
};

// Words 128 to 157: the tool table, twelve 10-byte records; a record without a tool is
// filled with 0xCD bytes, and the factory image holds no tool.
constexpr int toolTableFirstWord = 128;
// Inclusive: twelve records of 10 bytes are 120 bytes, which is 30 words, 128 to 157.
constexpr int toolTableLastWord = 157;
// As a signed word this is -842150451. All four bytes are alike, so whole words can fill the table
// although a 10-byte record may end in the middle of a word.
constexpr int32_t noToolWord = static_cast<int32_t>(0xCDCDCDCDu);

// The array starts as zeros, so a word with neither a row nor a place in the tool table stays 0.
// The last row is offset 508, word 127, so the rows and the tool table do not overlap.
parameterWords_t buildDefaults() {
  parameterWords_t words{};
  for (const paramRow_t& row : paramRows) words[row.byteOffset / 4] = row.defaultValue;
  for (int w = toolTableFirstWord; w <= toolTableLastWord; ++w) words[w] = noToolWord;
  return words;
}

// An empty slot means that no parameter is registered for that word. The highest index only grows,
// and is -1 until the first registration.
struct registry_t {
  std::array<std::optional<machineParam_t>, parameterMemoryWords> entries;
  int highestIndex = -1;
};

// Kept apart from registry() because init needs the storage while registry() is still filling it;
// calling registry() again from inside its own static initialiser would be undefined behaviour. As
// a local static it is also ready for parameters built during the start-up of other modules.
registry_t& rawRegistry() {
  static registry_t registry;
  return registry;
}

// The table's own entries are registered on first use, which happens during start-up
// before any device exists; afterwards the registry is only read.
const registry_t& registry() {
  // The static makes this run once. One entry serves for all rows, since init sets each of its
  // fields and the registry keeps a copy.
  static const bool ready = [] {
    machineParam_t entry;
    for (const paramRow_t& row : paramRows) entry.init(row.byteOffset, row.text);
    return true;
  }();
  (void)ready;
  return rawRegistry();
}

// Guards each access to the 1024 slots: 0 to 1023 pass.
bool validIndex(int index) { return index >= 0 && index < parameterMemoryWords; }

}  // namespace

// An index outside the memory still leaves a usable object with its text and a default of 0, but
// it is not registered.
void machineParam_t::init(int byteOffset, const std::wstring& text) {
  index_ = byteOffset / 4;
  // Reads the defaults table directly: getParamDefault would go through registry(), which may be
  // calling this method at that moment.
  defaultValue_ = validIndex(index_) ? getDefaultsTable()[index_] : 0;
  text_ = text;
  if (!validIndex(index_)) return;
  registry_t& reg = rawRegistry();
  std::optional<machineParam_t>& slot = reg.entries[index_];
  // An equal entry is left alone; a different text for the same word replaces the earlier one, so
  // the last registration counts. Slots never move, so a pointer from getParamEntry stays valid
  // but may then show the new text.
  if (!slot || !(*slot == *this)) slot = *this;
  if (index_ > reg.highestIndex) reg.highestIndex = index_;
}

// Without a ";" find returns npos and substr takes the whole text, as for "Machine ID". "X Step
// Size;;nano" gives "X Step Size".
std::wstring machineParam_t::getName() const { return text_.substr(0, text_.find(L';')); }

const parameterWords_t& getDefaultsTable() {
  static const parameterWords_t defaults = buildDefaults();
  return defaults;
}

int32_t getParamDefault(int index) {
  // The upper bound is the highest registered index, not the size of the memory. With only this
  // file's rows that is 127, so index 128 gives 0 here, while the defaults table holds the no-tool
  // filler there.
  if (index < 0 || index > getHighestParamIndex()) return 0;
  return getDefaultsTable()[index];
}

const machineParam_t* getParamEntry(int index) {
  if (!validIndex(index)) return nullptr;
  const std::optional<machineParam_t>& slot = registry().entries[index];
  // Points into the registry itself, which lasts until the program's end; the caller does not own
  // it.
  return slot ? &*slot : nullptr;
}

int getHighestParamIndex() { return registry().highestIndex; }

const machineParam_t* findParamByName(int indexHint, const std::wstring& name) {
  // A hint outside the memory or on an unnamed word gives null here, and the search goes on by
  // name.
  const machineParam_t* hinted = getParamEntry(indexHint);
  if (hinted && hinted->getName() == name) return hinted;
  // Word 0 is found only through the hint: "Machine ID" with hint 0 succeeds, with hint 5 it gives
  // null.
  for (int index = 1; index < parameterMemoryWords; ++index) {
    const machineParam_t* entry = getParamEntry(index);
    if (entry && entry->getName() == name) return entry;
  }
  return nullptr;
}

namespace machineParams {
// These accessors dereference without a check, which holds because each offset has a row above.
// Removing such a row, or changing its offset, would make the matching accessor dereference null.
const machineParam_t& machineId() { return *getParamEntry(0); }
const machineParam_t& modelOffsetY() { return *getParamEntry(236 / 4); }
const machineParam_t& xStepSize() { return *getParamEntry(256 / 4); }
const machineParam_t& yStepSize() { return *getParamEntry(260 / 4); }
const machineParam_t& zStepSize() { return *getParamEntry(264 / 4); }
const machineParam_t& pumpStepSize() { return *getParamEntry(268 / 4); }
const machineParam_t& feederStepSize() { return *getParamEntry(272 / 4); }
const machineParam_t& feedMoreWithGlue() { return *getParamEntry(448 / 4); }
}  // namespace machineParams
