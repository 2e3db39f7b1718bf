#pragma once
// One job of a machine's queue: the job file, its owner, its layers, timing and state.
// The job file senders derive from it.

#include <cstdint>
#include <string>

#include "longNameFileStream.h"
#include "serialisable.h"

class fileSendParams_t : public serialisableRecord_t<fileSendParams_t> {
 public:
  static constexpr uint32_t kDefaultFirstLayer = 1;
  static constexpr uint32_t kDefaultLastLayer = 1999;  // the whole model
  static constexpr int32_t kDefaultJobOption = 2;

  // As the archive makes a job before reading it.
  fileSendParams_t();
  // A job as a client or the link server queues it; an empty owner is the current user.
  fileSendParams_t(std::wstring jobFilePath, uint32_t firstLayer, uint32_t lastLayer,
                   int32_t blocksToSkip, int32_t deleteAfterBuild, std::wstring sourceModelFile,
                   int32_t jobOption, int32_t startTime, std::wstring owner);
  // The job of a model resume: no job file yet, the size of the source model file.
  fileSendParams_t(std::wstring sourceModelFile, uint32_t firstLayer, uint32_t lastLayer,
                   int32_t startTime);
  // The file streams are not copied: a copy has its own, unopened.
  fileSendParams_t(const fileSendParams_t& other);
  fileSendParams_t& operator=(const fileSendParams_t& other);
  ~fileSendParams_t() override = default;

  static const serialisableClass_t& runtimeClass();
  void Serialize(archive_t& archive) override;

  // The source model file's title without its "_tempQVMfile" mark, or the job file's.
  std::wstring getDisplayName() const;
  int32_t getStartTime() const { return startTime; }
  bool isHeld() const { return holdRequest != 0 || pauseTime != 0; }
  bool isFileComplete() const { return fileComplete != 0 || partialBuild != 0; }
  // A job equals the number of its job id.
  bool operator==(int32_t id) const { return jobId == id; }

  std::wstring jobFilePath;  // the ZS or BZS file sent to the machine
  std::wstring owner;        // user name
  uint32_t firstLayer = kDefaultFirstLayer;
  int32_t fileSize = 0;  // bytes so far: the file grows while it is sliced
  int32_t jobId = 0;
  int32_t pauseTime = 0;  // when a user paused the job; 0 when not paused
  std::wstring pausingUser;
  int32_t layerCount = 0;
  int32_t mediaLeftAfterJob = 0;  // percent
  int32_t fileComplete = 0;       // the file's end mark has been seen
  std::wstring sourceModelFile;   // the job as the user knows it
  int32_t startAtOnce = 0;
  int32_t holdRequest = 0;
  int32_t partialBuild = 0;      // the job ends at its last layer although the file goes on
  int32_t durationEstimate = 0;  // seconds
  int32_t startTime = 0;         // seconds since 1970; 0 = at once
  int32_t lastChangeTime = 0;    // when the file size last changed
  int32_t mediaPerLayer = 0;     // nanometres
  uint32_t lastLayer = kDefaultLastLayer;
  int32_t blocksToSkip = 0;  // leading 60-byte blocks the machine already holds
  int32_t deleteAfterBuild = 0;
  int32_t waiting = 0;  // 1 while the job waits; 0 once it is being sent
  int32_t jobOption = kDefaultJobOption;
  longname_ofstream outputFile;
  longname_ifstream inputFile;
};

// The file title of the path cut before its first "_tempQVMfile": a job received from
// another computer and stored as model_tempQVMfile_2.qvm is shown as model.
std::wstring stripTempFileMark(const std::wstring& path);
