#include "qvFile.h"

#include "fileReplacement.h"
#include "fileUtilities.h"
#include "longNameFileStream.h"
#include "qvmFile.h"
#include "stlFile.h"
#include "textUtilities.h"

#include <limits>
#include <stdexcept>

qvModelsContainer qvFile::open(const std::wstring& path) {
  longname_ifstream in(path, std::ios_base::in | std::ios_base::binary);
  if (!in.is_open()) throw std::runtime_error("Unable to open file");
  in.seekg(0, std::ios_base::end);
  const std::streamoff end = in.tellg();
  in.seekg(0, std::ios_base::beg);
  const uint64_t size = end > 0 ? uint64_t(end) : 0;
  setProgressTotal(uint32_t(std::min<uint64_t>(size, std::numeric_limits<uint32_t>::max())));
  return read(in, size);
}

void qvFile::save(const std::wstring& path, const qvModelsContainer& job, int mode,
                  const imageBuffer_t& preview) {
  // A job the file cannot hold leaves no file behind.
  requireWritable(job, mode);
  // Text and binary files are written alike here. A write that is cut short, fails or is
  // aborted leaves the file under the name as it was.
  fileReplacement_t replacement(path);
  write(replacement.stream(), job, mode, preview);
  replacement.commit();
}

std::unique_ptr<qvFile> createFileObject(const std::wstring& path,
                                         const qvplatform::sharedCriticalSection_t& ownerLock) {
  const std::wstring extension = toUpper(getFileExtension(path));
  if (extension == L"STL") return std::make_unique<qvSTLFile>(ownerLock);
  if (extension == L"QVM") return std::make_unique<qvQVMFile>(ownerLock);
  return nullptr;
}

qvModelList_t cloneModels(const std::vector<const qvModel3D*>& models) {
  qvModelList_t clones;
  clones.reserve(models.size());
  for (const qvModel3D* model : models) clones.push_back(model ? model->clone() : nullptr);
  return clones;
}
