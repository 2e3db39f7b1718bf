#pragma once
// What Build Model asks of the user besides the build dialog: the ZS file of Build To File.

#include <QWidget>
#include <optional>
#include <string>

#include "resourceLibrary.h"

// The save chooser of Build To File: default extension "zs", the proposed name, an overwrite
// prompt, filter 132 and title 133; none when cancelled.
std::optional<std::wstring> chooseBuildToFileOutput(QWidget* owner, const std::wstring& proposed,
                                                    const resourceLibrary_t& resources);
