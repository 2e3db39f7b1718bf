#pragma once
// The user's and the program's folders as Linux defines them (XDG folders, /proc/self/exe).

#include <filesystem>
#include <string>
#include <vector>

namespace qvplatform {

// $HOME, else the home folder of the user's password entry; empty when neither is known.
std::filesystem::path homeFolder();
// $XDG_CONFIG_HOME when it is an absolute path, else HOME/.config.
std::filesystem::path configHomeFolder();
// The absolute folders of $XDG_CONFIG_DIRS (':' between them), else /etc/xdg: the system's
// configuration, which the user's configuration folder overrides.
std::vector<std::filesystem::path> configSystemFolders();
// $XDG_DATA_HOME when it is an absolute path, else HOME/.local/share.
std::filesystem::path dataHomeFolder();
// $TMPDIR when set and not empty, else /tmp.
std::filesystem::path temporaryFolder();

// The running program's file (/proc/self/exe) and the folder that holds it: the program folder.
std::filesystem::path programFile();
std::filesystem::path programFolder();
// The program file's name: "qvUSB", "QVView", ...
std::wstring programBaseName();

}  // namespace qvplatform
