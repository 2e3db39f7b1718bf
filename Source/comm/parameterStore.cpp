/*
 * Keeps the parameter array and the memory read buffer behind one shared lock and turns them to
 * and from file texts. Changes to the array are published while the lock is still held. Texts to
 * be saved are queued under the lock and put on disk by writePendingFiles outside it, and reads
 * look in that queue before the disk. Where a thread takes both, the file mutex comes before the
 * lock. Words read from the machine collect through storeReadWords and reach the array when
 * saveMachineParameters is called.
 */
#include "parameterStore.h"

#include <algorithm>
#include <filesystem>
#include <locale>
#include <sstream>
#include <system_error>

#include "fileUtilities.h"
#include "machineServices.h"
#include "parameterFile.h"
#include "parameterMemory.h"
#include "textEncoding.h"

using qvplatform::scopedLock_t;

namespace {

// The factory copy is written and read as a parameter file of its own whose block starts at
// word 384.
parameterWords_t factoryView(const parameterWords_t& block) {
  // Word 384 of the block becomes word 0 of the view, so the ordinary parameter file code can work
  // on the copy. The view is as long as a whole block, and its tail past the copied words stays
  // zero.
  parameterWords_t view{};
  std::copy(block.begin() + factoryCopyWord, block.end(), view.begin());
  return view;
}

// Copies back only as many words as lie between word 384 and the end of the block; the view's zero
// tail must not follow them.
void storeFactoryView(const parameterWords_t& view, parameterWords_t& block) {
  std::copy(view.begin(), view.begin() + (parameterMemoryWords - factoryCopyWord),
            block.begin() + factoryCopyWord);
}

bool inMemory(int index) { return index >= 0 && index < parameterMemoryWords; }

}  // namespace

// The published copy is built from parameterArray, so the array has to stay declared before it in
// the class.
parameterStore_t::parameterStore_t(std::wstring baseFolder, const machineRecordSnapshot_t& records,
                                   const qvplatform::sharedCriticalSection_t& lock)
    : lock(lock),
      baseFolder(std::move(baseFolder)),
      records(records),
      parameterArray(getDefaultsTable()),
      published(std::make_shared<publishedParameters_t>(parameterArray)) {
  // The error code overload keeps a folder that cannot be created from throwing out of the
  // constructor. The member is named with this-> because the parameter of the same name has been
  // moved from.
  std::error_code ignored;
  std::filesystem::create_directories(qvplatform::utf8FromWide(this->baseFolder), ignored);
}

parameterStore_t::~parameterStore_t() { writePendingFiles(); }

machineFolders_t parameterStore_t::getMachineFolders() const {
  return machineFolders_t(baseFolder, records.getMachineNumber());
}

void parameterStore_t::createMachineFolders() { getMachineFolders().createMachineFolders(); }

std::optional<std::string> parameterStore_t::readStoredFile(const std::wstring& path) const {
  // A caller that holds the lock cannot wait for the file mutex: its holder takes the lock.
  std::unique_lock<std::mutex> files(fileMutex, std::defer_lock);
  // Held to the end of the function, so writePendingFiles cannot be between emptying the queue and
  // writing the file while this looks in both places.
  if (!lock.isHeldByThisThread()) files.lock();
  {
    scopedLock_t guard(lock);
    for (auto waiting = pendingFiles.rbegin(); waiting != pendingFiles.rend(); ++waiting)
      if (waiting->path == path) return waiting->bytes;
  }
  return readWholeFile(path);
}

void parameterStore_t::queueFile(const std::wstring& path, std::string bytes) {
  scopedLock_t guard(lock);
  // At most one entry per path stays queued, so an older text cannot be written over a newer one.
  std::erase_if(pendingFiles, [&](const pendingFile_t& file) { return file.path == path; });
  pendingFiles.push_back({path, std::move(bytes)});
  filesWaiting = true;
}

bool parameterStore_t::writePendingFiles() {
  // The flag spares the usual call both locks. True here means that no write failed, not that the
  // disk is up to date: a caller holding the lock leaves its files queued.
  if (!filesWaiting || lock.isHeldByThisThread()) return true;
  // Taken before the queue is emptied and kept until the last write, so two threads cannot write
  // their batches of the same file in the wrong order.
  std::lock_guard<std::mutex> files(fileMutex);
  std::vector<pendingFile_t> taken;
  {
    scopedLock_t guard(lock);
    // Swapping keeps the lock only for a moment; the slow writes work on the local list.
    taken.swap(pendingFiles);
    filesWaiting = false;
  }
  bool written = true;
  // The write stands before "&& written" in the expression, so one failure does not keep the
  // remaining files from being tried.
  for (const pendingFile_t& file : taken)
    written = replaceFileContents(file.path, file.bytes.data(), file.bytes.size()) && written;
  return written;
}

bool parameterStore_t::usesShortGlueProfiles() const {
  {
    // The lock is let go before the fallback below, which may have to read a file. For the same
    // reason the other methods ask for the form before they take the lock.
    scopedLock_t guard(lock);
    const int firmware = records.getUsageRecord().getFirmwareNumber();
    if (firmware != 0) return firmware >= firmwareShortGlueProfiles;
  }
  const std::optional<std::string> text = readStoredFile(getMachineFolders().getEmbeddedVersionPath());
  if (!text) return true;
  std::istringstream in(*text);
  in.imbue(std::locale::classic());
  int version = 0;
  if (!(in >> version)) return true;
  return version >= firmwareShortGlueProfiles;
}

bool parameterStore_t::saveParametersFile(const std::wstring& path, const parameterWords_t* block,
                                          const std::wstring& commentFilePath) {
  const bool shortForm = usesShortGlueProfiles();
  parameterWords_t words;
  int machineNumber = 0;
  {
    scopedLock_t guard(lock);
    // The text is made from this copy, so neither building it nor reading the comment file needs
    // the lock.
    words = block ? *block : parameterArray;
    machineNumber = records.getMachineNumber();
  }
  queueFile(path, parametersFileText(words, machineNumber, shortForm, commentFilePath));
  return writePendingFiles();
}

std::wstring parameterStore_t::takeParametersText(const std::string& text, parameterWords_t& target,
                                                  bool shortForm, glueProfileList_t& profiles,
                                                  std::wstring* commentSink) {
  std::istringstream in(text);
  return ::readParametersText(in, target, shortForm, profiles, commentSink);
}

void parameterStore_t::takeFactoryText(const std::string& text, bool shortForm) {
  // Starts from the present words rather than zeros, so words that the text does not set come back
  // unchanged. The opened mask at word 764 lies within the view, as its word 380.
  parameterWords_t view = factoryView(parameterArray);
  glueProfileList_t otherList;
  takeParametersText(text, view, shortForm, otherList, nullptr);
  storeFactoryView(view, parameterArray);
}

std::wstring parameterStore_t::readParametersFile(const std::wstring& path,
                                                  parameterWords_t* target,
                                                  std::wstring* commentSink) {
  const bool shortForm = usesShortGlueProfiles();
  const std::optional<std::string> text = readStoredFile(path);
  if (!text) return L"Cannot open file";
  scopedLock_t guard(lock);
  glueProfileList_t otherList;
  // Passing the array's own address counts as passing null. For another block the profiles go to a
  // throwaway list, so the store's list is left alone.
  const bool intoArray = target == nullptr || target == &parameterArray;
  std::wstring problems = takeParametersText(*text, intoArray ? parameterArray : *target, shortForm,
                                             intoArray ? glueProfiles : otherList, commentSink);
  if (intoArray) publishParameters();
  return problems;
}

void parameterStore_t::saveParamsToMachineFile() {
  saveParametersFile(getMachineFolders().getMachineParametersPath(), nullptr);
}

void parameterStore_t::saveMachineParameters(const parameterWords_t* block) {
  const bool shortForm = usesShortGlueProfiles();
  const machineFolders_t folders = getMachineFolders();
  {
    // One hold of the lock covers the whole change, so other threads see the array, profiles and
    // queued texts change together. queueFile takes the lock again inside it, so its holder must
    // be able to enter twice.
    scopedLock_t guard(lock);
    const parameterWords_t& source = block ? *block : nvmReadBuffer;
    const int machineNumber = records.getMachineNumber();
    const std::string machineText = parametersFileText(source, machineNumber, shortForm);
    const std::string factoryText =
        parametersFileText(shortForm ? factoryView(source) : getDefaultsTable(), machineNumber, shortForm);
    // The opened marks are copied on their own from the source, ahead of the opened list's text,
    // which is made from the array.
    std::copy(source.begin() + openedMaskWord, source.begin() + openedMaskWord + openedMaskBytes / 4,
              parameterArray.begin() + openedMaskWord);
    // Read back as written: from the texts, which the files hold once they are written.
    takeParametersText(machineText, parameterArray, shortForm, glueProfiles, nullptr);
    if (shortForm) takeFactoryText(factoryText, shortForm);
    publishParameters();
    queueFile(folders.getMachineParametersPath(), machineText);
    queueFile(folders.getFactoryParametersPath(), factoryText);
    queueFile(folders.getOpenedParamsPath(), openedParamsText(parameterArray));
  }
  writePendingFiles();
}

void parameterStore_t::loadStoredParameters() {
  const bool shortForm = usesShortGlueProfiles();
  const machineFolders_t folders = getMachineFolders();
  const std::optional<std::string> machineText = readStoredFile(folders.getMachineParametersPath());
  const std::optional<std::string> factoryText =
      shortForm ? readStoredFile(folders.getFactoryParametersPath()) : std::nullopt;
  const std::optional<std::string> openedText = readStoredFile(folders.getOpenedParamsPath());
  scopedLock_t guard(lock);
  // A missing file leaves the array's present values in place.
  if (machineText) takeParametersText(*machineText, parameterArray, shortForm, glueProfiles, nullptr);
  if (factoryText) takeFactoryText(*factoryText, shortForm);
  // A missing list reads as empty text, which still clears the mask, so no parameter stays marked.
  std::istringstream opened(openedText.value_or(std::string()));
  readOpenedParamsText(opened, parameterArray);
  publishParameters();
}

void parameterStore_t::writeOpenedParams() {
  {
    scopedLock_t guard(lock);
    queueFile(getMachineFolders().getOpenedParamsPath(), openedParamsText(parameterArray));
  }
  writePendingFiles();
}

void parameterStore_t::markParamOpened(int index, bool save) {
  {
    scopedLock_t guard(lock);
    // Leaves early when the mark was already set or the index has no bit; nothing is then
    // published or written.
    if (!setParamOpened(parameterArray, index)) return;
    publishParameters();
  }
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
  // Logging is file work and so waits until the lock is released. Setting the same value again
  // leaves no entry.
  if (oldValue != value) logParameterChange(folders, param, oldValue, value);
}

void parameterStore_t::setParamBytes(int firstWord, const uint8_t* bytes, size_t count) {
  scopedLock_t guard(lock);
  writeParamBytes(parameterArray, firstWord * 4, bytes, count);
  publishParameters();
}

void parameterStore_t::copyNVM(uint8_t* out) const {
  scopedLock_t guard(lock);
  // The caller's buffer must have room for the whole memory, 4096 bytes.
  readParamBytes(parameterArray, 0, out, parameterMemoryBytes);
}

int32_t parameterStore_t::getFactoryValue(const machineParam_t& param) const {
  const bool shortForm = usesShortGlueProfiles();
  scopedLock_t guard(lock);
  // Parameter 5 has its factory value at word 389.
  const int at = factoryCopyWord + param.getIndex();
  if (shortForm && inMemory(at)) return parameterArray[static_cast<size_t>(at)];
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
  // Storing and reading back under one hold means the returned table cannot contain another
  // thread's later change.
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
  const bool shortForm = usesShortGlueProfiles();
  scopedLock_t guard(lock);
  return ::getGlueProfileBlock(block ? *block : parameterArray, shortForm);
}

void parameterStore_t::setGlueProfileBlock(const std::vector<uint8_t>& bytes,
                                           parameterWords_t* block) {
  const bool shortForm = usesShortGlueProfiles();
  scopedLock_t guard(lock);
  ::setGlueProfileBlock(bytes, block ? *block : parameterArray, shortForm);
  if (block == nullptr) publishParameters();
}

glueProfileList_t parameterStore_t::getGlueProfiles() const {
  scopedLock_t guard(lock);
  return glueProfiles;
}

void parameterStore_t::setGlueProfiles(const glueProfileList_t& profiles) {
  scopedLock_t guard(lock);
  // Replaces only the list; the glue block in the array stays as it was until encodeGlueBlock
  // runs.
  glueProfiles = profiles;
}

std::optional<std::vector<uint8_t>> parameterStore_t::encodeGlueBlock() {
  const bool shortForm = usesShortGlueProfiles();
  scopedLock_t guard(lock);
  // Must come before the length is taken, since that is worked out from the array.
  encodeGlueProfiles(glueProfiles, parameterArray, shortForm);
  publishParameters();
  const int length = glueBlockLength(parameterArray, shortForm);
  // A block of 2048 bytes is still returned; from 2049 on there is no result, though the array
  // already holds the new encoding.
  if (length >= 2049) return std::nullopt;
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  readParamBytes(parameterArray, glueBlockByteOffset, bytes.data(), bytes.size());
  return bytes;
}

void parameterStore_t::storeReadWords(int firstWord, const uint8_t* bytes, int wordCount) {
  scopedLock_t guard(lock);
  // Fills only the read buffer, so a read that breaks off leaves the parameter array untouched.
  writeParamBytes(nvmReadBuffer, firstWord * 4, bytes, static_cast<size_t>(wordCount) * 4);
}

parameterWords_t parameterStore_t::getReadBuffer() const {
  scopedLock_t guard(lock);
  return nvmReadBuffer;
}

double parameterStore_t::stepsToMillimetres(int axis, int32_t steps) const {
  // The conversion takes its factors from the array, so it needs the lock too.
  scopedLock_t guard(lock);
  return ::stepsToMillimetres(parameterArray, axis, steps);
}

int32_t parameterStore_t::millimetresToSteps(int axis, double millimetres) const {
  scopedLock_t guard(lock);
  return ::millimetresToSteps(parameterArray, axis, millimetres);
}
