// The machine device's folders, parameter files, tool table and glue profiles, and the
// commands that write parameters to the machine.

#include <algorithm>
#include <locale>

#include "longNameFileStream.h"
#include "parameterCommands.h"
#include "parameterFile.h"
#include "parameterMemory.h"
#include "qvmCommDev.h"

using qvplatform::scopedLock_t;

namespace {

// The factory copy is written and read as a parameter file of its own whose block starts at
// word 384.
parameterWords_t factoryView(const parameterWords_t& block) {
  parameterWords_t view{};
  std::copy(block.begin() + factoryCopyWord, block.end(), view.begin());
  return view;
}

void storeFactoryView(const parameterWords_t& view, parameterWords_t& block) {
  std::copy(view.begin(), view.begin() + (parameterMemoryWords - factoryCopyWord),
            block.begin() + factoryCopyWord);
}

}  // namespace

machineFolders_t qvmCommDev_t::getMachineFolders() const {
  scopedLock_t guard(lock);
  return machineFolders_t(baseFolder, getMachineNumber());
}

void qvmCommDev_t::createMachineFolders() {
  scopedLock_t guard(lock);
  getMachineFolders().createMachineFolders();
}

bool qvmCommDev_t::usesShortGlueProfiles() const {
  scopedLock_t guard(lock);
  const int firmware = getUsageRecord().getFirmwareNumber();
  if (firmware != 0) return firmware >= firmwareShortGlueProfiles;
  longname_ifstream in(getMachineFolders().getEmbeddedVersionPath());
  if (!in.is_open()) return true;
  in.imbue(std::locale::classic());
  int version = 0;
  if (!(in >> version)) return true;
  return version >= firmwareShortGlueProfiles;
}

bool qvmCommDev_t::saveParametersFile(const std::wstring& path, const parameterWords_t* block,
                                      const std::wstring& commentFilePath) {
  scopedLock_t guard(lock);
  return ::saveParametersFile(path, block ? *block : parameterArray, getMachineNumber(),
                              usesShortGlueProfiles(), commentFilePath);
}

std::wstring qvmCommDev_t::readParametersFile(const std::wstring& path, parameterWords_t* target,
                                              std::wstring* commentSink) {
  scopedLock_t guard(lock);
  glueProfileList_t otherList;
  const bool intoDevice = target == nullptr || target == &parameterArray;
  return ::readParametersFile(path, intoDevice ? parameterArray : *target, usesShortGlueProfiles(),
                              intoDevice ? glueProfiles : otherList, commentSink);
}

void qvmCommDev_t::saveParamsToMachineFile() {
  scopedLock_t guard(lock);
  saveParametersFile(getMachineFolders().getMachineParametersPath(), nullptr);
}

void qvmCommDev_t::saveMachineParameters(const parameterWords_t* block) {
  bool shortForm = true;
  machineFolders_t folders = getMachineFolders();
  {
    scopedLock_t guard(lock);
    const parameterWords_t& source = block ? *block : nvmReadBuffer;
    shortForm = usesShortGlueProfiles();
    folders = getMachineFolders();
    saveParametersFile(folders.getMachineParametersPath(), &source);
    const parameterWords_t factory = shortForm ? factoryView(source) : getDefaultsTable();
    ::saveParametersFile(folders.getFactoryParametersPath(), factory, getMachineNumber(),
                         shortForm);
    std::copy(source.begin() + openedMaskWord,
              source.begin() + openedMaskWord + openedMaskBytes / 4,
              parameterArray.begin() + openedMaskWord);
  }
  readParametersFile(folders.getMachineParametersPath(), nullptr);
  if (shortForm) {
    scopedLock_t guard(lock);
    parameterWords_t view = factoryView(parameterArray);
    readParametersFile(folders.getFactoryParametersPath(), &view);
    storeFactoryView(view, parameterArray);
  }
  writeOpenedParams();
}

void qvmCommDev_t::loadStoredParameters() {
  const machineFolders_t folders = getMachineFolders();
  readParametersFile(folders.getMachineParametersPath(), nullptr);
  if (usesShortGlueProfiles()) {
    scopedLock_t guard(lock);
    parameterWords_t view = factoryView(parameterArray);
    readParametersFile(folders.getFactoryParametersPath(), &view);
    storeFactoryView(view, parameterArray);
  }
  scopedLock_t guard(lock);
  readOpenedParamsFile(folders.getOpenedParamsPath(), parameterArray);
}

void qvmCommDev_t::writeOpenedParams() {
  scopedLock_t guard(lock);
  writeOpenedParamsFile(getMachineFolders().getOpenedParamsPath(), parameterArray);
}

int qvmCommDev_t::markParamOpened(int index, bool save) {
  scopedLock_t guard(lock);
  if (setParamOpened(parameterArray, index) && save) writeOpenedParams();
  return 1;
}

void qvmCommDev_t::getToolTable(toolTable_t& out, const parameterWords_t* block) const {
  scopedLock_t guard(lock);
  ::getToolTable(out, block ? *block : parameterArray);
}

void qvmCommDev_t::setToolTable(const toolTable_t& tools, parameterWords_t* block) {
  scopedLock_t guard(lock);
  ::setToolTable(tools, block ? *block : parameterArray);
}

std::vector<uint8_t> qvmCommDev_t::getGlueProfileBlock(const parameterWords_t* block) const {
  scopedLock_t guard(lock);
  return ::getGlueProfileBlock(block ? *block : parameterArray, usesShortGlueProfiles());
}

void qvmCommDev_t::setGlueProfileBlock(const std::vector<uint8_t>& bytes, parameterWords_t* block) {
  scopedLock_t guard(lock);
  ::setGlueProfileBlock(bytes, block ? *block : parameterArray, usesShortGlueProfiles());
}

glueProfileList_t qvmCommDev_t::getGlueProfiles() const {
  scopedLock_t guard(lock);
  return glueProfiles;
}

int32_t qvmCommDev_t::getFactoryValue(const machineParam_t& param) const {
  scopedLock_t guard(lock);
  const int at = factoryCopyWord + param.getIndex();
  if (usesShortGlueProfiles() && at >= 0 && at < parameterMemoryWords) return parameterArray[at];
  return param.getDefault();
}

void qvmCommDev_t::writeParam(int index, int32_t value, uint8_t flag, bool markOpened) {
  if (index < 0 || index >= parameterMemoryWords) return;
  if (markOpened) markParamOpened(index, flag != 0);
  const messageBuffer_t arguments = writeParamArguments(index, value, flag, markOpened);
  sendCommand(cmdWriteParameter, &arguments);
  {
    scopedLock_t guard(lock);
    parameterArray[index] = value;
  }
  restartNvmReadIfRunning();
}

void qvmCommDev_t::writeParamEntry(const machineParam_t& param, bool markOpened) {
  writeParam(param.getIndex(), getParamValue(param), 1, markOpened);
  saveParamsToMachineFile();
}

void qvmCommDev_t::writeParamByIndex(int index, bool markOpened) {
  const machineParam_t* param = getParamEntry(index);
  if (param != nullptr) writeParamEntry(*param, markOpened);
}

void qvmCommDev_t::setParamAndLog(const machineParam_t& param, int32_t value, bool markOpened) {
  const int index = param.getIndex();
  if (index < 0 || index >= parameterMemoryWords) return;
  bool changed = false;
  int32_t oldValue = 0;
  machineFolders_t folders = getMachineFolders();
  {
    scopedLock_t guard(lock);
    oldValue = parameterArray[index];
    changed = oldValue != value;
    parameterArray[index] = value;
  }
  if (changed) logParameterChange(folders, param, oldValue, value);
  writeParamEntry(param, markOpened);
}

void qvmCommDev_t::writeParamBlock(int firstWord, size_t count, const uint8_t* bytes) {
  const std::vector<messageBuffer_t> chunks = writeParamBlockArguments(firstWord, bytes, count);
  if (chunks.empty()) return;
  for (const messageBuffer_t& chunk : chunks) sendCommand(cmdWriteParameterBlock, &chunk);
  {
    scopedLock_t guard(lock);
    writeParamBytes(parameterArray, firstWord * 4, bytes, count);
  }
  restartNvmReadIfRunning();
}

void qvmCommDev_t::writeToolTable(const toolTable_t* tools) {
  toolTable_t table;
  {
    scopedLock_t guard(lock);
    if (tools != nullptr) ::setToolTable(*tools, parameterArray);
    ::getToolTable(table, parameterArray);
  }
  const std::array<uint8_t, toolTableSize> bytes = toolTableBytes(table);
  writeParamBlock(toolTableWord, bytes.size(), bytes.data());
}

void qvmCommDev_t::writeToolTableAndSave(const toolTable_t* tools) {
  writeToolTable(tools);
  saveParamsToMachineFile();
}

void qvmCommDev_t::writeGlueProfiles() {
  std::vector<uint8_t> bytes;
  {
    scopedLock_t guard(lock);
    const bool shortForm = usesShortGlueProfiles();
    encodeGlueProfiles(glueProfiles, parameterArray, shortForm);
    const int length = glueBlockLength(parameterArray, shortForm);
    if (length >= 2049) return;
    bytes.resize(static_cast<size_t>(length));
    readParamBytes(parameterArray, glueBlockByteOffset, bytes.data(), bytes.size());
  }
  writeParamBlock(glueBlockWord, bytes.size(), bytes.data());
}

void qvmCommDev_t::setGlueProfiles(const glueProfileList_t& profiles, bool save) {
  {
    scopedLock_t guard(lock);
    glueProfiles = profiles;
  }
  writeGlueProfiles();
  if (save) saveParamsToMachineFile();
}

void qvmCommDev_t::writeAllParams() {
  parameterWords_t values;
  {
    scopedLock_t guard(lock);
    saveParamsToMachineFile();
    values = parameterArray;
  }
  for (int index = 1; index <= getHighestParamIndex(); ++index)
    if (getParamEntry(index) != nullptr) writeParam(index, values[index], 0, false);
  writeToolTable();
  writeGlueProfiles();
}

void qvmCommDev_t::setParamBytes(int firstWord, const uint8_t* bytes, size_t count) {
  scopedLock_t guard(lock);
  writeParamBytes(parameterArray, firstWord * 4, bytes, count);
}
