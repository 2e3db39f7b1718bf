#pragma once
// The registry keys, value names, folder and file names through which every program of the
// system finds the printers' data, the shared job folder, the other programs and its settings.

#include <string>

// HKEY_CURRENT_USER: the user's communication settings.
inline constexpr wchar_t kQvmCommKey[] = L"SOFTWARE\\Orvanta\\qvmComm";
// The base folder: every machine's data, the shared job folder, the server list, the server log.
inline constexpr wchar_t kBaseDirectoryValue[] = L"BaseDirectory";
// Under the user's data folder ($XDG_DATA_HOME) when "BaseDirectory" is not set.
inline constexpr wchar_t kDefaultBaseFolderName[] = L"QVM_Printers";
// A number: 1 makes the link server keep machine error histories.
inline constexpr wchar_t kSaveErrorHistoriesValue[] = L"Save Error Histories?";
inline constexpr int kSaveErrorHistoriesDefault = 0;

// HKEY_LOCAL_MACHINE: the installation.
inline constexpr wchar_t kQvViewKey[] = L"SOFTWARE\\Orvanta\\QVview";
// The installation folder; the program folder when not set.
inline constexpr wchar_t kInstallDirectoryValue[] = L"directory";
// The workbench program that the link server starts as its slicing server.
inline constexpr wchar_t kSlicerAppValue[] = L"slicerApp";
inline constexpr wchar_t kSlicerProgramFileName[] = L"QVView";
// The status program.
inline constexpr wchar_t kStatusProgramValue[] = L"QVstatus";
inline constexpr wchar_t kStatusProgramFileName[] = L"QVstatus";

// In the base folder. The share folder is also the name under which other computers reach it.
inline constexpr wchar_t kShareFolderName[] = L"QVM_SHARE";
inline constexpr wchar_t kSearchedServersListFileName[] = L"searchedServersList.txt";
inline constexpr wchar_t kProgramLogFileName[] = L"qvUSB.log";

// In each machine folder.
inline constexpr wchar_t kSettingsFolderName[] = L"Settings";
inline constexpr wchar_t kHistoryFolderName[] = L"History";
inline constexpr wchar_t kDailyLogsFolderName[] = L"Daily_Logs";
inline constexpr wchar_t kModelsLogsFolderName[] = L"Models_Logs";
inline constexpr wchar_t kMachineReportFileName[] = L"MachineReport.log";

// In a machine's "Settings" folder.
inline constexpr wchar_t kMachineParametersFileName[] = L"MachineParameters.txt";
inline constexpr wchar_t kFactoryParametersFileName[] = L"Factory_Parameters.txt";
inline constexpr wchar_t kOpenedParamsFileName[] = L"OpenedParams.txt";
inline constexpr wchar_t kEmbeddedVersionFileName[] = L"EmbeddedVersion.txt";
inline constexpr wchar_t kModelsHistoryFileName[] = L"ModelsHistory.txt";
inline constexpr wchar_t kLastFilenameFileName[] = L"LastFilename.txt";
inline constexpr wchar_t kUpdatesFileName[] = L"Updates.txt";

// Texts written into those files.
inline constexpr wchar_t kParametersLogTitle[] = L"Parameters Log";
inline constexpr wchar_t kToolsParametersHeading[] = L"Tools Parameters";
inline constexpr wchar_t kGlueParametersHeading[] = L"Glue Parameters";
// Narrow: they are keys of lines in narrow parameter files.
inline constexpr char kParametersFileVersionKey[] = "QVM Parameters File Version";
inline constexpr char kMachineIdKey[] = "QVM Machine ID";

// The name that the name service resolves to the loopback address; a host of this name is
// this computer.
inline constexpr wchar_t loopbackHostName[] = L"localhost";

// None of these creates a folder or writes the registry.
std::wstring getBaseFolder();
std::wstring getShareFolder();
std::wstring getProgramFolder();
std::wstring getSlicerProgramPath();
std::wstring getStatusProgramPath();
std::wstring getProgramLogPath();
std::wstring getSearchedServersListPath();
