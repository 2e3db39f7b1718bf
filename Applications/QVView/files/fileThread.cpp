/*
 * Opens or saves a model file on a worker thread and posts the outcome to the owner as done,
 * aborted or error. start waits for an earlier run, stores the path and launches run, which
 * installs its file object through replaceFile. Meanwhile other threads reach that object under
 * lock_ for progress, preview and abort, and a set abort event comes back to run as
 * fileIOaborted_ex.
 */
#include "fileThread.h"

#include "fileUtilities.h"
#include "qvmFile.h"
#include "randomGenerator.h"
#include "textEncoding.h"
#include "textUtilities.h"

#include <exception>

namespace {

bool isUpperExtension(const std::wstring& path, const wchar_t* extension) {
  return toUpper(getFileExtension(path)) == extension;
}

}  // namespace

fileThread_t::fileThread_t(qvModelsContainer* container, qvplatform::messageTarget_t* owner)
    : owner_(owner), container_(container) {}

fileThread_t::~fileThread_t() {
  // The thread uses the file object and the texts: it ends before they go.
  wait();
  qvplatform::scopedLock_t guard(lock_);
  progressSource_ = nullptr;
  file_.reset();
}

bool fileThread_t::start(const std::wstring& path) {
  wait();
  // Written only after the wait, because an earlier run may still be reading it.
  path_ = path;
  return thread_.start(&fileThread_t::threadMain, this) != qvplatform::INVALID_HANDLE_VALUE;
}

uint32_t fileThread_t::threadMain(void* self) {
  static_cast<fileThread_t*>(self)->run();
  return 0;
}

void fileThread_t::abort() {
  qvplatform::scopedLock_t guard(lock_);
  // Without a file object there is nothing to signal, and the request is not remembered.
  if (file_) file_->abort();
}

void fileThread_t::abortAndWait() {
  abort();
  wait();
}

// Must be called without holding lock_: run takes it in replaceFile, so the two would wait for
// each other.
void fileThread_t::wait() { thread_.waitAndClose(qvplatform::INFINITE); }

bool fileThread_t::isRunning() const { return thread_.isRunning(); }

fileProgressPair_t fileThread_t::getProgress() const {
  qvplatform::scopedLock_t guard(lock_);
  return progressSource_ ? progressSource_->getProgress() : fileProgressPair_t{};
}

imageBuffer_t fileThread_t::preview() const {
  qvplatform::scopedLock_t guard(lock_);
  return file_ ? file_->getPreview() : imageBuffer_t();
}

bool fileThread_t::hasPreview() const {
  qvplatform::scopedLock_t guard(lock_);
  return file_ && !file_->getPreview().empty();
}

bool fileThread_t::hasFile() const {
  qvplatform::scopedLock_t guard(lock_);
  return file_ != nullptr;
}

// The previous object is destroyed under the lock, so no poll can meet it half gone. The returned
// pointer is used by run without the lock and holds until the next replaceFile.
qvFile* fileThread_t::replaceFile(std::unique_ptr<qvFile> file) {
  qvplatform::scopedLock_t guard(lock_);
  file_ = std::move(file);
  progressSource_ = file_.get();
  return file_.get();
}

void fileThread_t::post(fileMessage_t message, uintptr_t wParam) {
  if (owner_) owner_->post(message, wParam, 0);
}

openFileThread_t::openFileThread_t(qvModelsContainer* container, qvplatform::messageTarget_t* owner,
                                   openEnvironment_t environment)
    : fileThread_t(container, owner), environment_(environment) {}

// The base destructor's wait would come too late: by then environment_ and this class's run are
// gone while the thread may still use them. The save thread waits for the same reason.
openFileThread_t::~openFileThread_t() { wait(); }

bool openModelFileInto(qvFile& file, const std::wstring& path, qvModelsContainer& container,
                       const openEnvironment_t& environment) {
  // Each open starts the generator afresh, so that a file always loads alike.
  qvplatform::randomSeed(qvplatform::kDefaultRandomSeed);
  // Loaded into a container of its own, so an exception or a file without models leaves the
  // caller's models and settings as they were.
  const qvModelsContainer loaded = file.open(path);
  if (loaded.getModels().empty()) return false;
  container.appendFrom(loaded);
  container.setWireframeValue(loaded.wireframeValue());
  container.slicingConfig() = loaded.slicingConfig();
  container.setHasOwnSlicingConfig(true);
  placeOpenedModels(container, isUpperExtension(path, L"STL"), environment);
  return true;
}

void openFileThread_t::run() {
  try {
    // Drops the last file's object first, so its progress and preview are not shown for the new
    // one.
    replaceFile(nullptr);
    qvFile* file = replaceFile(createFileObject(path(), lock()));
    if (!file) throw unknownFileFormat_ex();
    if (!openModelFileInto(*file, path(), container(), environment_)) {
      setErrorText(kUnknownFormatText);
      post(fileErrorMessage, 0);
      return;
    }
    post(fileDoneMessage, 0);
  } catch (const fileIOaborted_ex&) {
    post(fileAbortedMessage, 0);
  } catch (const std::exception&) {
    setErrorText(kUnknownFormatText);
    post(fileErrorMessage, 0);
  }
}

saveFileThread_t::saveFileThread_t(qvModelsContainer* container, qvplatform::messageTarget_t* owner,
                                   const imageBuffer_t* preview)
    : fileThread_t(container, owner), preview_(preview) {}

saveFileThread_t::~saveFileThread_t() { wait(); }

void saveFileThread_t::run() {
  // The save returns once the file under the name is final, the new job or the old one
  // untouched: only then does the owner hear of it.
  try {
    qvFile* file = nullptr;
    // Only a save without a preview takes this branch; with one, a "part.qvm" goes through
    // createFileObject as well.
    if (!preview_ && isUpperExtension(path(), L"QVM")) {
      file = replaceFile(std::make_unique<qvOldQVMFile>(lock()));
    } else {
      file = replaceFile(createFileObject(path(), lock()));
      if (!file) throw unknownFileFormat_ex();
    }
    file->save(path(), container(), qvFile::textMode, preview_ ? *preview_ : imageBuffer_t());
    post(fileDoneMessage, 0);
  } catch (const fileIOaborted_ex&) {
    post(fileAbortedMessage, 0);
  } catch (const std::exception& e) {
    setErrorText(toWide(e.what()));
    post(fileErrorMessage, reinterpret_cast<uintptr_t>(this));
  }
  // Runs after the message is posted, so an owner that handles it at once may still find hasFile
  // true until the thread has ended.
  replaceFile(nullptr);
}
