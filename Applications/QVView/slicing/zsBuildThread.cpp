#include "zsBuildThread.h"

#include <cstdio>
#include <ctime>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "dateTimeTexts.h"
#include "fileUtilities.h"
#include "largePages.h"
#include "layerPathsBuild.h"
#include "sharedNames.h"
#include "systemInfo.h"
#include "textEncoding.h"
#include "zsLayerBlocks.h"

std::wstring removeTempQVMfileTag(const std::wstring& path) {
  std::wstring title = getFileTitle(path);
  const size_t tag = title.find(L"_tempQVMfile");
  if (tag != std::wstring::npos) title.erase(tag);
  return title;
}

qvBuildZSmodelThread_t::qvBuildZSmodelThread_t(const buildRequest_t& req, buildEnvironment_t env)
    : qvBuildModelThread_t(req, std::move(env)), zsPath(req.zsOutputPath) {
  // The workers share this build's set-up: each further core pays for its layers alone.
  const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
  const int cap = environment.maxLayerThreads;
  layerThreads = cap > 0 ? std::min(cores, cap) : cores;
}

qvBuildZSmodelThread_t::~qvBuildZSmodelThread_t() {
  // The thread still writes through the writer until it ends.
  wait();
  writer.reset();
  if (output.is_open()) output.close();
}

void qvBuildZSmodelThread_t::deleteOutput() {
  if (output.is_open()) output.close();
  if (zsPath.empty()) return;
  std::error_code ignored;
  std::filesystem::remove(std::filesystem::path(qvplatform::utf8FromWide(zsPath)), ignored);
}

// A cancelled file ends in "$" like a whole one: it must not reach a printer.
void qvBuildZSmodelThread_t::dropCancelledOutput() { deleteOutput(); }

void qvBuildZSmodelThread_t::throwError(const std::wstring& text) {
  deleteOutput();
  throw slicingError_ex(text);
}

void qvBuildZSmodelThread_t::startSession() {
  const std::time_t now = std::time(nullptr);
  log(formatDate(now) + L" " + currentTimeText() + L" -> " +
      L"***************** Starting build session *****************");
  log(L"Model: " + request.jobName);
  // The machine's own build goes layer by layer as the machine asks.
  if (isDynamic() || layerThreads < 2 || expectedLayerCount() - currentLayer < layerBlock) return;
  replaySkippedPlanning = true;
}

namespace {

// Every build of a ZS file on several threads, this one and its workers, comes back at the
// start of each block to what its pair's planning made.
void keepWhatBlocksComeBackTo(layerDriver_t& driver) {
  driver.keepContoursWithin(qvBuildZSmodelThread_t::keptContourBytes);
  driver.keepRecords(qvBuildZSmodelThread_t::keptRecords);
}

}  // namespace

// In blocks, the layers as one build makes them in turn: each block starts with the records
// and windows of its first layer and the fill direction that the layers before it chose.
// The workers start once this build is set up and share its path builder; each takes the
// next block nobody has as soon as it has room for its paths, and this build writes the
// layers in order, building the blocks it reaches first. While it waits for a worker's
// layer it builds the next free block ahead, or once one waits to be written, plans ahead
// the layers that carry planning state on, so that the workers find it.
void qvBuildZSmodelThread_t::sliceRemainingLayers() {
  if (!replaySkippedPlanning) return qvBuildModelThread_t::sliceRemainingLayers();
  environment.sharedPlanning = std::make_shared<planningLedger_t>();
  const int first = currentLayer;
  // A block that starts with a window pair plans the pair itself, from the records its first
  // layers use; one that starts past it would plan the pair of the block before, whose owner
  // then builds the same records again.
  std::vector<int> pairStarts;
  for (const windowPair_t& pair : windowPairsThrough(layerCount)) pairStarts.push_back(pair.first);
  const auto blocks = std::make_shared<zsLayerBlocks_t>(first, layerCount, layerBlock, layerThreads, pairStarts);
  // A thread without a block would only set up.
  const int threads = std::min(layerThreads, blocks->count());
  int largestBlock = 0;
  for (int k = 0; k < blocks->count(); ++k) largestBlock = std::max(largestBlock, blocks->endOf(k) - blocks->firstOf(k));
  for (int k = 1; k < threads; ++k) {
    std::shared_ptr<qvZSFile> textWriter = qvZSFile::create(isDynamic());
    if (!textWriter) throw std::bad_alloc();
    textWriter->setLayerParams(layerInfo);
    startWorker(
        [k, blocks](qvBuildModelThread_t& build) {
          build.replaySkippedPlanning = true;
          keepWhatBlocksComeBackTo(*build.driver);
          return zsLayerBlocks_t::layersFor(k, blocks);
        },
        // Room for a few blocks: a worker done with one goes on to the next ones while the
        // writing build, busy with a block of its own, has not yet written the first.
        size_t(4 * largestBlock), false,
        [textWriter](const std::vector<zsToolPaths_t>& layer) { return textWriter->layerText(layer); });
  }
  keepWhatBlocksComeBackTo(*driver);
  releaseRoom(setUpTriangles);
  for (int layer = first; layer <= layerCount; ++layer) {
    if (cancelEvent->isSet()) return;
    {
      qvplatform::scopedLock_t guard(lock);
      progress =
          static_cast<int>(static_cast<unsigned>(layer) * 99u / static_cast<unsigned>(layerCount));
    }
    const int k = blocks->ownerOf(blocks->blockOf(layer), 0);
    if (k != 0) {
      layerPathsWorker_t& worker = *workers[size_t(k - 1)];
      // Rather than wait, build a free block, or plan ahead the state the workers' next blocks
      // start from; no further, as the paths planned are kept until their layers are built.
      while (!worker.hasNext() &&
             (buildFreeBlockAhead(*blocks) || planNextCarryingLayer(blocks->endOfNextBlock()))) {
      }
      const std::string text = worker.takeNextText();
      handOverLayer(layer, [this, &text] { writer->writeLayerText(output, text); });
    } else if (auto ahead = builtAhead.find(layer); ahead != builtAhead.end()) {
      handOverLayer(layer, [this, &ahead] { writer->writeLayerText(output, ahead->second); });
      builtAhead.erase(ahead);
    } else {
      buildLayerOutOfTurn(layer);
    }
  }
  currentLayer = layerCount + 1;
}

bool qvBuildZSmodelThread_t::buildFreeBlockAhead(zsLayerBlocks_t& blocks) {
  // Written layers free their paths: more than a block held here would only take memory.
  if (!builtAhead.empty()) return false;
  const int block = blocks.take(0);
  if (block < 0) return false;
  buildingAhead = true;
  try {
    for (int layer = blocks.firstOf(block); layer < blocks.endOf(block) && !cancelEvent->isSet(); ++layer)
      buildLayerOutOfTurn(layer);
  } catch (...) {
    buildingAhead = false;
    throw;
  }
  buildingAhead = false;
  return true;
}

void qvBuildZSmodelThread_t::writeBuiltLayer(std::vector<zsToolPaths_t>&& layer) {
  if (buildingAhead)
    builtAhead[currentLayer] = writer->layerText(layer);
  else
    writeLayers(layer);
}

bool qvBuildZSmodelThread_t::prepare() {
  writer = qvZSFile::create(isDynamic());
  if (writer)
    output.open(zsPath, std::ios_base::out | std::ios_base::binary | std::ios_base::trunc);
  if (writer && output.good()) {
    writer->setPath(zsPath);
    zsHeaderInfo_t& info = layerInfo;
    info.name = removeTempQVMfileTag(request.jobName);
    info.thickness = layerThickness;
    info.box = modelsBox;
    info.layerValue = 5.0;
    writer->setLayerParams(info);
    writer->writeHeader(output, info);
    return true;
  }
  throwError(L"Can't create the slicing file - " + getLastErrorText());
  return false;
}

void qvBuildZSmodelThread_t::reportProgress() {
  {
    qvplatform::scopedLock_t guard(lock);
    statusText = L"Creating layer " + std::to_wstring(currentLayer) + L" out of " +
                 std::to_wstring(layerCount);
  }
  post(buildStatusMessage);
}

void qvBuildZSmodelThread_t::writeLayers(const std::vector<zsToolPaths_t>& layer) {
  writer->writeLayers(output, layer);
}

void qvBuildZSmodelThread_t::endSession() {
  writer->writeHeaderEnd(output);
  output.flush();
  {
    qvplatform::scopedLock_t guard(lock);
    statusText.clear();
    progress = 100;
  }
  post(buildStatusMessage);
  if (cancelEvent->isSet()) throw slicingCancelled_ex();
  log(L"***************** End of build session *****************");
}

void qvBuildZSmodelThread_t::setErrorText(const std::wstring& text) {
  qvplatform::scopedLock_t guard(lock);
  errorText = text;
}

int qvBuildZSmodelThread_t::threadBody() {
  const int code = qvBuildModelThread_t::threadBody();
  if (code != 0) {
    // A half-written file would look like a job to the printer.
    deleteOutput();
    wchar_t text[64];
    std::swprintf(text, 64, L"Exception #%X in slicing thread.", static_cast<unsigned>(code));
    setErrorText(text);
    post(buildFailedMessage);
  }
  return code;
}

void qvBuildZSmodelThread_t::run() {
  try {
    startSession();
    buildLayers();
    setPriority(priorityLevel());
    if (prepare()) {
      sliceRemainingLayers();
      endSession();
    }
    if (output.is_open()) output.close();
    post(buildCompletedMessage);
  } catch (const slicingCancelled_ex&) {
    dropCancelledOutput();
    post(buildCancelledMessage);
  } catch (const slicingError_ex& error) {
    deleteOutput();
    setErrorText(error.text);
    post(buildFailedMessage);
  }
}

std::wstring qvBuildZSmodelThread_t::getErrorText() const {
  qvplatform::scopedLock_t guard(lock);
  return errorText;
}

std::wstring qvBuildZSmodelThread_t::getStatusText() const {
  qvplatform::scopedLock_t guard(lock);
  return statusText;
}

void qvBuildZSmodelThread_t::reportFailure() { reportFailureTo(getProgramFolder()); }

void qvBuildZSmodelThread_t::reportFailureTo(const std::wstring& folder) {
  longname_ofstream out(folder + L"/slicer.log",
                        std::ios_base::out | std::ios_base::app | std::ios_base::binary);
  if (!out.is_open()) return;
  const std::time_t now = std::time(nullptr);
  const auto line = [&out](const std::wstring& text) {
    out << qvplatform::cp1252FromWide(text) << "\r\n";
    out.flush();
  };
  line(formatDate(now) + L" " + formatTime(now) + L" -> Slicing failure:");
  line(L"Error description: " + getErrorText());
  line(L"Layer number: " + std::to_wstring(currentLayer));
  line(L"ZS File: " + zsPath);
  line(L"");
  line(L"");
}
