#pragma once
// What a thumbnail needs of a job file: its preview picture, found by a scan of the text form
// that stops at the first solid.

#include "imageBuffer.h"
#include "jobFilePreview.h"
#include "previewPicture.h"

#include <cstdint>
#include <istream>
#include <string>

// The largest preview read.
inline constexpr int64_t largestThumbnailPreview = kLargestListedPreview;

class qvmThumbnailDoc_t {
 public:
  // Forgets the picture.
  void deleteContents();
  // The preview scan of the file at the path, the picture decoded for a thumbnail whose
  // larger side is drawnSide; a file that is not a text job, or whose preview is missing,
  // refused or cut short, leaves no picture.
  void serialize(const std::wstring& path, int32_t drawnSide);
  // The same scan over a stream of the file's bytes.
  void serialize(std::istream& in, int32_t drawnSide);
  // The picture, else the fallback picture, scaled to fit the white target keeping its
  // aspect and centred on it.
  void drawThumbnail(previewBitmap_t& target) const;

  bool hasPicture() const { return hasPreview && !previewBitmap.rgb.empty(); }
  bool previewWasRead() const { return hasPreview; }

 private:
  void readPreview(jobFileText_t& text, const std::string& restOfLine, int32_t drawnSide);

  imageBuffer_t previewBuffer;
  previewBitmap_t previewBitmap;
  // Set once a "JPG" preview was read whole, whether or not it decoded.
  bool hasPreview = false;
};
