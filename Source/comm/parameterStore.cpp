#include "parameterStore.h"

#include <algorithm>
#include <filesystem>
#include <locale>
#include <system_error>

#include "longNameFileStream.h"
#include "machineServices.h"
#include "parameterFile.h"
#include "parameterMemory.h"
#include "textEncoding.h"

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

bool inMemory(int index) { return index >= 0 && index < parameterMemoryWords; }

}  // namespace

parameterStore_t::parameterStore_t(std::wstring baseFolder, const machineRecordSnapshot_t& records,
                                   const qvplatform::sharedCriticalSection_t& lock)
    : lock(lock),
      baseFolder(std::move(baseFolder)),
      records(records),
      parameterArray(getDefaultsTable()),
      published(std::make_shared<publishedParameters_t>(parameterArray)) {
  std::error_code ignored;
  std::filesystem::create_directories(qvplatform::utf8FromWide(this->baseFolder), ignored);
}

machineFolders_t parameterStore_t::getMachineFolders() const {
  return machineFolders_t(baseFolder, records.getMachineNumber());
}

void parameterStore_t::createMachineFolders() {
  scopedLock_t guard(lock);
  getMachineFolders().createMachineFolders();
}

bool parameterStore_t::usesShortGlueProfiles() const {
  scopedLock_t guard(lock);
  const int firmware = records.getUsageRecord().getFirmwareNumber();
  if (firmware != 0) return firmware >= firmwareShortGlueProfiles;
  longname_ifstream in(getMachineFolders().getEmbeddedVersionPath());
  if (!in.is_open()) return true;
  in.imbue(std::locale::classic());
  int version = 0;
  if (!(in >> version)) return true;
  return version >= firmwareShortGlueProfiles;
}

bool parameterStore_t::saveParametersFile(const std::wstring& path, const parameterWords_t* block,
                                          const std::wstring& commentFilePath) {
  scopedLock_t guard(lock);
  return ::saveParametersFile(path, block ? *block : parameterArray, records.getMachineNumber(),
                              usesShortGlueProfiles(), commentFilePath);
}

std::wstring parameterStore_t::readParametersFile(const std::wstring& path,
                                                  parameterWords_t* target,
                                                  std::wstring* commentSink) {
  scopedLock_t guard(lock);
  glueProfileList_t otherList;
  const bool intoArray = target == nullptr || target == &parameterArray;
  std::wstring problems =
      ::readParametersFile(path, intoArray ? parameterArray : *target, usesShortGlueProfiles(),
                           intoArray ? glueProfiles : otherList, commentSink);
  if (intoArray) publishParameters();
  return problems;
}

void parameterStore_t::saveParamsToMachineFile() {
  scopedLock_t guard(lock);
  saveParametersFile(getMachineFolders().getMachineParametersPath(), nullptr);
}

void parameterStore_t::saveMachineParameters(const parameterWords_t* block) {
  scopedLock_t guard(lock);
  const parameterWords_t& source = block ? *block : nvmReadBuffer;
  const bool shortForm = usesShortGlueProfiles();
  const machineFolders_t folders = getMachineFolders();
  saveParametersFile(folders.getMachineParametersPath(), &source);
  const parameterWords_t factory = shortForm ? factoryView(source) : getDefaultsTable();
  ::saveParametersFile(folders.getFactoryParametersPath(), factory, records.getMachineNumber(),
                       shortForm);
  std::copy(source.begin() + openedMaskWord, source.begin() + openedMaskWord + openedMaskBytes / 4,
            parameterArray.begin() + openedMaskWord);
  readParametersFile(folders.getMachineParametersPath(), nullptr);
  if (shortForm) {
    parameterWords_t view = factoryView(parameterArray);
    readParametersFile(folders.getFactoryParametersPath(), &view);
    storeFactoryView(view, parameterArray);
  }
  publishParameters();
  writeOpenedParams();
}

void parameterStore_t::loadStoredParameters() {
  scopedLock_t guard(lock);
  const machineFolders_t folders = getMachineFolders();
  readParametersFile(folders.getMachineParametersPath(), nullptr);
  if (usesShortGlueProfiles()) {
    parameterWords_t view = factoryView(parameterArray);
    readParametersFile(folders.getFactoryParametersPath(), &view);
    storeFactoryView(view, parameterArray);
  }
  readOpenedParamsFile(folders.getOpenedParamsPath(), parameterArray);
  publishParameters();
}

void parameterStore_t::writeOpenedParams() {
  scopedLock_t guard(lock);
  writeOpenedParamsFile(getMachineFolders().getOpenedParamsPath(), parameterArray);
}

void parameterStore_t::markParamOpened(int index, bool save) {
  scopedLock_t guard(lock);
  if (!setParamOpened(parameterArray, index)) return;
  publishParameters();
  if (save) writeOpenedParams();
}

parameterWords_t parameterStore_t::getParameters() const {
  scopedLock_t guard(lock);
  return parameterArray;
}

int32_t parameterStore_t::getParamValue(int index) const {
  if (!inMemory(index)) return 0;
  scopedLock_t guard(lock);
  return parameterArray[static_cast<size_t>(index)];
}

void parameterStore_t::setParamValue(int index, int32_t value) {
  if (!inMemory(index)) return;
  scopedLock_t guard(lock);
  parameterArray[static_cast<size_t>(index)] = value;
  publishParameters();
}

void parameterStore_t::setParamAndLog(const machineParam_t& param, int32_t value) {
  const int index = param.getIndex();
  if (!inMemory(index)) return;
  int32_t oldValue = 0;
  machineFolders_t folders = getMachineFolders();
  {
    scopedLock_t guard(lock);
    oldValue = parameterArray[static_cast<size_t>(index)];
    parameterArray[static_cast<size_t>(index)] = value;
    publishParameters();
  }
  if (oldValue != value) logParameterChange(folders, param, oldValue, value);
}

void parameterStore_t::setParamBytes(int firstWord, const uint8_t* bytes, size_t count) {
  scopedLock_t guard(lock);
  writeParamBytes(parameterArray, firstWord * 4, bytes, count);
  publishParameters();
}

void parameterStore_t::copyNVM(uint8_t* out) const {
  scopedLock_t guard(lock);
  readParamBytes(parameterArray, 0, out, parameterMemoryBytes);
}

int32_t parameterStore_t::getFactoryValue(const machineParam_t& param) const {
  scopedLock_t guard(lock);
  const int at = factoryCopyWord + param.getIndex();
  if (usesShortGlueProfiles() && inMemory(at)) return parameterArray[static_cast<size_t>(at)];
  return param.getDefault();
}

void parameterStore_t::getToolTable(toolTable_t& out, const parameterWords_t* block) const {
  scopedLock_t guard(lock);
  ::getToolTable(out, block ? *block : parameterArray);
}

void parameterStore_t::setToolTable(const toolTable_t& tools, parameterWords_t* block) {
  scopedLock_t guard(lock);
  ::setToolTable(tools, block ? *block : parameterArray);
  if (block == nullptr) publishParameters();
}

toolTable_t parameterStore_t::takeToolTable(const toolTable_t* tools) {
  scopedLock_t guard(lock);
  if (tools != nullptr) {
    ::setToolTable(*tools, parameterArray);
    publishParameters();
  }
  toolTable_t table;
  ::getToolTable(table, parameterArray);
  return table;
}

std::vector<uint8_t> parameterStore_t::getGlueProfileBlock(const parameterWords_t* block) const {
  scopedLock_t guard(lock);
  return ::getGlueProfileBlock(block ? *block : parameterArray, usesShortGlueProfiles());
}

void parameterStore_t::setGlueProfileBlock(const std::vector<uint8_t>& bytes,
                                           parameterWords_t* block) {
  scopedLock_t guard(lock);
  ::setGlueProfileBlock(bytes, block ? *block : parameterArray, usesShortGlueProfiles());
  if (block == nullptr) publishParameters();
}

glueProfileList_t parameterStore_t::getGlueProfiles() const {
  scopedLock_t guard(lock);
  return glueProfiles;
}

void parameterStore_t::setGlueProfiles(const glueProfileList_t& profiles) {
  scopedLock_t guard(lock);
  glueProfiles = profiles;
}

std::optional<std::vector<uint8_t>> parameterStore_t::encodeGlueBlock() {
  scopedLock_t guard(lock);
  const bool shortForm = usesShortGlueProfiles();
  encodeGlueProfiles(glueProfiles, parameterArray, shortForm);
  publishParameters();
  const int length = glueBlockLength(parameterArray, shortForm);
  if (length >= 2049) return std::nullopt;
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  readParamBytes(parameterArray, glueBlockByteOffset, bytes.data(), bytes.size());
  return bytes;
}

void parameterStore_t::storeReadWords(int firstWord, const uint8_t* bytes, int wordCount) {
  scopedLock_t guard(lock);
  writeParamBytes(nvmReadBuffer, firstWord * 4, bytes, static_cast<size_t>(wordCount) * 4);
}

parameterWords_t parameterStore_t::getReadBuffer() const {
  scopedLock_t guard(lock);
  return nvmReadBuffer;
}

double parameterStore_t::stepsToMillimetres(int axis, int32_t steps) const {
  scopedLock_t guard(lock);
  return ::stepsToMillimetres(parameterArray, axis, steps);
}

int32_t parameterStore_t::millimetresToSteps(int axis, double millimetres) const {
  scopedLock_t guard(lock);
  return ::millimetresToSteps(parameterArray, axis, millimetres);
}
