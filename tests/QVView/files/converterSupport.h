#pragma once
// Old job files and a stand-in for the 3D view's preview renderer, for the tests of the old job
// file converter and its dialog.

#include "fileWorkerSupport.h"
#include "oldQVMconverter.h"
#include "previewPicture.h"
#include "qvmFile.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <sstream>

namespace qvtest {

// Makes a real 192 × 192 picture through the files library's own bitmap path: a packed 24-bit
// bitmap with a colour per model count, turned into the preview's JPEG.
class fakePreviewRenderer_t : public previewRenderer_t {
 public:
  std::atomic<int> renders{0};
  // Jobs of this many models get no picture, as when the view cannot render.
  std::atomic<size_t> failsForModels{0};
  // Jobs of this many models get bytes that are no picture, reported as made.
  std::atomic<size_t> garbageForModels{0};

  bool render(const qvModelsContainer& job, qvPreview_t& preview, qvplatform::event_t&) override {
    return render(job, preview);
  }

  bool render(const qvModelsContainer& job, qvPreview_t& preview) {
    ++renders;
    if (failsForModels != 0 && job.getModels().size() == failsForModels) return false;
    if (garbageForModels != 0 && job.getModels().size() == garbageForModels) {
      const uint8_t noPicture[] = {0xff, 0xd8, 0xff, 0xd9};
      preview.assign(noPicture, 4, L"JPG");
      return true;
    }
    const int32_t side = previewPictureSize.width;
    const int32_t rowBytes = (side * 3 + 3) & ~3;
    std::vector<uint8_t> dib(40 + size_t(rowBytes) * size_t(side), 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&dib[at], &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&dib[at], &v, 2); };
    put32(0, 40);
    put32(4, uint32_t(side));
    put32(8, uint32_t(side));
    put16(12, 1);
    put16(14, 24);
    const uint8_t shade = uint8_t(40 * job.getModels().size());
    for (int32_t y = 0; y < side; ++y)
      for (int32_t x = 0; x < side; ++x) {
        uint8_t* pixel = &dib[40 + size_t(y) * size_t(rowBytes) + size_t(x) * 3];
        pixel[0] = uint8_t(x);
        pixel[1] = uint8_t(y);
        pixel[2] = shade;
      }
    return setPreviewFromBitmap(preview, dib, nullptr);
  }
};

// A job written by the version 1 writer in its text form.
inline void writeOldJob(const std::filesystem::path& path, const qvModelsContainer& job,
                        const imageBuffer_t& preview = {}) {
  qvplatform::sharedCriticalSection_t lock;
  qvOldQVMFile writer(lock);
  writer.save(wide(path), job, qvFile::textMode, preview);
}

// An old job of 172,800 triangles, whose reading takes a while.
inline void writeLongOldJob(const std::filesystem::path& path) {
  qvModelsContainer big;
  big.addModel(gridCube(120, 50));
  big.updateBounds();
  writeOldJob(path, big);
}

inline void writeCurrentJob(const std::filesystem::path& path, const qvModelsContainer& job) {
  qvplatform::sharedCriticalSection_t lock;
  qvQVMFile writer(lock);
  writer.save(wide(path), job, qvFile::textMode, {});
}

// The job as read back, with the version and preview the file carried.
struct readBackJob_t {
  qvModelsContainer job;
  double version = 0;
  imageBuffer_t preview;
};
inline readBackJob_t readBackJob(const std::filesystem::path& path) {
  qvplatform::sharedCriticalSection_t lock;
  qvQVMFile reader(lock);
  readBackJob_t back;
  back.job = reader.open(wide(path));
  back.version = reader.formatVersionRead();
  back.preview = reader.getPreview();
  return back;
}

// Every file name below the folder, sorted.
inline std::vector<std::string> filesBelow(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) names.push_back(std::filesystem::relative(entry.path(), folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace qvtest
