/*
 * Cuts a stream of 60-byte blocks into file commands and counts the commands and layers, without
 * looking at what the commands draw. take() gathers bytes in command_, commandSize() tells when
 * they are complete, and finishCommand() updates the counts and empties command_ for the next one.
 * What is gathered outlives the call, so a command may end in a later block.
 */
#include "jobStreamParser.h"

size_t jobStreamParser_t::commandSize(const std::vector<uint8_t>& start) {
  switch (start[0]) {
    case fileEndOfModel:
    case fileLayerStart:
    case fileSelectTool:
    case filePen:
    case fileLayerEnd:
    case fileLayerEndLong:
      return 2;
    case fileArc:
      return 14;
    case filePoints:
      // The second byte is one less than the number of four-byte points: a 2 means three points, 2
      // + 4 * 3 = 14 bytes.
      return start.size() < 2 ? 0 : 2 + 4 * (static_cast<size_t>(start[1]) + 1);
    case fileText:
      return start.size() < 2 ? 0 : 2 + static_cast<size_t>(start[1]);
    default:
      return 0;
  }
}

void jobStreamParser_t::restartStream() {
  command_.clear();
  problem_.clear();
}

// True when the command closes its block: the rest of the block is filler.
bool jobStreamParser_t::finishCommand() {
  const uint8_t code = command_[0];
  command_.clear();
  ++commands_;
  switch (code) {
    case fileLayerStart:
      // A layer start also completes a layer still open, so a missing layer end does not lose it.
      if (layerOpen_) ++layers_;
      layerOpen_ = true;
      return false;
    case fileLayerEnd:
    case fileLayerEndLong:
      if (layerOpen_) ++layers_;
      layerOpen_ = false;
      return true;
    case fileEndOfModel:
      if (layerOpen_) ++layers_;
      layerOpen_ = false;
      ended_ = true;
      return true;
    default:
      layerOpen_ = true;
      return false;
  }
}

jobStreamParser_t::result_t jobStreamParser_t::take(const uint8_t* block) {
  // Kept to undo commands already counted from this block if a later byte proves bad.
  const jobStreamParser_t before = *this;
  if (ended_) return result_t::modelEnded;
  for (int at = 0; at < jobBlockBytes; ++at) {
    const uint8_t byte = block[at];
    if (command_.empty()) {
      if (byte < fileEndOfModel || byte > fileLayerEndLong) {
        *this = before;
        // Set after the restore, which would otherwise overwrite it.
        problem_ =
            "byte " + std::to_string(byte) + " at " + std::to_string(at) + " is no file command";
        return result_t::bad;
      }
    }
    command_.push_back(byte);
    if (command_.size() == 2 && command_[0] == fileText && (byte % 2) != 0) {
      *this = before;
      problem_ = "text of odd length " + std::to_string(byte);
      return result_t::bad;
    }
    const size_t size = commandSize(command_);
    if (size == 0 || command_.size() < size) continue;
    if (finishCommand()) break;
  }
  return ended_ ? result_t::modelEnded : result_t::taken;
}
