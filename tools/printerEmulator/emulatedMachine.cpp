/*
 * Emulates a machine that builds models layer by layer, as a host sees it through messages. A
 * message enters by handle, which checks its length byte and passes it to dispatch; the answer is
 * a text for the reader and, for a well-formed message, a reply. A job arrives as a header, an
 * optional layer range and blocks fed to parser_, and the layers completed there are what the
 * build may use up. Nothing runs by itself: advance turns the time given by the callers into built
 * layers, the model's end and its removal. The record methods only read this state.
 */
#include "emulatedMachine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "machineCommands.h"
#include "machineRecords.h"

namespace {

// First byte of the log line that raiseError writes.
constexpr uint8_t logControlErrorReport = 191;
// First byte of the version line that the constructor writes.
constexpr uint8_t logControlCaptureLine = 171;
// Two bytes of each log reply go to its type and its length byte.
constexpr int machineLogChunkBytes = machineMessageSize - 2;
// The log a host never fetches is kept to this size, oldest bytes first to go.
constexpr size_t machineLogLimit = 65536;
// Word index of a bit mask in the parameter memory, one bit for each of the parameters 0 to 127,
// so it takes the words 764 to 767. onParameterWrite sets the bits.
constexpr int openedMaskFirstWord = 764;
// Status flag 0x80: the iron is hooked.
constexpr uint32_t statusFlagIronHooked = 0x80;
// The door bit of the status int at byte 8 of a machine that is not of type 1000.
constexpr uint32_t doorOpenStatusBit = 0x800;

// Message fields come lowest byte first: the bytes 0x34 0x12 give 0x1234.
uint16_t get16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }
// Each byte is widened to 32 bits before its shift, since a high byte shifted by 24 as an int
// would run into the sign bit.
uint32_t get32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}
// Keeps the low 16 bits, so a negative number passed in as unsigned is stored in two's complement:
// -1 becomes 0xFF 0xFF.
void put16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}
void put32(uint8_t* at, uint32_t value) {
  put16(at, value);
  put16(at + 2, value >> 16);
}

std::string hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// The arguments of a service command as the host encodes them: a 1-byte axis or value, then
// a 4-byte distance or position; or one 4-byte value.
std::string argumentsText(const uint8_t* args, size_t count) {
  // Exactly four bytes are one signed value. Otherwise the first byte stands alone, and a distance
  // follows when at least five are there: 2, 0xE8, 3, 0, 0 reads "2, 1000".
  if (count == 4) return std::to_string(static_cast<int32_t>(get32(args)));
  if (count == 0) return "";
  std::string text = std::to_string(args[0]);
  if (count >= 5) text += ", " + std::to_string(static_cast<int32_t>(get32(args + 1)));
  return text;
}

// Used for texts alone. dispatch adds the number in brackets, so that an unknown command can still
// be told from another.
const char* commandName(uint8_t code) {
  switch (code) {
    case cmdStatusRequest:
      return "status request";
    case cmdMachineLogRequest:
      return "machine log request";
    case cmdWriteParameter:
      return "parameter write";
    case cmdPause:
      return "pause";
    case cmdReadParameterMemory:
      return "parameter read";
    case cmdWriteParameterBlock:
      return "parameter block write";
    case cmdRequestLayerRecords:
      return "model request";
    case cmdReadLayerRecord:
      return "layer record";
    case cmdModelLogIndex:
      return "model log index";
    case cmdUsageRecordRequest:
      return "usage request";
    case cmdCancelModel:
      return "cancel";
    case cmdFeedLength:
      return "feed length";
    case cmdResetUsageCounter:
      return "reset usage counter";
    case cmdCommand18:
      return "layer record request";
    case cmdExtendedStatusRequest:
      return "extended status request";
    case cmdSetClock:
      return "set clock";
    case cmdModelHeader:
      return "job header";
    case cmdBlock:
      return "block";
    case cmdDropJobFile:
      return "drop job file";
    case cmdJobLayers:
      return "layer range";
    case cmdHeaderKept:
      return "continue held model";
    case cmdMoveAxisBy:
      return "move axis by";
    case cmdMoveMotor:
      return "move axis to";
    case cmdCommand130:
      return "end-of-model print 130";
    case cmdResume:
      return "resume";
    case cmdCommand133:
      return "start build";
    case cmdCheckHeight:
      return "check height";
    case cmdCommand141:
      return "end-of-model print 141";
    case cmdIronLayer:
      return "iron layer";
    case cmdTrimLayer:
      return "trim layer";
    case cmdFeedLayer:
      return "feed layer";
    case cmdTableToWorkPosition:
      return "table to work position";
    case cmdIronHook:
      return "iron hook";
    case cmdMoveToSafePosition:
      return "move to safe position";
    case cmdDoorOpenSignal:
      return "door open signal";
    case cmdCommand146:
      return "technician mode";
    case cmdCommand152:
      return "command 152";
    case cmdPrintText:
      return "print text";
    default:
      return "unknown command";
  }
}

}  // namespace

emulatedMachine_t::emulatedMachine_t(const machineSettings_t& settings, uint64_t nowMs)
    : settings_(settings), parameters_(getDefaultsTable()), lastAdvanceMs_(nowMs) {
  // Word 0 of the parameter memory is the machine number and mirrors settings_.machineNumber. The
  // methods that write the memory keep the two in step, because statusRecord reads the setting.
  parameters_[0] = settings.machineNumber;
  // The line waits in the log outbox until a host asks for the machine log.
  std::string versionLine(1, static_cast<char>(logControlCaptureLine));
  versionLine += "QV900 firmware version " + std::to_string(settings.firmware) + "\n";
  logLine(versionLine);
}

handledMessage_t emulatedMachine_t::handle(const uint8_t* bytes, size_t length, uint64_t nowMs) {
  // The time since the last call takes effect first, so the command meets the state the machine
  // has reached by now.
  advance(nowMs);
  if (length == 0) return {"refused: empty message", std::nullopt};
  // The first byte counts the bytes after it: 3 stands for the command code and two argument
  // bytes, four bytes in all, and dispatch then gets a count of 2. Bytes beyond that are ignored.
  const size_t count = bytes[0];
  // A count of 0 would leave no command code to read. Malformed messages are answered with a text
  // and no reply.
  if (count == 0 || count > static_cast<size_t>(machineMessageSize - 1)) {
    return {"refused: length byte " + std::to_string(count), std::nullopt};
  }
  if (length < count + 1) {
    return {"refused: " + std::to_string(length) + " bytes where the length byte says " +
                std::to_string(count + 1),
            std::nullopt};
  }
  return dispatch(bytes[1], bytes + 2, count - 1, nowMs);
}

// Builds the plain answer: the reply type, the command's code and 1 for refused or 0 for done. The
// given text describes the command; the reply carries a text of its own.
handledMessage_t emulatedMachine_t::done(uint8_t code, const std::string& what, bool refused) {
  machineReply_t reply;
  reply.bytes[0] = machineReply::commandDone;
  reply.bytes[1] = code;
  reply.bytes[2] = refused ? 1 : 0;
  reply.what = refused ? "command done: refused" : "command done";
  return {what, reply};
}

// Puts the first size bytes of a record behind the type byte. The command's text stays empty, so
// dispatch shows just the command's name.
handledMessage_t emulatedMachine_t::recordReply(uint8_t type, const machineMessageBlock_t& record,
                                                size_t size, const std::string& what) const {
  machineReply_t reply;
  reply.bytes[0] = type;
  std::memcpy(reply.bytes.data() + 1, record.data(), size);
  reply.what = what;
  return {"", reply};
}

handledMessage_t emulatedMachine_t::dispatch(uint8_t code, const uint8_t* args, size_t count,
                                             uint64_t nowMs) {
  const std::string name = commandName(code) + std::string(" (") + std::to_string(code) + ")";
  // An error planted for this command is raised before the command runs, so the command already
  // meets it: a header, for example, is then rejected because of the standing error. One entry is
  // used up per message, and it is copied first because erase ends its life.
  for (auto it = errorsOnCommand_.begin(); it != errorsOnCommand_.end(); ++it) {
    if (it->command != code) continue;
    const pendingError_t error = *it;
    errorsOnCommand_.erase(it);
    raiseError(error.code, error.text, nowMs);
    break;
  }
  // A planted refusal is also used up once. It returns before the switch, so the command changes
  // nothing.
  for (auto it = commandsToRefuse_.begin(); it != commandsToRefuse_.end(); ++it) {
    if (*it != code) continue;
    commandsToRefuse_.erase(it);
    handledMessage_t refused = done(code, "refused by fault", true);
    refused.what = name + ": " + refused.what;
    return refused;
  }
  handledMessage_t result;
  switch (code) {
    case cmdStatusRequest:
    case cmdExtendedStatusRequest: {
      result = recordReply(
          code == cmdStatusRequest ? machineReply::status : machineReply::extendedStatus, statusRecord(), 60,
          (code == cmdStatusRequest ? "status: mode " : "extended status: mode ") + std::to_string(mode_) +
              ", flags " + hex(flags()) + ", layer " + std::to_string(currentLayer()));
      // The rebuild flag is shown in one status reply. It is cleared after the record was built
      // from it; the other way round no host would see it.
      showRebuildFlag_ = false;
      break;
    }
    case cmdUsageRecordRequest:
      result = recordReply(machineReply::usageRecord, usageRecord(), 52,
                           "usage: firmware " + std::to_string(settings_.firmware) + ", layer " +
                               std::to_string(headerHeld_ ? currentLayer() : 1));
      break;
    case cmdRequestLayerRecords:
      result =
          recordReply(machineReply::modelRecord, modelRecord(), 60,
                      "model record: " + (headerHeld_ || lostModel_
                                              ? "\"" + (headerHeld_ ? modelName_ : lostName_) + "\""
                                              : std::string("none")));
      break;
    case cmdCommand18:
      result = onLayerRecordRequest();
      break;
    case cmdReadLayerRecord:
      // The early returns in this switch put the name in themselves, because they pass by the line
      // at the end that adds it.
      if (count < 2) return done(code, name + ": too short", true);
      result = onNumberedLayerRecord(get16(args));
      break;
    case cmdMachineLogRequest:
      result = onMachineLogRequest();
      break;
    case cmdWriteParameter:
      result = onParameterWrite(args, count);
      break;
    case cmdReadParameterMemory:
      result = onParameterRead(args, count);
      break;
    case cmdWriteParameterBlock:
      result = onParameterBlockWrite(args, count);
      break;
    case cmdPause:
      // In any other mode the command changes nothing and is still answered as done.
      if (mode_ == 1 || mode_ == 4 || mode_ == 6 || mode_ == 7) mode_ = modePaused;
      result = done(code, "");
      break;
    case cmdResume:
      // A maintenance pause is left in two steps: to the pause first, then to running.
      if (mode_ == modeTechnician && !doorOpen_) {
        mode_ = modePaused;
      } else if (mode_ == modePaused && !doorOpen_) {
        // Leaving the pause also clears the standing error, such as the one that caused the pause.
        // While the door is open neither step is taken, though the answer is the same.
        errorCode_ = 0;
        mode_ = resumeMode();
        // The layer in work starts its full time again from here.
        if (mode_ == modeBuilding) layerStartMs_ = nowMs;
      }
      result = done(code, "");
      break;
    case cmdMoveAxisBy:
    case cmdMoveMotor:
    case cmdCheckHeight:
    case cmdIronLayer:
    case cmdTrimLayer:
    case cmdFeedLayer:
    case cmdTableToWorkPosition:
    case cmdMoveToSafePosition:
      result = onServiceCommand(code, args, count);
      break;
    case cmdIronHook:
      result = onServiceCommand(code, args, count);
      // The hook follows the same mode rule by which onServiceCommand refuses; 1 hooks the iron
      // and any other value lets it go.
      if (mode_ == modeTechnician && count >= 1) ironHooked_ = args[0] == 1;
      break;
    case cmdCommand146:
      // Taken from any mode, even in a build. building_ stays as it is, and by it resumeMode later
      // finds the way back.
      mode_ = modeTechnician;
      result = done(code, "");
      break;
    case cmdCancelModel:
      result = onCancel(args, count, nowMs);
      break;
    case cmdDropJobFile:
      result = onDropFile(nowMs);
      break;
    case cmdModelHeader:
      result = onHeader(args, count);
      break;
    case cmdBlock:
      result = onBlock(args, count);
      break;
    case cmdJobLayers:
      result = onLayerRange(args, count);
      break;
    case cmdHeaderKept:
      // Only firmware that lets the host resume a model knows the command.
      if (settings_.firmware < firmwareHostResume) {
        result = done(code, "unknown before firmware " + std::to_string(firmwareHostResume), true);
      } else if (!headerHeld_ || modelEnded_) {
        result = blockAnswer(ackBlocksWithoutHeader, "no model held to continue");
      } else {
        parser_.restartStream();
        // The blocks are numbered anew. No 16-bit number equals -1, so the first block of the new
        // stream is not taken for a repeat of the last one.
        lastBlockNumber_ = -1;
        result = done(code, "blocks start again");
      }
      break;
    case cmdCommand133:
      // Lets advance start the build before the first layer is complete; the build then waits for
      // layers.
      if (headerHeld_) buildRequested_ = true;
      result = done(code, "", !headerHeld_);
      break;
    case cmdSetClock:
      if (count < 4) return done(code, name + ": too short", true);
      // The time itself goes into the text alone; what is kept is that it was set, which ends the
      // request for it in flags.
      clockSet_ = true;
      result = done(code, "time " + std::to_string(get32(args)));
      break;
    case cmdModelLogIndex:
      if (count < 2) return done(code, name + ": too short", true);
      // Handed back in modelRecord until removeModel resets it to 0xFFFF.
      modelLogIndex_ = get16(args);
      result = done(code, "index " + std::to_string(modelLogIndex_));
      break;
    case cmdPrintText: {
      // Byte 9 is the text's length and the text starts at byte 10: a length of 5 needs 15 bytes.
      // The first test keeps byte 9 from being read when it did not come.
      if (count < 10 || count < 10 + static_cast<size_t>(args[9])) {
        return done(code, name + ": too short", true);
      }
      result =
          done(code, "\"" + std::string(reinterpret_cast<const char*>(args + 10), args[9]) + "\"");
      break;
    }
    case cmdCommand130:
    case cmdCommand141:
      // Unlike the service commands above, these two are not refused outside the maintenance
      // pause.
      result = modeTechnician == mode_ ? onServiceCommand(code, args, count) : done(code, "");
      break;
    case cmdFeedLength:
    case cmdResetUsageCounter:
      result = done(code, argumentsText(args, count));
      break;
    case cmdCommand152:
    case cmdDoorOpenSignal:
      result = done(code, "");
      break;
    default:
      result = done(code, "", true);
      break;
  }
  // Called again so that what the command changed takes effect at once: a block that completes the
  // first layer starts the build here. The reply was built before this and shows the state without
  // it.
  advance(nowMs);
  result.what = result.what.empty() ? name : name + ": " + result.what;
  return result;
}

// Nothing is moved: the mode decides between done and refused, and the arguments go into the text.
handledMessage_t emulatedMachine_t::onServiceCommand(uint8_t code, const uint8_t* args,
                                                     size_t count) {
  // Service commands run only in the maintenance pause.
  if (mode_ != modeTechnician) return done(code, "not in mode 5", true);
  return done(code, argumentsText(args, count));
}

handledMessage_t emulatedMachine_t::blockAnswer(uint8_t status, const std::string& what) {
  machineReply_t reply;
  reply.bytes[0] = machineReply::blockAck;
  reply.bytes[1] = status;
  static const char* const names[] = {
      "",          "header accepted", "file done", "next block",
      "bad block", "header rejected", "resend",    "blocks without header"};
  // A forced answer may carry a status outside the table, which is then shown by its number alone.
  reply.what = std::string("acknowledgement ") + std::to_string(status) + " " +
               (status < 8 ? names[status] : "");
  return {what, reply};
}

// Finds the first planted answer that fits and uses it up. A negative block number fits any block;
// an answer planted for block 5 is passed over when block 3 comes and stays for later. The entry
// is copied before erase ends its life.
std::optional<forcedAnswer_t> emulatedMachine_t::takeForcedAnswer(bool header, int blockNumber) {
  for (auto it = forcedAnswers_.begin(); it != forcedAnswers_.end(); ++it) {
    if (it->toHeader != header) continue;
    if (!header && it->blockNumber >= 0 && it->blockNumber != blockNumber) continue;
    forcedAnswer_t found = *it;
    forcedAnswers_.erase(it);
    return found;
  }
  return std::nullopt;
}

handledMessage_t emulatedMachine_t::onHeader(const uint8_t* args, size_t count) {
  // A forced answer leaves the machine as it was: even a forced acceptance stores no header.
  if (std::optional<forcedAnswer_t> forced = takeForcedAnswer(true, -1)) {
    return blockAnswer(forced->status, "answer forced");
  }
  // Byte 32 is the length of the name that starts at byte 33, at most 28. The order of the tests
  // matters, since byte 32 may be read only once 33 bytes are known to be there.
  if (count < 33 || args[32] > 28 || count < 33 + static_cast<size_t>(args[32])) {
    return blockAnswer(ackHeaderRejected, "malformed header");
  }
  // Read as signed, so a value with the top bit set is rejected as negative.
  if (static_cast<int32_t>(get32(args + 24)) <= 0) {
    return blockAnswer(ackHeaderRejected, "layer thickness not above 0");
  }
  // A finished model counts as held until it is removed, so a new header has to wait for that.
  // When several reasons hold, the first one is named.
  std::string refusal;
  if (headerHeld_)
    refusal = "a model is held";
  else if (mode_ != modeReady && mode_ != modeSleep)
    refusal = "mode " + std::to_string(mode_);
  else if (errorCode_ != 0)
    refusal = "error " + std::to_string(errorCode_);
  else if (doorOpen_)
    refusal = "door open";
  if (!refusal.empty()) return blockAnswer(ackHeaderRejected, refusal);

  // Has to come before the new fields are stored, because it clears the header and the name along
  // with the old job's counters.
  removeModel();
  std::memcpy(header_.data(), args, header_.size());
  modelName_.assign(reinterpret_cast<const char*>(args + 33), args[32]);
  headerHeld_ = true;
  lostModel_ = false;
  // Each accepted header gets the next number, which modelRecord reports.
  ++modelSerial_;
  logLine("Receiving model " + modelName_ + "\n");
  return blockAnswer(ackHeaderAccepted,
                     "\"" + modelName_ + "\", " + std::to_string(headerLayerCount()) + " layers");
}

handledMessage_t emulatedMachine_t::onLayerRange(const uint8_t* args, size_t count) {
  if (count < 12) return done(115, "too short", true);
  // The first layer is at byte 0 and the last at byte 2, both signed; the value at byte 8 is shown
  // in the text and not kept.
  const int first = static_cast<int16_t>(get16(args));
  const int last = static_cast<int16_t>(get16(args + 2));
  const std::string what = "layers " + std::to_string(first) + " to " + std::to_string(last) +
                           ", resume " + std::to_string(get32(args + 8));
  // The range is fixed once the build has started, because the received and built counts are
  // relative to firstLayer_: with a first layer of 11, the third layer received is layer 13.
  if (!headerHeld_ || building_ || first < 1 || last < first) return done(115, what, true);
  firstLayer_ = first;
  lastLayerAsked_ = last;
  return done(115, what);
}

handledMessage_t emulatedMachine_t::onBlock(const uint8_t* args, size_t count) {
  if (count < 2) return blockAnswer(ackBadBlock, "too short");
  const int number = get16(args);
  const std::string label = std::to_string(number);
  // With a forced answer the block never reaches the parser. A resend raises the rebuild flag for
  // the next status, "next block" and "file done" leave the job as it is, and any other status
  // drops the job.
  if (std::optional<forcedAnswer_t> forced = takeForcedAnswer(false, number)) {
    if (forced->status == ackResend) {
      showRebuildFlag_ = true;
    } else if (forced->status != ackNextBlock && forced->status != ackFileDone) {
      discardJob();
    }
    return blockAnswer(forced->status, label + " answer forced");
  }
  if (!headerHeld_ || modelEnded_) return blockAnswer(ackBlocksWithoutHeader, label);
  // Once the file is whole, further blocks are answered as done without being parsed, which also
  // holds after a cancel has closed the file early.
  if (fileComplete_) return blockAnswer(ackFileDone, label + " after the file's end");
  // A host that missed the answer sends the block again. It gets the same answer without a second
  // parse, which would count the block's data twice.
  if (number == lastBlockNumber_) {
    return blockAnswer(lastBlockAnswer_, label + " again, taken before");
  }
  // The block's data has a fixed size and follows the two bytes of its number.
  if (count < 2 + static_cast<size_t>(jobBlockBytes)) {
    discardJob();
    return blockAnswer(ackBadBlock, label + " too short");
  }
  if (parser_.take(args + 2) == jobStreamParser_t::result_t::bad) {
    // Fetched before discardJob, which resets the parser.
    const std::string problem = parser_.lastProblem();
    discardJob();
    return blockAnswer(ackBadBlock, label + ": " + problem);
  }
  ++blocksTaken_;
  // The number and the answer below are kept together for a repeat of this block.
  lastBlockNumber_ = number;
  checkFileComplete();
  lastBlockAnswer_ = fileComplete_ ? ackFileDone : ackNextBlock;
  return blockAnswer(lastBlockAnswer_,
                     label + blockTakenMark + std::to_string(parser_.completeLayers()));
}

void emulatedMachine_t::checkFileComplete() {
  if (!headerHeld_ || fileComplete_) return;
  // The file is whole when the parser has met the model's end, or when all layers up to a set end
  // layer are here: from layer 11 to an end in 15 it takes 5 layers. The test above keeps the log
  // line from being written twice.
  if (parser_.hasModelEnded() ||
      (endLayer_ && parser_.completeLayers() >= *endLayer_ - firstLayer_ + 1)) {
    fileComplete_ = true;
    logLine("Model file complete: " + std::to_string(heldLayerCount()) + " layers\n");
  }
}

// The first argument byte chooses the way: 0 ends after the layer in work, 2 sets the end layer
// that follows in two bytes, 3 ends at once. Other values are refused.
handledMessage_t emulatedMachine_t::onCancel(const uint8_t* args, size_t count, uint64_t nowMs) {
  if (count < 1) return done(13, "too short", true);
  const uint8_t how = args[0];
  if (how == 2) {
    if (count < 3) return done(13, "too short", true);
    const int layer = static_cast<int16_t>(get16(args + 1));
    if (headerHeld_ && !modelEnded_) {
      endLayer_ = layer;
      // The layers up to the new end may already be here, and then no further block would come to
      // trigger this check.
      checkFileComplete();
    }
    return done(13, "end in layer " + std::to_string(layer));
  }
  if (how != 0 && how != 3) return done(13, "mode " + std::to_string(how), true);
  if (building_ && !modelEnded_) {
    if (how == 3) {
      endModel(nowMs);
    } else {
      // Closing the file at the current layer lets advance end the model as usual: with first
      // layer 1 and 4 layers built the end is layer 5, and the model ends once that one is built.
      // If layer 5 has not come, the 4 built ones are all there is. A paused build ends after it
      // has been resumed.
      endLayer_ = currentLayer();
      fileComplete_ = true;
    }
  } else if (headerHeld_ && !modelEnded_) {
    // A model whose build has not begun is dropped whole, whichever of the two ways was asked.
    discardJob();
  }
  return done(cmdCancelModel, how == 3 ? "cancel now" : "cancel after the layer");
}

handledMessage_t emulatedMachine_t::onDropFile(uint64_t nowMs) {
  if (building_ && !modelEnded_) {
    // The end is the last layer that came complete: from first layer 11 with 7 layers received it
    // is 17. A layer that came in part is left out.
    endLayer_ = firstLayer_ + parser_.completeLayers() - 1;
    fileComplete_ = true;
    advance(nowMs);
    return done(114, "building what arrived");
  }
  if (headerHeld_ && !modelEnded_) discardJob();
  return done(114, "");
}

handledMessage_t emulatedMachine_t::onParameterRead(const uint8_t* args, size_t count) {
  if (count < 4) return done(5, "too short", true);
  const int first = get16(args);
  const int end = get16(args + 2);
  const std::string what = "bytes " + std::to_string(first) + " to " + std::to_string(end);
  // The offsets count bytes and the end is exclusive. The start must lie on a word, and the reply
  // keeps four bytes for its type, its length and the start offset, which limits how much one
  // reply can carry.
  if (first % 4 != 0 || end <= first || end > parameterMemoryBytes ||
      end - first > machineMessageSize - 4) {
    return done(5, what, true);
  }
  machineReply_t reply;
  reply.bytes[0] = machineReply::parameterMemory;
  reply.bytes[1] = static_cast<uint8_t>(end - first);
  put16(reply.bytes.data() + 2, static_cast<uint32_t>(first));
  const uint8_t* memory = reinterpret_cast<const uint8_t*>(parameters_.data());
  // The words are copied as they lie in memory, which on a little-endian computer is the
  // lowest-byte-first order of the messages.
  std::memcpy(reply.bytes.data() + 4, memory + first, static_cast<size_t>(end - first));
  reply.what = "parameter memory at " + std::to_string(first);
  return {what, reply};
}

handledMessage_t emulatedMachine_t::onParameterWrite(const uint8_t* args, size_t count) {
  // The offset takes bytes 0 and 1 and the value bytes 2 to 5; byte 6 is not read, and byte 7 is
  // the switch for the mask below.
  if (count < 8) return done(3, "too short", true);
  const int offset = get16(args);
  const int32_t value = static_cast<int32_t>(get32(args + 2));
  const std::string what = "offset " + std::to_string(offset) + " := " + std::to_string(value);
  if (offset % 4 != 0 || offset + 4 > parameterMemoryBytes) return done(3, what, true);
  const int index = offset / 4;
  parameters_[static_cast<size_t>(index)] = value;
  if (index == 0) settings_.machineNumber = value;
  // A non-zero byte 7 also sets the parameter's bit in the mask: index 40 is bit 8 of word 765.
  // The bit is shifted as unsigned because index 31 reaches the sign bit.
  if (count >= 8 && args[7] != 0 && index < 128) {
    parameters_[static_cast<size_t>(openedMaskFirstWord + index / 32)] |=
        static_cast<int32_t>(1u << (index % 32));
  }
  return done(3, what);
}

handledMessage_t emulatedMachine_t::onParameterBlockWrite(const uint8_t* args, size_t count) {
  if (count < 5) return done(8, "too short", true);
  // The low seven bits are the number of data bytes and the top bit marks the last block: 0xB8 is
  // 56 bytes, last. The mark shows in the text alone, as each block is written when it comes.
  const size_t chunk = args[0] & 0x7F;
  const int at = get16(args + 3);
  const std::string what = std::to_string(chunk) + " bytes at " + std::to_string(at) +
                           ((args[0] & 0x80) ? ", last" : "");
  // A block is written whole or not at all. The data starts at byte 5 of the arguments, so that
  // many more bytes must be there than the chunk itself.
  if (chunk > 56 || count < 5 + chunk || at + static_cast<int>(chunk) > parameterMemoryBytes) {
    return done(8, what, true);
  }
  uint8_t* memory = reinterpret_cast<uint8_t*>(parameters_.data());
  std::memcpy(memory + at, args + 5, chunk);
  // Any block may have covered word 0, so the machine number is read back after each one.
  settings_.machineNumber = parameters_[0];
  return done(8, what);
}

handledMessage_t emulatedMachine_t::onMachineLogRequest() {
  machineReply_t reply;
  reply.bytes[0] = machineReply::machineLog;
  const size_t take = std::min<size_t>(logOutbox_.size(), machineLogChunkBytes);
  const bool more = logOutbox_.size() > take;
  // The top bit tells the host to ask again, the bits below it are the number of bytes in this
  // reply.
  reply.bytes[1] = static_cast<uint8_t>(take | (more ? 0x80 : 0));
  std::memcpy(reply.bytes.data() + 2, logOutbox_.data(), take);
  // Bytes leave the outbox as soon as they are in a reply; they are not kept for a second request.
  logOutbox_.erase(0, take);
  reply.what = "machine log: " + std::to_string(take) + " bytes" + (more ? ", more follow" : "");
  return {"", reply};
}

// Reports the current layer, the layers received and built, and the height below the current
// layer: layer 11 at a thickness of 100000 gives 1000000. Without a model the current layer is 0,
// and the height is held at 0 rather than going negative.
handledMessage_t emulatedMachine_t::onLayerRecordRequest() const {
  machineReply_t reply;
  reply.bytes[0] = machineReply::layerRecord;
  put16(reply.bytes.data() + 1, static_cast<uint32_t>(currentLayer()));
  put16(reply.bytes.data() + 3, static_cast<uint32_t>(parser_.completeLayers()));
  put16(reply.bytes.data() + 5, static_cast<uint32_t>(layersBuilt_));
  const int64_t thickness = headerHeld_ ? static_cast<int32_t>(get32(header_.data() + 24)) : 0;
  // A tall model passes what 32 bits hold: the height stays at the field's largest value.
  const int64_t height = int64_t{std::max(0, currentLayer() - 1)} * thickness;
  put32(reply.bytes.data() + 7, static_cast<uint32_t>(std::min<int64_t>(height, UINT32_MAX)));
  reply.what = "layer record: layer " + std::to_string(currentLayer());
  return {"", reply};
}

// The record of one layer of the held model: its number, its height and thickness in
// nanometres, and whether it has been built.
handledMessage_t emulatedMachine_t::onNumberedLayerRecord(uint32_t number) const {
  // Layers are numbered from 0 here: with 5 held, 4 is the last that is answered.
  if (!headerHeld_ || static_cast<int>(number) >= heldLayerCount())
    return done(10, "no layer " + std::to_string(number), true);
  const uint32_t thickness = get32(header_.data() + 24);
  machineReply_t reply;
  reply.bytes[0] = machineReply::layerRecord;
  put16(reply.bytes.data() + 1, number);
  // The height is that of the layer's upper side: number 2 at a thickness of 100000 gives 300000.
  put32(reply.bytes.data() + 3, (number + 1) * thickness);
  put32(reply.bytes.data() + 7, thickness);
  reply.bytes[11] = static_cast<int>(number) < layersBuilt_ ? 1 : 0;
  reply.what = "layer record " + std::to_string(number);
  return {"", reply};
}

// Brings the machine up to the given time in a fixed order: hold the layer clock, start a waiting
// build, build layers, take away a finished model. One call can go through several of these steps,
// so the result does not depend on frequent calls.
void emulatedMachine_t::advance(uint64_t nowMs) {
  // A time before the last one counts as no time passed; the unsigned difference below would
  // otherwise wrap to a huge value.
  nowMs = std::max(nowMs, lastAdvanceMs_);
  const uint64_t elapsed = nowMs - lastAdvanceMs_;
  lastAdvanceMs_ = nowMs;
  // The layer clock stands still while the build is held.
  if (building_ && !modelEnded_ && mode_ != modeBuilding) layerStartMs_ += elapsed;
  // A held model starts by itself when the machine is idle, without error and with its door
  // closed, as soon as there is a complete layer, a whole file or a start command.
  if (!building_ && headerHeld_ && (mode_ == modeReady || mode_ == modeSleep) && errorCode_ == 0 &&
      !doorOpen_ && (parser_.completeLayers() > 0 || fileComplete_ || buildRequested_)) {
    startBuild(nowMs);
  }
  if (building_ && !modelEnded_ && mode_ == modeBuilding) {
    // Rounded to whole milliseconds, 2.5 seconds being 2500; a negative setting counts as 0.
    const uint64_t layerMs =
        static_cast<uint64_t>(std::max(0.0, settings_.secondsPerLayer) * 1000.0 + 0.5);
    for (;;) {
      // Tested before the wait for layers below: when the file is whole and all is built, no
      // further layer would come and the build would wait forever.
      if (fileComplete_ && layersBuilt_ >= heldLayerCount()) {
        endModel(nowMs);
        break;
      }
      if (layersBuilt_ >= parser_.completeLayers()) {
        // With no layer to work on the clock is moved along, so the next layer takes its full time
        // from its arrival.
        layerStartMs_ = nowMs;
        break;
      }
      if (nowMs - layerStartMs_ < layerMs) break;
      ++layersBuilt_;
      // Moved on by one layer time and not to now, so the rest counts for the next layer: 2500 ms
      // at 1000 ms a layer build two layers and leave 500 ms. A layer time of 0 builds all
      // received layers in this one call.
      layerStartMs_ += layerMs;
    }
  }
  // A negative setting leaves the model on the table until the door is opened and closed; 0
  // removes it in the same call that ended it.
  if (modelEnded_ && !doorOpen_ && settings_.removalSeconds >= 0 &&
      nowMs - endMs_ >= static_cast<uint64_t>(settings_.removalSeconds * 1000.0)) {
    removeModel();
    // A machine paused or in maintenance at this point keeps its mode.
    if (mode_ == modeModelEnd) mode_ = modeReady;
  }
}

void emulatedMachine_t::startBuild(uint64_t nowMs) {
  // Stays set after the model's end until removeModel clears it; code that means a build still
  // running therefore tests modelEnded_ too.
  building_ = true;
  mode_ = modeBuilding;
  buildStartMs_ = nowMs;
  layerStartMs_ = nowMs;
  logLine("Building model " + modelName_ + "\n");
}

void emulatedMachine_t::endModel(uint64_t nowMs) {
  building_ = true;
  modelEnded_ = true;
  // An immediate cancel comes here while the file is still on its way, and marking it whole turns
  // the held layers into the model's last.
  fileComplete_ = true;
  endMs_ = nowMs;
  // A model cancelled in a pause stays paused; resumeMode then leads to the model's end.
  if (mode_ == modeBuilding) mode_ = modeModelEnd;
  // The calendar time, unlike the other times here, because usageRecord reports it to the host.
  lastBuildTime_ = static_cast<uint32_t>(std::time(nullptr));
  logLine("Model completed: " + std::to_string(layersBuilt_) + " layers\n");
}

// Ends the held model in whatever mode the machine is and leaves fileComplete_ as it was. A block
// that comes afterwards is answered as one without a header. Without a running model the call does
// nothing.
void emulatedMachine_t::endModelBeforeItsFile(uint64_t nowMs) {
  if (!headerHeld_ || modelEnded_) return;
  building_ = true;
  modelEnded_ = true;
  endMs_ = nowMs;
  mode_ = modeModelEnd;
  logLine("Model ended before its file was whole\n");
}

// Puts all fields of the job back to their start values. The mode, the standing error, the planted
// faults and a lost model's record are left alone, so callers that end a build set the mode
// themselves.
void emulatedMachine_t::removeModel() {
  headerHeld_ = false;
  header_.fill(0);
  modelName_.clear();
  firstLayer_ = 1;
  // The value by which a host asks for all layers to the end.
  lastLayerAsked_ = 1999;
  endLayer_.reset();
  parser_.reset();
  lastBlockNumber_ = -1;
  lastBlockAnswer_ = ackNextBlock;
  blocksTaken_ = 0;
  fileComplete_ = false;
  building_ = false;
  buildRequested_ = false;
  modelEnded_ = false;
  layersBuilt_ = 0;
  modelLogIndex_ = 0xFFFF;
}

void emulatedMachine_t::discardJob() {
  removeModel();
  // A paused machine stays paused without its job, and resumeMode then leads it to ready.
  if (mode_ == modeBuilding || mode_ == modeModelEnd) mode_ = modeReady;
}

// Derives the mode from the job rather than from a remembered one, so it still fits when the model
// ended or was dropped during the pause.
uint8_t emulatedMachine_t::resumeMode() const {
  if (building_ && !modelEnded_) return modeBuilding;
  return modelEnded_ ? modeModelEnd : modeReady;
}

void emulatedMachine_t::raiseError(int code, const std::string& text, uint64_t nowMs) {
  // Layers finished before the error are counted while the mode still says building.
  advance(nowMs);
  errorCode_ = code;
  // Code 0 clears the error without a log line and leaves a paused machine paused.
  if (code == 0) return;
  // Codes from 1 to 88 are their own message number and all others use 2: code 120 is logged as
  // "120 2" and the text.
  const int message = code >= 1 && code <= 88 ? code : 2;
  std::string line(1, static_cast<char>(logControlErrorReport));
  line += std::to_string(code) + " " + std::to_string(message) + " " + text + "\n";
  logLine(line);
  if (mode_ == modeBuilding) mode_ = modePaused;
}

// Entries wait until their command comes, and each is used up by one message: the same command
// planted twice meets two messages.
void emulatedMachine_t::raiseErrorOnCommand(uint8_t command, int code, const std::string& text) {
  errorsOnCommand_.push_back({command, code, text});
}

// Planted twice, the command is refused twice.
void emulatedMachine_t::refuseCommand(uint8_t command) { commandsToRefuse_.push_back(command); }

void emulatedMachine_t::setDoor(bool open, uint64_t nowMs) {
  advance(nowMs);
  if (open == doorOpen_) return;
  doorOpen_ = open;
  if (open) {
    // The error turns the build into a pause. Closing the door does not end it: the host has to
    // send resume, which works only with the door closed.
    if (mode_ == modeBuilding) raiseError(28, "Door opened while building", nowMs);
    return;
  }
  // Opening and closing the door at the model's end is lifting the model off the table.
  if (modelEnded_) {
    removeModel();
    if (mode_ == modeModelEnd) mode_ = modeReady;
  }
}

// Changes the mode alone, without advancing first: the time since the last call is then counted
// under the new mode.
void emulatedMachine_t::setMode(uint8_t mode) { mode_ = mode; }

void emulatedMachine_t::setParameterWord(int word, int32_t value) {
  // Word 0 is left out because it mirrors the machine number in the settings; a word outside the
  // memory is ignored.
  if (word > 0 && word < parameterMemoryWords) parameters_[static_cast<size_t>(word)] = value;
}

// Drops any held model and keeps the name, layer and height of the lost one for modelRecord. They
// are reported until a new header is accepted.
void emulatedMachine_t::announceLostModel(const std::string& name, int layer, int32_t heightNm) {
  removeModel();
  if (mode_ == modeBuilding || mode_ == modeModelEnd) mode_ = modeReady;
  lostModel_ = true;
  lostName_ = name;
  lostLayer_ = layer;
  lostHeight_ = heightNm;
  logLine("Model " + name + " lost in layer " + std::to_string(layer) + "\n");
}

void emulatedMachine_t::logLine(const std::string& text) {
  logOutbox_ += text;
  if (logOutbox_.size() > machineLogLimit) {
    // Cut by bytes, so the log may then begin in the middle of a line.
    logOutbox_.erase(0, logOutbox_.size() - machineLogLimit);
  }
}

// The layers that will be built from what is here: the least of those received, those asked for
// and those up to a set end. From layer 11 with 8 received, 20 asked as the last and an end in 15,
// that is the least of 8, 10 and 5. An end before the first layer gives 0.
int emulatedMachine_t::heldLayerCount() const {
  int count = parser_.completeLayers();
  count = std::min(count, lastLayerAsked_ - firstLayer_ + 1);
  if (endLayer_) count = std::min(count, *endLayer_ - firstLayer_ + 1);
  return std::max(0, count);
}

int emulatedMachine_t::effectiveLastLayer() const {
  // With the file whole, the count gives the number: 5 layers from layer 11 end in 15. Until then
  // the asked limits stand, however few layers have come.
  if (fileComplete_) return firstLayer_ + heldLayerCount() - 1;
  return endLayer_ ? std::min(*endLayer_, lastLayerAsked_) : lastLayerAsked_;
}

// Bottom and top are hundredths of a millimetre and the thickness is in nanometres, hence the
// factor 10000: a height of 1000 at a thickness of 100000 gives 100, plus one is 101 layers. The
// arithmetic is done in 64 bits because the scaled height can pass 32, and the result is held
// within 1 to 65535.
int emulatedMachine_t::headerLayerCount() const {
  const int64_t height = static_cast<int32_t>(get32(header_.data() + 20)) -
                         static_cast<int64_t>(static_cast<int32_t>(get32(header_.data() + 16)));
  const int64_t thickness = std::max<int32_t>(1, static_cast<int32_t>(get32(header_.data() + 24)));
  return static_cast<int>(std::clamp<int64_t>(height * 10000 / thickness + 1, 1, 65535));
}

int emulatedMachine_t::expectedLastLayer() const {
  if (fileComplete_) return effectiveLastLayer();
  // The host asks for "to the end" (1999) and the file is still coming: the header's height
  // tells where the model ends.
  return std::min(effectiveLastLayer(), firstLayer_ + headerLayerCount() - 1);
}

int emulatedMachine_t::modelLastLayer() const {
  const int expected = expectedLastLayer();
  if (fileComplete_) return expected;
  // Layers come past the header's model, or the build reaches its last layer while the file
  // still comes: the model goes on beyond it. Shown as the model's end, it would tell a host
  // that failed that the machine stands at its last layer, with nothing left to resume.
  const int lastReceived = firstLayer_ + parser_.completeLayers() - 1;
  // With 111 expected, the arrival of layer 112 or the start of work on layer 111 is enough to
  // fall back to the limit the host asked for.
  const bool reached = lastReceived > expected || (building_ && currentLayer() >= expected);
  return reached ? effectiveLastLayer() : expected;
}

// 0 without a model and the first layer before the build. During the build it is the layer in
// work, one past the built ones, but not past the last: with layers 11 to 15 all built the sum
// would be 16 and 15 is given. The outer limit keeps it at the first layer when no layer is held
// at all.
int emulatedMachine_t::currentLayer() const {
  if (!headerHeld_) return 0;
  if (!building_) return firstLayer_;
  return std::max(firstLayer_, std::min(firstLayer_ + layersBuilt_, effectiveLastLayer()));
}

uint8_t emulatedMachine_t::messageNumber() const {
  // A standing error takes precedence over the mode's message.
  if (errorCode_ != 0) return static_cast<uint8_t>(errorCode_);
  switch (mode_) {
    case modeBuilding:
      // The first number is for a build that has used up its layers while the file is still
      // coming, the second for a layer in work.
      return layersBuilt_ >= parser_.completeLayers() && !fileComplete_ ? 45 : 19;
    case modePaused:
      return 8;
    case modeInitialising:
      return 17;
    case modeModelEnd:
      return 9;
    case modeTechnician:
      return 81;
    case modeSleep:
      return 18;
    case modeReady:
      return headerHeld_ ? 4 : 1;
    case modeKitReplacedQuestion:
      return 51;
    case modeTrimLayerQuestion:
      return 46;
    case modeResumeModelQuestion:
      return 54;
    case modeCheckPen:
      return 55;
    default:
      return 1;
  }
}

// Computed afresh from the state for each status, so a flag goes out as soon as its cause does:
// the log flag when the outbox is empty, the model flags when removeModel has run.
uint32_t emulatedMachine_t::flags() const {
  uint32_t flags = statusFlagReadyForModel | statusFlagLayerRecordsComplete;
  if (!logOutbox_.empty()) flags |= statusFlagLogDataWaiting;
  if (building_) flags |= statusFlagModelActive;
  if (headerHeld_ && fileComplete_) flags |= statusFlagFileComplete;
  if (showRebuildFlag_) flags |= statusFlagBlockRebuild;
  if (modelEnded_) flags |= statusFlagModelEnded;
  if (!clockSet_) flags |= statusFlagSetClock;
  if (ironHooked_) flags |= statusFlagIronHooked;
  return flags;
}

// Fields that are not written stay 0, as the record starts zeroed; without a model that goes for
// the layer numbers.
machineMessageBlock_t emulatedMachine_t::statusRecord() const {
  machineMessageBlock_t record{};
  uint8_t* r = record.data();
  put32(r + 0, static_cast<uint32_t>(settings_.machineNumber));
  if (doorOpen_) put32(r + 8, doorOpenStatusBit);
  put32(r + 12, flags());
  if (headerHeld_) {
    put32(r + 20, get32(header_.data() + 28) * 10000u);
    if (building_) {
      // The build time stops at the model's end. Before that it runs to the last advance, which
      // dispatch has made just before.
      const uint64_t until = modelEnded_ ? endMs_ : lastAdvanceMs_;
      put32(r + 24, static_cast<uint32_t>(until - buildStartMs_));
    }
    put16(r + 36, static_cast<uint32_t>(currentLayer()));
    put16(r + 38, static_cast<uint32_t>(firstLayer_));
    put16(r + 40, static_cast<uint32_t>(modelLastLayer()));
    put16(r + 42, static_cast<uint32_t>(layersBuilt_));
  }
  // -1 tells that no file is expected; 0 is a header taken with no complete layer yet.
  const int waiting = headerHeld_ && !fileComplete_ ? parser_.completeLayers() : -1;
  put16(r + 44, static_cast<uint32_t>(static_cast<int16_t>(waiting)));
  if (building_ && !modelEnded_) {
    const int left = std::max(0, expectedLastLayer() - currentLayer() + 1);
    // Minutes left, rounded: 10 layers at 45 seconds are 7.5 and give 8.
    put16(r + 46, static_cast<uint32_t>(left * settings_.secondsPerLayer / 60.0 + 0.5));
  }
  r[48] = static_cast<uint8_t>(errorCode_);  // the standing error's number, 0 none
  r[49] = static_cast<uint8_t>(std::clamp(settings_.mediaPercent, 0, 100));
  r[50] = mode_;
  if (mode_ == modeBuilding && !modelEnded_) {
    // The layer's time is split into four equal parts, one for each step: at 60 percent, 0.6 times
    // 4 is 2.4 and gives the third step, ironing. While the build waits for a layer it shows the
    // delay instead.
    static const uint8_t steps[] = {buildStepFeeding, buildStepDelaying, buildStepIroning,
                                    buildStepTrimming};
    // At least 1 ms, so a layer time of 0 does not divide by zero.
    const double layerMs = std::max(1.0, settings_.secondsPerLayer * 1000.0);
    const double part = static_cast<double>(lastAdvanceMs_ - layerStartMs_) / layerMs;
    r[51] = layersBuilt_ >= parser_.completeLayers()
                ? static_cast<uint8_t>(buildStepDelaying)
                : steps[std::clamp(static_cast<int>(part * 4), 0, 3)];
  }
  r[54] = messageNumber();
  return record;
}

machineMessageBlock_t emulatedMachine_t::usageRecord() const {
  machineMessageBlock_t record{};
  uint8_t* r = record.data();
  put32(r + 0, lastBuildTime_);
  put16(r + 6, settings_.firmware);
  r[35] = 0xFF;
  const uint32_t jobThickness = headerHeld_ ? get32(header_.data() + 24) : 0;
  // In units of 100 nm: a setting above 0 wins, then the job's own thickness, where 100000 gives
  // 1000, and without a job the loaded material's.
  const int measured = settings_.measuredThickness > 0 ? settings_.measuredThickness
                       : headerHeld_ ? static_cast<int>(jobThickness / 100)
                                     : loadedMaterialThickness;
  put16(r + 42, static_cast<uint32_t>(measured));
  // The height at the current layer: the layers below the job's first at the job's
  // thickness, the ones built since at the measured one.
  const int layer = headerHeld_ ? currentLayer() : 1;
  const int64_t below = headerHeld_ ? int64_t{firstLayer_ - 1} * jobThickness : 0;
  // With first layer 11, thickness 100000, a measured 1020 and current layer 21, the 10 layers
  // below give 1000000 and the 10 built ones 1020000, together 2020000. The sum is made in 64 bits
  // and then held to what a signed 32-bit field takes.
  const int64_t built = headerHeld_ ? int64_t{layer - firstLayer_} * measured * 100 : 0;
  put32(r + 44, static_cast<uint32_t>(std::clamp<int64_t>(below + built, 0, INT32_MAX)));
  put16(r + 48, static_cast<uint32_t>(layer));
  return record;
}

machineMessageBlock_t emulatedMachine_t::modelRecord() const {
  machineMessageBlock_t record{};
  uint8_t* r = record.data();
  // Stands for no model number, and it also stays when a lost model is reported.
  put32(r + 0, 0xFFFFFFFFu);
  std::string name;
  if (headerHeld_) {
    // The layer after the last one received, from which a host would go on: 8 layers from layer 11
    // give 19.
    const int resumeLayer = firstLayer_ + parser_.completeLayers();
    put32(r + 0, static_cast<uint32_t>(modelSerial_));
    put32(r + 4, 1);
    put32(r + 8, static_cast<uint32_t>(parser_.completeLayers()));
    put32(r + 12, static_cast<uint32_t>(layersBuilt_));
    // The model's bottom and top, from the header's hundredths of a millimetre.
    put32(r + 28, get32(header_.data() + 16) * 10000u);
    put32(r + 32, get32(header_.data() + 20) * 10000u);
    put16(r + 36, static_cast<uint32_t>(firstLayer_));
    put16(r + 38, static_cast<uint32_t>(resumeLayer));
    put16(r + 40, modelLogIndex_);
    name = modelName_;
  } else if (lostModel_) {
    put32(r + 4, 1);
    put32(r + 32, static_cast<uint32_t>(lostHeight_));
    put16(r + 36, 1);
    put16(r + 38, static_cast<uint32_t>(lostLayer_));
    put16(r + 40, 0xFFFF);
    name = lostName_;
  }
  // A longer name is cut to 17 bytes. They end at byte 58, which leaves the last of the 60 bytes
  // that dispatch sends as a closing zero.
  std::memcpy(r + 42, name.data(), std::min<size_t>(name.size(), 17));
  return record;
}

// A copy of the job's state as of the last call that advanced the time; it does not advance by
// itself. Without a header the first and last layer are 0.
machineJobState_t emulatedMachine_t::jobState() const {
  machineJobState_t state;
  state.headerHeld = headerHeld_;
  state.modelName = modelName_;
  state.firstLayer = headerHeld_ ? firstLayer_ : 0;
  state.lastLayer = headerHeld_ ? effectiveLastLayer() : 0;
  state.layersReceived = parser_.completeLayers();
  state.layersBuilt = layersBuilt_;
  state.blocksTaken = blocksTaken_;
  state.fileComplete = fileComplete_;
  state.modelActive = building_;
  state.modelEnded = modelEnded_;
  return state;
}
