/*
 * Builds the paths of one machine's folders and files as text, and creates the folders. Paths are
 * put together afresh on each call from the base folder and the machine number, and the getters
 * for files go through those for folders, so a changed folder name reaches the files in it. The
 * path getters create nothing, except getParameterLogPath, which makes its folder first.
 */
#include "machineFolders.h"

#include <cwchar>

#include "dateTimeTexts.h"
#include "fileUtilities.h"
#include "sharedNames.h"
#include "winadds.h"

machineFolders_t::machineFolders_t(std::wstring baseFolder, int machineNumber)
    : baseFolder(std::move(baseFolder)), machineNumber(machineNumber) {}

std::wstring machineFolders_t::getMachineFolder() const {
  return wstringBuilder_t(baseFolder) << L"/" << machineNumber;
}

std::wstring machineFolders_t::getDailyLogsFolder() const {
  return getMachineFolder() + L"/" + kDailyLogsFolderName;
}

std::wstring machineFolders_t::getModelsLogsFolder() const {
  return getMachineFolder() + L"/" + kModelsLogsFolderName;
}

std::wstring machineFolders_t::getHistoryFolder() const {
  return getMachineFolder() + L"/" + kHistoryFolderName;
}

std::wstring machineFolders_t::getSettingsFolder() const {
  return getMachineFolder() + L"/" + kSettingsFolderName;
}

std::wstring machineFolders_t::getMachineParametersPath() const {
  return getSettingsFolder() + L"/" + kMachineParametersFileName;
}

std::wstring machineFolders_t::getFactoryParametersPath() const {
  return getSettingsFolder() + L"/" + kFactoryParametersFileName;
}

std::wstring machineFolders_t::getOpenedParamsPath() const {
  return getSettingsFolder() + L"/" + kOpenedParamsFileName;
}

std::wstring machineFolders_t::getEmbeddedVersionPath() const {
  return getSettingsFolder() + L"/" + kEmbeddedVersionFileName;
}

std::wstring machineFolders_t::getModelsHistoryPath() const {
  return getSettingsFolder() + L"/" + kModelsHistoryFileName;
}

std::wstring machineFolders_t::getLastFilenamePath() const {
  return getSettingsFolder() + L"/" + kLastFilenameFileName;
}

std::wstring machineFolders_t::getUpdatesPath() const {
  return getSettingsFolder() + L"/" + kUpdatesFileName;
}

std::wstring machineFolders_t::getMachineReportPath() const {
  return getMachineFolder() + L"/" + kMachineReportFileName;
}

// The log lies under the base folder, not the machine folder, so machines with the same base
// folder share one log for each parameter name.
std::wstring machineFolders_t::getParameterLogPath(const machineParam_t& param) const {
  const std::wstring folder = baseFolder + L"/" + kParametersLogTitle;
  createDirectory(folder);
  return folder + L"/" + param.getName() + L".LOG";
}

std::wstring machineFolders_t::newErrorHistoryPath() const {
  return newErrorHistoryPath(std::time(nullptr));
}

std::wstring machineFolders_t::newErrorHistoryPath(std::time_t now) const {
  std::tm local{};
  // localtime_r gives null for a time it cannot break down; the caller then gets an empty path.
  if (localtime_r(&now, &local) == nullptr) return std::wstring();
  wchar_t hoursMinutes[8];
  // Both numbers are padded to two digits, so 9:05 gives "0905".
  std::swprintf(hoursMinutes, 8, L"%02d%02d", local.tm_hour, local.tm_min);
  const std::wstring base =
      getHistoryFolder() + L"/" + formatDateStamp(local) + L"_" + hoursMinutes;
  // Two histories made in the same minute have the same base; the unique name keeps them apart.
  return makeUniqueFileName(base, L"TXT", 200);
}

void machineFolders_t::createMachineFolders() const {
  // The machine folder goes first because the other four lie inside it.
  createDirectory(getMachineFolder());
  createDirectory(getDailyLogsFolder());
  createDirectory(getModelsLogsFolder());
  createDirectory(getHistoryFolder());
  createDirectory(getSettingsFolder());
}
