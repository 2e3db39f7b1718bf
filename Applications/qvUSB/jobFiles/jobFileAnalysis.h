#pragma once
// What the queue learns of a job file without sending it: its layers, media and size, whether
// its writer has finished it, and whether it is the model a machine holds.

#include <cstdint>
#include <string>

#include "fileSendParams.h"
#include "jobFileReader.h"
#include "qvmHostModelInfo.h"

// Reads the job file's header into the job's layer count, media per layer, file size and
// duration estimate; false for a file that is neither ZS nor BZS or whose header is unreadable.
bool prepareJobFile(fileSendParams_t& job);
// The file's size and its end mark into the job; a changed size sets its time of last change.
void updateJobFileSize(fileSendParams_t& job);
// The last bytes of a job file carry its end mark (ZS: a "$" in either of the last two;
// BZS: "o" and 0xFFFF, or a last "o"). The extension is upper-cased.
bool hasJobFileEndMark(const std::wstring& extension, const std::string& tail);
// The name as the machine keeps it (blanks and line feeds as "_", bytes from 128 as "*")
// against the first 17 bytes of the machine's model name; an empty name never matches.
bool isSameModelName(const std::string& name, const qvmHostModelInfo_t& model);
// The eight numbers after a ZS header's "$" word, each whole and within 32 bits, as the
// machine takes them; false when one is not.
bool readZsHeaderNumbers(jobFileReader_t& reader, int64_t (&numbers)[8]);
// A job's layers from its height in 0.01 mm and its thickness (above 0) in nanometres, both
// within 32 bits: height x 10000 / thickness + 1, which 64 bits hold.
int64_t headerLayerCount(int64_t heightHundredths, int64_t thickness);
