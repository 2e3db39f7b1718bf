/*
 * Works out the shared folders and program paths. A registry value wins where one is read, and
 * otherwise the path is built from a default folder. Nothing is cached, so each call looks the
 * values up again.
 */
#include "sharedNames.h"

#include "registryValues.h"
#include "textEncoding.h"
#include "userFolders.h"

std::wstring getBaseFolder() {
  const auto defaultFolder = qvplatform::wideFromUtf8(qvplatform::dataHomeFolder().string()) +
                             L"/" + kDefaultBaseFolderName;
  return getRegistryString(kQvmCommKey, kBaseDirectoryValue, defaultFolder, HKEY_CURRENT_USER);
}

// Follows the base folder, so a changed base directory value moves this one too.
std::wstring getShareFolder() { return getBaseFolder() + L"/" + kShareFolderName; }

std::wstring getProgramFolder() {
  return getRegistryString(kQvViewKey, kInstallDirectoryValue,
                           qvplatform::wideFromUtf8(qvplatform::programFolder().string()),
                           HKEY_LOCAL_MACHINE);
}

// The fallback starts from getProgramFolder(), so a stored install directory also moves the
// default program path.
std::wstring getSlicerProgramPath() {
  return getRegistryString(kQvViewKey, kSlicerAppValue,
                           getProgramFolder() + L"/" + kSlicerProgramFileName, HKEY_LOCAL_MACHINE);
}

std::wstring getStatusProgramPath() {
  return getRegistryString(kQvViewKey, kStatusProgramValue,
                           getProgramFolder() + L"/" + kStatusProgramFileName, HKEY_LOCAL_MACHINE);
}

std::wstring getProgramLogPath() { return getBaseFolder() + L"/" + kProgramLogFileName; }

std::wstring getSearchedServersListPath() {
  return getBaseFolder() + L"/" + kSearchedServersListFileName;
}
