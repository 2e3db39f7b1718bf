/*
 * Builds, copies and archives the record of one queued job and derives the name a user sees for
 * it. Two constructors fill it for queueing, while the archive makes an empty one through the
 * factory in runtimeClass and lets Serialize fill it. After reading, Serialize also checks the job
 * path and turns a bare file name into one in the share folder. The copy constructor, the
 * assignment and both branches of Serialize list the data fields by hand, so a new field has to be
 * added to each of them.
 */
#include "fileSendParams.h"

#include <utility>

#include "archive.h"
#include "sharedNames.h"
#include "systemInfo.h"
#include "fileUtilities.h"

namespace {
constexpr wchar_t kTempFileMark[] = L"_tempQVMfile";

// The share folder comes from the registry: looked up once for all the jobs of one message.
const std::wstring& shareFolderOf(const archive_t& archive) {
  // The cache is per thread, so it needs no lock. The folder is asked for again only when an
  // archive with another serial comes, and a reference returned earlier then shows the new folder
  // too.
  thread_local uint64_t serial = 0;
  thread_local std::wstring folder;
  if (serial != archive.getSerial()) {
    folder = getShareFolder();
    serial = archive.getSerial();
  }
  return folder;
}
}  // namespace

fileSendParams_t::fileSendParams_t() = default;

fileSendParams_t::fileSendParams_t(std::wstring jobFilePath_, uint32_t firstLayer_,
                                   uint32_t lastLayer_, int32_t blocksToSkip_,
                                   int32_t deleteAfterBuild_, std::wstring sourceModelFile_,
                                   int32_t jobOption_, int32_t startTime_, std::wstring owner_)
    : jobFilePath(std::move(jobFilePath_)),
      owner(std::move(owner_)),
      firstLayer(firstLayer_),
      sourceModelFile(std::move(sourceModelFile_)),
      startAtOnce(startTime_ == 0 ? 1 : 0),
      startTime(startTime_),
      lastLayer(lastLayer_),
      blocksToSkip(blocksToSkip_),
      deleteAfterBuild(deleteAfterBuild_),
      waiting(1),
      jobOption(jobOption_) {
  // Tests the member, not the parameter: owner_ has been moved from by now.
  if (owner.empty()) owner = getUserName();
}

// The size is taken from sourceModelFile_ before that string is moved away: members initialise in
// declaration order, and fileSize is declared ahead of sourceModelFile. Swapping the two
// declarations would measure a moved-from path.
fileSendParams_t::fileSendParams_t(std::wstring sourceModelFile_, uint32_t firstLayer_,
                                   uint32_t lastLayer_, int32_t startTime_)
    : owner(getUserName()),
      firstLayer(firstLayer_),
      fileSize(static_cast<int32_t>(getFileSize(sourceModelFile_))),
      sourceModelFile(std::move(sourceModelFile_)),
      startAtOnce(startTime_ == 0 ? 1 : 0),
      startTime(startTime_),
      lastLayer(lastLayer_),
      waiting(1) {}

fileSendParams_t::fileSendParams_t(const fileSendParams_t& other)
    : serialisableRecord_t<fileSendParams_t>(other),
      jobFilePath(other.jobFilePath),
      owner(other.owner),
      firstLayer(other.firstLayer),
      fileSize(other.fileSize),
      jobId(other.jobId),
      pauseTime(other.pauseTime),
      pausingUser(other.pausingUser),
      layerCount(other.layerCount),
      mediaLeftAfterJob(other.mediaLeftAfterJob),
      fileComplete(other.fileComplete),
      sourceModelFile(other.sourceModelFile),
      startAtOnce(other.startAtOnce),
      holdRequest(other.holdRequest),
      partialBuild(other.partialBuild),
      durationEstimate(other.durationEstimate),
      startTime(other.startTime),
      lastChangeTime(other.lastChangeTime),
      mediaPerLayer(other.mediaPerLayer),
      lastLayer(other.lastLayer),
      blocksToSkip(other.blocksToSkip),
      deleteAfterBuild(other.deleteAfterBuild),
      waiting(other.waiting),
      jobOption(other.jobOption) {}

// Leaves outputFile and inputFile of the target as they are, open or not.
fileSendParams_t& fileSendParams_t::operator=(const fileSendParams_t& other) {
  if (this == &other) return *this;
  jobFilePath = other.jobFilePath;
  owner = other.owner;
  firstLayer = other.firstLayer;
  fileSize = other.fileSize;
  jobId = other.jobId;
  pauseTime = other.pauseTime;
  pausingUser = other.pausingUser;
  layerCount = other.layerCount;
  mediaLeftAfterJob = other.mediaLeftAfterJob;
  fileComplete = other.fileComplete;
  sourceModelFile = other.sourceModelFile;
  startAtOnce = other.startAtOnce;
  holdRequest = other.holdRequest;
  partialBuild = other.partialBuild;
  durationEstimate = other.durationEstimate;
  startTime = other.startTime;
  lastChangeTime = other.lastChangeTime;
  mediaPerLayer = other.mediaPerLayer;
  lastLayer = other.lastLayer;
  blocksToSkip = other.blocksToSkip;
  deleteAfterBuild = other.deleteAfterBuild;
  waiting = other.waiting;
  jobOption = other.jobOption;
  return *this;
}

const serialisableClass_t& fileSendParams_t::runtimeClass() {
  static const serialisableClass_t cls{
      "fileSendParams_t", 1, [] { return std::unique_ptr<serialisable_t>(new fileSendParams_t); }};
  return cls;
}

void fileSendParams_t::Serialize(archive_t& archive) {
  if (archive.isStoring()) {
    archive << firstLayer << fileSize << jobId << pauseTime << layerCount << mediaLeftAfterJob
            << fileComplete << startAtOnce << holdRequest << partialBuild << durationEstimate
            << startTime << lastChangeTime << mediaPerLayer << lastLayer << blocksToSkip
            << deleteAfterBuild << waiting << jobOption;
    // The texts follow all the numbers, and the reading branch relies on this order.
    archive << jobFilePath << owner << pausingUser << sourceModelFile;
    return;
  }
  if (!archive.checkSchema(1)) return;
  archive >> firstLayer >> fileSize >> jobId >> pauseTime >> layerCount >> mediaLeftAfterJob >>
      fileComplete >> startAtOnce >> holdRequest >> partialBuild >> durationEstimate >> startTime >>
      lastChangeTime >> mediaPerLayer >> lastLayer >> blocksToSkip >> deleteAfterBuild >> waiting >>
      jobOption;
  jobFilePath = readWstring(archive);
  owner = readWstring(archive);
  pausingUser = readWstring(archive);
  sourceModelFile = readWstring(archive);
  // After a failed read the texts mean nothing, so neither the check nor the share folder look-up
  // is done on them.
  if (archive.failed()) return;
  // Written again, a path with a NUL would be cut there and name another file.
  if (!archive_t::keepsTextWhole(jobFilePath)) {
    archive.fail(archive_t::error_t::badText);
    return;
  }
  // A client on another computer hands a job over by its bare file name: it lies in the
  // link server's shared job folder.
  if (jobFilePath.find_first_of(L"\\/") == std::wstring::npos) {
    // For example model.qvm becomes the share folder, a slash and model.qvm, while a path holding
    // either kind of slash stays as received.
    jobFilePath = shareFolderOf(archive) + L"/" + jobFilePath;
  }
}

std::wstring fileSendParams_t::getDisplayName() const {
  return stripTempFileMark(sourceModelFile.empty() ? jobFilePath : sourceModelFile);
}

std::wstring stripTempFileMark(const std::wstring& path) {
  std::wstring title = getFileTitle(path);
  const size_t mark = title.find(kTempFileMark);
  // In model_tempQVMfile_2 the mark starts at index 5, so the resize leaves model; a title without
  // the mark is returned whole.
  if (mark != std::wstring::npos) title.resize(mark);
  return title;
}
