#pragma once
// The base of the model and job file readers and writers, and the factory that picks one by
// the file's extension.

#include "fileProgress.h"
#include "imageBuffer.h"
#include "model3d.h"
#include "modelsContainer.h"

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// Clones of models, in order.
using qvModelList_t = std::vector<std::unique_ptr<qvModel3D>>;

class qvFile : public fileProgress_t {
 public:
  // Modes of write and save.
  static constexpr int binaryMode = 1;
  static constexpr int textMode = 2;

  explicit qvFile(const qvplatform::sharedCriticalSection_t& ownerLock)
      : fileProgress_t(ownerLock) {}
  ~qvFile() override = default;

  // The stream is at the start of the file, length its size in bytes. Throws a standard
  // exception with its text on a malformed file, fileIOaborted_ex on abort.
  virtual qvModelsContainer read(std::istream& in, uint64_t length) = 0;
  virtual void write(std::ostream& out, const qvModelsContainer& job, int mode,
                     const imageBuffer_t& preview) = 0;

  // Throws std::runtime_error "Unable to open file" when the file cannot be read.
  qvModelsContainer open(const std::wstring& path);
  // Writes the job to a new file beside the path's and puts it in place in one step (see
  // fileReplacement_t): the file under the name is the old one until the new one is whole on
  // the disk. Throws std::runtime_error "Unable to write to file" when it cannot be created or
  // written, what the writer throws, and what requireWritable throws before anything is made.
  void save(const std::wstring& path, const qvModelsContainer& job, int mode,
            const imageBuffer_t& preview);

 protected:
  // Throws when the file's form cannot hold the job; nothing by default.
  virtual void requireWritable(const qvModelsContainer&, int) const {}
};

// A reader and writer for the file's extension, upper-cased: "STL" or "QVM"; none for any
// other.
std::unique_ptr<qvFile> createFileObject(const std::wstring& path,
                                         const qvplatform::sharedCriticalSection_t& ownerLock);

// A clone of each model, in order; null stays null.
qvModelList_t cloneModels(const std::vector<const qvModel3D*>& models);
