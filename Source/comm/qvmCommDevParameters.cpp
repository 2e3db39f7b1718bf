// The machine device's commands that write parameters to the machine, each followed by the
// same change in the device's parameter array.

#include "parameterCommands.h"
#include "parameterMemory.h"
#include "qvmCommDev.h"

int qvmCommDev_t::markParamOpened(int index, bool save) {
  parameters_.markParamOpened(index, save);
  return 1;
}

// An index outside 0 to parameterMemoryWords - 1 is dropped without a word: nothing is marked,
// sent or stored. The flag travels in the command and, when it is not 0, also becomes the save
// argument of markParamOpened.
void qvmCommDev_t::writeParam(int index, int32_t value, uint8_t flag, bool markOpened) {
  if (index < 0 || index >= parameterMemoryWords) return;
  if (markOpened) markParamOpened(index, flag != 0);
  const messageBuffer_t arguments = writeParamArguments(index, value, flag, markOpened);
  sendCommand(cmdWriteParameter, &arguments);
  parameters_.setParamValue(index, value);
  restartNvmReadIfRunning();
}

// Sends the value that getParamValue reads at this moment, so a caller with a new value has to
// store it first, as setParamAndLog does.
void qvmCommDev_t::writeParamEntry(const machineParam_t& param, bool markOpened) {
  writeParam(param.getIndex(), getParamValue(param), 1, markOpened);
  saveParamsToMachineFile();
}

void qvmCommDev_t::writeParamByIndex(int index, bool markOpened) {
  const machineParam_t* param = getParamEntry(index);
  if (param != nullptr) writeParamEntry(*param, markOpened);
}

// The range is checked here as well, because writeParam's own check would come too late to keep a
// bad index from being stored and logged.
void qvmCommDev_t::setParamAndLog(const machineParam_t& param, int32_t value, bool markOpened) {
  const int index = param.getIndex();
  if (index < 0 || index >= parameterMemoryWords) return;
  parameters_.setParamAndLog(param, value);
  writeParamEntry(param, markOpened);
}

void qvmCommDev_t::writeParamBlock(int firstWord, size_t count, const uint8_t* bytes) {
  const std::vector<messageBuffer_t> chunks = writeParamBlockArguments(firstWord, bytes, count);
  if (chunks.empty()) return;
  // The chunks go out in order and the NVM read is restarted once, after the last one. When no
  // chunks could be made, the array keeps its old bytes too.
  for (const messageBuffer_t& chunk : chunks) sendCommand(cmdWriteParameterBlock, &chunk);
  parameters_.setParamBytes(firstWord, bytes, count);
  restartNvmReadIfRunning();
}

void qvmCommDev_t::writeToolTable(const toolTable_t* tools) {
  const std::array<uint8_t, toolTableSize> bytes = toolTableBytes(parameters_.takeToolTable(tools));
  writeParamBlock(toolTableWord, bytes.size(), bytes.data());
}

void qvmCommDev_t::writeToolTableAndSave(const toolTable_t* tools) {
  writeToolTable(tools);
  saveParamsToMachineFile();
}

void qvmCommDev_t::writeGlueProfiles() {
  const std::optional<std::vector<uint8_t>> bytes = parameters_.encodeGlueBlock();
  if (bytes) writeParamBlock(glueBlockWord, bytes->size(), bytes->data());
}

void qvmCommDev_t::setGlueProfiles(const glueProfileList_t& profiles, bool save) {
  parameters_.setGlueProfiles(profiles);
  writeGlueProfiles();
  if (save) saveParamsToMachineFile();
}

// Saving and copying happen under one lock, so the file and the values sent come from the same
// state. The sending works from the copy, after this guard has been released.
void qvmCommDev_t::writeAllParams() {
  parameterWords_t values;
  {
    qvplatform::scopedLock_t guard(lock);
    saveParamsToMachineFile();
    values = parameters_.getParameters();
  }
  writePendingParameterFiles();
  // Word 0 is not sent by this loop, and indexes without a parameter entry are skipped. Flag 0 and
  // markOpened false keep a full rewrite from marking the parameters as opened.
  for (int index = 1; index <= getHighestParamIndex(); ++index)
    if (getParamEntry(index) != nullptr) writeParam(index, values[index], 0, false);
  writeToolTable();
  writeGlueProfiles();
}
