#pragma once
// Sends a ZS slice file, the text job file that the workbench writes while it slices.

#include <string>

#include "baseFileSender.h"

class zsFileSender_t : public baseFileSender_t {
 public:
  static constexpr size_t maxNameBytes = 28;
  // The header's first word ("$" and its letters) is read no further than this.
  static constexpr size_t headerWordBytes = 256;

  zsFileSender_t(const fileSendParams_t& job, fileSenderDevice_t& device, bool dumpMode);

  void savePosition() override;
  void restorePosition() override;
  void readHeader() override;
  void readNextCommand() override;
  bool fileHasEnded() override;

 private:
  // False when the polyline has no further point.
  bool readPolylineRun();
  // A number of a record: a field cut by the end of the data waits for more; a malformed one
  // is fatal.
  int64_t readRecordNumber(const wchar_t* failureText);
  void logUnknownCommand(const std::string& word);

  int32_t polylineInProgress = 0;
  int32_t savedPolylineInProgress = 0;
};
