#pragma once
// The folder tree of one machine under the base folder, and the paths of the files kept there.

#include <ctime>
#include <string>

#include "machineParamTable.h"

class machineFolders_t {
 public:
  machineFolders_t(std::wstring baseFolder, int machineNumber);

  const std::wstring& getBaseFolder() const { return baseFolder; }
  int getMachineNumber() const { return machineNumber; }

  // base + "/" + the machine number.
  std::wstring getMachineFolder() const;
  std::wstring getDailyLogsFolder() const;
  std::wstring getModelsLogsFolder() const;
  std::wstring getHistoryFolder() const;
  std::wstring getSettingsFolder() const;

  std::wstring getMachineParametersPath() const;
  std::wstring getFactoryParametersPath() const;
  std::wstring getOpenedParamsPath() const;
  std::wstring getEmbeddedVersionPath() const;
  std::wstring getModelsHistoryPath() const;
  std::wstring getLastFilenamePath() const;
  std::wstring getUpdatesPath() const;
  std::wstring getMachineReportPath() const;

  // base + "/Parameters Log/" + the parameter's name + ".LOG"; creates "Parameters Log".
  std::wstring getParameterLogPath(const machineParam_t& param) const;
  // "History/" + date stamp + "_" + hours and minutes + ".TXT", made unique with "_2" ...;
  // empty when 200 names are taken.
  std::wstring newErrorHistoryPath() const;
  std::wstring newErrorHistoryPath(std::time_t now) const;

  // The machine folder, "Daily_Logs", "Models_Logs", "History", "Settings", in this order.
  // Failures are not reported: the later file operations fail quietly.
  void createMachineFolders() const;

 private:
  std::wstring baseFolder;
  int machineNumber;
};
