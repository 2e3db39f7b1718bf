#pragma once
// Upgrades job files of the old format, folder by folder, on a worker thread: each old job is
// read, its models get a preview picture from the 3D view, and the job is written again in the
// current text form in the old file's place.

#include "handles.h"
#include "imageBuffer.h"
#include "messageTarget.h"
#include "modelsContainer.h"
#include "sharedLock.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class qvFile;

// The overall percent while a file is at filePercent: the bytes done count the current file
// whole, so its part not yet done comes off. 64-bit, for folders of several gigabytes.
int32_t converterOverallPercent(int64_t bytesDone, uint64_t currentSize, int32_t filePercent,
                                int64_t totalSize);

// One listed folder and its job files.
struct converterFileList_t {
  struct file_t {
    std::wstring path;
    uint64_t size = 0;  // bytes
  };
  std::wstring folder;
  std::vector<file_t> files;
  uint64_t totalSize = 0;
};

// Appends the folder and then each of its subfolders, depth first, that hold job files
// (".qvm" in any letter case) and are not listed yet.
void scanConverterFolder(const std::wstring& folder, std::vector<converterFileList_t>& lists);

// What the converter asks of the 3D view: a picture of the job's models, 192 × 192, stored as
// the job's preview. Called on the worker thread; it returns once the picture is made, or
// once abort is set while the picture is not yet begun.
class previewRenderer_t {
 public:
  virtual ~previewRenderer_t() = default;
  // False, and the preview left empty, when no picture could be made.
  virtual bool render(const qvModelsContainer& job, qvPreview_t& preview,
                      qvplatform::event_t& abort) = 0;
};

// An old job the run left as it was, and why.
struct converterLeftJob_t {
  std::wstring path;
  std::wstring reason;
};

// The reasons the converter gives.
inline constexpr const wchar_t* kConverterNoPreview = L"no preview picture could be made";
inline constexpr const wchar_t* kConverterNotReadBack =
    L"the new file did not read back as the same job";

// What the end of a run adds to its "Completed" line for the jobs it left: nothing when there
// are none, else an empty line, "Left as they were:" and a line "path: reason" for each of
// the first ten, then "and N more".
std::wstring converterLeftJobsText(const std::vector<converterLeftJob_t>& left);

// Posted to the owner; wParam the converter, lParam 0.
enum converterMessage_t : uint32_t {
  converterProgressMessage = 33268,
  converterDoneMessage = 33269,
  converterAbortedMessage = 33270,
  converterFailedMessage = 33271,
};

// What the progress bars and their texts show.
struct converterProgress_t {
  bool hasData = false;  // false: both texts are cleared
  bool hasFile = false;  // false: nothing changes
  int32_t filePercent = 0;
  int32_t overallPercent = 0;
  std::wstring currentPath;
};

class oldQVMconverter_t {
 public:
  // Puts the written file in the old one's place in one step; false leaves both as they were.
  using replaceFile_t = std::function<bool(const std::wstring& newFile, const std::wstring& oldFile)>;

  // owner: receives the messages; renderer: not owned, may be null (no job then gets the
  // picture it needs, and none is converted); replaceFile: a rename unless given.
  oldQVMconverter_t(qvplatform::messageTarget_t* owner, previewRenderer_t* renderer,
                    replaceFile_t replaceFile = {});
  // Cancels the worker and waits for it.
  ~oldQVMconverter_t();
  oldQVMconverter_t(const oldQVMconverter_t&) = delete;
  oldQVMconverter_t& operator=(const oldQVMconverter_t&) = delete;

  // Only while no worker runs.
  std::vector<converterFileList_t>& fileLists() { return lists_; }

  // False while the worker runs or when no file is listed.
  bool start();
  bool isRunning() const { return thread_.isRunning(); }
  // Sets the abort event and the current file object's; the worker ends with 33270.
  void cancel();
  void wait() { thread_.waitAndClose(qvplatform::INFINITE); }

  // The timer's and 33268's update. While a job is read, a file object found holding a
  // preview is told to abort: its job is current already.
  converterProgress_t updateProgress();

  int32_t convertedCount() const;
  int32_t fileCount() const;
  std::wstring errorText() const;
  // The old jobs of the last run that could not be converted safely, in the order met.
  std::vector<converterLeftJob_t> leftJobs() const;
  const qvplatform::sharedCriticalSection_t& lock() const { return lock_; }

 private:
  enum class outcome_t { converted, skipped, aborted };

  static uint32_t threadMain(void* self);
  void run();
  outcome_t convert(const std::wstring& path);
  // The job written to newPath, read back: false unless it opens as the job with the preview.
  bool readsBackAs(const std::wstring& newPath, const qvModelsContainer& job,
                   const qvPreview_t& preview);
  void leave(const std::wstring& path, const std::wstring& reason);
  void post(converterMessage_t message);
  void setFile(qvFile* file, bool reading);

  qvplatform::messageTarget_t* owner_;
  previewRenderer_t* renderer_;
  replaceFile_t replaceFile_;
  std::vector<converterFileList_t> lists_;
  qvplatform::sharedCriticalSection_t lock_;
  qvplatform::event_t abortEvent_{true, false};

  // Under the lock.
  std::wstring currentPath_;
  uint64_t currentSize_ = 0;
  qvFile* file_ = nullptr;
  bool reading_ = false;
  int64_t totalSize_ = 0;
  int32_t fileCount_ = 0;
  int64_t bytesDone_ = 0;
  int32_t converted_ = 0;
  std::wstring errorText_;
  std::vector<converterLeftJob_t> leftJobs_;

  qvplatform::threadHandle_t thread_;
};
