#pragma once
// The preview picture stored near the top of a job file, read without reading the job: what
// the open dialog shows for the selected file.

#include "imageBuffer.h"

#include <string>

// The largest preview byte count the search accepts.
inline constexpr long long kLargestListedPreview = 10000000;

// The "PREVIEW JPG n" block of a text job file (".qvm" in any letter case) within its first
// ten lines, before any "SOLID": its n hexadecimal bytes. False, and the buffer empty, when
// there is none, when n is above the limit or when fewer than n bytes follow.
bool readJobFilePreview(const std::wstring& path, imageBuffer_t& preview);
