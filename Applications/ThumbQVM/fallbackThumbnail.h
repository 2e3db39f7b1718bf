#pragma once
// The picture drawn for a job file without a usable preview.

#include "previewPicture.h"

inline constexpr int32_t fallbackThumbnailSize = 99;

// A 99 x 99 picture of a job sheet with a printed part on it, in a few flat colours.
const previewBitmap_t& fallbackThumbnail();
