/*
 * Finds job files in a folder tree and upgrades the old ones in place, on a worker thread, giving
 * each a rendered preview picture. The scan builds lists of files with their sizes, the form in
 * which a run walks its work. For each job the worker reads, renders, writes under a new name,
 * reads that file back and only then renames it over the old one. The worker and its owner's
 * thread meet through lock_, which guards the counters, the texts and the pointer to the file
 * object in use, and through the abort event. The worker reports by posted messages, and the owner
 * asks for the figures with updateProgress, which can itself end the reading of a job.
 */
#include "oldQVMconverter.h"

#include "backupFileName.h"
#include "longNameFileStream.h"
#include "previewPicture.h"
#include "qvmFile.h"
#include "qvFile.h"
#include "textEncoding.h"
#include "textUtilities.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// The header's words are near the start; a binary file is not read further.
constexpr size_t kConverterHeaderBytes = 4096;

fs::path converterFsPath(const std::wstring& path) { return fs::path(qvplatform::utf8FromWide(path)); }
std::wstring converterWidePath(const fs::path& path) { return qvplatform::wideFromUtf8(path.string()); }

// "a/b/" and "a/b" name one folder.
std::wstring converterFolderKey(const std::wstring& folder) {
  // Works on the text alone, without looking at the disk: "a/./b/../c/" becomes "a/c/" here and
  // "a/c" after the loop. The root "/" keeps its only slash.
  fs::path normal = converterFsPath(folder).lexically_normal();
  std::string text = normal.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return qvplatform::wideFromUtf8(text);
}

bool isConverterJobFileName(const fs::path& path) {
  return toUpper(qvplatform::wideFromUtf8(path.extension().string())) == L".QVM";
}

// Adds one list per folder that holds jobs, a parent before its subfolders. A folder already
// listed is left at once with all below it, so adding a folder and then its parent lists no job
// twice.
void scanConverterFolderInto(const fs::path& folder, std::vector<converterFileList_t>& lists) {
  const std::wstring key = converterWidePath(folder);
  for (const converterFileList_t& listed : lists)
    if (listed.folder == key) return;

  std::vector<fs::path> files, subfolders;
  std::error_code error;
  // The error-code forms keep an unreadable folder from throwing: the walk of that folder ends and
  // what was found so far is kept.
  for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error)) {
    std::error_code entryError;
    // Linked folders are not followed: a link to a parent would never end.
    if (it->is_symlink(entryError)) {
      // A link to a job file is taken, since is_regular_file looks at the link's target.
      if (it->is_regular_file(entryError) && isConverterJobFileName(it->path())) files.push_back(it->path());
      continue;
    }
    if (it->is_directory(entryError))
      subfolders.push_back(it->path());
    else if (it->is_regular_file(entryError) && isConverterJobFileName(it->path()))
      files.push_back(it->path());
  }
  // A directory is read in no set order; sorting makes the order of work the same on each scan.
  std::sort(files.begin(), files.end());
  std::sort(subfolders.begin(), subfolders.end());

  converterFileList_t list;
  list.folder = key;
  for (const fs::path& file : files) {
    std::error_code sizeError;
    const uintmax_t size = fs::file_size(file, sizeError);
    // A file that vanished or cannot be measured since the walk is dropped, so totalSize stays the
    // sum of the listed sizes.
    if (sizeError) continue;
    list.files.push_back({converterWidePath(file), uint64_t(size)});
    list.totalSize += uint64_t(size);
  }
  if (!list.files.empty()) lists.push_back(std::move(list));
  for (const fs::path& sub : subfolders) scanConverterFolderInto(sub, lists);
}

// The header reads "HEADER QVM VERSION n": a job of version 2 or later is current.
bool isConverterCurrentJob(const std::wstring& path) {
  // Only the third word and the number decide: "HEADER QVM VERSION 1.5" gives false and the job
  // goes on to convert. A file that cannot be opened gives false too.
  longname_ifstream in(path, std::ios_base::in | std::ios_base::binary);
  if (!in.is_open()) return false;
  std::string start(kConverterHeaderBytes, '\0');
  in.read(start.data(), std::streamsize(start.size()));
  start.resize(size_t(in.gcount()));
  std::istringstream words(start);
  // The version is written with a point whatever the user's locale.
  words.imbue(std::locale::classic());
  std::string first, second, third;
  double version = 0;
  return words >> first >> second >> third >> version && third == "VERSION" && version >= 2.0;
}

bool converterRenameOver(const std::wstring& newFile, const std::wstring& oldFile) {
  std::error_code error;
  // On POSIX systems rename replaces an existing target in one step, so the old name leads to
  // either the old job or the new one. Between file systems it fails.
  fs::rename(converterFsPath(newFile), converterFsPath(oldFile), error);
  return !error;
}

// A picture that decodes and covers the whole preview square, as the view renders it.
bool fillsPreviewSquare(const qvPreview_t& preview) {
  previewBitmap_t picture;
  return loadPreviewBitmap(preview, picture) && picture.width == previewPictureSize.width &&
         picture.height == previewPictureSize.height;
}

void removeConverterFile(const std::wstring& path) {
  if (path.empty()) return;
  std::error_code ignored;
  fs::remove(converterFsPath(path), ignored);
}

}  // namespace

// bytesDone already counts the current file in full, so its unfinished part is taken off again.
// With 600 of 1000 bytes counted, a current file of 400 and 50 percent of it done, 200 come off
// and the result is 40.
int32_t converterOverallPercent(int64_t bytesDone, uint64_t currentSize, int32_t filePercent,
                                int64_t totalSize) {
  if (totalSize <= 0) return 0;
  const int64_t notYetDone = int64_t(currentSize) * (100 - filePercent) / 100;
  return int32_t((bytesDone - notYetDone) * 100 / totalSize);
}

std::wstring converterLeftJobsText(const std::vector<converterLeftJob_t>& left) {
  constexpr size_t kNamed = 10;
  // Empty for no jobs, so the text can be appended to a message as it is. Twelve jobs give ten
  // named lines and "and 2 more".
  if (left.empty()) return std::wstring();
  std::wstring text = L"\n\nLeft as they were:";
  for (size_t i = 0; i < left.size() && i < kNamed; ++i)
    text += L"\n" + left[i].path + L": " + left[i].reason;
  if (left.size() > kNamed) text += L"\nand " + std::to_wstring(left.size() - kNamed) + L" more";
  return text;
}

void scanConverterFolder(const std::wstring& folder, std::vector<converterFileList_t>& lists) {
  if (folder.empty()) return;
  // Only the top folder is normalised; the paths found below it are built on that form, so their
  // keys compare alike.
  scanConverterFolderInto(converterFsPath(converterFolderKey(folder)), lists);
}

// Without an owner no message is posted. Without a renderer a job that lacks a preview is left as
// it was. An empty replaceFile means the plain rename.
oldQVMconverter_t::oldQVMconverter_t(qvplatform::messageTarget_t* owner, previewRenderer_t* renderer,
                                     replaceFile_t replaceFile)
    : owner_(owner), renderer_(renderer), replaceFile_(replaceFile ? std::move(replaceFile) : converterRenameOver) {}

oldQVMconverter_t::~oldQVMconverter_t() {
  // A worker waiting for a picture from the thread that destroys the converter would wait for
  // ever: the abort ends that wait.
  cancel();
  // The thread works on this object through a bare pointer, so it must have ended before the
  // members go.
  wait();
}

bool oldQVMconverter_t::start() {
  if (isRunning() || lists_.empty()) return false;
  // The last run is over but its thread may still be held. The event is reset only after this
  // wait, and before the new thread can look at it.
  wait();
  abortEvent_.reset();
  {
    qvplatform::scopedLock_t guard(lock_);
    converted_ = 0;
    errorText_.clear();
    leftJobs_.clear();
  }
  return thread_.start(&oldQVMconverter_t::threadMain, this) != qvplatform::INVALID_HANDLE_VALUE;
}

uint32_t oldQVMconverter_t::threadMain(void* self) {
  static_cast<oldQVMconverter_t*>(self)->run();
  return 0;
}

void oldQVMconverter_t::cancel() {
  // The event is set before the file object is looked up, while convert publishes the object
  // before it tests the event. Whichever comes first, one side sees the other and the cancel is
  // not lost.
  abortEvent_.set();
  qvplatform::scopedLock_t guard(lock_);
  if (file_ != nullptr) file_->abort();
}

void oldQVMconverter_t::post(converterMessage_t message) {
  if (owner_ != nullptr) owner_->post(message, reinterpret_cast<uintptr_t>(this), 0);
}

// Pointer and phase change under one lock, so updateProgress never pairs a new object with the old
// phase. The pointer must be cleared before its object is destroyed.
void oldQVMconverter_t::setFile(qvFile* file, bool reading) {
  qvplatform::scopedLock_t guard(lock_);
  file_ = file;
  reading_ = reading;
}

converterProgress_t oldQVMconverter_t::updateProgress() {
  qvplatform::scopedLock_t guard(lock_);
  converterProgress_t progress;
  if (totalSize_ <= 0 || fileCount_ == 0) return progress;
  progress.hasData = true;
  if (file_ == nullptr) return progress;
  progress.hasFile = true;
  // Reading fills the first half of a file's percentage and writing the second: 80 percent read
  // shows as 40, 80 percent written as 90.
  progress.filePercent = file_->getProgress().percent / 2 + (reading_ ? 0 : 50);
  progress.overallPercent =
      converterOverallPercent(bytesDone_, currentSize_, progress.filePercent, totalSize_);
  progress.currentPath = currentPath_;
  // A preview met while reading marks a job that needs no upgrade, so the rest is not read. The
  // abort event stays unset, by which convert tells this from a Cancel.
  if (reading_ && !file_->getPreview().empty()) file_->abort();
  return progress;
}

int32_t oldQVMconverter_t::convertedCount() const {
  qvplatform::scopedLock_t guard(lock_);
  return converted_;
}

int32_t oldQVMconverter_t::fileCount() const {
  qvplatform::scopedLock_t guard(lock_);
  return fileCount_;
}

std::wstring oldQVMconverter_t::errorText() const {
  qvplatform::scopedLock_t guard(lock_);
  return errorText_;
}

// Returns a copy, as the worker may be adding to the list.
std::vector<converterLeftJob_t> oldQVMconverter_t::leftJobs() const {
  qvplatform::scopedLock_t guard(lock_);
  return leftJobs_;
}

void oldQVMconverter_t::leave(const std::wstring& path, const std::wstring& reason) {
  qvplatform::scopedLock_t guard(lock_);
  leftJobs_.push_back({path, reason});
}

void oldQVMconverter_t::run() {
  try {
    {
      qvplatform::scopedLock_t guard(lock_);
      totalSize_ = 0;
      fileCount_ = 0;
      bytesDone_ = 0;
      for (const converterFileList_t& list : lists_) {
        for (const converterFileList_t::file_t& file : list.files) {
          totalSize_ += int64_t(file.size);
          ++fileCount_;
        }
      }
      // Thrown with the lock held; unwinding releases it before the handler below takes it again
      // to store the text.
      if (totalSize_ <= 0) throw std::runtime_error("Total size of files <= 0");
    }
    for (const converterFileList_t& list : lists_) {
      for (const converterFileList_t::file_t& file : list.files) {
        if (abortEvent_.isSet()) {
          post(converterAbortedMessage);
          return;
        }
        {
          qvplatform::scopedLock_t guard(lock_);
          currentPath_ = file.path;
          currentSize_ = file.size;
          // Counted before the work, so files passed over below still move the overall figure on.
          bytesDone_ += int64_t(file.size);
        }
        post(converterProgressMessage);
        if (toUpper(file.path).find(L"_OLDVERSION") != std::wstring::npos) continue;
        if (isConverterCurrentJob(file.path)) continue;
        if (convert(file.path) == outcome_t::aborted) {
          post(converterAbortedMessage);
          return;
        }
      }
    }
    {
      qvplatform::scopedLock_t guard(lock_);
      // With no total, updateProgress reports no data after a finished run; the file count and the
      // converted count stay for the owner to ask.
      totalSize_ = 0;
      bytesDone_ = 0;
      currentPath_.clear();
      currentSize_ = 0;
    }
    post(converterDoneMessage);
  } catch (const std::exception& error) {
    {
      qvplatform::scopedLock_t guard(lock_);
      errorText_ = toWide(error.what());
    }
    post(converterFailedMessage);
  }
}

// Until the final rename the old job is only read, so each earlier way out needs to remove no more
// than the new file. An ordinary failure while reading skips the job; one after writing has begun
// is thrown on to run, which ends with the failed message.
oldQVMconverter_t::outcome_t oldQVMconverter_t::convert(const std::wstring& path) {
  std::unique_ptr<qvFile> file = createFileObject(path, lock_);
  if (!file) return outcome_t::skipped;
  setFile(file.get(), true);
  // A Cancel that came before the file object was known reaches it now.
  if (abortEvent_.isSet()) file->abort();
  std::wstring newPath;
  auto dropFile = [&] {
    // The pointer is cleared first, or cancel and updateProgress could reach a destroyed object.
    // The new path is still empty while reading, and then nothing is removed.
    setFile(nullptr, false);
    file.reset();
    removeConverterFile(newPath);
  };
  bool reading = true;
  try {
    const qvModelsContainer job = file->open(path);
    // Cancel stops the run once the job is read, before anything is written.
    if (abortEvent_.isSet()) throw fileIOaborted_ex{};
    // A job holding a preview is of the current format already.
    if (!file->getPreview().empty()) {
      dropFile();
      return outcome_t::skipped;
    }
    // An upgraded job holds its picture: without one the old job stays.
    qvPreview_t preview;
    if (renderer_ == nullptr || !renderer_->render(job, preview, abortEvent_) ||
        !fillsPreviewSquare(preview)) {
      dropFile();
      // A Cancel also makes rendering fail; it is tested first so that the job is not listed as
      // left for want of a picture.
      if (abortEvent_.isSet()) return outcome_t::aborted;
      leave(path, kConverterNoPreview);
      return outcome_t::skipped;
    }
    newPath = makeBackupFileName(path);
    if (newPath.empty()) {
      dropFile();
      return outcome_t::skipped;
    }
    reading = false;
    setFile(file.get(), false);
    file->save(newPath, job, qvFile::textMode, preview);
    setFile(nullptr, false);
    file.reset();
    // The old job is replaced only by one that opens as the same job.
    if (!readsBackAs(newPath, job, preview)) {
      removeConverterFile(newPath);
      // A cancelled reading back also counts as not the same, and is not a reason to list the job.
      if (abortEvent_.isSet()) return outcome_t::aborted;
      leave(path, kConverterNotReadBack);
      return outcome_t::skipped;
    }
    // One rename puts the new job in the old one's place: when it fails, the old job stays.
    if (!replaceFile_(newPath, path)) {
      removeConverterFile(newPath);
      return outcome_t::skipped;
    }
    qvplatform::scopedLock_t guard(lock_);
    ++converted_;
    return outcome_t::converted;
  } catch (const fileIOaborted_ex&) {
    dropFile();
    // With the event unset, the abort came from updateProgress on finding a preview, and the run
    // goes on.
    return abortEvent_.isSet() ? outcome_t::aborted : outcome_t::skipped;
  } catch (const unwritableJob_ex& refused) {
    // A job its file cannot hold is a damaged job, not a failing disk: the run goes on.
    dropFile();
    leave(path, toWide(refused.what()));
    return outcome_t::skipped;
  } catch (const std::exception&) {
    dropFile();
    // A job that cannot be read is skipped; a job that cannot be written stops the run with
    // the writer's text.
    if (reading) return outcome_t::skipped;
    throw;
  } catch (...) {
    // run catches only standard exceptions, so anything else must end here and not leave the
    // thread's function.
    dropFile();
    return outcome_t::skipped;
  }
}

// Compares the numbers of models, cuts and triangles and the preview byte for byte, not the
// geometry itself. An exception counts as not the same.
bool oldQVMconverter_t::readsBackAs(const std::wstring& newPath, const qvModelsContainer& job,
                                    const qvPreview_t& preview) {
  qvQVMFile reader(lock_);
  // Counted as writing still, so that Cancel reaches it and its preview does not.
  setFile(&reader, false);
  if (abortEvent_.isSet()) reader.abort();
  bool same = false;
  try {
    const qvModelsContainer back = reader.open(newPath);
    const auto triangles = [](const qvModelsContainer& c) {
      size_t count = 0;
      for (const qvModel3D* model : c.getModels()) count += model->getTriangleCount();
      return count;
    };
    const imageBuffer_t backPreview = reader.getPreview();
    // The preview sizes are compared before the bytes, so std::equal never reads past the shorter
    // block.
    same = back.getModels().size() == job.getModels().size() &&
           back.getCuts().size() == job.getCuts().size() && triangles(back) == triangles(job) &&
           backPreview.size == preview.size &&
           std::equal(preview.bytes.get(), preview.bytes.get() + preview.size,
                      backPreview.bytes.get());
  } catch (...) {
  }
  // The reader lives on this call's stack, so its pointer is withdrawn before returning; the
  // handler above lets every exception reach this line.
  setFile(nullptr, false);
  return same;
}
