#pragma once
// The workbench taking over a slicing configuration that the Slicing Configuration dialog
// ended with OK on.

#include <functional>
#include <string>

#include "slicingConfig.h"

// "Slicer.slccfg" in the data folder.
std::wstring slicingConfigPath(const std::wstring& dataFolder);

// Replaces current by chosen, recomputes its strip margin, saves it to
// slicingConfigPath(dataFolder) (silently not when that fails) and then calls
// tellOpenDocuments, which makes every open document take the change
// (onSlicingConfigurationChanged).
void applySlicingConfig(qvSlicingConfig_t& current, const qvSlicingConfig_t& chosen,
                        const std::wstring& dataFolder, const std::function<void()>& tellOpenDocuments);
