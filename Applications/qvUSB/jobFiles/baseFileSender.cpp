/*
 * Turns a job file, which may still be growing, into fixed-size blocks that go to the machine or,
 * in dump mode, to a file. sendHeader comes first, then onHeaderAccepted builds the first block
 * and each onBlockAccepted the next. Before a block is filled its starting state is saved, so that
 * running out of data or a resend request can rewind to it. The motion model advances alongside to
 * supply layer times and must not count a rewound command twice. The lock comes from the device
 * and is re-entered by nested calls, so it has to be recursive.
 */
#include "baseFileSender.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

#include "dateTimeTexts.h"
#include "fileUtilities.h"
#include "jobFileOpen.h"
#include "textEncoding.h"
#include "textUtilities.h"
#include "winadds.h"

using qvplatform::scopedLock_t;

namespace {

constexpr uint32_t longLayerEndDivisor = 8;

uint32_t cappedByte(uint32_t value) { return std::min<uint32_t>(value, 255); }

}  // namespace

baseFileSender_t::baseFileSender_t(const fileSendParams_t& job, fileSenderDevice_t& device,
                                   bool dumpMode)
    : fileSendParams_t(job),
      device(device),
      lock(device.getSenderLock()),
      input(openJobFile(jobFilePath)),
      currentLayer(static_cast<int32_t>(job.firstLayer)),
      dumpMode(dumpMode),
      headerAccepted(device.isHostResumePending()),
      motion(device.makeMotionModel()) {
  reader = std::make_unique<jobFileReader_t>(*input);
}

baseFileSender_t::~baseFileSender_t() = default;

// Records the state at the start of a block. A command may be split between two blocks, so its
// unsent rest is saved along with the file position.
void baseFileSender_t::savePosition() {
  savedPosition = reader ? reader->position() : 0;
  savedCurrentLayer = currentLayer;
  savedCommand.length = command.length - command.used;
  savedCommand.used = 0;
  std::copy(command.bytes.begin() + command.used, command.bytes.begin() + command.length,
            savedCommand.bytes.begin());
  savedCommand.bytes[0] = command.length > 0 ? command.bytes[0] : 0;
  savedModelEndPlaced = modelEndPlaced;
  savedBlockNumber = blockNumber;
  savedBuiltBlocks = builtBlocks;
  savedCommandIndex = commandIndex;
  // A rewind goes back no further than this point, so layer times of commands up to here cannot be
  // asked for again.
  std::erase_if(layerSecondsMemo, [this](const auto& entry) { return entry.first <= commandIndex; });
}

// Returns to the start of the last block attempted. The block number goes back too, so the rebuilt
// block carries the same number as before.
void baseFileSender_t::restorePosition() {
  if (reader) reader->seek(savedPosition);
  currentLayer = savedCurrentLayer;
  command = savedCommand;
  modelEndPlaced = savedModelEndPlaced;
  blockNumber = savedBlockNumber;
  builtBlocks = savedBuiltBlocks;
  commandIndex = savedCommandIndex;
}

void baseFileSender_t::noteReadPosition() {
  // Kept as a plain value because the reader is gone after finish; positions beyond INT32_MAX are
  // reported as INT32_MAX.
  readPosition = reader ? static_cast<int32_t>(std::min<int64_t>(reader->position(), INT32_MAX)) : 0;
}

void baseFileSender_t::startCommand(uint8_t code) {
  command.length = 0;
  command.used = 0;
  command.bytes[static_cast<size_t>(command.length++)] = code;
}

void baseFileSender_t::putByte(uint8_t value) {
  // Bytes beyond the buffer's capacity are dropped without an error.
  if (command.length < commandBufferSize) command.bytes[static_cast<size_t>(command.length++)] = value;
}

void baseFileSender_t::putLe16(uint16_t value) {
  putByte(static_cast<uint8_t>(value));
  putByte(static_cast<uint8_t>(value >> 8));
}

void baseFileSender_t::putLe32(uint32_t value) {
  putLe16(static_cast<uint16_t>(value));
  putLe16(static_cast<uint16_t>(value >> 16));
}

// Tells whether the command is built for the first time. If commands 41 to 45 were built and a
// rewind returns to 40, those five give false the second time and 46 is the next to give true. The
// motion model has already moved through the earlier ones.
bool baseFileSender_t::takeFreshCommand() {
  ++commandIndex;
  if (commandIndex <= commandsTimed) return false;
  commandsTimed = commandIndex;
  return true;
}

// Remembers the time under the command's index. After a rewind the motion model is already further
// on, so asking it again could give another value for the same command.
uint32_t baseFileSender_t::layerSecondsForCommand() {
  for (const auto& [index, seconds] : layerSecondsMemo)
    if (index == commandIndex) return seconds;
  const uint32_t seconds = motion.getLayerTime().seconds;
  layerSecondsMemo.emplace_back(commandIndex, seconds);
  return seconds;
}

void baseFileSender_t::putLayerEnd() {
  startCommand(fileCmdLayerEnd);
  // A placeholder: fillBlock sets this byte once it knows whether the layer end stays, becomes a
  // long one or ends the model.
  putByte(0);
  layerEndSeconds = layerSecondsForCommand();
}

void baseFileSender_t::putTimedCommand(uint8_t code) {
  startCommand(code);
  // One byte holds the time, so 300 seconds is sent as 255.
  putByte(static_cast<uint8_t>(cappedByte(layerSecondsForCommand())));
}

void baseFileSender_t::timePoints() {
  constexpr int64_t nanometresPerUnit = 10000;
  // The count byte holds one less than the number of points, so 0 means one point. Each point
  // takes four bytes, x then y, low byte first.
  const int count = command.bytes[1] + 1;
  for (int i = 0; i < count; ++i) {
    const uint8_t* p = &command.bytes[static_cast<size_t>(2 + 4 * i)];
    const uint16_t x = static_cast<uint16_t>(p[0] | p[1] << 8);
    const uint16_t y = static_cast<uint16_t>(p[2] | p[3] << 8);
    // Coordinates count in steps of 10000 nm: the bytes 0x34 0x12 give 4660, which is 46.6 mm.
    motion.moveTo(x * nanometresPerUnit, y * nanometresPerUnit, 0);
  }
}

void baseFileSender_t::putTool(uint8_t tool, bool fresh) {
  startCommand(fileCmdTool);
  putByte(tool);
  // The command bytes are produced on each pass, but the motion model changes tool only on the
  // first.
  if (fresh) motion.selectTool(tool);
}

void baseFileSender_t::putPen(uint8_t down, bool fresh) {
  startCommand(fileCmdPen);
  putByte(down);
  if (!fresh) return;
  if (down != 0)
    motion.toolDown();
  else
    motion.toolUp();
}

void baseFileSender_t::putArc(int32_t radius, int32_t begin, int32_t sweep, bool fresh) {
  // Angles are fixed-point numbers with 20 fraction bits, so 1572864 stands for 1.5.
  constexpr double angleScale = 1048576.0;
  constexpr int64_t nanometresPerUnit = 10000;
  startCommand(fileCmdArc);
  putByte(0);
  putLe32(static_cast<uint32_t>(radius));
  putLe32(static_cast<uint32_t>(begin));
  putLe32(static_cast<uint32_t>(sweep));
  if (fresh)
    motion.arcMove(static_cast<int32_t>(radius * nanometresPerUnit), begin / angleScale,
                   sweep / angleScale);
}

// The exception carries whether the file has ended. buildNextBlock uses that to choose between
// waiting for more data and giving up.
void baseFileSender_t::throwNoDataYet() { throw fileNormalError_ex(fileHasEnded()); }

void baseFileSender_t::throwFatal(const std::wstring& logText) {
  log(logText);
  throw fileFatalError_ex();
}

void baseFileSender_t::log(const std::wstring& text) { device.logText(text); }

void baseFileSender_t::sendHeader() {
  bool headerUnreadable = false;
  bool fileError = false;
  {
    scopedLock_t guard(lock);
    if (finished) return;
    noteReadPosition();
    if (!input || !input->is_open() || !input->good()) {
      finish();
      headerUnreadable = true;
    } else {
      const int64_t size = reader->measureSize();
      fileSize = static_cast<int32_t>(std::clamp<int64_t>(size, 0, INT32_MAX));
      // A shorter file is one the slicer has not finished its header in, unless it ended.
      if (fileSize < minHeaderFileSize && !fileHasEnded()) return;
      headerPending = false;
      try {
        readHeader();
        if (!headerAccepted && !dumpMode) {
          device.queueFileCommand(cmdRequestLayerRecords, nullptr);
          // Six 16-bit values make up the 12 bytes; the 32-bit time goes as its low half, then its
          // high half.
          messageBuffer_t arguments(12);
          arguments.appendShort(static_cast<uint16_t>(firstLayer));
          arguments.appendShort(static_cast<uint16_t>(lastLayer));
          const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
          arguments.appendShort(static_cast<uint16_t>(now));
          arguments.appendShort(static_cast<uint16_t>(now >> 16));
          arguments.appendShort(headerResumeValue ? 1 : 0);
          arguments.appendShort(0);
          device.queueFileCommand(cmdJobLayers, &arguments);
        }
      } catch (const fileNormalError_ex&) {
        finish();
        fileError = true;
      } catch (const fileFatalError_ex&) {
        finish();
        fileError = true;
      }
    }
  }
  // The owner is told after this function's guard is released, from flags set under it.
  if (headerUnreadable) device.notifyOwner(notifyJobFileHeaderUnreadable);
  if (fileError) device.notifyOwner(notifyJobFileError);
}

// Fills one block with whole or split commands. A command that does not fit continues in the next
// block from command.used, while a completed layer end or model end closes the block early and
// pads it with zeros.
void baseFileSender_t::fillBlock(uint8_t* block) {
  int filledBytes = 0;
  while (filledBytes < blockSize) {
    if (command.used >= command.length) {
      readNextCommand();
      // A reference, so a changed code is written back into the command and the check after the
      // copy sees the new one.
      uint8_t& code = command.bytes[0];
      // Both sides are compared as 64-bit signed values; in a 32-bit unsigned comparison a
      // negative current layer would look huge.
      const bool pastLastLayer = static_cast<int64_t>(lastLayer) < currentLayer;
      if (code == fileCmdLayerEnd) {
        if (pastLastLayer) {
          code = fileCmdModelEnd;
          command.bytes[1] = static_cast<uint8_t>(cappedByte(layerEndSeconds));
        } else if (layerEndSeconds > 255) {
          code = fileCmdLongLayerEnd;
          // Long times are sent in units of 8 seconds, rounded to nearest: 300 gives (300 + 4) / 8
          // = 38. From 2044 seconds on the byte stays at 255.
          command.bytes[1] = static_cast<uint8_t>(
              cappedByte((layerEndSeconds + longLayerEndDivisor / 2) / longLayerEndDivisor));
        } else {
          command.bytes[1] = static_cast<uint8_t>(layerEndSeconds);
        }
      } else if (code == fileCmdLayerStart && pastLastLayer) {
        code = fileCmdModelEnd;
      }
    }
    const int count = std::min(command.length - command.used, blockSize - filledBytes);
    std::copy_n(command.bytes.begin() + command.used, count, block + filledBytes);
    command.used += count;
    filledBytes += count;
    const uint8_t code = command.bytes[0];
    if (command.used >= command.length &&
        (code == fileCmdModelEnd || code == fileCmdLayerEnd || code == fileCmdLongLayerEnd)) {
      std::fill(block + filledBytes, block + blockSize, uint8_t{0});
      if (code == fileCmdModelEnd) modelEndPlaced = true;
      return;
    }
  }
}

// Builds one block, or leaves blockPending set when the file does not hold enough data yet. An
// attempt that runs out of data is undone completely, so the same block is built from its start
// later.
void baseFileSender_t::buildNextBlock() {
  bool wait = false;
  bool fileError = false;
  {
    scopedLock_t guard(lock);
    if (finished) return;
    blockPending = false;
    noteReadPosition();
    // An earlier attempt may have hit the end of the file, and the stream would refuse further
    // reads until its state is cleared.
    if (input) input->clear();
    // Leaving before savePosition keeps the saved state at the start of the final block, so a
    // resend can still rebuild that block.
    if (modelEndPlaced) return;
    // The size is measured again only when the known data is used up or the last attempt failed at
    // this very size. If it has not grown since, another attempt would fail the same way.
    if (savedPosition >= fileSize || fileSize == lengthAtLastEnd) {
      fileSize = static_cast<int32_t>(std::clamp<int64_t>(reader->measureSize(), 0, INT32_MAX));
      if (savedPosition >= fileSize || fileSize == lengthAtLastEnd) {
        // Asked to build what it has while it waits for more: read on to the end of the data,
        // which ends the build, or it waits forever.
        if (partialBuild == 0) {
          blockPending = true;
          wait = true;
        }
      }
    }
    if (!wait) {
      lengthAtLastEnd = -1;
      savePosition();
      try {
        std::array<uint8_t, blockSize> block{};
        fillBlock(block.data());
        // Blocks to be skipped are still built, which keeps the position, layer and motion model
        // in step, but they are not sent and use up no block number. A negative blocksToSkip
        // counts as 0.
        if (builtBlocks >= static_cast<uint32_t>(std::max(blocksToSkip, 0))) {
          if (dumpMode) {
            dumpStream.write(reinterpret_cast<const char*>(block.data()), blockSize);
          } else {
            messageBuffer_t arguments(2 + blockSize);
            // The number is 16 bits wide and returns to 0 after 65535.
            arguments.appendShort(blockNumber++);
            arguments.append(block.data(), blockSize);
            device.queueFileCommand(cmdBlock, &arguments);
            if (static_cast<int64_t>(firstLayer) < currentLayer) command133Pending = true;
            // If the device does not take the command now, the flag stays set and the next block
            // tries again.
            if (command133Pending && device.trySendCommand133()) command133Pending = false;
          }
        }
        ++builtBlocks;
      } catch (const fileNormalError_ex& error) {
        // Checked first, because for a partial build the end of the data is the expected end and
        // not an error, even when the file has ended.
        if (partialBuild != 0) {
          endPartialFile();
        } else if (error.fileEnded) {
          finish();
          log(L"\r\nBase File Sender: The file ends before the model does. File send is aborted.\r\n");
          fileError = true;
        } else {
          if (input) input->clear();
          restorePosition();
          blockPending = true;
          // Remembers the size at which the data ran out, so that the next call waits until the
          // file has another size.
          lengthAtLastEnd = fileSize;
        }
      } catch (const fileFatalError_ex&) {
        finish();
        log(L"\r\nBase File Sender: Error reading from file. Maybe it's a wrong format.\r\n");
        fileError = true;
      }
    }
  }
  if (fileError) device.notifyOwner(notifyJobFileError);
  if (wait && !dumpMode) waitBriefly();
}

void baseFileSender_t::waitBriefly() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

void baseFileSender_t::endPartialFile() {
  if (static_cast<int64_t>(lastLayer) >= currentLayer) {
    // The current layer is incomplete, so the model ends one earlier: running out in layer 57
    // makes 56 the last. The lower bound of 0 keeps a negative number out of the unsigned field.
    lastLayer = static_cast<uint32_t>(std::max(currentLayer - 1, 0));
    messageBuffer_t arguments(3);
    arguments.appendByte(2);
    arguments.appendShort(static_cast<uint16_t>(lastLayer));
    device.queueFileCommand(cmdCancelModel, &arguments);
  }
  log(wstringBuilder_t(L"\r\nBase File Sender: Reached end of partial file. Ending in layer ")
      << lastLayer << L"\r\n");
  finish();
}

void baseFileSender_t::sendBlocks() {
  {
    scopedLock_t guard(lock);
    // Runs through the skipped blocks in one go, since no acknowledgement arrives for blocks that
    // are not sent. The first block that counts is built after the loop.
    while (!finished && builtBlocks < static_cast<uint32_t>(std::max(blocksToSkip, 0))) {
      buildNextBlock();
      // The file has too little data for now; builtBlocks keeps its value, so a later call goes on
      // with the same skip.
      if (blockPending) return;
      // The machine already holds every block up to the model end: nothing is left to send.
      if (modelEndPlaced && !finished) {
        log(wstringBuilder_t(L"\r\nBase File Sender: The model ends within the ")
            << blocksToSkip << L" blocks to skip. File send is complete.\r\n");
        finish();
        return;
      }
    }
  }
  buildNextBlock();
}

void baseFileSender_t::onHeaderAccepted() {
  std::wstring headerText;
  {
    scopedLock_t guard(lock);
    headerAccepted = true;
    headerText = wstringBuilder_t(L"\r\n-> Sending file: ")
                 << escapeControlCharacters(displayText) << L", Date/Time: "
                 << qvplatform::wideFromCp1252(timeToText(std::time(nullptr)))
                 << L"-> Layer thickness: " << layerThickness / 1000.0 << L"micron\r\n";
  }
  device.logJobHeader(headerText);
  buildNextBlock();
}

void baseFileSender_t::onBlockAccepted() {
  sendBlocks();
  bool announce = false;
  {
    scopedLock_t guard(lock);
    // Each accepted block adds 2, so the fifth reaches 10, resets the counter and triggers the
    // notice.
    acceptedBlockCounter += 2;
    if (acceptedBlockCounter >= 10) {
      acceptedBlockCounter = 0;
      announce = true;
    }
  }
  if (announce) device.notifyOwner(notifyFiveBlocksAccepted);
}

void baseFileSender_t::onFileDone() {
  device.notifyOwner(notifyJobFileDone);
  scopedLock_t guard(lock);
  finish();
}

void baseFileSender_t::onBadBlock() {
  log(L"\r\n.ZS File Sender: Bad block received! File send is aborted.\r\n");
}

// Only rewinds and sets a flag; the block is built again when rebuildBlock is called.
void baseFileSender_t::onResendRequested() {
  scopedLock_t guard(lock);
  restorePosition();
  resendPending = true;
}

void baseFileSender_t::rebuildBlock() {
  {
    scopedLock_t guard(lock);
    resendPending = false;
  }
  buildNextBlock();
}

void baseFileSender_t::markBlockPending() {
  scopedLock_t guard(lock);
  blockPending = true;
}

// Takes the lock again although several callers already hold it. The reader works on the stream
// and is therefore released before it. Later build calls see finished and return before touching
// either.
void baseFileSender_t::finish() {
  scopedLock_t guard(lock);
  finished = true;
  reader.reset();
  input.reset();
}

void baseFileSender_t::recordModelHistory(int32_t heightHundredths) {
  // A send that skips blocks, one without a path and a dump leave both files untouched.
  if (skipsBlocks() || jobFilePath.empty() || dumpMode) return;
  const machineFolders_t folders = device.getSenderFolders();
  const int64_t layers =
      layerThickness > 0 ? int64_t{heightHundredths} * 10000 / layerThickness + 1 : 1;
  const std::string path = qvplatform::utf8FromWide(jobFilePath);
  // This file is overwritten and holds one path, while the history below is appended to.
  longname_ofstream last(folders.getLastFilenamePath(), std::ios_base::out | std::ios_base::binary);
  last << path << "\r\n";
  longname_ofstream history(folders.getModelsHistoryPath(),
                            std::ios_base::out | std::ios_base::app | std::ios_base::binary);
  history << path << "\n" << layers << " " << timeToText(std::time(nullptr));
}

void baseFileSender_t::emitModelHeader(const std::vector<uint8_t>& header) {
  if (dumpMode) {
    dumpStream.write(reinterpret_cast<const char*>(header.data()),
                     static_cast<std::streamsize>(header.size()));
    return;
  }
  messageBuffer_t arguments(static_cast<int32_t>(header.size()));
  arguments.append(header.data(), static_cast<int32_t>(header.size()));
  device.queueFileCommand(cmdModelHeader, &arguments);
}

// Runs the normal header and block code in a loop, without waiting for acknowledgements. A source
// below the minimum size is not parsed at all: the dump file is created empty and the call fails.
bool baseFileSender_t::writeDump(const std::wstring& dumpPath, std::wstring& problem) {
  dumpStream.open(dumpPath, std::ios_base::out | std::ios_base::trunc | std::ios_base::binary);
  if (!dumpStream.is_open()) {
    problem = L"Can't open dump file: " + dumpPath;
    return false;
  }
  const bool longEnough = reader && reader->measureSize() >= dumpMinimumFileSize;
  if (longEnough) {
    sendHeader();
    while (!isFinished() && !isBlockPending() && !hasSentModelEnd()) buildNextBlock();
  }
  dumpStream.flush();
  const bool written = dumpStream.good();
  dumpStream.close();
  scopedLock_t guard(lock);
  // A send that finished before placing the model end counts as failed, even if all writes to the
  // dump succeeded.
  const bool failed = !written || !longEnough || (finished && !modelEndPlaced);
  if (failed) problem = L"File converting has failed.";
  return !failed;
}

bool baseFileSender_t::isOpen() const {
  scopedLock_t guard(lock);
  return input != nullptr;
}
bool baseFileSender_t::isHeaderPending() const {
  scopedLock_t guard(lock);
  return headerPending;
}
bool baseFileSender_t::isBlockPending() const {
  scopedLock_t guard(lock);
  return blockPending;
}
bool baseFileSender_t::isResendPending() const {
  scopedLock_t guard(lock);
  return resendPending;
}
bool baseFileSender_t::isFinished() const {
  scopedLock_t guard(lock);
  return finished;
}
bool baseFileSender_t::isHeaderAccepted() const {
  scopedLock_t guard(lock);
  return headerAccepted;
}
bool baseFileSender_t::hasSentModelEnd() const {
  scopedLock_t guard(lock);
  return modelEndPlaced;
}
// Noted at the start of a header or block build, so it trails the reader by the block in work, and
// it stays readable after finish.
int32_t baseFileSender_t::getReadPosition() const {
  scopedLock_t guard(lock);
  return readPosition;
}
int32_t baseFileSender_t::getFileSize() const {
  scopedLock_t guard(lock);
  return fileSize;
}
int32_t baseFileSender_t::getCurrentLayer() const {
  scopedLock_t guard(lock);
  return currentLayer;
}
int32_t baseFileSender_t::getLayerThickness() const {
  scopedLock_t guard(lock);
  return layerThickness;
}
uint32_t baseFileSender_t::getBuiltBlocks() const {
  scopedLock_t guard(lock);
  return builtBlocks;
}
uint16_t baseFileSender_t::getBlockNumber() const {
  scopedLock_t guard(lock);
  return blockNumber;
}
std::wstring baseFileSender_t::getDisplayText() const {
  scopedLock_t guard(lock);
  return displayText;
}
// Covers the commands built so far and so grows during the send; it is not an estimate for the
// whole job.
uint32_t baseFileSender_t::getMotionSeconds() const {
  scopedLock_t guard(lock);
  return motion.getTotalTime().seconds;
}
