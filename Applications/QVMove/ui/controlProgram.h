#pragma once
// The control program's start: the application's display name, the main dialog until it
// ends, then the end of the program.

#include <string>

#include "qvmAccessDlg.h"

// Runs the main dialog with the environment; the program's exit code.
int runControlProgram(const std::wstring& commandLine, controlEnvironment_t environment);
