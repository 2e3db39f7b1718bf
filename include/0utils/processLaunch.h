#pragma once
// Starting another program of the system, and taking a command line apart.

#include <string>
#include <vector>

// Starts the program with the arguments, each handed over as it stands (no shell, no command
// line). show false: the program's standard handles go to a temporary file that nobody
// reads. Never waits; true when the program was started.
bool runProgram(const std::wstring& programPath, const std::vector<std::wstring>& arguments,
                bool show);

// The rest of the command line after its program: a program in double quotes ends at the next
// double quote (the rest keeps the blank that follows it), else at the first blank. The
// program is stored into *program when given and the line is not empty.
std::wstring splitCommandLine(const std::wstring& commandLine, std::wstring* program = nullptr);
