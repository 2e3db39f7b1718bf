#pragma once
// The progress of the job file being sent to a machine, as the clients are told it.

#include <cstdint>

#include "serialisable.h"

class fileInfo_t : public serialisableRecord_t<fileInfo_t> {
 public:
  // No file is being sent.
  fileInfo_t() = default;
  // Made from a running sender: valid.
  fileInfo_t(uint32_t bytesRead, uint32_t fileSize, uint32_t lastLayer, uint32_t currentLayer,
             uint32_t timeEstimate);

  static const serialisableClass_t& runtimeClass();
  void Serialize(archive_t& archive) override;

  uint32_t bytesRead = 0;
  uint32_t fileSize = 0;
  uint32_t lastLayer = 0;
  uint32_t currentLayer = 0;
  uint32_t timeEstimate = 0;  // seconds, of what has been sent
  int32_t valid = 0;
};
