#pragma once
// A QV900 printer as the host sees it: its status, usage and model records, its parameter
// memory, the job it receives block by block and builds layer by layer, its log, and the
// faults a test asks of it. Time comes in from outside, in milliseconds.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "commTransport.h"
#include "jobStreamParser.h"
#include "machineProtocolEngine.h"
#include "machineParamTable.h"

struct machineSettings_t {
  int32_t machineNumber = 1001;
  uint16_t firmware = 2010;
  int mediaPercent = 100;
  // Build time of one layer.
  double secondsPerLayer = 1.0;
  // When a finished model is lifted off the table; below 0 only opening and closing the
  // door lifts it.
  double removalSeconds = 2.0;
  // The thickness the machine measures for each layer it builds, in 0.0001 mm; 0: that of the
  // material it is loaded with until it holds a job, then the job's own. The usage record
  // reports it, and the height grows by it.
  int measuredThickness = 0;
};

// The layer thickness of the material a machine comes loaded with, the hosts' default material
// (0.168 mm), in the usage record's 0.0001 mm.
inline constexpr int loadedMaterialThickness = 1680;

// One reply of the machine with what it is, for the message log.
struct machineReply_t {
  machineMessageBlock_t bytes{};
  std::string what;
};

// What the machine made of one host message.
struct handledMessage_t {
  std::string what;
  std::optional<machineReply_t> reply;
};

// The first byte of each kind of reply.
namespace machineReply {
inline constexpr uint8_t status = 1;
inline constexpr uint8_t machineLog = 3;
inline constexpr uint8_t blockAck = 6;
inline constexpr uint8_t parameterMemory = 7;
inline constexpr uint8_t modelRecord = 8;
inline constexpr uint8_t layerRecord = 9;
inline constexpr uint8_t usageRecord = 11;
inline constexpr uint8_t commandDone = 12;
inline constexpr uint8_t extendedStatus = 13;
}  // namespace machineReply

// How the log names a block the machine took into its job:
// "block (113): NUMBER, layers in COUNT".
inline constexpr const char* blockTakenMark = ", layers in ";

// A forced answer: to the next header, to the next block, or to the block of a number.
struct forcedAnswer_t {
  uint8_t status = ackResend;
  bool toHeader = false;
  int blockNumber = -1;
};

// What a test reads back of the machine's job.
struct machineJobState_t {
  bool headerHeld = false;
  std::string modelName;
  int firstLayer = 0;
  int lastLayer = 0;
  int layersReceived = 0;
  int layersBuilt = 0;
  int blocksTaken = 0;
  bool fileComplete = false;
  bool modelActive = false;
  bool modelEnded = false;
};

class emulatedMachine_t {
 public:
  emulatedMachine_t(const machineSettings_t& settings, uint64_t nowMs);

  // One host message: a length byte, the command code and its arguments. A message whose
  // length byte is 0 or above 63, or that is shorter than its length byte says, is refused
  // and gets no reply.
  handledMessage_t handle(const uint8_t* bytes, size_t length, uint64_t nowMs);
  // Builds layers, ends the model and lifts it off the table as time passes.
  void advance(uint64_t nowMs);

  void forceAnswer(const forcedAnswer_t& answer) { forcedAnswers_.push_back(answer); }
  // Code 0 clears the error.
  void raiseError(int code, const std::string& text, uint64_t nowMs);
  // Raises the error when the command next arrives, before it is answered.
  void raiseErrorOnCommand(uint8_t command, int code, const std::string& text);
  // The next arrival of the command is answered done with its refusal mark, and not done.
  void refuseCommand(uint8_t command);
  void setDoor(bool open, uint64_t nowMs);
  void setMode(uint8_t mode);
  void setParameterWord(int word, int32_t value);
  // The machine lost its model: it reports it by name, resumable from the layer at the height.
  void announceLostModel(const std::string& name, int layer, int32_t heightNm);
  // The model ends now, with its file still expected: a machine that gave up on it.
  void endModelBeforeItsFile(uint64_t nowMs);

  machineMessageBlock_t statusRecord() const;
  machineMessageBlock_t usageRecord() const;
  machineMessageBlock_t modelRecord() const;
  const parameterWords_t& parameterMemory() const { return parameters_; }
  machineJobState_t jobState() const;
  uint8_t mode() const { return mode_; }
  uint32_t flags() const;

 private:
  handledMessage_t dispatch(uint8_t code, const uint8_t* args, size_t count, uint64_t nowMs);
  handledMessage_t onHeader(const uint8_t* args, size_t count);
  handledMessage_t onBlock(const uint8_t* args, size_t count);
  handledMessage_t onLayerRange(const uint8_t* args, size_t count);
  handledMessage_t onServiceCommand(uint8_t code, const uint8_t* args, size_t count);
  handledMessage_t onCancel(const uint8_t* args, size_t count, uint64_t nowMs);
  handledMessage_t onDropFile(uint64_t nowMs);
  handledMessage_t onParameterRead(const uint8_t* args, size_t count);
  handledMessage_t onParameterWrite(const uint8_t* args, size_t count);
  handledMessage_t onParameterBlockWrite(const uint8_t* args, size_t count);
  handledMessage_t onMachineLogRequest();
  handledMessage_t onLayerRecordRequest() const;
  handledMessage_t onNumberedLayerRecord(uint32_t number) const;
  handledMessage_t recordReply(uint8_t type, const machineMessageBlock_t& record, size_t size,
                               const std::string& what) const;
  handledMessage_t blockAnswer(uint8_t status, const std::string& what);
  static handledMessage_t done(uint8_t code, const std::string& what, bool refused = false);

  std::optional<forcedAnswer_t> takeForcedAnswer(bool header, int blockNumber);
  void startBuild(uint64_t nowMs);
  void endModel(uint64_t nowMs);
  void removeModel();
  void discardJob();
  // The file is whole once the model's end came or the layers up to the end layer are in.
  void checkFileComplete();
  int effectiveLastLayer() const;
  // The layers the header's model has, from its bottom, top and layer thickness.
  int headerLayerCount() const;
  // The last layer the build expects: the model's, not the host's "to the end".
  int expectedLastLayer() const;
  // The last layer the status reports: the expected one, until the file goes on past it.
  int modelLastLayer() const;
  int heldLayerCount() const;
  int currentLayer() const;
  uint8_t resumeMode() const;
  void logLine(const std::string& text);
  uint8_t messageNumber() const;

  machineSettings_t settings_;
  parameterWords_t parameters_;
  uint8_t mode_ = 7;
  uint8_t modeBeforeHold_ = 7;
  int errorCode_ = 0;
  struct pendingError_t {
    uint8_t command;
    int code;
    std::string text;
  };
  std::vector<pendingError_t> errorsOnCommand_;
  std::vector<uint8_t> commandsToRefuse_;
  bool doorOpen_ = false;
  // Set and cleared by command 151 in the maintenance pause.
  bool ironHooked_ = false;
  bool clockSet_ = false;
  bool showRebuildFlag_ = false;
  uint32_t lastBuildTime_ = 0;
  std::deque<forcedAnswer_t> forcedAnswers_;
  std::string logOutbox_;

  // The job: its header, what arrived of it, and its build.
  bool headerHeld_ = false;
  std::array<uint8_t, 32> header_{};
  std::string modelName_;
  int firstLayer_ = 1;
  int lastLayerAsked_ = 1999;
  // Set by command 13 with an end layer.
  std::optional<int> endLayer_;
  jobStreamParser_t parser_;
  int lastBlockNumber_ = -1;
  uint8_t lastBlockAnswer_ = ackNextBlock;
  int blocksTaken_ = 0;
  bool fileComplete_ = false;
  bool building_ = false;
  bool buildRequested_ = false;
  bool modelEnded_ = false;
  int layersBuilt_ = 0;
  uint64_t buildStartMs_ = 0;
  uint64_t layerStartMs_ = 0;
  uint64_t lastAdvanceMs_ = 0;
  uint64_t endMs_ = 0;
  int32_t modelSerial_ = 0;
  uint16_t modelLogIndex_ = 0xFFFF;

  bool lostModel_ = false;
  std::string lostName_;
  int lostLayer_ = 0;
  int32_t lostHeight_ = 0;
};
