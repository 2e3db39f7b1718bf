#pragma once
// Turns one job file into the machine's byte stream: the model header, then 60-byte blocks
// of file commands, with the read position saved before each block so that a block can be
// built again, waiting at the end of a file that is still being written.

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fileSendParams.h"
#include "fileSenderDevice.h"
#include "jobFileReader.h"
#include "longNameFileStream.h"
#include "machineCommands.h"
#include "motionTimeModel.h"

// File commands inside the blocks.
enum fileCommand_t : uint8_t {
  fileCmdModelEnd = 112,
  fileCmdLayerStart = 113,
  fileCmdPoints = 114,
  fileCmdTool = 115,
  fileCmdPen = 116,
  fileCmdArc = 117,
  fileCmdText = 118,
  fileCmdLayerEnd = 119,
  fileCmdLongLayerEnd = 120,
};

class baseFileSender_t : public fileSendParams_t {
 public:
  static constexpr int blockSize = 60;
  static constexpr int maxPointsPerRun = 256;
  static constexpr int maxTextBytes = 254;
  static constexpr int commandBufferSize = 1028;
  static constexpr int minHeaderFileSize = 32;
  // A shorter job file gives no dump.
  static constexpr int dumpMinimumFileSize = 64;

  // No data yet: the end of what the slicer has written, or a record not yet complete.
  class fileNormalError_ex : public std::runtime_error {
   public:
    explicit fileNormalError_ex(bool fileEnded = false)
        : std::runtime_error("job file data not yet written"), fileEnded(fileEnded) {}
    // The file carries its end mark, so the missing data will never come.
    bool fileEnded;
  };
  // The file cannot be sent.
  class fileFatalError_ex : public std::runtime_error {
   public:
    fileFatalError_ex() : std::runtime_error("job file cannot be sent") {}
  };

  baseFileSender_t(const fileSendParams_t& job, fileSenderDevice_t& device, bool dumpMode);
  ~baseFileSender_t() override;
  baseFileSender_t(const baseFileSender_t&) = delete;
  baseFileSender_t& operator=(const baseFileSender_t&) = delete;

  virtual void savePosition();
  virtual void restorePosition();
  virtual void readHeader() = 0;
  // Puts the next file command into the command buffer.
  virtual void readNextCommand() = 0;
  virtual void noteReadPosition();
  // The file carries its end mark: no more bytes will be written to it.
  virtual bool fileHasEnded() = 0;

  void sendHeader();
  void buildNextBlock();
  void sendBlocks();
  void onHeaderAccepted();
  void onBlockAccepted();
  // Acknowledgements of the machine other than header and block accepted.
  void onFileDone();
  void onBadBlock();
  void onResendRequested();
  // The machine is ready for the block again.
  void rebuildBlock();
  // The next step builds and sends the next block without an acknowledgement.
  void markBlockPending();
  void finish();
  // Writes the header and every block of the data written so far to the dump file instead
  // of queueing them; false when the dump file cannot be written or the job file is bad.
  bool writeDump(const std::wstring& dumpPath, std::wstring& problem);

  bool isOpen() const;
  bool isHeaderPending() const;
  bool isBlockPending() const;
  bool isDumpMode() const { return dumpMode; }
  bool isResendPending() const;
  bool isFinished() const;
  bool isHeaderAccepted() const;
  bool hasSentModelEnd() const;
  int32_t getReadPosition() const;
  int32_t getFileSize() const;
  int32_t getCurrentLayer() const;
  int32_t getLayerThickness() const;
  uint32_t getBuiltBlocks() const;
  uint16_t getBlockNumber() const;
  std::wstring getDisplayText() const;
  // The motion model's time for the whole job so far, in seconds.
  uint32_t getMotionSeconds() const;

 protected:
  struct command_t {
    std::array<uint8_t, commandBufferSize> bytes{};
    int length = 0;
    int used = 0;
  };

  void startCommand(uint8_t code);
  void putByte(uint8_t value);
  void putLe16(uint16_t value);
  void putLe32(uint32_t value);
  // A command is read for the first time: its moves go to the motion model. A command read
  // again after the position was set back was timed already.
  bool takeFreshCommand();
  // The time byte of a layer command: the current layer's time, remembered so that the same
  // block built again carries the same byte.
  uint32_t layerSecondsForCommand();
  // The end of a layer: 119 with its time, 120 for a long one, 112 past the job's last layer.
  void putLayerEnd();
  // Moves the motion model through the points of the run in the command buffer (0.01 mm).
  void timePoints();
  // Tool, pen and arc commands; a fresh command also moves the motion model.
  void putTool(uint8_t tool, bool fresh);
  void putPen(uint8_t down, bool fresh);
  // Radius in 0.01 mm, angles in degrees x 2^20.
  void putArc(int32_t radius, int32_t begin, int32_t sweep, bool fresh);
  // A layer start or model end with the current layer's time, at most 255 s.
  void putTimedCommand(uint8_t code);
  // Ends the read of an incomplete record.
  [[noreturn]] void throwNoDataYet();
  [[noreturn]] void throwFatal(const std::wstring& logText);
  void log(const std::wstring& text);
  void recordModelHistory(int32_t heightHundredths);
  // The header bytes of command 112, or of the dump file.
  void emitModelHeader(const std::vector<uint8_t>& header);
  bool skipsBlocks() const { return blocksToSkip > 0; }

  fileSenderDevice_t& device;
  qvplatform::sharedCriticalSection_t lock;
  std::wstring displayText;
  int32_t readPosition = 0;
  int32_t lengthAtLastEnd = -1;
  std::unique_ptr<longname_ifstream> input;
  std::unique_ptr<jobFileReader_t> reader;
  int32_t currentLayer = 0;
  int64_t savedPosition = 0;
  command_t command;
  int acceptedBlockCounter = 0;
  uint32_t builtBlocks = 0;
  bool headerPending = true;
  bool blockPending = false;
  bool dumpMode = false;
  bool resendPending = false;
  bool finished = false;
  bool command133Pending = false;
  bool headerAccepted = false;
  bool headerResumeValue = false;
  uint16_t blockNumber = 0;
  int32_t layerThickness = 0;
  command_t savedCommand;
  int32_t savedCurrentLayer = 0;
  motionTimeModel_t motion;
  longname_ofstream dumpStream;

 private:
  void fillBlock(uint8_t* block);
  void endPartialFile();
  void fileReadFailed(const fileFatalError_ex&);
  void waitBriefly();

  // A model end in a block: nothing more is read from the file.
  bool modelEndPlaced = false;
  uint32_t layerEndSeconds = 0;
  bool savedModelEndPlaced = false;
  uint16_t savedBlockNumber = 0;
  uint32_t savedBuiltBlocks = 0;
  uint64_t commandIndex = 0;
  uint64_t savedCommandIndex = 0;
  uint64_t commandsTimed = 0;
  std::vector<std::pair<uint64_t, uint32_t>> layerSecondsMemo;
};

// A sender for the job file by its extension: "BZS" or "ZS", upper-cased; none for any other.
std::unique_ptr<baseFileSender_t> createFileSender(const fileSendParams_t& job,
                                                   fileSenderDevice_t& device, bool dumpMode);
