#pragma once
// Converts a job file into the bytes the machine would receive (the model header, then the
// 60-byte blocks) in a dump file, with a sender of its own, so that a running job is untouched.

#include <string>

#include "fileSenderDevice.h"

struct dumpResult_t {
  bool converted = false;
  // "File has been successfully converted.", "File converting has failed." or why the dump
  // file could not be opened.
  std::wstring text;
};

// Runs on the caller's thread, not the device's; the device only lends its log, folders and
// machine parameters. The outcome is also written to the device's log.
dumpResult_t convertJobToDumpFile(const std::wstring& jobFilePath, const std::wstring& dumpPath,
                                  fileSenderDevice_t& device);
