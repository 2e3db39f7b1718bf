/*
 * Turns a path and a size into a thumbnail picture. The extractor only stores what load and
 * getLocation are given; extract then loads a fresh document and draws it, so both calls must come
 * first. The path's extension alone decides whether there is a document at all.
 */
#include "thumbnailExtractor.h"

#include "textEncoding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cwctype>

bool isQvmDocumentPath(const std::wstring& path) {
  // Only the part after the last slash is tested, so a folder named "a.qvm" does not make the
  // files in it job files.
  const size_t slash = path.find_last_of(L'/');
  const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  if (name.size() < 4) return false;
  std::wstring extension = name.substr(name.size() - 4);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](wchar_t c) { return wchar_t(std::towlower(c)); });
  return extension == L".qvm";
}

std::unique_ptr<qvmThumbnailDoc_t> loadDocument(const std::wstring& path, int32_t drawnSide) {
  if (!isQvmDocumentPath(path)) return nullptr;
  auto document = std::make_unique<qvmThumbnailDoc_t>();
  document->deleteContents();
  document->serialize(path, drawnSide);
  return document;
}

bool createThumbnail(const qvmThumbnailDoc_t* document, int32_t width, int32_t height,
                     previewBitmap_t& picture) {
  picture = previewBitmap_t();
  // Checked before the pixels are allocated, which keeps the buffer to at most 4096 * 4096 * 3 =
  // 50331648 bytes.
  if (document == nullptr || width < 1 || height < 1 || width > largestThumbnailSide ||
      height > largestThumbnailSide)
    return false;
  picture.width = width;
  picture.height = height;
  picture.rgb.assign(size_t(width) * size_t(height) * 3, 0xFF);
  document->drawThumbnail(picture);
  return true;
}

extractResult_t qvmExtractor_t::load(const std::wstring& path) {
  filePath = path;
  return S_OK;
}

extractResult_t qvmExtractor_t::getLocation(int32_t width, int32_t height, uint32_t flags) {
  requestedWidth = width;
  requestedHeight = height;
  // The size is kept even when E_PENDING is returned, so extract works the same after either
  // result.
  return (flags & IEIFLAG_ASYNC) != 0 ? E_PENDING : S_OK;
}

extractResult_t qvmExtractor_t::extract(previewBitmap_t& picture) {
  // A preview wider than tall may span the larger side, so it is decoded for that side.
  const std::unique_ptr<qvmThumbnailDoc_t> document =
      loadDocument(filePath, std::max(requestedWidth, requestedHeight));
  // A ".qvm" file that cannot be opened or has no usable preview still gives S_OK, with the
  // fallback picture drawn. E_FAIL comes from a wrong extension or a size out of range.
  return createThumbnail(document.get(), requestedWidth, requestedHeight, picture) ? S_OK
                                                                                    : E_FAIL;
}

extractResult_t qvmExtractor_t::getDateStamp(std::timespec& modified) const {
  // Opening the file, rather than asking for its status by name, makes a file without read
  // permission fail here. On failure the caller's time is left untouched.
  const int file = ::open(qvplatform::utf8FromWide(filePath).c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return E_FAIL;
  struct stat status {};
  const bool known = ::fstat(file, &status) == 0;
  ::close(file);
  if (!known) return E_FAIL;
  modified = status.st_mtim;
  return S_OK;
}
