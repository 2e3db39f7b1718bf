#pragma once
// The thumbnail of one job file, asked for as a file manager's extractor asks: load the
// name, give the size, extract the picture, read the date stamp.

#include "qvmThumbnailDoc.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

using extractResult_t = uint32_t;
inline constexpr extractResult_t S_OK = 0;
inline constexpr extractResult_t E_PENDING = 0x8000000Au;
inline constexpr extractResult_t E_FAIL = 0x80004005u;
inline constexpr uint32_t IEIFLAG_ASYNC = 0x0001;

// The largest side of a thumbnail drawn; the size comes from the caller's command line.
inline constexpr int32_t largestThumbnailSide = 4096;

// A job file by its extension ".qvm", in any case.
bool isQvmDocumentPath(const std::wstring& path);
// A document for the path, cleared, with the preview scan of the file done for a thumbnail
// whose larger side is drawnSide; null for a path without the job file's extension. A file
// that cannot be read leaves the document empty.
std::unique_ptr<qvmThumbnailDoc_t> loadDocument(const std::wstring& path, int32_t drawnSide);
// A white picture of the size with the document drawn into it; false without a document or
// for a size outside 1 ... largestThumbnailSide.
bool createThumbnail(const qvmThumbnailDoc_t* document, int32_t width, int32_t height,
                     previewBitmap_t& picture);

// One request: each extractor has a document of its own, so extractions may run at once.
class qvmExtractor_t {
 public:
  // Takes the file name; nothing is read yet.
  extractResult_t load(const std::wstring& path);
  // Keeps the size; E_PENDING when the flags ask for an asynchronous extraction.
  extractResult_t getLocation(int32_t width, int32_t height, uint32_t flags);
  // E_FAIL and no picture for a file that is not a job file (or a size that cannot be drawn).
  extractResult_t extract(previewBitmap_t& picture);
  // The file's modification time; E_FAIL when it cannot be opened for reading.
  extractResult_t getDateStamp(std::timespec& modified) const;

 private:
  std::wstring filePath;
  int32_t requestedWidth = 0;
  int32_t requestedHeight = 0;
};
