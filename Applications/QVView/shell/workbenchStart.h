#pragma once
// The workbench's start-up rules that need no window: the table depth, the data folder and
// the first start of an installation for a user.

#include <string>
#include <vector>

#include "applicationProfile.h"

#include "qvViewConfig.h"
#include "slicingConfig.h"

// String 60559 read as a decimal number; 0.0 when it does not start with one.
double tableDepthFromText(const std::wstring& text);

// The first argument after the program, upper-cased, is "-S": the slicing server's start.
bool isSlicingServerStart(const std::vector<std::wstring>& arguments);

// The job of the time-estimate mode: the argument after a first argument "-time" (exactly),
// when a file of that path exists; empty otherwise.
std::wstring timeEstimateJob(const std::vector<std::wstring>& arguments);

// The file the normal start opens: the first argument after the program that is no switch
// (switches begin with '-' and are passed over, as "-TIME" is); empty for none.
std::wstring shellCommandFile(const std::vector<std::wstring>& arguments);

// The user's application-data folder + "/" + company + "/" + program (strings 60543, 60542).
std::wstring workbenchDataFolder(const std::wstring& company, const std::wstring& program);

struct workbenchConfigPaths_t {
  std::wstring viewConfig;
  std::wstring slicingConfig;
};

// "InstallTime" of the machine and of the user equal: the slicing configuration is loaded.
// Otherwise the machine's "DefaultUnits" ("mm" or "inch" exactly) sets "Table Units", inches
// bring 25.4 mm grid jumps, both files are written and the user's "InstallTime" follows the
// machine's. True for a first start.
bool applyFirstRunRule(qvViewConfig_t& viewConfig, qvSlicingConfig_t& slicingConfig,
                       const workbenchConfigPaths_t& paths);

// The recent-file list of the profile: "File1" to "File<count>" of "Recent File List", each
// file once by its full path. Empty entries are left out, and so are relative ones, which
// named a file of a working folder nobody knows any more.
std::vector<std::wstring> loadRecentFileList(const qvplatform::applicationProfile_t& profile, int count);

// The file goes to the top of the list by its full path, out of any place further down; the
// list keeps its first count entries.
void addRecentFilePath(std::vector<std::wstring>& files, const std::wstring& path, int count);

// The file leaves the list (named by any path of it); the others keep their order.
void removeRecentFilePath(std::vector<std::wstring>& files, const std::wstring& path);

// Writes the list back as "File1" to "File<count>", emptying the entries past its end.
void saveRecentFileList(const qvplatform::applicationProfile_t& profile, const std::vector<std::wstring>& files,
                        int count);

// The most threads a build to a ZS file builds its layers on: "Layer Threads" of the profile's
// "Settings", or 0 (one per core) when it is missing or not above 0.
int layerThreadCap(const qvplatform::applicationProfile_t& profile);
