/*
 * Gathers the start-up decisions that work on plain values, the registry and the profile. The
 * first-run rule either loads the slicing configuration or writes both configurations anew. The
 * recent files are loaded into a vector, changed there by adding and removing, and written back by
 * a separate save; full paths are compared throughout, so one file does not appear twice. The
 * argument functions each look at the command line on their own and leave it to the caller which
 * of them to ask first.
 */
#include "workbenchStart.h"

#include <algorithm>
#include <sstream>

#include "fileUtilities.h"
#include "registryValues.h"
#include "sharedNames.h"
#include "textEncoding.h"
#include "textUtilities.h"
#include "userFolders.h"

// Reads only the leading number: "12.5 mm" gives 12.5, and text behind it is ignored.
double tableDepthFromText(const std::wstring& text) {
  std::wistringstream in(text);
  double value = 0.0;
  if (!(in >> value)) return 0.0;
  return value;
}

std::wstring workbenchDataFolder(const std::wstring& company, const std::wstring& program) {
  return qvplatform::wideFromUtf8(qvplatform::configHomeFolder().string()) + L"/" + company + L"/" + program;
}

bool applyFirstRunRule(qvViewConfig_t& viewConfig, qvSlicingConfig_t& slicingConfig,
                       const workbenchConfigPaths_t& paths) {
  const std::wstring machineTime = getRegistryString(kQvViewKey, L"InstallTime", L"", HKEY_LOCAL_MACHINE);
  const std::wstring userTime = getRegistryString(kQvViewKey, L"InstallTime", L"", HKEY_CURRENT_USER);
  // Both are empty when neither value exists, which also counts as equal and so as no first start.
  if (machineTime == userTime) {
    slicingConfig.load(paths.slicingConfig);
    return false;
  }
  const std::wstring units = getRegistryString(kQvViewKey, L"DefaultUnits", L"", HKEY_LOCAL_MACHINE);
  if (units == L"mm") viewConfig.tableUnits.value = unitsMillimetres;
  if (units == L"inch") viewConfig.tableUnits.value = unitsInches;
  // Grid jumps are stored in millimetres whatever the unit, so 25.4 is one inch. This also holds
  // when the configuration came in with inches and "DefaultUnits" named neither unit.
  if (viewConfig.tableUnits.value == unitsInches) {
    viewConfig.gridJumpX.value = 25.4;
    viewConfig.gridJumpY.value = 25.4;
  }
  viewConfig.save(paths.viewConfig);
  slicingConfig.save(paths.slicingConfig);
  // Written after both files: a start broken off before this point runs the rule again next time.
  setRegistryString(kQvViewKey, L"InstallTime", machineTime, HKEY_CURRENT_USER);
  return true;
}

int layerThreadCap(const qvplatform::applicationProfile_t& profile) {
  // A negative entry becomes 0 as well.
  return std::max(0, profile.getProfileInt(L"Settings", L"Layer Threads", 0));
}

std::vector<std::wstring> loadRecentFileList(const qvplatform::applicationProfile_t& profile, int count) {
  std::vector<std::wstring> files;
  for (int i = 1; i <= count; ++i) {
    const std::wstring file = profile.getProfileString(L"Recent File List", L"File" + std::to_wstring(i), L"");
    if (!file.starts_with(L'/')) continue;
    const std::wstring full = getFullPathName(file);
    // The first of several equal paths keeps its place, so the newest position wins.
    if (std::find(files.begin(), files.end(), full) == files.end()) files.push_back(full);
  }
  return files;
}

void addRecentFilePath(std::vector<std::wstring>& files, const std::wstring& path, int count) {
  const std::wstring full = getFullPathName(path);
  if (full.empty()) return;
  // Removed before it is inserted, so a known file moves instead of doubling: with a count of 2,
  // adding c to a, b gives c, a.
  std::erase(files, full);
  files.insert(files.begin(), full);
  // The count must not be negative, since the cast would turn it into a huge limit and nothing
  // would be cut.
  if (files.size() > size_t(count)) files.resize(size_t(count));
}

void removeRecentFilePath(std::vector<std::wstring>& files, const std::wstring& path) {
  std::erase(files, getFullPathName(path));
}

void saveRecentFileList(const qvplatform::applicationProfile_t& profile, const std::vector<std::wstring>& files,
                        int count) {
  // Runs to count and not to the list's end, so that a shorter list leaves no old entries behind.
  for (int i = 1; i <= count; ++i) {
    const std::wstring file = size_t(i) <= files.size() ? files[size_t(i - 1)] : std::wstring();
    profile.writeProfileString(L"Recent File List", L"File" + std::to_wstring(i), file);
  }
}

std::wstring shellCommandFile(const std::vector<std::wstring>& arguments) {
  // Entry 0 is the program itself. Only the switch is passed over, not its value: "-time /a/job"
  // yields "/a/job", so the time-estimate mode has to be asked for earlier.
  for (size_t i = 1; i < arguments.size(); ++i) {
    if (!arguments[i].starts_with(L'-')) return arguments[i];
  }
  return {};
}

bool isSlicingServerStart(const std::vector<std::wstring>& arguments) {
  // Upper-casing lets "-s" count too, but only as the first argument.
  return arguments.size() >= 2 && toUpper(arguments[1]) == L"-S";
}

std::wstring timeEstimateJob(const std::vector<std::wstring>& arguments) {
  if (arguments.size() < 3 || arguments[1] != L"-time") return {};
  const std::wstring& job = arguments[2];
  return !job.empty() && fileExists(job) ? job : std::wstring();
}
