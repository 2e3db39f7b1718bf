#pragma once
// One machine error as the link server keeps, sends and saves it.

#include <cstdint>
#include <string>

#include "serialisable.h"

class errorHistory_t : public serialisableRecord_t<errorHistory_t> {
 public:
  // The empty record: machine number -1.
  errorHistory_t() = default;

  static const serialisableClass_t& runtimeClass();
  void Serialize(archive_t& archive) override;

  // Writes the record into a new archive file named by filePath (emptied when it exists).
  // A file that cannot be created is left alone without a report.
  void saveToFile() const;

  int32_t machineNumber = -1;  // -1: no error
  int32_t time = 0;
  int32_t errorCode = 0;
  int32_t messageNumber = 0;  // of the machine message text
  std::wstring errorText;
  std::wstring secondText;
  std::wstring modelName;
  int32_t layer = 0;
  std::wstring filePath;  // the file the record is saved in
  std::wstring thirdText;
};
