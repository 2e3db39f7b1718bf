#pragma once
// Sends a BZS job file, the binary form of a sliced job that only the link server reads.

#include "baseFileSender.h"

class bzs1FileSender_t : public baseFileSender_t {
 public:
  static constexpr size_t maxNameBytes = 27;
  static constexpr size_t shortNameBytes = 8;

  bzs1FileSender_t(const fileSendParams_t& job, fileSenderDevice_t& device, bool dumpMode);

  void savePosition() override;
  void restorePosition() override;
  void readHeader() override;
  void readNextCommand() override;
  bool fileHasEnded() override;

 private:
  // Reads count bytes of the current layer; the layer's length bounds every read.
  void readLayerBytes(uint8_t* out, size_t count);
  uint16_t readLayerLe16();
  uint32_t readLayerLe32();
  [[noreturn]] void badFile();

  int32_t layerLength = 0;
  int32_t bytesInLayer = 0;
  int32_t repeatDone = 0;
  int32_t repeatTotal = 0;
  int32_t savedLayerLength = 0;
  int32_t savedBytesInLayer = 0;
  int32_t savedRepeatDone = 0;
  int32_t savedRepeatTotal = 0;
};
