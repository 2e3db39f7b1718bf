#pragma once
// The machine's parameters as the host knows them: the parameter array, the buffer a memory
// read fills, the glue profiles, and the machine's parameter files and logs in its folders
// below the base folder. Every operation takes the shared lock, but never for file work:
// files are read before it is taken and written after it is let go.

#include <cstdint>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "glueProfiles.h"
#include "machineFolders.h"
#include "machineParamTable.h"
#include "machineRecordSnapshot.h"
#include "machineToolTable.h"
#include "publishedParameters.h"
#include "sharedLock.h"

class parameterStore_t {
 public:
  // Creates the base folder (a fresh account may not have its data folder yet). The records
  // say which machine, and which firmware, the files are for.
  parameterStore_t(std::wstring baseFolder, const machineRecordSnapshot_t& records,
                   const qvplatform::sharedCriticalSection_t& lock);
  // Writes what is still waiting.
  ~parameterStore_t();

  const std::wstring& getBaseFolder() const { return baseFolder; }
  // The machine's folders; "machine 0" until it has reported its number.
  machineFolders_t getMachineFolders() const;
  void createMachineFolders();
  // Writes the parameter files saved by callers that held the lock; never under the lock (a
  // caller that holds it leaves them to the next call). False when a write failed.
  bool writePendingFiles();
  // Firmware 1120 on keeps glue profiles in the short form; with no firmware number yet the
  // machine's "EmbeddedVersion.txt" decides, and without a number there the short form.
  bool usesShortGlueProfiles() const;

  // A null block is the parameter array. Saved under the lock, the file is written by the
  // next writePendingFiles outside it; true then.
  bool saveParametersFile(const std::wstring& path, const parameterWords_t* block,
                          const std::wstring& commentFilePath = std::wstring());
  // The problems found, empty when none. Glue profiles read into the parameter array replace
  // the profile list.
  std::wstring readParametersFile(const std::wstring& path, parameterWords_t* target,
                                  std::wstring* commentSink = nullptr);
  void saveParamsToMachineFile();
  // After a complete read of the machine's memory; a null block is the read buffer.
  void saveMachineParameters(const parameterWords_t* block = nullptr);
  // The machine's own files, then its factory copy and the opened marks.
  void loadStoredParameters();
  void writeOpenedParams();
  // Marks the parameter opened; the marks are saved when asked and something changed.
  void markParamOpened(int index, bool save);

  parameterWords_t getParameters() const;
  // The parameter array as published after every change; it outlives the store.
  std::shared_ptr<const publishedParameters_t> getPublishedParameters() const { return published; }
  int32_t getParamValue(int index) const;
  // Indexes outside the memory are ignored.
  void setParamValue(int index, int32_t value);
  // Sets the value and logs the change in the parameter's log when it is one.
  void setParamAndLog(const machineParam_t& param, int32_t value);
  void setParamBytes(int firstWord, const uint8_t* bytes, size_t count);
  void copyNVM(uint8_t* out) const;
  // The factory copy at word 384 + index in the short form, else the default.
  int32_t getFactoryValue(const machineParam_t& param) const;

  void getToolTable(toolTable_t& out, const parameterWords_t* block = nullptr) const;
  void setToolTable(const toolTable_t& tools, parameterWords_t* block = nullptr);
  // Stores the tools (when given) and returns the table the parameter array now holds.
  toolTable_t takeToolTable(const toolTable_t* tools);
  std::vector<uint8_t> getGlueProfileBlock(const parameterWords_t* block = nullptr) const;
  void setGlueProfileBlock(const std::vector<uint8_t>& bytes, parameterWords_t* block = nullptr);
  glueProfileList_t getGlueProfiles() const;
  void setGlueProfiles(const glueProfileList_t& profiles);
  // Encodes the profile list into the parameter array and returns the glue block's bytes;
  // nothing when the block is too long to send.
  std::optional<std::vector<uint8_t>> encodeGlueBlock();

  // Words of a memory read, as the machine sent them (little-endian).
  void storeReadWords(int firstWord, const uint8_t* bytes, int wordCount);
  parameterWords_t getReadBuffer() const;

  double stepsToMillimetres(int axis, int32_t steps) const;
  int32_t millimetresToSteps(int axis, double millimetres) const;

 private:
  void publishParameters() { published->publish(parameterArray); }
  // A file as it will be: the bytes waiting to be written to it, else what it holds.
  std::optional<std::string> readStoredFile(const std::wstring& path) const;
  // Under the lock: the bytes replace any still waiting for that file.
  void queueFile(const std::wstring& path, std::string bytes);
  // Under the lock: the text read into the block; glue profiles into the given list.
  std::wstring takeParametersText(const std::string& text, parameterWords_t& target, bool shortForm,
                                  glueProfileList_t& profiles, std::wstring* commentSink);
  void takeFactoryText(const std::string& text, bool shortForm);

  struct pendingFile_t {
    std::wstring path;
    std::string bytes;
  };

  qvplatform::sharedCriticalSection_t lock;
  // Orders this machine's file work; taken only by a thread that does not hold the lock.
  mutable std::mutex fileMutex;
  std::vector<pendingFile_t> pendingFiles;
  // Set while pendingFiles holds any, so that device threads look without locking.
  std::atomic<bool> filesWaiting{false};
  const std::wstring baseFolder;
  const machineRecordSnapshot_t& records;
  parameterWords_t parameterArray;
  // Every operation that changes the parameter array publishes it before it returns.
  std::shared_ptr<publishedParameters_t> published;
  parameterWords_t nvmReadBuffer{};
  glueProfileList_t glueProfiles;
};
