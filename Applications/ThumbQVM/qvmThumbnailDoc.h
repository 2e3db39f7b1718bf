#pragma once
// What a thumbnail needs of a job file: its preview picture, found by a scan of the text form
// that stops at the first solid.

#include "imageBuffer.h"
#include "jobFilePreview.h"
#include "previewPicture.h"

#include <cstdint>
#include <istream>
#include <string>

// The square the thumbnail is drawn into, and the largest preview read.
inline constexpr int32_t thumbnailDrawSize = 100;
inline constexpr int64_t largestThumbnailPreview = kLargestListedPreview;

class qvmThumbnailDoc_t {
 public:
  struct documentSize_t {
    int32_t width;
    int32_t height;
  };

  // Forgets the picture and resets the size to 100 x 100.
  void deleteContents();
  // The preview scan of the file at the path; a file that is not a text job, or whose
  // preview is missing, refused or cut short, leaves no picture.
  void serialize(const std::wstring& path);
  // The same scan over a stream of the file's bytes.
  void serialize(std::istream& in);
  // The picture stretched from 192 x 192 into the top-left 100 x 100 of the target, else the
  // fallback picture at (0, 0); what falls outside the target is cut.
  void drawThumbnail(previewBitmap_t& target) const;
  documentSize_t getDocumentSize() const { return documentSize; }

  bool hasPicture() const { return hasPreview && !previewBitmap.rgb.empty(); }
  bool previewWasRead() const { return hasPreview; }

 private:
  void readPreview(jobFileText_t& text, const std::string& restOfLine);

  imageBuffer_t previewBuffer;
  previewBitmap_t previewBitmap;
  // Set once a "JPG" preview was read whole, whether or not it decoded.
  bool hasPreview = false;
  documentSize_t documentSize{thumbnailDrawSize, thumbnailDrawSize};
};
