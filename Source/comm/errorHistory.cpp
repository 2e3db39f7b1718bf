/*
 * Turns one machine error record into archive data and back, and saves it by streaming the whole
 * object into the file its own filePath names.
 */
#include "errorHistory.h"

#include "archive.h"
#include "mfcStream.h"

const serialisableClass_t& errorHistory_t::runtimeClass() {
  static const serialisableClass_t cls{
      "errorHistory_t", 1, [] { return std::unique_ptr<serialisable_t>(new errorHistory_t); }};
  return cls;
}

void errorHistory_t::Serialize(archive_t& archive) {
  if (archive.isStoring()) {
    archive << machineNumber << errorCode << layer << messageNumber << time << modelName << filePath
            << thirdText << errorText << secondText;
  } else if (archive.checkSchema(1)) {
    // Reads in exactly the order the storing branch wrote, which is not the declaration order;
    // changing one side alone would put values into the wrong fields.
    archive >> machineNumber >> errorCode >> layer >> messageNumber >> time;
    modelName = readWstring(archive);
    filePath = readWstring(archive);
    thirdText = readWstring(archive);
    errorText = readWstring(archive);
    secondText = readWstring(archive);
  }
}

void errorHistory_t::saveToFile() const {
  outputStream_t stream(filePath, MFCstream_t::modeCreate);
  stream << *this;
}
