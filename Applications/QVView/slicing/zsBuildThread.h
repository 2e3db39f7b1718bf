#pragma once
// The build that writes its layers into a ZS slice file.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "buildThread.h"
#include "longNameFileStream.h"
#include "zsFile.h"

class zsLayerBlocks_t;

// The job's file title without the tail the workbench gives its temporary job files.
std::wstring removeTempQVMfileTag(const std::wstring& path);

class qvBuildZSmodelThread_t : public qvBuildModelThread_t {
 public:
  qvBuildZSmodelThread_t(const buildRequest_t& request, buildEnvironment_t environment);
  ~qvBuildZSmodelThread_t() override;

  [[noreturn]] void throwError(const std::wstring& text) override;
  // Layers go in blocks of about this many, taken in turn by this build and its workers.
  static constexpr int layerBlock = 10;
  // A block starts by planning its window pair, which goes back over the contours of the
  // layers before: each build keeps the loops of the layers it left, up to this many bytes,
  // rather than slice and join them again.
  static constexpr size_t keptContourBytes = size_t{1} << 20;
  // Planning a block's window pair builds three records, and the block's first layers come
  // back to the first one's cuts, which it leaves when it makes room; a third record kept on
  // every thread would cost its rasters.
  static constexpr size_t keptRecords = 2;

  void startSession() override;
  bool prepare() override;
  void sliceRemainingLayers() override;
  void reportProgress() override;
  void writeLayers(const std::vector<zsToolPaths_t>& layer) override;
  void writeBuiltLayer(std::vector<zsToolPaths_t>&& layer) override;
  void endSession() override;
  int threadBody() override;
  void run() override;
  std::wstring getErrorText() const override;
  std::wstring getStatusText() const override;
  // Appends the failure to slicer.log in the program folder.
  virtual void reportFailure();
  void reportFailureTo(const std::wstring& folder);
  virtual bool isDynamic() const { return false; }

 protected:
  // Closes the stream and deletes the file.
  virtual void deleteOutput();
  // What a cancelled build leaves of its file: by default nothing.
  virtual void dropCancelledOutput();
  void setErrorText(const std::wstring& text);
  // Takes the next block nobody has and builds its layers ahead of the file, unless the
  // blocks built ahead already wait to be written; false when it built none.
  bool buildFreeBlockAhead(zsLayerBlocks_t& blocks);

  std::unique_ptr<qvZSFile> writer;
  longname_ofstream output;
  std::wstring errorText;
  std::wstring zsPath;
  std::wstring statusText;
  // The layers built ahead, kept as their text until the file comes to them.
  std::map<int, std::string> builtAhead;
  // What the file's layers are written with, for writers of their text on other threads.
  zsHeaderInfo_t layerInfo;
};
