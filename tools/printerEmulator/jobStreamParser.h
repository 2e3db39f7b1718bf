#pragma once
// Reads the file commands of a job as the printer receives them, 60 bytes a block, with
// commands running on from one block into the next; counts the layers that arrived whole.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int jobBlockBytes = 60;

enum jobFileCommand_t : uint8_t {
  fileEndOfModel = 112,
  fileLayerStart = 113,
  filePoints = 114,
  fileSelectTool = 115,
  filePen = 116,
  fileArc = 117,
  fileText = 118,
  fileLayerEnd = 119,
  fileLayerEndLong = 120,
};

class jobStreamParser_t {
 public:
  enum class result_t { taken, modelEnded, bad };

  // Takes one block; a bad block leaves the parser as it was before it.
  result_t take(const uint8_t* block);
  void reset() { *this = jobStreamParser_t(); }
  // A new stream of blocks for the model already held: commands start afresh at a layer.
  void restartStream();

  int completeLayers() const { return layers_; }
  bool hasModelEnded() const { return ended_; }
  int commandCount() const { return commands_; }
  // Why the last bad block was bad.
  const std::string& lastProblem() const { return problem_; }

 private:
  // Bytes the command needs in all, once its first bytes are known; 0 while unknown.
  static size_t commandSize(const std::vector<uint8_t>& start);
  bool finishCommand();

  std::vector<uint8_t> command_;
  int layers_ = 0;
  int commands_ = 0;
  bool layerOpen_ = false;
  bool ended_ = false;
  std::string problem_;
};
