#pragma once
// A picture written as a PNG file, with text entries such as the thumbnail's "Thumb::MTime".

#include "previewPicture.h"

#include <string>
#include <utility>
#include <vector>

using pngTexts_t = std::vector<std::pair<std::string, std::string>>;

// Writes the file (creating or truncating it); on failure removes what was written and
// returns false.
bool writeThumbnailPng(const std::string& path, const previewBitmap_t& picture,
                       const pngTexts_t& texts = pngTexts_t());
