#pragma once
// The emulator's command line and its help text.

#include <string>
#include <vector>

#include "printerEmulator.h"

enum class commandLineResult_t { run, help, bad };

// The arguments after the program name.
commandLineResult_t parseEmulatorCommandLine(const std::vector<std::string>& arguments,
                                             emulatorOptions_t& options, std::string* problem);
std::string emulatorHelpText();
