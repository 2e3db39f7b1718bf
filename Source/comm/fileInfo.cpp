/*
 * Carries the progress of a file transfer as six numbers that Serialize writes and reads in one
 * fixed order, so both branches must change together; a default-made object has valid 0, one made
 * from the five values has valid 1.
 */
#include "fileInfo.h"

#include "archive.h"

fileInfo_t::fileInfo_t(uint32_t bytesRead_, uint32_t fileSize_, uint32_t lastLayer_,
                       uint32_t currentLayer_, uint32_t timeEstimate_)
    : bytesRead(bytesRead_),
      fileSize(fileSize_),
      lastLayer(lastLayer_),
      currentLayer(currentLayer_),
      timeEstimate(timeEstimate_),
      valid(1) {}

const serialisableClass_t& fileInfo_t::runtimeClass() {
  static const serialisableClass_t cls{
      "fileInfo_t", 1, [] { return std::unique_ptr<serialisable_t>(new fileInfo_t); }};
  return cls;
}

void fileInfo_t::Serialize(archive_t& archive) {
  if (archive.isStoring()) {
    archive << bytesRead << fileSize << lastLayer << currentLayer << timeEstimate << valid;
  } else if (archive.checkSchema(1)) {
    archive >> bytesRead >> fileSize >> lastLayer >> currentLayer >> timeEstimate >> valid;
  }
}
