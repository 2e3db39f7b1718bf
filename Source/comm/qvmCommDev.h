#pragma once
// The machine device: the machine protocol engine joined to what the host knows of the
// machine (its records and its parameters), with the reading and writing of the parameter
// memory and the hooks of the devices built on it.

#include <cstdint>
#include <string>
#include <vector>

#include "machineHostIDname.h"
#include "machineProtocolEngine.h"
#include "machineRecordSnapshot.h"
#include "motionTimeModel.h"
#include "parameterStore.h"

// Event codes the machine device posts.
inline constexpr uint32_t notifyParameterMemoryRead = 108;
inline constexpr uint32_t notifyParameterMemoryBlock = 109;
inline constexpr uint32_t notifyStatusReceived = 111;
inline constexpr uint32_t notifyModelRecord = 120;
inline constexpr uint32_t notifyCheckPenEntered = 122;
inline constexpr uint32_t notifyCheckPenLeft = 123;
inline constexpr uint32_t notifyUsageRecord = 143;
inline constexpr uint32_t notifyStoredParametersLoaded = 151;

class qvmCommDev_t : public machineProtocolEngine_t {
 public:
  static constexpr int parameterBlockBytes = 60;

  // baseFolder: the data folder of all machines (the programs pass getBaseFolder()); it is
  // created here.
  qvmCommDev_t(qvplatform::messageTarget_t* ownerWindow, uint32_t periodicInterval,
               const qvplatform::sharedCriticalSection_t& sharedLock,
               const std::wstring& baseFolder, tickSource_t clock = tickSource_t());

  void reset() override;

  // Hooks for the devices built on this one; each has a body that does the least.
  // Called by onStatus while the machine says it has log data waiting.
  virtual void requestMachineLog() {}
  // Called by onStatus while the machine's layer records are not complete.
  virtual void requestLayerRecords() {}
  // Asked when the machine reports its number for the first time; false stops the device.
  virtual bool acceptMachine() { return true; }
  // Called before the lock is taken for a status that reports another machine number than
  // the one known: files the change needs are read here, never under the lock.
  virtual void prepareMachineNumber(int32_t number) { (void)number; }
  // Creates the machine's folders when its number is not 0.
  virtual void onMachineNumberChanged();
  // Keeps the name in the records.
  virtual void setMachineName(const std::wstring& name);
  // One complete line of the machine log.
  virtual void setLastLogLine(const std::wstring&) {}
  // How the device is reached, in a few words.
  virtual std::wstring getConnectionText() { return std::wstring(); }
  virtual std::wstring getDeviceKindName() { return getConnectionText(); }
  virtual void stopFileSend() {}
  // False: this device sends no job files.
  virtual bool sendFile(const std::wstring& jobFilePath, int32_t jobOption,
                        int32_t deleteAfterBuild, const std::wstring& sourceModelFile,
                        int32_t firstLayer, uint32_t lastLayer, int32_t blocksToSkip,
                        int32_t startTime, const std::wstring& owner);
  // The machine named is this device's machine: by default, the same machine number.
  virtual bool isSameMachine(const machineHostIDname_t& machine);

  // The record replies keep their payload bytes in the records; a reply too short for its
  // record is dropped.
  void onStatus(const messageBuffer_t& reply) override;
  void onModelStatus(const messageBuffer_t& reply) override;
  void onUsageRecord(const messageBuffer_t& reply) override;
  void onNvmData(const messageBuffer_t& reply) override;
  virtual void onNvmComplete();

  // The predicate by which a server finds a machine's device.
  static bool deviceMatchesMachine(qvmCommDev_t* device, const machineHostIDname_t& machine) {
    return device->isSameMachine(machine);
  }

  bool trySendCommand133();
  void sendResetUsageCounter(uint8_t counter);
  void sendCommand152(uint8_t value);
  void startNVMRead();
  // False when the offset lies outside the parameter memory.
  bool requestNvmBlock(int byteOffset);
  void restartNvmReadIfRunning();
  bool isNvmReadRunning() const;

  // The parts, for what the operations below do not cover.
  machineRecordSnapshot_t& machineRecords() { return records_; }
  const machineRecordSnapshot_t& machineRecords() const { return records_; }
  parameterStore_t& parameterStore() { return parameters_; }
  const parameterStore_t& parameterStore() const { return parameters_; }
  // What the motion model needs, as values: the parameters, tool table and glue profiles, and
  // the parameters published later, which the model takes up command by command. A model
  // may outlive the device.
  motionSettings_t getMotionSettings() const;

  // The machine's records and what they say.
  statusRecordBytes_t getStatusRecordBytes() const { return records_.getStatusRecordBytes(); }
  usageRecordBytes_t getUsageRecordBytes() const { return records_.getUsageRecordBytes(); }
  modelRecordBytes_t getModelRecordBytes() const { return records_.getModelRecordBytes(); }
  machineStatus_t getMachineStatus() const { return records_.getMachineStatus(); }
  machineUsageRecord_t getUsageRecord() const { return records_.getUsageRecord(); }
  qvmHostModelInfo_t getHostModelInfo() const { return records_.getHostModelInfo(); }
  int32_t getMachineNumber() const { return records_.getMachineNumber(); }
  bool isReadyForModel() const { return records_.isReadyForModel(); }
  bool isModelActive() const { return records_.isModelActive(); }
  bool hasModelEnded() const { return records_.hasModelEnded(); }
  int getLayerCount() const { return records_.getLayerCount(); }
  int getMachineMode() const { return records_.getMachineMode(); }
  bool isWaitingForFile() const { return records_.isWaitingForFile(); }
  int getModeTwoCode() const { return records_.getModeTwoCode(); }
  int getCurrentTool() const { return records_.getCurrentTool(); }
  bool getAxisFlag(int axis) const { return records_.getAxisFlag(axis); }
  bool isDoorOpen() const { return records_.isDoorOpen(); }
  int getMediaLeftAfterQueue() const { return records_.getMediaLeftAfterQueue(); }
  std::string getMachineMessageTextNarrow(int number) const {
    return records_.getMachineMessageTextNarrow(number);
  }
  std::wstring getMachineMessageText(int number) const {
    return records_.getMachineMessageText(number);
  }
  std::wstring getBuildStateText() const { return records_.getBuildStateText(); }
  std::wstring getMachineStateText() const { return records_.getMachineStateText(isConnected()); }
  std::vector<fileSendParams_t> getQueue() const { return records_.getQueue(); }
  fileInfo_t getFileInfo() const { return records_.getFileInfo(); }
  std::wstring getMachineName() const { return records_.getMachineName(); }
  std::wstring getPausingUser() const { return records_.getPausingUser(); }
  std::wstring getEmbeddedVersionString() const { return records_.getEmbeddedVersionString(); }
  int getTimeEstimate1() const { return records_.getTimeEstimate1(); }
  int getTimeEstimate2() const { return records_.getTimeEstimate2(); }
  void setTimeEstimate(int totalSeconds, int percentOfLayers) {
    records_.setTimeEstimate(totalSeconds, percentOfLayers);
  }
  // Seconds the running model still needs.
  int estimateRemainingTime(int* totalSeconds = nullptr, int* percentDone = nullptr) const {
    return records_.estimateRemainingTime(totalSeconds, percentDone);
  }

  // The machine's folders and parameter files; a null block is the device's parameter array.
  std::wstring getBaseFolderPath() const { return parameters_.getBaseFolder(); }
  machineFolders_t getMachineFolders() const { return parameters_.getMachineFolders(); }
  void createMachineFolders() { parameters_.createMachineFolders(); }
  // The parameter files saved under the lock; never under it.
  bool writePendingParameterFiles() { return parameters_.writePendingFiles(); }
  bool usesShortGlueProfiles() const { return parameters_.usesShortGlueProfiles(); }
  bool saveParametersFile(const std::wstring& path, const parameterWords_t* block,
                          const std::wstring& commentFilePath = std::wstring()) {
    return parameters_.saveParametersFile(path, block, commentFilePath);
  }
  std::wstring readParametersFile(const std::wstring& path, parameterWords_t* target,
                                  std::wstring* commentSink = nullptr) {
    return parameters_.readParametersFile(path, target, commentSink);
  }
  void saveParamsToMachineFile() { parameters_.saveParamsToMachineFile(); }
  // After a complete read of the machine's memory; a null block is the read buffer.
  void saveMachineParameters(const parameterWords_t* block = nullptr) {
    parameters_.saveMachineParameters(block);
  }
  // When the first usage record of a known machine arrives.
  void loadStoredParameters() { parameters_.loadStoredParameters(); }
  void writeOpenedParams() { parameters_.writeOpenedParams(); }
  int markParamOpened(int index, bool save);

  void getToolTable(toolTable_t& out, const parameterWords_t* block = nullptr) const {
    parameters_.getToolTable(out, block);
  }
  // Only into the block or the device's array; the machine is not told.
  void putToolTable(const toolTable_t& tools, parameterWords_t* block = nullptr) {
    parameters_.setToolTable(tools, block);
  }
  // Into the device's array, to the machine's memory and into the parameter file.
  void setToolTable(const toolTable_t& tools) { writeToolTableAndSave(&tools); }
  std::vector<uint8_t> getGlueProfileBlock(const parameterWords_t* block = nullptr) const {
    return parameters_.getGlueProfileBlock(block);
  }
  void setGlueProfileBlock(const std::vector<uint8_t>& bytes, parameterWords_t* block = nullptr) {
    parameters_.setGlueProfileBlock(bytes, block);
  }
  glueProfileList_t getGlueProfiles() const { return parameters_.getGlueProfiles(); }
  int32_t getFactoryValue(const machineParam_t& param) const {
    return parameters_.getFactoryValue(param);
  }
  int32_t getParamValue(const machineParam_t& param) const {
    return parameters_.getParamValue(param.getIndex());
  }
  void setParamValue(int index, int32_t value) { parameters_.setParamValue(index, value); }
  void setParamBytes(int firstWord, const uint8_t* bytes, size_t count) {
    parameters_.setParamBytes(firstWord, bytes, count);
  }
  void copyNVM(uint8_t* out) const { parameters_.copyNVM(out); }
  double stepsToMillimetres(int axis, int32_t steps) const {
    return parameters_.stepsToMillimetres(axis, steps);
  }
  int32_t millimetresToSteps(int axis, double millimetres) const {
    return parameters_.millimetresToSteps(axis, millimetres);
  }

  // Writing to the machine: commands 3 and 8, then the device's array.
  void writeParam(int index, int32_t value, uint8_t flag, bool markOpened);
  void writeParamEntry(const machineParam_t& param, bool markOpened);
  void writeParamByIndex(int index, bool markOpened);
  void setParamAndLog(const machineParam_t& param, int32_t value, bool markOpened);
  void writeParamBlock(int firstWord, size_t count, const uint8_t* bytes);
  void writeToolTable(const toolTable_t* tools = nullptr);
  void writeToolTableAndSave(const toolTable_t* tools = nullptr);
  void writeGlueProfiles();
  void setGlueProfiles(const glueProfileList_t& profiles, bool save);
  void writeAllParams();

 protected:
  bool inTechnicianMode() const override;
  // After the machine number changed; false when the device stopped on a refused machine.
  bool checkMachineNumber(int32_t previousNumber);
  void storeFailed(const messageBuffer_t& reply, const wchar_t* what);

  int expectedNvmOffset = -1;
  bool restartNvmRead = false;
  bool checkPenMode = false;
  // Set until a usage record arrives for a machine whose number is known.
  bool firstUsage = true;

 private:
  machineRecordSnapshot_t records_;
  parameterStore_t parameters_;
  // Last: the thread ends before the parts it reaches go.
  qvplatform::threadStopper_t threadStopper_{[this] { stopThread(); }};
};
