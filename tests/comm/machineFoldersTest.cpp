/*
 * Checks where a machine's files lie and how error history files are named. The first test
 * compares path text alone; the others work in a scratch folder, because they look at folders and
 * files on disk. The machine number is the folder directly below the base, with logs, history and
 * settings under it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "machineFolders.h"
#include "testEnvironment.h"
#include "textEncoding.h"

namespace {

TEST(machineFolders, pathsLieUnderTheMachineNumber) {
  const machineFolders_t folders(L"/data/QVM_Printers", 42);
  EXPECT_EQ(folders.getMachineFolder(), L"/data/QVM_Printers/42");
  EXPECT_EQ(folders.getDailyLogsFolder(), L"/data/QVM_Printers/42/Daily_Logs");
  EXPECT_EQ(folders.getModelsLogsFolder(), L"/data/QVM_Printers/42/Models_Logs");
  EXPECT_EQ(folders.getHistoryFolder(), L"/data/QVM_Printers/42/History");
  EXPECT_EQ(folders.getMachineReportPath(), L"/data/QVM_Printers/42/MachineReport.log");
  const std::wstring settings = L"/data/QVM_Printers/42/Settings/";
  EXPECT_EQ(folders.getMachineParametersPath(), settings + L"MachineParameters.txt");
  EXPECT_EQ(folders.getFactoryParametersPath(), settings + L"Factory_Parameters.txt");
  EXPECT_EQ(folders.getOpenedParamsPath(), settings + L"OpenedParams.txt");
  EXPECT_EQ(folders.getEmbeddedVersionPath(), settings + L"EmbeddedVersion.txt");
  EXPECT_EQ(folders.getModelsHistoryPath(), settings + L"ModelsHistory.txt");
  EXPECT_EQ(folders.getLastFilenamePath(), settings + L"LastFilename.txt");
  EXPECT_EQ(folders.getUpdatesPath(), settings + L"Updates.txt");
}

TEST(machineFolders, createsTheTreeAndTheParameterLogFolder) {
  const std::filesystem::path base = qvtest::makeScratchDir("tree");
  const machineFolders_t folders(qvplatform::wideFromUtf8(base.string()), 3);
  folders.createMachineFolders();
  for (const char* name : {"Daily_Logs", "Models_Logs", "History", "Settings"})
    EXPECT_TRUE(std::filesystem::is_directory(base / "3" / name)) << name;
  // The file is named after the parameter, here entry 64. Its folder lies in the base beside the
  // machine folders, not inside one of them.
  EXPECT_EQ(folders.getParameterLogPath(*getParamEntry(64)),
            qvplatform::wideFromUtf8((base / "Parameters Log" / "X Step Size.LOG").string()));
  EXPECT_TRUE(std::filesystem::is_directory(base / "Parameters Log"));
}

TEST(machineFolders, errorHistoryNamesAreStampedAndUnique) {
  const std::filesystem::path base = qvtest::makeScratchDir("history");
  const machineFolders_t folders(qvplatform::wideFromUtf8(base.string()), 5);
  folders.createMachineFolders();
  std::tm local{};
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 mean December 2026.
  local.tm_year = 126;
  local.tm_mon = 11;
  local.tm_mday = 5;
  local.tm_hour = 9;
  local.tm_min = 7;
  // Lets mktime work out daylight saving time itself, so 09:07 stays local time in whatever zone
  // the test runs.
  local.tm_isdst = -1;
  const std::time_t when = std::mktime(&local);
  const std::string history = (base / "5" / "History").string();
  const std::wstring first = folders.newErrorHistoryPath(when);
  // Day, month name and two-digit year, then hour and minute: 05Dec26_0907.
  EXPECT_EQ(first, qvplatform::wideFromUtf8(history + "/05Dec26_0907.TXT"));
  // With a file of that name on disk the same minute gives another name, with _2 before the
  // extension. The temporary stream creates and closes the file in this one statement.
  std::ofstream(history + "/05Dec26_0907.TXT") << "x";
  EXPECT_EQ(folders.newErrorHistoryPath(when),
            qvplatform::wideFromUtf8(history + "/05Dec26_0907_2.TXT"));
}

}  // namespace
