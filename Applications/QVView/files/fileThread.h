#pragma once
// The workers that open and save model and job files on a thread of their own, so that the
// window stays live and the user can cancel; they report to their owner by posted messages.

#include "handles.h"
#include "imageBuffer.h"
#include "messageTarget.h"
#include "modelsContainer.h"
#include "openPlacement.h"
#include "qvFile.h"
#include "sharedLock.h"

#include <cstdint>
#include <memory>
#include <string>

// Posted to the owner; wParam 0 unless said otherwise, lParam 0.
enum fileMessage_t : uint32_t {
  fileErrorMessage = 32968,    // the error text is set; wParam the worker for a save
  fileDoneMessage = 32969,
  fileAbortedMessage = 32970,
};

// String 143 of the workbench's resources; the workers carry no resources of their own.
inline constexpr const wchar_t* kUnknownFormatText =
    L"Unknown file format or incompatible with this version of QVview.";

class fileThread_t {
 public:
  // container: the document's (not owned); owner: receives the messages, may be null.
  fileThread_t(qvModelsContainer* container, qvplatform::messageTarget_t* owner);
  virtual ~fileThread_t();
  fileThread_t(const fileThread_t&) = delete;
  fileThread_t& operator=(const fileThread_t&) = delete;

  // Waits for a previous run of this worker, then runs it for the path on a new thread.
  bool start(const std::wstring& path);
  // Sets the abort event of the current file object, if any, and waits for the thread.
  void abortAndWait();
  // Sets the abort event of the current file object, if any, and returns at once.
  void abort();
  // Waits for the thread, if any, without limit.
  void wait();
  bool isRunning() const;

  // (total, percent) of the current file object; (0, 0) without one.
  fileProgressPair_t getProgress() const;
  // The current file object's preview; empty without one.
  imageBuffer_t preview() const;
  bool hasPreview() const;
  bool hasFile() const;
  std::wstring errorText() const { return errorText_; }
  const std::wstring& path() const { return path_; }
  // Shared with the file objects: it guards the file pointer, the progress and the preview.
  const qvplatform::sharedCriticalSection_t& lock() const { return lock_; }

 protected:
  virtual void run() = 0;
  // Drops the current file object and takes the new one, under the lock.
  qvFile* replaceFile(std::unique_ptr<qvFile> file);
  void post(fileMessage_t message, uintptr_t wParam);
  void setErrorText(const std::wstring& text) { errorText_ = text; }
  qvModelsContainer& container() { return *container_; }

 private:
  static uint32_t threadMain(void* self);

  qvplatform::threadHandle_t thread_;
  fileProgress_t* progressSource_ = nullptr;
  qvplatform::messageTarget_t* owner_;
  qvModelsContainer* container_;
  qvplatform::sharedCriticalSection_t lock_;
  std::wstring path_;
  std::unique_ptr<qvFile> file_;
  std::wstring errorText_;
};

// The workbench document's open of a file, through the file object made for it: the random
// generator started afresh (loading shuffles meshes), the file's models and configuration
// added to the container, and the new models placed as an open places them, by the
// container's margin. False when the file holds no model; throws as the file object does.
bool openModelFileInto(qvFile& file, const std::wstring& path, qvModelsContainer& container,
                       const openEnvironment_t& environment);

// Reads a job or STL file into the document's container and places the new models.
class openFileThread_t : public fileThread_t {
 public:
  openFileThread_t(qvModelsContainer* container, qvplatform::messageTarget_t* owner,
                   openEnvironment_t environment = {});
  ~openFileThread_t() override;

 protected:
  void run() override;

 private:
  openEnvironment_t environment_;
};

// Writes the document's container as a job (or STL) file; the previous file stays under its
// name until the new one is whole and takes its place.
class saveFileThread_t : public fileThread_t {
 public:
  // preview: the document's (not owned), null for a save without one.
  saveFileThread_t(qvModelsContainer* container, qvplatform::messageTarget_t* owner,
                   const imageBuffer_t* preview);
  ~saveFileThread_t() override;

 protected:
  void run() override;

 private:
  const imageBuffer_t* preview_;
};
