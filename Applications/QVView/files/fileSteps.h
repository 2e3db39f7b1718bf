#pragma once
// Steps of the files a save makes beside others: names no file has yet, and folders flushed
// to the disk.

#include <functional>
#include <string>

// Runs the step on "<start>XXXXXX" (six random letters and digits) until it succeeds (returns 0
// or more) or fails for another reason than a file of that name (EEXIST): what it returned, or
// -1 with errno. The name of the try that succeeded goes to taken.
int onAFreeName(const std::string& start, const std::function<int(const std::string&)>& step,
                std::string& taken);

// The names made in or taken from the folder reach the disk. Nothing is reported: what was
// made is whole either way.
void syncFolder(const std::string& folder);
